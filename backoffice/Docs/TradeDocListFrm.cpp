/*
 * Shows the journal of one document kind and starts creating, editing, viewing, deleting and
 * printing its documents. Init has to follow the constructor, since it obtains the data module and
 * builds the grid and actions. Form then checks the user's rights, passes them to the data module
 * and hands out the window, or nullptr when access is refused. The data module's header data set
 * is the shared state: the grid shows it, the comment memo follows its current row and the actions
 * follow what it allows. Layout and, for some kinds, the open rows follow showing and hiding.
 */
#include "backoffice/Docs/TradeDocListFrm.h"

#include "backoffice/Docs/TradeDocDM.h"
#include "core/DescriptionUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/ini/IniFile.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Paths.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowLayout.h"

#include "ui_TradeDocListForm.h"

#include <QAction>
#include <QKeyEvent>

namespace {
// Identifies the right to write documents of closed shifts; Form lifts the lock date for users who
// have it.
const char* const ClosedShiftDocsLawID = "{BCAA33C3-38CE-4081-9219-8F7FB8C7AD8E}";

// Titles are placed inside the report's XML, both as text and in a quoted attribute, where a raw
// ampersand, angle bracket or quote would break the markup.
QString Escaped(const QString& s) { return s.toHtmlEscaped(); }
} // namespace

// Uses nothing but the descriptor, so a plug-in can be described before any list or data module
// has been created.
TPluginInfo TTradeDocListForm::Info(const TTradeDocKind& Kind)
{
    TPluginInfo info;
    info.Name = Kind.PluginName;
    info.GUID = Kind.PluginGUID;
    info.Version = Kind.PluginVersion;
    info.Description = Kind.PluginDescription;
    info.FileName = Kind.PluginFileName;
    return info;
}

// User 0 is never blocked, and without the ini file all kinds are enabled. Once the file exists
// the default turns round: a kind whose section or Disabled key is absent reads as "1" and is
// disabled, so each kind in use needs an entry with another value, such as Disabled=0.
bool TTradeDocListForm::KindDisabled(const TTradeDocKind& Kind)
{
    if (CurrentUserID == 0) return false;
    const lovir::IniFile ini(QStringLiteral("Ini\\TradeDocs.ini"));
    if (!ini.exists()) return false;
    return ini.readString(Kind.IniSection, QStringLiteral("Disabled"), QStringLiteral("1")) == QLatin1String("1");
}

// Only stores its arguments and sets up the widgets. FDM stays null until Init, which is why most
// methods test it first.
TTradeDocListForm::TTradeDocListForm(const TTradeDocKind& Kind, TTradeDocDM*& Slot,
                                     std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : QDialog(nullptr), FKind(Kind), FSlot(Slot), FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease),
      ui(std::make_unique<Ui::TTradeDocListForm>())
{
    ui->setupUi(this);
    setWindowTitle(FKind.ListCaption);
}

