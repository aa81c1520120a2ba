/*
 * Shows one trade document for editing or viewing, with the kind's descriptor deciding which
 * header boxes, grid columns, captions and handlers are in use. The constructor wires the controls
 * to the data module, Prepare loads the current header and resets the changed state, and showing
 * the window starts the goods identifier. Operator choices run through HeaderChange, which puts
 * the controls back to the header's values when the data module refuses. Grid edits go straight to
 * the data module's handlers. FLoading separates values set by code from values typed by the
 * operator, and FView stops changes in a read-only session.
 */
#include "backoffice/Docs/TradeDocEditFrm.h"

#include "backoffice/Docs/TradeDocDM.h"
#include "core/DescriptionUnit.h"
#include "core/ErrorUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginSDKUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Paths.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowLayout.h"

#include "ui_TradeDocEditForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>

namespace {
const char* const NotYet = "Возможность не доступна.\r Будет реализована в следующей версии.";
}

// Builds the whole window from the descriptor of the data module's kind. No document values are
// read into the header controls here; Prepare does that before each showing, so one form can serve
// many documents of the same kind.
TTradeDocEditForm::TTradeDocEditForm(TTradeDocDM* DM, QWidget* Parent)
    : QDialog(Parent), FDM(DM), ui(std::make_unique<Ui::TTradeDocEditForm>())
{
    ui->setupUi(this);
    // The form has to see the date editor's key presses before the editor does, because the date
    // editor would use Tab itself; eventFilter handles them.
    ui->DateEdit->installEventFilter(this);
    const TTradeDocKind& kind = FDM->Kind();
    ui->NumberLabel->setText(kind.NumberLabel);
    ui->ReturnBox->addItems(kind.ReturnItems);
    // The casts give the braced list a single element type, without which the loop would not
    // compile over widgets of different classes.
    for (QWidget* w : {static_cast<QWidget*>(ui->ReturnOpen), static_cast<QWidget*>(ui->ReturnBox),
                       static_cast<QWidget*>(ui->ReturnClose)})
        w->setVisible(!kind.ReturnItems.isEmpty());
    ui->PartnerLabel->setVisible(kind.HasPartner);
    ui->PartnerBox->setVisible(kind.HasPartner);
    ui->PriceLabel->setVisible(kind.HasPrice);
    ui->PriceBox->setVisible(kind.HasPrice);
    ui->StorageLabel->setVisible(!kind.StorageField.isEmpty());
    ui->StorageBox->setVisible(!kind.StorageField.isEmpty());
    ui->DstStorageLabel->setVisible(!kind.DstStorageField.isEmpty());
    ui->DstStorageBox->setVisible(!kind.DstStorageField.isEmpty());

    // actions: tool bar order Новый, Удалить, Поиск, Обновить, Печать, Описание
    auto add = [this](const QString& caption, const QString& hint, const QKeySequence& key, bool onBar,
                      std::function<void()> run) {
        // The action is added to the form as well as to the tool bar. A window shortcut works only
        // for an action attached to a widget of that window, so those left off the bar would
        // otherwise have no working key.
        auto* a = new QAction(caption, this);
        a->setToolTip(hint);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setProperty("Category", QStringLiteral("Документ"));
        connect(a, &QAction::triggered, this, [run] { run(); });
        addAction(a);
        if (onBar) ui->ToolBar->addAction(a);
        // The caption is the key under which Prepare and Action find the action again. Renaming
        // one here means renaming it in Prepare too, or the lookup there gives a null pointer that
        // is used at once.
        FActions.insert(caption, a);
    };
    add(QStringLiteral("Новый"), QStringLiteral("Новая строка"), QKeySequence(Qt::Key_Insert), true, [this] { FDM->NewLine(); });
    add(QStringLiteral("Копировать"), QStringLiteral("Копировать строку"), QKeySequence(Qt::SHIFT | Qt::Key_Insert), false,
        [] { lovir::ShowMessage(QString::fromUtf8(NotYet), QString(), lovir::MsgIcon::Information); });
    add(QStringLiteral("Удалить"), QStringLiteral("Удалить строку"), QKeySequence(Qt::Key_F8), true, [this] { FDM->DeleteLine(); });
    add(QStringLiteral("Очистить"), QStringLiteral("Очистить табличную часть документа"), QKeySequence(Qt::SHIFT | Qt::Key_F8), false,
        [] { lovir::ShowMessage(QString::fromUtf8(NotYet), QString(), lovir::MsgIcon::Information); });
    add(QStringLiteral("Поиск"), QStringLiteral("Поиск"), QKeySequence(Qt::Key_F7), true, [this] { ui->LinesGrid->showFindDialog(); });
    add(QStringLiteral("Обновить"), QStringLiteral("Обновить"), QKeySequence(Qt::CTRL | Qt::Key_R), true, [this] {
        // Caught inside the action because Qt does not support exceptions leaving a slot through
        // its event loop.
        try {
            if (FDM->DDataSet->isOpen()) FDM->DDataSet->refresh();
        } catch (...) {
            ShowError(ErrorMsg("TTradeDocEditForm.RefreshAction", "7D0C1A20"));
        }
    });
    add(QStringLiteral("Печать"), QStringLiteral("Печать документа"), QKeySequence(), true, [this] { FDM->PrintDocument(); });
    add(QStringLiteral("Описание"), QStringLiteral("Описание"), QKeySequence(Qt::SHIFT | Qt::Key_F1), true,
        [this] { ShowDescription(FDM->Kind().EditDescriptionNo); });

    // the lines grid
    FModel = new DataSetModel(FDM->DDataSet, this);
    // The model gets its columns in the order of LineColumns, so index i means the same column in
    // the descriptor, the model and the grid. ColumnOf, the widths and the update handlers all
    // rely on this.
    QStringList fields;
    for (const TTradeDocColumn& c : kind.LineColumns) fields << c.Field;
    FModel->setColumns(fields);
    for (const TTradeDocColumn& c : kind.LineColumns) {
        FModel->setColumnTitle(c.Field, c.Title);
        FModel->setColumnEditable(c.Field, true);
    }
    ui->LinesGrid->setModel(FModel);
    for (int i = 0; i < kind.LineColumns.size(); ++i) {
        ui->LinesGrid->setColumnWidth(i, kind.LineColumns[i].Width);
        // Hidden columns stay in the model, so the indexes of the columns after them do not shift.
        ui->LinesGrid->setColumnHidden(i, !kind.LineColumns[i].Visible);
    }
    ui->LinesGrid->setFrozenColumns(1);
    ui->LinesGrid->setFooterVisible(kind.LinesFooter);
    // The caption and the sums are set only for columns this kind has; ColumnOf gives -1 for the
    // others, which must not reach the grid.
    if (kind.LinesFooter && ColumnOf(QStringLiteral("ItemID")) >= 0) ui->LinesGrid->setFooterText(ColumnOf(QStringLiteral("ItemID")), QStringLiteral("Итого"));
    for (const char* f : {"Amount", "NdsAmount", "NpAmount", "Total"})
        if (ColumnOf(QString::fromLatin1(f)) >= 0) ui->LinesGrid->setFooterSum(ColumnOf(QString::fromLatin1(f)), 2);

    using H = void (TTradeDocDM::*)(const QString&, const QVariant&, bool&);
    // Pairs each editable line field with the data module method that takes the typed text and
    // value. Recalculation of a line therefore stays in the data module. A new calculated field
    // needs its entry here as well as its column in the descriptor.
    const QList<QPair<const char*, H>> handlers = {
        {"ItemID", &TTradeDocDM::ItemUpdate},         {"Quantity", &TTradeDocDM::QuantityUpdateData},
        {"UnitName", &TTradeDocDM::UnitUpdateData},   {"Price", &TTradeDocDM::PriceUpdateData},
        {"Amount", &TTradeDocDM::AmountUpdateData},   {"NdsID", &TTradeDocDM::NdsIDUpdateData},
        {"NdsAmount", &TTradeDocDM::NdsAmountUpdateData}, {"NpID", &TTradeDocDM::NpIDUpdateData},
        {"NpAmount", &TTradeDocDM::NpAmountUpdateData},   {"Total", &TTradeDocDM::TotalUpdateData}};
    for (const auto& [field, handler] : handlers) {
        const int col = ColumnOf(QString::fromLatin1(field));
        if (col < 0) continue;
        // The data module owns this form and outlives it, so the handler needs nothing of the form.
        ui->LinesGrid->setUpdateHandler(col, [dm = FDM, handler](const QString& t, const QVariant& v, bool& h) {
            (dm->*handler)(t, v, h);
        });
    }
    // the unit column lists the units of the line's own item
    ui->LinesGrid->beforeDropDown = [this](int column) {
        if (column != ColumnOf(QStringLiteral("UnitName"))) return;
        QStringList names;
        for (const TTradeDocItemUnit& u : FDM->UnitsOfItem(FDM->DDataSet->fieldByName(QStringLiteral("ItemID")).toInt()))
            names << u.Name;
        ui->LinesGrid->setPickList(column, names);
    };
    // Starts with an empty list; beforeDropDown fills it when the operator opens it.
    if (ColumnOf(QStringLiteral("UnitName")) >= 0) ui->LinesGrid->setPickList(ColumnOf(QStringLiteral("UnitName")), {});

    // header boxes
    connect(ui->PartnerBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { PartnerCloseUp(ui->PartnerBox->itemData(i).toInt()); });
    connect(ui->StorageBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { StorageChosen(ui->StorageBox->itemData(i).toInt()); });
    connect(ui->DstStorageBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { DstStorageChosen(ui->DstStorageBox->itemData(i).toInt()); });
    connect(ui->PriceBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { PriceCloseUp(ui->PriceBox->itemData(i).toInt()); });
    connect(ui->ReturnBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { ReturnChosen(i); });
    // The number is written to the header when the field is left, not on each key. Typing alone
    // calls DocChange, so that OK becomes available while the number is still being entered.
    connect(ui->NDocEdit, &QLineEdit::editingFinished, this, [this] { NumberLeft(); });
    connect(ui->NDocEdit, &QLineEdit::textEdited, this, [this] { DocChange(); });
    connect(ui->DateEdit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& d) {
        // Unlike activated, this signal also comes when code sets the date, so without the check
        // Prepare would write the loaded value back as if the operator had changed it. The comment
        // box below needs the same check.
        if (FLoading) return;
        HeaderChange("TTradeDocEditForm.DateDocChange", [&] { FDM->SetHeaderField(QStringLiteral("DateDoc"), d); });
    });
    connect(ui->RemEdit, &QPlainTextEdit::textChanged, this, [this] {
        if (FLoading) return;
        HeaderChange("TTradeDocEditForm.RemChange", [&] { FDM->SetHeaderField(QStringLiteral("Rem"), ui->RemEdit->toPlainText()); });
    });
    connect(ui->OKButton, &QPushButton::clicked, this, [this] {
        try {
            // The line still being edited is posted first, so that it is part of what is accepted.
            // If posting throws, accept is not reached and the editor stays open with the error
            // shown.
            if (FDM->DDataSet->isEditing()) FDM->DDataSet->post();
            // The number is checked again here, and a refused empty number keeps the window open
            // with the focus in the number box.
            if (!NumberLeft()) return;
            accept();
        } catch (...) {
            ShowError(ErrorMsg("TTradeDocEditForm.OKButtonClick", "7D0C1A21"));
        }
    });
    connect(ui->CancelButton, &QPushButton::clicked, this, &TTradeDocEditForm::reject);

    // The data module reports changes and title switches back through these two callbacks. They
    // capture the form, so the destructor has to clear them.
    FDM->OnDocChange = [this] { DocChange(); };
    FDM->OnSetTitle = [this] { SetTitle(); };
    FindIdentifier();
}

// Cuts each callback that leads into the form before its members are destroyed. The child widgets
// are deleted later, by the base class, which is why the grid and FModel can still be used here.
TTradeDocEditForm::~TTradeDocEditForm()
{
    // The grid and its editor go only after this body: nothing they call may reach this form.
    ui->LinesGrid->beforeDropDown = nullptr;
    for (int c = 0; c < FModel->columnCount(); ++c) ui->LinesGrid->setUpdateHandler(c, nullptr);
    // Identifier hands out shared copies, so releasing this pointer may not destroy the device
    // object. The callback has to be removed explicitly, or a later scan could call into a deleted
    // form.
    if (FIdentifier) FIdentifier->SetCallBack(nullptr);
    FIdentifier.reset();
    if (FDM) {
        FDM->OnDocChange = nullptr;
        FDM->OnSetTitle = nullptr;
    }
}

lovir::DbGrid* TTradeDocEditForm::LinesGrid() const { return ui->LinesGrid; }
QComboBox* TTradeDocEditForm::PartnerBox() const { return ui->PartnerBox; }
QComboBox* TTradeDocEditForm::StorageBox() const { return ui->StorageBox; }
QComboBox* TTradeDocEditForm::DstStorageBox() const { return ui->DstStorageBox; }
QComboBox* TTradeDocEditForm::PriceBox() const { return ui->PriceBox; }
QComboBox* TTradeDocEditForm::ReturnBox() const { return ui->ReturnBox; }
QWidget* TTradeDocEditForm::OKButton() const { return ui->OKButton; }
// Gives nullptr for a caption that was never added.
QAction* TTradeDocEditForm::Action(const QString& Caption) const { return FActions.value(Caption); }