// Second step of construction, with errors shown instead of thrown. If the data module cannot be
// created, FDM remains null and Form gives out no window.
void TTradeDocListForm::Init()
{
    try {
        // A data module already in the slot is used again; otherwise the new one is put there,
        // where other code using the slot can find it.
        if (!FSlot) FSlot = CreateDM();
        FDM = FSlot;

        FModel = new DataSetModel(FDM->HDataSet, this);
        // The model's columns follow the order of ListColumns. The widths, the filters and the
        // printed table use the same index.
        QStringList fields;
        for (const TTradeDocColumn& c : FKind.ListColumns) fields << c.Field;
        FModel->setColumns(fields);
        for (const TTradeDocColumn& c : FKind.ListColumns) FModel->setColumnTitle(c.Field, c.Title);
        FModel->setColumnFormat(QStringLiteral("DateDoc"), QStringLiteral("dd/MM/yyyy hh:mm:ss"));
        ui->ListGrid->setModel(FModel);
        for (int i = 0; i < FKind.ListColumns.size(); ++i) ui->ListGrid->setColumnWidth(i, FKind.ListColumns[i].Width);
        ui->ListGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The grid is for choosing only; changes to a document go through the editor.
        ui->ListGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->ListGrid->setTitleSort(true);
        ui->ListGrid->horizontalHeader()->setSectionsMovable(true);
        // Stops at the shorter of the two counts, so a descriptor with FilterColumns 5 and only 3
        // columns gives filters on 0, 1 and 2.
        for (int i = 0; i < FKind.FilterColumns && i < FKind.ListColumns.size(); ++i) ui->ListGrid->setColumnFilter(i);
        connect(ui->ListGrid, &QAbstractItemView::doubleClicked, this, [this] { RowActivated(); });
        connect(FModel, &DataSetModel::currentRowChanged, this, [this] { ShowRem(); });
        // Connected before the actions exist, so a state change during Init may call UpdateActions
        // early; it returns while FActions is empty.
        connect(FDM->HDataSet, &DataSet::stateChanged, this, [this] { UpdateActions(); });

        auto add = [this](const QString& caption, const QString& hint, const QKeySequence& key, bool onBar,
                          std::function<void()> run) {
            auto* a = new QAction(caption, this);
            a->setToolTip(hint);
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            a->setProperty("Category", QStringLiteral("Журнал документов"));
            connect(a, &QAction::triggered, this, [run] { run(); });
            addAction(a);
            if (onBar) ui->ToolBar->addAction(a);
            FActions.insert(caption, a);
            // The action is returned so that a call can adjust it further, as is done for
            // "Интервал".
            return a;
        };
        add(QStringLiteral("Новый"), QStringLiteral("Новый документ"), QKeySequence(Qt::Key_Insert), true,
            [this] { FDM->NewDocument(); UpdateActions(); });
        add(QStringLiteral("Копировать"), QStringLiteral("Копировать документ"), QKeySequence(Qt::SHIFT | Qt::Key_Insert), false, [] {
            lovir::ShowMessage(QStringLiteral("Возможность не доступна.\r Будет реализована в следующей версии."), QString(),
                               lovir::MsgIcon::Information);
        });
        add(QStringLiteral("Изменить"), QStringLiteral("Изменить документ"), QKeySequence(Qt::Key_F4), true,
            [this] { FDM->EditCurrent(); ShowRem(); });
        add(QStringLiteral("Просмотр"), QStringLiteral("Просмотр документа"), QKeySequence(Qt::Key_F3), true,
            [this] { FDM->ViewDocument(); });
        add(QStringLiteral("Удалить"), QStringLiteral("Удаление документа"), QKeySequence(Qt::Key_F8), true,
            [this] { FDM->DeleteCurrent(); UpdateActions(); ShowRem(); });
        add(QStringLiteral("Интервал"), QStringLiteral("Смена интервала видимости документов"), QKeySequence(), false, [] {})
            ->setEnabled(false);
        add(QStringLiteral("Поиск"), QStringLiteral("Поиск"), QKeySequence(Qt::Key_F7), true, [this] { ui->ListGrid->showFindDialog(); });
        add(QStringLiteral("Обновить"), QStringLiteral("Обновить"), QKeySequence(Qt::CTRL | Qt::Key_R), true, [this] {
            try {
                FDM->HDataSet->refresh();
                ShowRem();
            } catch (...) {
                ShowError(ErrorMsg("TTradeDocListForm.RefreshAction", "7D0C1A30"));
            }
        });
        add(QStringLiteral("Печать"), QStringLiteral("Печать документа"), QKeySequence(), true, [this] { PrintList(); });
        add(QStringLiteral("Описание"), QStringLiteral("Описание"), QKeySequence(Qt::SHIFT | Qt::Key_F1), true,
            [this] { ShowDescription(FKind.ListDescriptionNo); });

        // The rows are opened last, when the model, the grid and the actions are ready to follow
        // them.
        FDM->OpenHeaders();
        ShowRem();
        UpdateActions();
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocListForm.FormCreate", "7D0C1A31"));
    }
}

TTradeDocListForm::~TTradeDocListForm()
{
    try {
        if (FDM) {
            FDM->CloseHeaders();
            delete FDM;
        }
        if (FSlot == FDM) FSlot = nullptr;
        FDM = nullptr;
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocListForm.FormDestroy", "7D0C1A32"));
    }
}

TTradeDocDM* TTradeDocListForm::CreateDM() { return new TTradeDocDM(FKind); }

lovir::DbGrid* TTradeDocListForm::ListGrid() const { return ui->ListGrid; }