// Searches the descriptor, not the grid, so a column with Visible false is found as well. With
// columns ItemID, Quantity, Price the result for Price is 2, and for a field missing from the list
// -1.
int TTradeDocEditForm::ColumnOf(const QString& Field) const
{
    const auto& cols = FDM->Kind().LineColumns;
    for (int i = 0; i < cols.size(); ++i)
        if (cols[i].Field == Field) return i;
    return -1;
}

// Resolves the identifier in two steps: the alias plug-in names the device assigned to the trade
// identifier role, then the driver manager supplies its instance. A missing manager, plug-in or
// assignment, or an instance of another interface, leaves FIdentifier null and the editor works
// without a device. Later code must therefore test the pointer.
void TTradeDocEditForm::FindIdentifier()
{
    try {
        FIdentifier.reset();
        if (!PluginManager) return;
        auto roles = std::dynamic_pointer_cast<IDrvAlias>(PluginManager->PluginByID(DrvAliasPluginID, true));
        if (!roles || !DeviceIDSet(roles->TradeIdentGUID()) || !DriverManager) return;
        FIdentifier = std::dynamic_pointer_cast<IUniversalIdentifier>(DriverManager->InstanceByID(roles->TradeIdentGUID()));
    } catch (...) {
        FIdentifier.reset();
        ShowError(ErrorMsg("TTradeDocEditForm.FormCreate", "7D0C1A22"));
    }
}