// Gives out the window only to a user with the read or write right to this kind; a refusal is
// logged and returns nullptr. The rights are read on each call, so a later call applies a change
// of user or of rights to the same window.
QWidget* TTradeDocListForm::Form()
{
    try {
        if (!FDM) return nullptr;
        const quint8 mask = GetLawMask(FKind.PluginGUID);
        if (!(mask & (LawRead | LawWrite))) {
            if (EventLog) EventLog->ToLog(97, FKind.RefusalText);
            return nullptr;
        }
        // Write permission alone is enough to open the list, while read permission alone makes it
        // view-only.
        FDM->ViewOnly = !(mask & LawWrite);
        // A null date means that no lock applies. Other users get the lock date that the data
        // module's class reads from the database.
        FDM->LockDate = (GetLawMask(QString::fromLatin1(ClosedShiftDocsLawID)) & LawWrite)
                            ? QDateTime()
                            : TTradeDocDM::ClosedShiftLockDate(FDM->Db());
        // Must come after ViewOnly and LockDate are set. UpdateActions follows it, because it asks
        // the data set what is now allowed.
        FDM->ApplyRights();
        UpdateActions();
        return this;
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocListForm.Form", "7D0C1A33"));
    }
    return nullptr;
}

// Takes the state of the three changing actions from the data set's own permissions, so no rule
// about rights is repeated here. The captions must match those in Init exactly, since an unknown
// one gives a null pointer that is used at once.
void TTradeDocListForm::UpdateActions()
{
    if (!FDM || FActions.isEmpty()) return;
    DataSet* h = FDM->HDataSet;
    FActions.value(QStringLiteral("Новый"))->setEnabled(h->allows(DataSet::OpInsert));
    FActions.value(QStringLiteral("Изменить"))->setEnabled(h->allows(DataSet::OpEdit));
    FActions.value(QStringLiteral("Удалить"))->setEnabled(h->allows(DataSet::OpDelete));
}

void TTradeDocListForm::ShowRem()
{
    // Without a current record there is no comment to read, so the memo is emptied instead of
    // keeping the text of the previous document.
    if (!FDM || !FDM->HDataSet->isOpen() || FDM->HDataSet->isEmpty()) {
        ui->RemMemo->clear();
        return;
    }
    ui->RemMemo->setPlainText(FDM->HDataSet->fieldByName(QStringLiteral("Rem")).toString());
}

// Common handler for a double click and Enter. An empty list does nothing.
void TTradeDocListForm::RowActivated()
{
    try {
        if (!FDM || FDM->HDataSet->isEmpty()) return;
        const QModelIndex i = ui->ListGrid->currentIndex();
        // EditCurrent and ViewDocument take no row, so the data set is first moved to the row
        // selected in the grid. With no valid index it stays on its current record.
        if (i.isValid()) FDM->HDataSet->moveTo(i.row());
        // a reader without the write right views the document
        if (FDM->ViewOnly) FDM->ViewDocument();
        else FDM->EditCurrent();
        ShowRem();
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocListForm.GridDblClick", "7D0C1A34"));
    }
}

void TTradeDocListForm::keyPressEvent(QKeyEvent* e)
{
    // Without this, QDialog would take Enter as a press of its default button instead of opening
    // the document.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        RowActivated();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TTradeDocListForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!FDM) return;
    // Kinds with this flag read their rows anew on each showing and release them in hideEvent, so
    // the list shows the current state of the database whenever it appears.
    if (FKind.OpenWhileShown) {
        try {
            FDM->OpenHeaders();
            ShowRem();
        } catch (...) {
            ShowError(ErrorMsg("TTradeDocListForm.FormShow", "7D0C1A37"));
        }
    }
    // The layout is restored once for each form object; later showings keep the operator's
    // arrangement.
    if (FLayoutRestored || FKind.LayoutFile.isEmpty()) return;
    FLayoutRestored = true;
    const QString path = lovir::ResolvePath(FKind.LayoutFile);
    lovir::RestoreWindowLayout(this, path, QStringLiteral("List"));
    ui->ListGrid->restoreLayout(path, QStringLiteral("List"));
    const QStringList sizes = lovir::IniFile(path).readString(QStringLiteral("List"), QStringLiteral("Splitter")).split(QLatin1Char(','));
    // Two numbers are expected, for example "300,120" for the list and the memo. A missing entry
    // splits into a single empty part, so the sizes from the form's design stay.
    if (sizes.size() == 2) ui->Splitter->setSizes({sizes[0].toInt(), sizes[1].toInt()});
}