// Reads the rows by index, so the data set's current record is not moved. Each entry shows Name
// and carries the key as item data, which the activated handlers read back.
void TTradeDocEditForm::FillBox(QComboBox* Box, DataSet* Ds, const QString& Key, int Current)
{
    Box->clear();
    const int k = Ds->fieldIndex(Key), n = Ds->fieldIndex(QStringLiteral("Name"));
    for (int r = 0; r < Ds->recordCount(); ++r)
        Box->addItem(Ds->value(r, n).toString(), Ds->value(r, k));
    SelectKey(Box, Current);
}

void TTradeDocEditForm::SelectKey(QComboBox* Box, const QVariant& Key)
{
    // findData gives -1 for a key that is not in the box, and index -1 leaves the box with nothing
    // selected. A null key is looked up as 0.
    Box->setCurrentIndex(Box->findData(Key.toInt()));
}

// Puts the header's values back into the controls, both on loading and after a change was refused.
// The boxes must already be filled, since SelectKey searches their items. The comment text is not
// touched here.
void TTradeDocEditForm::RestoreHeaderControls()
{
    // The former value is kept and put back because Prepare calls this while it is loading itself;
    // simply clearing the flag would end the loading state too early.
    const bool was = FLoading;
    FLoading = true;
    DataSet* h = FDM->HDataSet;
    ui->NDocEdit->setText(h->isNull(QStringLiteral("NDoc")) ? QString() : h->fieldByName(QStringLiteral("NDoc")).toString());
    ui->DateEdit->setDateTime(h->fieldByName(QStringLiteral("DateDoc")).toDateTime());
    if (!FDM->Kind().ReturnItems.isEmpty())
        ui->ReturnBox->setCurrentIndex(h->fieldByName(QStringLiteral("IsReturn")).toInt());
    const TTradeDocKind& kind = FDM->Kind();
    if (kind.HasPartner) SelectKey(ui->PartnerBox, h->fieldByName(QStringLiteral("PartnerID")));
    if (!kind.StorageField.isEmpty()) SelectKey(ui->StorageBox, h->fieldByName(kind.StorageField));
    if (!kind.DstStorageField.isEmpty()) SelectKey(ui->DstStorageBox, h->fieldByName(kind.DstStorageField));
    if (kind.HasPrice) SelectKey(ui->PriceBox, h->fieldByName(QStringLiteral("PriceID")));
    FLoading = was;
}

// Must run before each showing, with the header already on the wanted record. It fills the boxes,
// then selects the values, then locks or unlocks the controls, and resets the changed state last,
// so that nothing done while loading counts as an edit.
void TTradeDocEditForm::Prepare(bool View)
{
    FView = View;
    FLoading = true;
    DataSet* h = FDM->HDataSet;
    const TTradeDocKind& kind = FDM->Kind();
    if (kind.HasPartner)
        FillBox(ui->PartnerBox, FDM->PartnerDataSet, QStringLiteral("PartnerID"), h->fieldByName(QStringLiteral("PartnerID")).toInt());
    if (kind.HasPrice)
        FillBox(ui->PriceBox, FDM->PriceDataSet, QStringLiteral("PriceID"), h->fieldByName(QStringLiteral("PriceID")).toInt());
    if (!kind.StorageField.isEmpty())
        FillBox(ui->StorageBox, FDM->StorageDataSet, QStringLiteral("StorageID"), h->fieldByName(kind.StorageField).toInt());
    if (!kind.DstStorageField.isEmpty())
        FillBox(ui->DstStorageBox, FDM->StorageDataSet, QStringLiteral("StorageID"), h->fieldByName(kind.DstStorageField).toInt());
    // The lookups are fetched again on each call, so the names shown for items and taxes follow
    // what the data module holds at that moment.
    FModel->setColumnLookup(QStringLiteral("ItemID"), FDM->ItemLookup());
    FModel->setColumnLookup(QStringLiteral("NdsID"), FDM->NdsLookup());
    FModel->setColumnLookup(QStringLiteral("NpID"), FDM->NpLookup());
    ui->RemEdit->setPlainText(h->fieldByName(QStringLiteral("Rem")).toString());
    RestoreHeaderControls();
    FLoading = true;
    for (QWidget* w : {static_cast<QWidget*>(ui->NDocEdit), static_cast<QWidget*>(ui->DateEdit),
                       static_cast<QWidget*>(ui->ReturnBox), static_cast<QWidget*>(ui->PartnerBox),
                       static_cast<QWidget*>(ui->StorageBox), static_cast<QWidget*>(ui->DstStorageBox),
                       static_cast<QWidget*>(ui->PriceBox)})
        w->setEnabled(!View);
    ui->RemEdit->setReadOnly(View);
    for (const char* a : {"Новый", "Удалить"}) FActions.value(QString::fromUtf8(a))->setEnabled(!View);
    FModified = false;
    // OK stays disabled until DocChange reports a first change, and in view mode DocChange returns
    // early, so it is never enabled there.
    ui->OKButton->setEnabled(false);
    setWindowTitle(FDM->Kind().EditCaptionSaved);
    if (FDM->Kind().SetTitleOnShow) SetTitle();
    ui->LinesGrid->refreshFooter();
    FLoading = false;
}

void TTradeDocEditForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    try {
        // The layout is restored on the first showing only; later ones keep what the operator has
        // arranged in the meantime.
        if (!FLayoutRestored && !FDM->Kind().LayoutFile.isEmpty()) {
            FLayoutRestored = true;
            const QString path = lovir::ResolvePath(FDM->Kind().LayoutFile);
            lovir::RestoreWindowLayout(this, path, QStringLiteral("Edit"));
            ui->LinesGrid->restoreLayout(path, QStringLiteral("Edit"));
        }
        if (FIdentifier) {
            FIdentifier->Init();
            // The callback is set on each showing and removed in hideEvent, so a scan adds goods
            // only while the editor is visible. The pointer is tested again inside, as FIdentifier
            // may have been reset since.
            FIdentifier->SetCallBack([this](std::shared_ptr<IDevice>) {
                // everything is caught here: nothing reaches the device
                try {
                    if (FIdentifier) FDM->GoodsCode(FIdentifier->GetIdentifier());
                } catch (...) {
                    ShowError(ErrorMsg("TTradeDocEditForm.GoodsCodeCallBack", "7D0C1A23"));
                }
            });
        }
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocEditForm.FormShow", "7D0C1A24"));
    }
}

void TTradeDocEditForm::hideEvent(QHideEvent* e)
{
    try {
        // The device is disconnected before the layout is saved, so an error in saving cannot
        // leave a hidden editor receiving scans.
        if (FIdentifier) FIdentifier->SetCallBack(nullptr);
        SaveLayout();
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocEditForm.FormHide", "7D0C1A25"));
    }
    QDialog::hideEvent(e);
}

void TTradeDocEditForm::SaveLayout()
{
    if (FDM->Kind().LayoutFile.isEmpty()) return;
    const QString path = lovir::ResolvePath(FDM->Kind().LayoutFile);
    lovir::SaveWindowLayout(this, path, QStringLiteral("Edit"));
    ui->LinesGrid->saveLayout(path, QStringLiteral("Edit"));
}