void TTradeDocListForm::hideEvent(QHideEvent* e)
{
    try {
        if (FDM && !FKind.LayoutFile.isEmpty()) {
            const QString path = lovir::ResolvePath(FKind.LayoutFile);
            lovir::SaveWindowLayout(this, path, QStringLiteral("List"));
            ui->ListGrid->saveLayout(path, QStringLiteral("List"));
            const QList<int> s = ui->Splitter->sizes();
            // Written after the window and grid layouts to the same file and section, in the
            // "%1,%2" form that showEvent splits.
            lovir::IniFile ini(path);
            ini.writeString(QStringLiteral("List"), QStringLiteral("Splitter"),
                            QStringLiteral("%1,%2").arg(s.value(0)).arg(s.value(1)));
        }
        // after the layout is saved, so the grid still has its columns
        if (FDM && FKind.OpenWhileShown) FDM->CloseHeaders();
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocListForm.FormHide", "7D0C1A35"));
    }
    QDialog::hideEvent(e);
}

// Prints the list through a report built on the fly, because the columns depend on the kind and no
// fixed template would fit them all.
void TTradeDocListForm::PrintList()
{
    try {
        using namespace lovir::report;
        if (!FDM || FDM->HDataSet->isEmpty()) return;
        // the grid's rows as they are shown, under the kind's print title, fitted to the page
        QStringList fields;
        for (const TTradeDocColumn& c : FKind.ListColumns) fields << c.Field;
        auto rows = std::make_shared<MemoryDataSet>(fields);
        for (int r = 0; r < FModel->rowCount(); ++r) {
            QVector<QVariant> row;
            // Takes the display text rather than the field's value, so dates and other formatted
            // columns print as they look in the grid.
            for (int c = 0; c < fields.size(); ++c) row << FModel->data(FModel->index(r, c), Qt::DisplayRole).toString();
            rows->appendRow(row);
        }
        // Page width less the left and right margins: 210 - 25.4 - 12.7 = 171.9. The margins are
        // repeated in the page element below and must be changed together with this line.
        const double width = 210 - 25.4 - 12.7;
        // All columns get an equal share, whatever their width in the grid. Five columns give
        // 34.38 each and start at 0.0, 34.4, 68.8, 103.1 and 137.5; each start is computed from
        // the unrounded width, so rounding errors do not add up.
        const double col = width / fields.size();
        QString head, line;
        for (int c = 0; c < fields.size(); ++c) {
            const QString left = QString::number(c * col, 'f', 1);
            head += QStringLiteral("<text left=\"%1\" width=\"%2\" height=\"6\" frame=\"all\" bold=\"1\" align=\"center\">%3</text>")
                        .arg(left).arg(col, 0, 'f', 1).arg(Escaped(lovir::DbGrid::splitTitle(FKind.ListColumns[c].Title).second));
            line += QStringLiteral("<text left=\"%1\" width=\"%2\" height=\"6\" frame=\"all\">[Rows.\"%3\"]</text>")
                        .arg(left).arg(col, 0, 'f', 1).arg(fields[c]);
        }
        const QString xml = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><report name=\"%1\"><page left=\"25.4\" top=\"12.7\" right=\"12.7\" bottom=\"12.7\" size=\"9\">"
            "<reportTitle height=\"10\"><text width=\"%2\" height=\"8\" size=\"12\" bold=\"1\" align=\"center\">%1</text></reportTitle>"
            "<data dataset=\"Rows\" height=\"6\"><header height=\"6\" repeat=\"1\">%3</header>%4</data>"
            "</page></report>")
                                .arg(Escaped(FKind.PrintTitle)).arg(width, 0, 'f', 1).arg(head, line);
        Report report;
        report.addDataSet(QStringLiteral("Rows"), rows);
        report.loadFromText(xml.toUtf8(), FKind.PrintTitle);
        report.prepare();
        ShowReportPreview(report.prepared());
    } catch (...) {
        ShowError(ErrorMsg("TTradeDocListForm.PrintAction", "7D0C1A36"));
    }
}