// Handles only plain Tab and Backtab; with Ctrl or Alt held the keys go on to Qt. Shift is
// excluded for Tab but not for Backtab, because Shift+Tab normally arrives as Backtab with Shift
// set. The flag passed on is true for forward and false for backward.
bool TTradeDocEditForm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == ui->DateEdit && e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        const bool tab = k->key() == Qt::Key_Tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
        const bool backtab = k->key() == Qt::Key_Backtab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (tab || backtab) {
            QDialog::focusNextPrevChild(tab);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TTradeDocEditForm::keyPressEvent(QKeyEvent* e)
{
    // Enter in the grid must not press OK
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && ui->LinesGrid->hasFocus()) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Asks before dropping changes; any answer but OK leaves the window open. QDialog also calls
// reject when the window is closed by its title bar, so that way out asks the same question. A
// view or an unchanged document closes at once.
void TTradeDocEditForm::reject()
{
    try {
        if (FModified && !FView &&
            lovir::ShowMessage(QStringLiteral("Докумен был изменен. Закрыть документ без сохранения?"), QString(),
                               lovir::MsgIcon::Question, lovir::Ok | lovir::Cancel) != lovir::Ok)
            return;
        QDialog::reject();
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocEditForm.FormCloseQuery", "7D0C1A26"));
    }
}

// Marks the document as changed, enables OK and switches the caption. Repeated calls do no harm,
// so each edit may report itself.
void TTradeDocEditForm::DocChange()
{
    if (FView) return;
    FModified = true;
    ui->OKButton->setEnabled(true);
    setWindowTitle(FDM->Kind().EditCaptionChanged);
}

// Rewrites the upper level of the two-level column titles according to whether prices include the
// tax. For a title such as "НДС|Сумма" with the tax included, the result is "в т.ч.НДС|Сумма".
void TTradeDocEditForm::SetTitle()
{
    const QString upper = FDM->WithinNDS() ? QStringLiteral("в т.ч.НДС") : QStringLiteral("НДС");
    // Starts from the descriptor's titles, not the ones on screen, so repeated calls do not build
    // on each other. One-level titles and fields beginning with Np keep their text.
    for (const TTradeDocColumn& c : FDM->Kind().LineColumns) {
        const auto parts = lovir::DbGrid::splitTitle(c.Title);
        if (parts.first.isEmpty() || c.Field.startsWith(QLatin1String("Np"))) continue;
        FModel->setColumnTitle(c.Field, upper + QLatin1Char('|') + parts.second);
    }
    if (ui->LinesGrid->horizontalHeader()) ui->LinesGrid->horizontalHeader()->viewport()->update();
}

// Common frame for header edits. EAbort is a silent refusal: the controls return to the header's
// values without a message. Other exceptions restore them too and are then shown under the given
// method name. Either way the screen does not keep a value that the header did not take.
void TTradeDocEditForm::HeaderChange(const char* Method, const std::function<void()>& Body)
{
    try {
        Body();
    } catch (const EAbort&) {
        RestoreHeaderControls();
    } catch (...) {
        RestoreHeaderControls();
        ShowError(ErrorMsg(Method, "7D0C1A27"));
    }
}

void TTradeDocEditForm::PartnerCloseUp(int PartnerID)
{
    HeaderChange("TTradeDocEditForm.PartnerCloseUp", [&] { FDM->PartnerChosen(PartnerID); });
    // Restores after success too, because the choice may change other header fields that have
    // their own controls. PriceCloseUp does the same.
    RestoreHeaderControls();
}

void TTradeDocEditForm::StorageChosen(int StorageID)
{
    HeaderChange("TTradeDocEditForm.StorageChange", [&] {
        // Being public, the method can be called without the disabled box, so it checks view mode
        // itself. Throwing EAbort makes HeaderChange put the old selection back.
        if (FView) throw EAbort();
        FDM->SetHeaderField(FDM->Kind().StorageField, StorageID);
    });
}

void TTradeDocEditForm::DstStorageChosen(int StorageID)
{
    HeaderChange("TTradeDocEditForm.DstStorageChange", [&] {
        if (FView) throw EAbort();
        FDM->SetHeaderField(FDM->Kind().DstStorageField, StorageID);
    });
}

void TTradeDocEditForm::PriceCloseUp(int PriceID)
{
    HeaderChange("TTradeDocEditForm.PriceCloseUp", [&] { FDM->PriceCategoryChanged(PriceID); });
    RestoreHeaderControls();
}

void TTradeDocEditForm::ReturnChosen(int Index)
{
    HeaderChange("TTradeDocEditForm.IsReturnChange", [&] {
        if (FView || Index < 0) throw EAbort();
        // The position in the list is stored as the flag itself, so the order of ReturnItems in
        // the descriptor is part of the data's meaning and must not be changed.
        FDM->SetHeaderField(QStringLiteral("IsReturn"), Index);
    });
}

// Writes the typed number to the header if it differs. With 15 in the header, " 15 " is trimmed,
// found equal and nothing is written; "16" is stored; "12a" is not a number, so the box goes back
// to 15. All three return true, and only an empty text in a kind that refuses it returns false.
bool TTradeDocEditForm::NumberLeft()
{
    // Nothing may be written while viewing or loading, or when the header is not in an editing
    // state.
    if (FView || FLoading || !FDM->HDataSet->isEditing()) return true;
    const QString text = ui->NDocEdit->text().trimmed();
    const QString old = FDM->HDataSet->isNull(QStringLiteral("NDoc")) ? QString()
                                                                        : FDM->HDataSet->fieldByName(QStringLiteral("NDoc")).toString();
    if (text == old) return true;
    if (text.isEmpty() && FDM->Kind().EmptyNumberRefused) {
        // the number stays where it is until it is filled
        ui->NDocEdit->setFocus();
        return false;
    }
    HeaderChange("TTradeDocEditForm.NDocExit", [&] {
        bool ok = false;
        const int n = text.toInt(&ok);
        // An empty text also ends here when the kind does not refuse it: it does not convert, and
        // the old number returns to the box.
        if (!ok) throw EAbort();
        FDM->SetHeaderField(QStringLiteral("NDoc"), n);
    });
    return true;
}
