/*
 * Runs the quick-sale window: goods are picked from a list or by barcode, gathered as order lines,
 * paid through a payment object and registered. StartOrder opens a fresh header, and each change
 * of the lines passes through CallOrderEvent, which shows the order to the payment object and may
 * write its changes back. CommitOrder then goes through Persist, Pay and Register in that order.
 * FPendingDocID and FPrinted remember how far a sale has come, and the header's Pending mark keeps
 * the same in the database. FinishPendingSales uses that mark to settle sales left unfinished when
 * the window is next shown.
 */
#include "payments/FastTrade/FastTradeEditUnit.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/FastTrade/fSelectTrPM.h"
#include "payments/PMCheckPrinting.h"
#include "payments/ShopSaleParty.h"
#include "platform/db/DataSetModel.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Exit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/DbGrid.h"
#include "platform/ui/FieldEdit.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowLayout.h"

#include "ui_FastTradeEditFrm.h"
#include "platform/ui/ChildWidgets.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <utility>

using lovir::FormatSettings;
using lovir::MsgIcon;

namespace FastTrade {

namespace {

const QString EmptyBag = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Data/>");
const QString NoMode = QStringLiteral("< Не выбран >");
const QString NoScreen = QStringLiteral("Плагин выбора вида оплаты недоступен!");
const Currency MaxQuantity = Currency::fromInt(1000000);
const Currency MaxPrice = Currency::fromInt(9999999999);

// The state caption's words and the key help, by TFastTradeEditForm::TState.
const char* const StateWords[] = {"ЗАКАЗ", "ПОДБОР", "ОТМЕНА"};
const char* const StateHints[] = {
    "[Enter]-к оплате, [F2]-режим, [F3]-выбор вида оплаты [Tab]-подбор,\n\r[Ctrl]+[Del]- удаление позиции, [Esc]-отмена",
    "[Enter]-добавить, [F2]-режим, [F3]-выбор вида оплаты [Tab]-заказ,\n\r[Esc]-отмена",
    "[Enter]- очистить заказ, [Esc]- отмена"};
const QString SalePrefix = QStringLiteral("Продажа: ");
const QString ReturnPrefix = QStringLiteral("Возврат: ");

// The numbers are positions in the column list given to FOrderModel in the constructor; the
// widths, the edit handlers and the cursor placement all rely on the two agreeing.
enum Column { colName = 0, colUnit = 1, colQuantity = 2, colPrice = 3, colTotal = 4 };

void Journal(quint8 Category, const QString& Text)
{
    if (EventLog) EventLog->ToLog(Category, Text);
}

Currency Cur(const QVariant& V)
{
    return CurrencyFromVariant(V);
}

// The current line's total as the registrar will print it.
void SetLineTotal(DataSet& d)
{
    d.setFieldValue(QStringLiteral("Total"), QVariant::fromValue(ShopLineAmount(Cur(d.fieldByName(QStringLiteral("Quantity"))),
                                                                                Cur(d.fieldByName(QStringLiteral("Price"))))));
}

} // namespace

// One hook for the whole process, created at first use and empty until someone sets it. It is
// called synchronously between the commit steps, so an exception thrown from it breaks the sale
// off at exactly that point.
std::function<void(TCommitPoint)>& CommitPointHook()
{
    static std::function<void(TCommitPoint)> hook;
    return hook;
}

static void AtPoint(TCommitPoint Point)
{
    if (CommitPointHook()) CommitPointHook()(Point);
}

// The built kinds clear the mark with their booking; one that books nothing of its own leaves
// it, and it goes here.
static void ClosePending(int DocID)
{
    // A transaction of its own, not the form's: FinishPending calls this too, and it has no data
    // module at hand.
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    tr.start();
    CloseShopSale(tr, DocID);
    tr.commit();
}

// ---- creation ----

TFastTradeEditForm::TFastTradeEditForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : QDialog(nullptr), ui(std::make_unique<Ui::TFastTradeEditForm>()), FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    // The goods identifier of the workplace's device roles, when there is one.
    try {
        // The identifier is optional. If the plugin, the driver manager or the device is missing,
        // or anything here throws, FIdent stays empty and the window works without barcodes.
        std::shared_ptr<IPlugin> roles = FManager ? FManager->PluginByID(DrvAliasPluginID, true) : nullptr;
        if (auto alias = std::dynamic_pointer_cast<IDrvAlias>(roles); alias && DriverManager) {
            const QString id = alias->TradeIdentGUID();
            if (DeviceIDSet(id)) FIdent = std::dynamic_pointer_cast<IUniversalIdentifier>(DriverManager->InstanceByID(id));
        }
    } catch (...) {
        FIdent.reset();
    }
    LastUpdatedItemId = 0;
    FDM = std::make_unique<TFastTradeDM>();
    // Has to be set before StartOrder inserts the first header, or a refusal would not reach the
    // operator as the closed-shift message.
    FDM->OnHeaderRefused = [this] { HeaderRefused(); };
    FDM->HDataSet.open();

    FItemModel = new DataSetModel(&FDM->ItemDataSet, this);
    FItemModel->setColumns({QStringLiteral("Name")});
    FItemModel->setColumnTitle(QStringLiteral("Name"), QStringLiteral("Наименование"));
    ui->ItemGrid->setModel(FItemModel);
    ui->ItemGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->ItemGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->ItemGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->ItemGrid->horizontalHeader()->setStretchLastSection(true);
    ui->ItemGrid->setIncrementalSearchColumn(0);

    FOrderModel = new DataSetModel(&FDM->DDataSet, this);
    FOrderModel->setColumns({QStringLiteral("ItemName"), QStringLiteral("UnitName"), QStringLiteral("Quantity"),
                             QStringLiteral("Price"), QStringLiteral("Total")});
    FOrderModel->setColumnTitle(QStringLiteral("ItemName"), QStringLiteral("Наименование"));
    FOrderModel->setColumnTitle(QStringLiteral("UnitName"), QStringLiteral("Ед."));
    FOrderModel->setColumnTitle(QStringLiteral("Quantity"), QStringLiteral("Кол-во"));
    FOrderModel->setColumnTitle(QStringLiteral("Price"), QStringLiteral("Цена"));
    FOrderModel->setColumnTitle(QStringLiteral("Total"), QStringLiteral("Сумма"));
    FOrderModel->setColumnEditable(QStringLiteral("Quantity"), true);
    FOrderModel->setColumnEditable(QStringLiteral("Price"), true);
    ui->OrderGrid->setModel(FOrderModel);
    ui->OrderGrid->horizontalHeader()->setSectionsMovable(false);
    // The figures take the room their largest values need, measured once: a column sized to its
    // contents measured every line of the sale again on each change. The goods name gets the rest.
    QHeaderView* header = ui->OrderGrid->horizontalHeader();
    header->setSectionResizeMode(colName, QHeaderView::Stretch);
    const QFontMetrics metrics(ui->OrderGrid->font());
    const int margin = 4 * ui->OrderGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, ui->OrderGrid) + 8;
    for (const auto& [c, widest] : {std::pair{colUnit, "упак."}, std::pair{colQuantity, "99 999,999"},
                                    std::pair{colPrice, "999 999,99"}, std::pair{colTotal, "9 999 999,99"}}) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        // The wider of the column's caption and its sample text wins, so neither is cut.
        header->resizeSection(c, std::max(header->sectionSizeHint(c),
                                          metrics.horizontalAdvance(QString::fromUtf8(widest)) + margin));
    }
    // The captions beside the order grid take the room of their widest text from the start: one
    // that grew with the total, the state or the mode would push the splitter into the goods list.
    {
        const QFontMetrics hint(ui->lbHint->font()), state(ui->lbState->font()), total(ui->lbTotal->font());
        int hintWidth = 0, stateWidth = 0;
        // The loop takes the states as consecutive numbers that index both word tables; a new
        // state needs its entry in each table and has to lie within these bounds.
        for (int s = stOrder; s <= stCancel; ++s) {
            hintWidth = std::max(hintWidth, hint.boundingRect(QRect(), 0, QString::fromUtf8(StateHints[s])).width());
            for (const QString& prefix : {SalePrefix, ReturnPrefix})
                stateWidth = std::max(stateWidth, state.horizontalAdvance(prefix + QString::fromUtf8(StateWords[s])));
        }
        ui->lbHint->setMinimumWidth(hintWidth);
        ui->lbState->setMinimumWidth(stateWidth);
        ui->lbTotal->setMinimumWidth(total.horizontalAdvance(QStringLiteral("9 999 999 999,99")));
        // A mode's name takes what the row has left; the row never widens for a long one.
        ui->lbPaymentMode->setSizePolicy(QSizePolicy::Ignored, ui->lbPaymentMode->sizePolicy().verticalPolicy());
        ui->lbPaymentMode->setMinimumWidth(QFontMetrics(ui->lbPaymentMode->font()).horizontalAdvance(NoMode));
    }
    ui->OrderGrid->setUpdateHandler(colQuantity, [this](const QString& t, const QVariant&, bool& h) { QuantityUpdateData(t, h); });
    ui->OrderGrid->setUpdateHandler(colPrice, [this](const QString& t, const QVariant&, bool& h) { PriceUpdateData(t, h); });

    // The cached lines follow the rows of the sale; the header's basis reads them all again.
    DataSet* lines = &FDM->DDataSet;
    connect(lines, &DataSet::resetDone, this, [this] { DropLines(); });
    connect(lines, &DataSet::rowsInserted, this, [this](int first, int last) {
        const int n = last - first + 1;
        // The caches follow an insert only if they were in step before it: with 3 cached lines and
        // 1 inserted, the set must now hold 4. Otherwise all are dropped, and SyncLines builds
        // them anew.
        if (first > FLines.size() || FLines.size() + n != FDM->DDataSet.recordCount()) return DropLines();
        FLines.insert(first, n, TBillItem());
        FLineTotals.insert(first, n, Currency());
        FLineRead.insert(first, n, false);
    });
    connect(lines, &DataSet::rowsRemoved, this, [this](int first, int last) {
        const int n = last - first + 1;
        // The same test for a removal: 4 cached lines less 1 must equal the 3 left in the set, and
        // the removed rows must lie inside the cache.
        if (last >= FLines.size() || FLines.size() - n != FDM->DDataSet.recordCount()) return DropLines();
        FLines.remove(first, n);
        FLineTotals.remove(first, n);
        FLineRead.remove(first, n);
    });
    // The row is only marked here; it is read at the next SyncLines, so several changes to one
    // line cost one reading.
    connect(lines, &DataSet::rowChanged, this, [this](int row) {
        if (row >= 0 && row < FLineRead.size()) FLineRead[row] = false;
    });
    connect(&FDM->HDataSet, &DataSet::rowChanged, this, [this] { DropLines(); });
    connect(&FDM->HDataSet, &DataSet::resetDone, this, [this] { DropLines(); });

    // The stock rest follows the goods list once the list has stopped moving.
    FRestTimer = new QTimer(this);
    FRestTimer->setSingleShot(true);
    FRestTimer->setInterval(300);
    connect(FRestTimer, &QTimer::timeout, this, [this] { Guard("ItemDataSetAfterScroll", [this] { RefreshRest(); }); });
    // Starting a running timer begins its 300 ms anew, so scrolling through many goods asks the
    // database once, after the last move.
    connect(&FDM->ItemDataSet, &DataSet::currentRowChanged, this, [this] { FRestTimer->start(); });

    connect(ui->ItemGrid, &QAbstractItemView::doubleClicked, this, [this] {
        if (FHandPick) Guard("AddItem", [this] { AddItem(); });
    });
    connect(ui->cbShowCode, &QCheckBox::toggled, this, [this] { ApplyShowCode(); });
    connect(ui->cbGroups, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The combo reports index -1 when it is emptied, and changes made while the window is not
        // shown must not open the goods list.
        if (!FShown || i < 0) return;
        Guard("GroupChange", [this, i] {
            FDM->OpenItems(ui->cbGroups->itemData(i).toInt());
            RefreshRest();
        });
    });
    connect(ui->btnMode, &QPushButton::clicked, this, [this] { Guard("SelectOrderType", [this] { SelectOrderType(); }); });
    connect(ui->btnPaymentMode, &QPushButton::clicked, this, [this] { Guard("SelectPaymentMode", [this] { SelectPaymentMode(); }); });
    connect(ui->btnPay, &QPushButton::clicked, this, [this] {
        if (FState == stOrder || FState == stSelect) Guard("CommitOrder", [this] { CommitOrder(); });
    });
    RestoreLayout();
}

// An exception must not leave a destructor, so a failure here is only journaled. The payment
// object is released before the data module, and FormHide runs first if the window is still
// counted as shown, so an open sale is dropped or rolled back.
TFastTradeEditForm::~TFastTradeEditForm()
{
    try {
        qApp->removeEventFilter(this);
        if (FShown) FormHide();
        FRecord.Payment.reset();
        FDM.reset();
    } catch (...) {
        Journal(9, QStringLiteral("TFastTradeEditForm.FormDestroy"));
    }
}

TPluginInfo TFastTradeEditForm::Info()
{
    TPluginInfo info = ModuleInfo(QStringLiteral("FastTrade form plugin"), FastTradePluginID);
    info.Version = QStringLiteral("1.0a");
    info.Description = QStringLiteral("Модуль быстрой продажи.");
    info.FileName = QStringLiteral("Не реализовано");
    return info;
}

// Without the read or write right the caller gets no window, and the refusal is journaled. The
// right to pick goods by hand is read separately: without it, Enter and the double click in the
// goods list add nothing, while barcodes still do.
QWidget* TFastTradeEditForm::Form()
{
    if ((GetLawMask(FastTradePluginID) & (LawRead | LawWrite)) == 0) {
        Journal(97, QStringLiteral("Быстрая продажа."));
        return nullptr;
    }
    FHandPick = (GetLawMask(HandPickLawID) & LawRead) != 0;
    return this;
}

QWidget* TFastTradeEditForm::Widget(const char* Name) const
{
    return lovir::ChildWidget(this, Name);
}

QString TFastTradeEditForm::Text(const char* Name) const
{
    if (auto* l = qobject_cast<QLabel*>(Widget(Name))) return l->text();
    return QString();
}

void TFastTradeEditForm::Guard(const char* Method, const std::function<void()>& Work)
{
    try {
        Work();
    } catch (const lovir::ProgramExit&) {
        // ProgramExit is not an error but the way out of the program; caught here it would become
        // a message and the program would go on.
        throw;
    } catch (...) {
        ShowError(QStringLiteral("Ошибка:\rTFastTradeEditForm.%1").arg(QLatin1String(Method)));
    }
}

// The header insert is refused without an open shift: nothing can be sold here.
void TFastTradeEditForm::HeaderRefused()
{
    lovir::ShowMessage(QStringLiteral("Не открыта смена. Продолжение работы невозможно.\rСмена может быть открыта только на рабочем месте\r"
                                      "оператора АЗС. Программа будет закрыта..."),
                       QString(), MsgIcon::Error, lovir::Ok);
    lovir::ExitProgram(0);
}

// ---- showing and hiding ----

void TFastTradeEditForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (FShown) return;
    // Set before FormShow runs, so a second show event, as after minimising, does not start the
    // sale again, and FormHide still clears up if FormShow fails half way.
    FShown = true;
    Guard("FormShow", [this] { FormShow(); });
}

void TFastTradeEditForm::FormShow()
{
    qApp->installEventFilter(this);
    // The layout has to be worked out before the saved pane width is applied, since the splitter
    // has no real width until then.
    if (layout()) layout()->activate();
    lovir::SetLeadingPane(ui->Splitter, FItemPanelWidth);
    // Sales left unfinished by this workplace are settled before a new header is inserted.
    FinishPendingSales();
    FDM->LoadConsts();
    FDM->LoadRates();
    // FShown is already true here, so without the block each change to the combo would open the
    // goods list again.
    ui->cbGroups->blockSignals(true);
    ui->cbGroups->clear();
    ui->cbGroups->addItem(QStringLiteral("Все группы"), 0);
    // Group 0 is left out because key 0 already stands for the entry that shows all groups.
    for (const auto& g : FDM->Groups())
        if (g.first != 0) ui->cbGroups->addItem(g.second, g.first);
    ui->cbGroups->setCurrentIndex(0);
    ui->cbGroups->blockSignals(false);
    FDM->OpenItems(0);
    if (!FDM->ItemDataSet.isEmpty()) ui->ItemGrid->setCurrentIndex(FItemModel->index(0, 0));
    // Comes after the constants and the goods list, because it reads the stock of the current
    // goods in the storage the constants name.
    StartOrder();
    ApplyShowCode();
    if (FIdent) {
        FIdent->Init();
        // The device may outlive the window; the QPointer turns null when the window is destroyed,
        // and a late scan is then ignored.
        QPointer<TFastTradeEditForm> self(this);
        FIdent->SetCallBack([self](std::shared_ptr<IDevice> d) {
            if (self) self->Guard("ItemIdentifierCallBack", [&] { self->ItemIdentifierCallBack(d); });
        });
    }
}

void TFastTradeEditForm::hideEvent(QHideEvent* Event)
{
    // Minimising sends a hide event as well, but Qt still counts the window as visible then; only
    // a real hide ends the sale.
    if (FShown && !isVisible()) {
        try {
            FormHide();
        } catch (...) {
            ShowError(QStringLiteral("Ошибка:\rTFastTradeEditForm.FormHide"));
        }
    }
    QDialog::hideEvent(Event);
}

void TFastTradeEditForm::FormHide()
{
    // Cleared first, so that the destructor does not run this a second time and the group handler
    // ignores later changes.
    FShown = false;
    qApp->removeEventFilter(this);
    SaveLayout();
    if (FIdent) FIdent->SetCallBack(nullptr);
    FRestTimer->stop();
    // Three cases. A sale committed but not printed is deleted; one not yet stored is rolled back;
    // a printed one stays in the database with its mark, and only the open transaction is ended.
    // FinishPendingSales offers it when a quick-sale window is next shown.
    if (FPendingDocID != 0 && !FPrinted) DropStored();
    else if (FDM->WriteTransaction.inTransaction()) FDM->WriteTransaction.rollback();
    FRecord.Payment.reset();
    FDM->ItemDataSet.close();
    FDM->DDataSet.close();
    FDM->HDataSet.close();
}

void TFastTradeEditForm::closeEvent(QCloseEvent* Event)
{
    if (FCommitting) {
        Event->ignore();
        return;
    }
    QDialog::closeEvent(Event);
}

void TFastTradeEditForm::reject()
{
    // Esc can reach reject without a close event, so the check in closeEvent alone would not keep
    // the window open during payment.
    if (FCommitting) return;
    QDialog::reject();
}

QString TFastTradeEditForm::IniPath() const
{
    return lovir::ResolvePath(QStringLiteral("ini\\FastTrade.ini"));
}

void TFastTradeEditForm::SaveLayout()
{
    lovir::SaveWindowLayout(this, IniPath(), QStringLiteral("Edit"));
    lovir::IniFile ini(IniPath());
    // Kept in the field as well as in the file, so that showing the same window again restores the
    // width last used.
    FItemPanelWidth = ui->Splitter->sizes().value(0);
    ini.writeInteger(QStringLiteral("Edit"), QStringLiteral("ItemPanelWidth"), FItemPanelWidth);
    ini.writeBool(QStringLiteral("Edit"), QStringLiteral("ShowCode"), ui->cbShowCode->isChecked());
}

void TFastTradeEditForm::RestoreLayout()
{
    lovir::RestoreWindowLayout(this, IniPath(), QStringLiteral("Edit"));
    lovir::IniFile ini(IniPath());
    // The splitter's room is known only once the window is laid out: the width waits for it.
    FItemPanelWidth = ini.readInteger(QStringLiteral("Edit"), QStringLiteral("ItemPanelWidth"), 0);
    ui->cbShowCode->setChecked(ini.readBool(QStringLiteral("Edit"), QStringLiteral("ShowCode"), false));
}

void TFastTradeEditForm::ApplyShowCode()
{
    const QString field = ui->cbShowCode->isChecked() ? QStringLiteral("ExtCodeName") : QStringLiteral("Name");
    // The single column stays number 0 whichever field it shows, so the incremental search set up
    // in the constructor works on the text the operator sees.
    FItemModel->setColumns({field});
    FItemModel->setColumnTitle(field, QStringLiteral("Наименование"));
    ui->ItemGrid->horizontalHeader()->setStretchLastSection(true);
}

// ---- the sale ----

void TFastTradeEditForm::StartOrder()
{
    // The order matters: the header set is reopened empty, NewHeader posts a row and so gives it a
    // key, and only then are the lines opened, for that key. The previous sale must already be
    // committed, rolled back or deleted, because this does not end its transaction.
    FDM->HDataSet.close();
    FDM->HDataSet.setParam(QStringLiteral("FastTradeHID"), 0);
    FDM->HDataSet.open();
    FDM->NewHeader();
    FDM->DDataSet.close();
    FDM->DDataSet.open();
    FDM->ForgetPrices();
    ui->lbTotal->setText(FormatSettings::current().formatNumber(Currency(), 2));
    ui->lbPaymentMode->setText(NoMode);
    FRecord.Amount = Currency();
    FRecord.FullAmount = Currency();
    FRecord.Received = Currency();
    FRecord.Payment.reset();
    FRecord.IsReturn = 0;
    FRecord.Items.clear();
    FRecord.ExtData = EmptyBag;
    LastUpdatedItemId = 0;
    FPendingDocID = 0;
    FPrinted = false;
    SetState(stSelect);
    RefreshRest();
    RefreshCaptions();
}

// Cancels the order and begins a new one. A printed sale is not deleted: its committed row keeps
// its Pending mark, although this window forgets its number.
void TFastTradeEditForm::RollbackOrder()
{
    if (FPendingDocID != 0 && !FPrinted) DropStored();
    else if (FDM->WriteTransaction.inTransaction()) FDM->WriteTransaction.rollback();
    StartOrder();
}

// A stored sale that was never paid goes with its lines and stock rows, in one transaction.
void TFastTradeEditForm::DropStored()
{
    const int doc = FPendingDocID;
    if (FDM->WriteTransaction.inTransaction()) FDM->WriteTransaction.rollback();
    // The condition on Pending repeats the check in the database: a row already marked 2, printed,
    // is not deleted even if the form's own flags say otherwise.
    Query q(&FDM->WriteTransaction, QStringLiteral(R"(DELETE FROM "trFastTradeH" WHERE "FastTradeHID" = :id AND "Pending" = 1)"));
    q.setParam(QStringLiteral("id"), doc);
    q.execute();
    FDM->WriteTransaction.commit();
    FPendingDocID = 0;
    Journal(41, QStringLiteral("Быстрая продажа: неоплаченная продажа (документ %1) удалена.").arg(doc));
}

// A return brings goods back, so stock does not limit it.
bool TFastTradeEditForm::CheckRests() const
{
    return FDM->Consts.CheckRests != 0 && FRecord.IsReturn != 1;
}

// Adds VAT to a price held without it: 99.99 at 20 percent gives 99.99 * 120 / 100 = 119.988,
// rounded to 119.99. The price comes back unchanged when VAT is not in use, the goods have no rate
// or a zero one, or the header says that prices already include it.
Currency TFastTradeEditForm::GrossPrice(Currency Price, int NdsID) const
{
    if (FDM->Consts.UseNds != 1 || NdsID == 0) return Price;
    if (FDM->HDataSet.fieldByName(QStringLiteral("WithinNDS")).toInt() == 1) return Price;
    const Currency rate = FDM->NdsTax(NdsID);
    if (rate == Currency()) return Price;
    return (Price * (Currency::fromInt(100) + rate) / Currency::fromInt(100)).roundedTo(2);
}

// Gives the first row with these goods, or -1. AddItemCount relies on it to raise the quantity of
// an existing line instead of adding a second one.
int TFastTradeEditForm::LineIndexOf(int ItemID)
{
    SyncLines();
    for (int r = 0; r < FLines.size(); ++r)
        if (std::as_const(FLines)[r].ItemID == ItemID) return r;
    return -1;
}

bool TFastTradeEditForm::LocateLine(int ItemID)
{
    const int r = LineIndexOf(ItemID);
    if (r < 0) return false;
    FDM->DDataSet.moveTo(r);
    return true;
}

// Puts the list's cursor and the grid's selection on the goods. False means the list is closed,
// empty or does not hold them, for instance because another group is shown.
bool TFastTradeEditForm::PositionGoods(int ItemID)
{
    DataSet& items = FDM->ItemDataSet;
    if (!items.isOpen() || items.isEmpty()) return false;
    if (items.fieldByName(QStringLiteral("ItemID")).toInt() != ItemID && !items.locate(QStringLiteral("ItemID"), ItemID)) return false;
    if (ui->ItemGrid->currentIndex().row() != items.currentRow())
        ui->ItemGrid->setCurrentIndex(FItemModel->index(items.currentRow(), 0));
    return true;
}

void TFastTradeEditForm::RefreshRest()
{
    // The rest is read right now, so a reading still waiting on the timer would only repeat it.
    FRestTimer->stop();
    const DataSet& items = FDM->ItemDataSet;
    if (!items.isOpen() || items.isEmpty()) {
        // Records that FRest belongs to no goods, so AddItemCount will not take it for the rest of
        // the goods it adds.
        FRestItemID = -1;
        ui->lbRest->clear();
        return;
    }
    FRestItemID = items.fieldByName(QStringLiteral("ItemID")).toInt();
    // The raw value is kept for the stock check in AddItemCount; the caption may show a word
    // instead of a number.
    FRest = FDM->Rest(FRestItemID);
    if (items.fieldByName(QStringLiteral("IsSet")).toInt() == 1) ui->lbRest->setText(QStringLiteral("Комплект"));
    else if (items.fieldByName(QStringLiteral("IsService")).toInt() == 1) ui->lbRest->setText(QStringLiteral("Услуга"));
    else if (!FRest.isValid()) ui->lbRest->setText(QStringLiteral("Остаток: 0"));
    else ui->lbRest->setText(QStringLiteral("Остаток: ") + FormatSettings::current().formatGeneral(Cur(FRest)));
}

void TFastTradeEditForm::DropLines()
{
    FLines.clear();
    FLineTotals.clear();
    FLineRead.clear();
}

// Reads the rows that changed since they were last read.
void TFastTradeEditForm::SyncLines()
{
    const DataSet& d = FDM->DDataSet;
    const int n = d.recordCount();
    // FLines, FLineTotals and FLineRead run parallel to the rows of the set. If the count does not
    // match, all three are made anew with each row marked unread.
    if (FLines.size() != n) {
        FLines = QVector<TBillItem>(n);
        FLineTotals = QVector<Currency>(n);
        FLineRead = QVector<bool>(n, false);
    }
    if (!FLineRead.contains(false)) return;
    const int cItem = d.fieldIndex(QStringLiteral("ItemID")), cName = d.fieldIndex(QStringLiteral("ItemName")),
              cPrice = d.fieldIndex(QStringLiteral("Price")), cQty = d.fieldIndex(QStringLiteral("Quantity")),
              cNds = d.fieldIndex(QStringLiteral("NdsID")),
              cTotal = d.fieldIndex(QStringLiteral("Total"));
    for (int r = 0; r < n; ++r) {
        if (FLineRead[r]) continue;
        TBillItem& item = FLines[r];
        item = TBillItem();
        item.ItemID = d.value(r, cItem).toInt();
        item.ItemName = d.value(r, cName).toString();
        item.Price = Cur(d.value(r, cPrice));
        item.Quantity = Cur(d.value(r, cQty));
        item.OrderedQuantity = item.Quantity;
        // Worked out from quantity and price, while FLineTotals below keeps the stored Total: the
        // record sent to the payment object uses the first, the total caption the second.
        item.Amount = ShopLineAmount(item.Quantity, item.Price);
        item.FRDepartment = FDM->FRDepartment(item.ItemID);
        // The catalogue price on the same basis as the line's price: VAT included when it is added.
        item.CatalogPrice = GrossPrice(FDM->CatalogPrice(item.ItemID, FDM->GroupPriceID(item.ItemID)), d.value(r, cNds).toInt());
        FLineTotals[r] = Cur(d.value(r, cTotal));
        FLineRead[r] = true;
    }
}

// The record's lines and amount from the lines of the sale.
void TFastTradeEditForm::BuildRecord()
{
    // FWritten keeps the lines as they were handed out. WriteBack compares against it to find what
    // the payment object changed, so BuildRecord has to run before each exchange with that object.
    SyncLines();
    FRecord.Items = FLines;
    Currency amount;
    for (const TBillItem& item : std::as_const(FLines)) amount += item.Amount;
    FRecord.Amount = amount;
    FWritten = FRecord.Items;
}

// Only the lines whose price or quantity the payment object changed are written; prices come
// back on the basis they went out on, so nothing is added to them. Answers whether any was.
bool TFastTradeEditForm::WriteBack()
{
    bool wrote = false;
    DataSet& d = FDM->DDataSet;
    // Read through const references: the lists are shared, and a write access would copy them.
    const QVector<TBillItem>& items = FRecord.Items;
    const QVector<TBillItem>& written = FWritten;
    // The lines can be compared one by one only if the same goods stand in the same order in the
    // record, the snapshot and the set; a different count or one differing ItemID leads to full
    // replacement.
    bool same = items.size() == d.recordCount() && items.size() == written.size();
    for (int i = 0; same && i < items.size(); ++i) same = items[i].ItemID == written[i].ItemID;
    if (!same) {
        // The payment object changed the set of lines: the lines are replaced.
        wrote = true;
        while (!d.isEmpty()) {
            d.first();
            d.remove();
        }
        for (const TBillItem& item : items) {
            QVariantMap goods;
            // Goods no longer in the catalogue have no unit or tax key to store, so they get no
            // line.
            if (!FDM->FindItem(item.ItemID, goods)) continue;
            d.append();
            d.setFieldValue(QStringLiteral("ItemID"), item.ItemID);
            d.setFieldValue(QStringLiteral("ItemUnitID"), goods.value(QStringLiteral("ItemUnitID")));
            d.setFieldValue(QStringLiteral("NdsID"), FDM->Consts.UseNds == 1 ? goods.value(QStringLiteral("NdsID")).toInt() : 0);
            d.setFieldValue(QStringLiteral("NpID"), 0);
            d.setFieldValue(QStringLiteral("Quantity"), QVariant::fromValue(item.Quantity));
            d.setFieldValue(QStringLiteral("Price"), QVariant::fromValue(item.Price));
            SetLineTotal(d);
            d.post();
        }
    } else {
        for (int i = 0; i < items.size(); ++i) {
            const TBillItem& item = items[i];
            if (item.Price == written[i].Price && item.Quantity == written[i].Quantity) continue;
            d.moveTo(i);
            d.edit();
            d.setFieldValue(QStringLiteral("Quantity"), QVariant::fromValue(item.Quantity));
            d.setFieldValue(QStringLiteral("Price"), QVariant::fromValue(item.Price));
            SetLineTotal(d);
            d.post();
            wrote = true;
        }
    }
    // The snapshot moves on with the lines, so a second call without further changes finds no
    // price or quantity to write.
    FWritten = FRecord.Items;
    // The total caption shows what the lines now hold.
    if (wrote) RefreshCaptions();
    return wrote;
}

// Shows the current order to the payment object and answers whether it agreed. With no payment
// object the order goes only to the display and the answer is true. A refusal writes nothing back,
// and during payment, when FEvents is off, changes made by the object are not written either.
bool TFastTradeEditForm::CallOrderEvent(quint8 Stage, quint8 Event)
{
    // The bag changes with the goods last changed, not with each event.
    if (FBag.isNull() || FBagItemID != LastUpdatedItemId) {
        FBag = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\" ?><Data><LastUpdatedItemId>%1"
                              "</LastUpdatedItemId></Data>")
                   .arg(LastUpdatedItemId);
        FBagItemID = LastUpdatedItemId;
    }
    FRecord.ExtData = FBag;
    DataSet& d = FDM->DDataSet;
    // The line is remembered by its goods and not by its row, since WriteBack moves the cursor and
    // may replace the lines.
    const int current = d.isEmpty() ? 0 : d.fieldByName(QStringLiteral("ItemID")).toInt();
    const QSignalBlocker block(ui->OrderGrid);
    BuildRecord();
    bool result = true;
    if (!FRecord.Payment) {
        TableauDisplayTr(FRecord, true);
    } else if (!FRecord.Payment->OrderEvent(Stage, Event, FRecord)) {
        result = false;
    } else if (FEvents) {
        WriteBack();
    }
    if (current != 0) LocateLine(current);
    return result;
}

// Adds goods to the order, with Count in thousandths of a unit. The payment object is asked before
// the change and told after it; if it refuses beforehand, the order stays as it was.
void TFastTradeEditForm::AddItemCount(int Count)
{
    DataSet& items = FDM->ItemDataSet;
    if (!items.isOpen() || items.isEmpty()) return;
    const int itemID = items.fieldByName(QStringLiteral("ItemID")).toInt();
    // A key pressed before the rest caught up with the list: the rest is read now.
    if (itemID != FRestItemID) RefreshRest();
    // The goods row's values as they are now: the events below may move the list.
    const bool service = items.fieldByName(QStringLiteral("IsService")).toInt() == 1;
    const QVariant ndsID = items.fieldByName(QStringLiteral("NdsID")), unitID = items.fieldByName(QStringLiteral("ItemUnitID"));
    const int priceID = items.fieldByName(QStringLiteral("PriceID")).toInt();
    // Set before the event, because CallOrderEvent puts this key into the text it sends along.
    LastUpdatedItemId = itemID;
    if (!CallOrderEvent(0, evTrItems)) return;
    // The event may have moved the goods list, so the cursor goes back to the goods being added.
    PositionGoods(itemID);
    const Currency rest = Cur(FRest);
    DataSet& d = FDM->DDataSet;
    // 1000 gives one unit and 250 gives 0.25.
    const Currency count = Currency::fromInt(Count) / Currency::fromInt(1000);
    const DataSet::QuietChanges quiet(d);   // the line is redrawn once, at its post
    if (LocateLine(itemID)) {
        // The stock must exceed what the line already holds: with 5 in stock a line of 4 may grow
        // to 5, and at 5 the next unit is refused. Services and returns are not limited.
        if (CheckRests() && !service && !(rest > Cur(d.fieldByName(QStringLiteral("Quantity"))))) return;
        d.edit();
        d.setFieldValue(QStringLiteral("Quantity"), QVariant::fromValue(Cur(d.fieldByName(QStringLiteral("Quantity"))) + count));
    } else {
        if (CheckRests() && !service && !(rest > Currency())) return;
        // With VAT not in use the line carries rate key 0, so neither GrossPrice nor Persist works
        // out any tax for it.
        const int nds = FDM->Consts.UseNds == 1 ? ndsID.toInt() : 0;
        d.append();
        d.setFieldValue(QStringLiteral("ItemID"), itemID);
        d.setFieldValue(QStringLiteral("ItemUnitID"), unitID);
        d.setFieldValue(QStringLiteral("Quantity"), QVariant::fromValue(count));
        d.setFieldValue(QStringLiteral("NdsID"), nds);
        d.setFieldValue(QStringLiteral("NpID"), 0);
        d.setFieldValue(QStringLiteral("Price"),
                        QVariant::fromValue(GrossPrice(FDM->CatalogPrice(itemID, priceID), nds)));
    }
    SetLineTotal(d);
    d.post();
    RefreshCaptions();
    if (CallOrderEvent(1, evTrItems)) PositionGoods(itemID);
}

// Handles a scanned barcode, which counts in the order state as well as in the selection state but
// not while a cancellation is being asked. The code is read from FIdent itself, so the device
// passed in is not needed.
void TFastTradeEditForm::ItemIdentifierCallBack(std::shared_ptr<IDevice> Device)
{
    Q_UNUSED(Device);
    if (FState == stCancel || !FIdent) return;
    const QString code = FIdent->GetIdentifier();
    // The reader is locked while the goods are added and the message is open. Both ways out unlock
    // it, and an exception is passed on to Guard only after that.
    FIdent->Lock();
    try {
        if (const int itemID = FDM->FindBarcode(code)) {
            // The goods may be outside the group shown: the whole list is taken for it.
            if (!PositionGoods(itemID)) {
                ui->cbGroups->setCurrentIndex(0);
                // Choosing entry 0 reloads nothing when it is already chosen, so the list is
                // opened here whenever its cursor is not on the goods; that also brings in goods
                // added since it was last read.
                if (FDM->ItemDataSet.fieldByName(QStringLiteral("ItemID")).toInt() != itemID) {
                    FDM->OpenItems(0);
                    PositionGoods(itemID);
                }
            }
            // Read at once instead of after the timer's delay, so the stock check that follows
            // uses the figure for the scanned goods.
            RefreshRest();
            AddItemCount(1000);
        } else {
            const QString text = QStringLiteral("Товар с указанным штрих-кодом <") + code + QStringLiteral("> в справочнике не зарегистрирован");
            Journal(80, text);
            lovir::ShowMessage(text, QString(), MsgIcon::Error, lovir::Ok);
        }
    } catch (...) {
        FIdent->Unlock();
        throw;
    }
    FIdent->Unlock();
}

// Switches between sale and return. The header and FRecord must change together: the captions and
// CommitOrder read the header, while CheckRests reads the record. The header change is not
// committed until Persist.
void TFastTradeEditForm::SelectOrderType()
{
    if (FState == stCancel) return;
    DataSet& h = FDM->HDataSet;
    const bool toReturn = h.fieldByName(QStringLiteral("IsReturn")).toInt() != 1;
    h.edit();
    h.setFieldValue(QStringLiteral("IsReturn"), toReturn ? 1 : 0);
    h.post();
    FRecord.IsReturn = toReturn ? 1 : 0;
    if (!toReturn && !FDM->DDataSet.isEmpty())
        ui->OrderGrid->setCurrentIndex(FOrderModel->index(FDM->DDataSet.currentRow(), colQuantity));
    SetHintText();
}

// Empty when there is no plugin manager, no such plugin, or the plugin is of another type; callers
// have to test it.
std::shared_ptr<ISelectTrPM> TFastTradeEditForm::PaymentScreen()
{
    std::shared_ptr<IPlugin> p = FManager ? FManager->PluginByID(SelectTrPMPluginID, true) : nullptr;
    return std::dynamic_pointer_cast<ISelectTrPM>(p);
}

void TFastTradeEditForm::SelectPaymentMode()
{
    if (FState == stCancel) return;
    std::shared_ptr<ISelectTrPM> screen = PaymentScreen();
    if (!screen) {
        lovir::ShowMessage(NoScreen, QString(), MsgIcon::Error, lovir::Ok);
        return;
    }
    // WriteBack may move the cursor or replace the lines, so the current goods are noted and
    // looked up again afterwards.
    const int current = FDM->DDataSet.isEmpty() ? 0 : FDM->DDataSet.fieldByName(QStringLiteral("ItemID")).toInt();
    BuildRecord();
    if (screen->SelectPM(FRecord, 0)) {
        WriteBack();
        if (current != 0) LocateLine(current);
    }
    // Refreshed whatever the screen answered, so the caption follows the payment object the record
    // now holds.
    ui->lbPaymentMode->setText(FRecord.Payment ? FRecord.Payment->PaymentModeName() : NoMode);
    RefreshCaptions();
}

// ---- paying ----

// Stores the sale for good before anything is printed: the VAT split, the payment mode and
// this workplace's pending mark, committed with the lines and their stock movement.
bool TFastTradeEditForm::Persist()
{
    // Read again because the partner written to the header below comes from the constants.
    FDM->LoadConsts();
    DataSet& d = FDM->DDataSet;
    const bool within = FDM->HDataSet.fieldByName(QStringLiteral("WithinNDS")).toInt() == 1;
    for (int r = 0; r < d.recordCount(); ++r) {
        d.moveTo(r);
        d.edit();
        const Currency total = Cur(d.fieldByName(QStringLiteral("Total")));
        const Currency rate = FDM->NdsTax(d.fieldByName(QStringLiteral("NdsID")).toInt());
        d.setFieldValue(QStringLiteral("NpAmount"), 0);
        d.setFieldValue(QStringLiteral("Amount"), QVariant::fromValue(total));
        if (rate != Currency() && within) {
            const Currency net = Cur(d.fieldByName(QStringLiteral("Price"))) * Currency::fromInt(100) / (Currency::fromInt(100) + rate);
            d.setFieldValue(QStringLiteral("Price"), QVariant::fromValue(net));
            // Uses the price as the field holds it after being set, so that the amount agrees with
            // the stored price.
            d.setFieldValue(QStringLiteral("Amount"), QVariant::fromValue(Cur(d.fieldByName(QStringLiteral("Price"))) *
                                                                           Cur(d.fieldByName(QStringLiteral("Quantity")))));
            // The tax is what remains of the total, so amount and tax add up to it exactly. With 2
            // units at 60 and a rate of 20, the net price is 50, the amount 100 and the tax 120 -
            // 100 = 20.
            d.setFieldValue(QStringLiteral("NdsAmount"), QVariant::fromValue(total - Cur(d.fieldByName(QStringLiteral("Amount")))));
        } else {
            // Here the amount stays the whole total and the tax is the part contained in it: 120
            // at a rate of 20 gives 120 * 20 / 120 = 20. A zero rate gives no tax.
            d.setFieldValue(QStringLiteral("NdsAmount"),
                            QVariant::fromValue(rate == Currency() ? Currency() : total * rate / (Currency::fromInt(100) + rate)));
        }
        d.post();
        AtPoint(TCommitPoint::Line);
    }
    DataSet& h = FDM->HDataSet;
    h.edit();
    h.setFieldValue(QStringLiteral("PaymentModeID"), FRecord.Payment ? FRecord.Payment->PaymentModeID() : 0);
    // A sale charged to an agent keeps the agent and its partner, so that a sale finished after a
    // restart is charged to them too.
    const auto party = std::dynamic_pointer_cast<ITrSaleParty>(FRecord.Payment);
    const bool charged = party && party->SaleAgentID() > 0;
    h.setFieldValue(QStringLiteral("AgentID"), charged ? party->SaleAgentID() : 0);
    h.setFieldValue(QStringLiteral("PartnerID"), charged ? party->SalePartnerID() : FDM->Consts.PartnerID);
    // 1 means stored but not marked printed; Pay raises it to 2 after the receipt. The workplace
    // number beside it lets FinishPending pick up only the sales of its own workplace.
    h.setFieldValue(QStringLiteral("Pending"), 1);
    h.setFieldValue(QStringLiteral("PendingWorkbenchID"), WorkbenchID);
    h.post();
    FPendingDocID = FDM->HeaderID();
    FPrinted = false;
    // Commits but keeps the transaction open, so the header and line sets can be used on for the
    // payment events.
    FDM->WriteTransaction.commitRetaining();
    AtPoint(TCommitPoint::Stored);
    return true;
}

bool TFastTradeEditForm::Pay()
{
    // A refusal here leaves the sale stored with mark 1: the operator may pay again, or leave the
    // order and have it deleted.
    if (!CallOrderEvent(0, evTrPayment)) return false;
    // Set before the database mark is written: even if that update fails, this window neither
    // prints a second receipt nor deletes the sale.
    FPrinted = true;
    Query q(&FDM->WriteTransaction, QStringLiteral(R"(UPDATE "trFastTradeH" SET "Pending" = 2 WHERE "FastTradeHID" = :id)"));
    q.setParam(QStringLiteral("id"), FPendingDocID);
    q.execute();
    FDM->WriteTransaction.commitRetaining();
    AtPoint(TCommitPoint::Printed);
    // Each event is sent only if the one before was accepted. A refusal returns false with
    // FPrinted already set, so the next CommitOrder goes straight to Register.
    return CallOrderEvent(1, evTrPayment) && CallOrderEvent(0, evTrStore);
}

// The payment object books the money and clears the mark in one transaction (a repeat replaces
// its rows), so a refused registration leaves the sale pending and is tried again.
bool TFastTradeEditForm::Register()
{
    if (!FRecord.Payment) return false;
    if (!FRecord.Payment->Registration(FPendingDocID, FRecord)) return false;
    // Reached only after a successful registration; each way out before it keeps the mark, so the
    // sale can still be registered later.
    ClosePending(FPendingDocID);
    AtPoint(TCommitPoint::Registered);
    return true;
}

// Takes the order from payment to registration and can be repeated after a stop. FPrinted decides
// where it resumes: before the receipt the sale is chosen, stored and paid again, after it only
// what is still open is done.
void TFastTradeEditForm::CommitOrder()
{
    if (FDM->DDataSet.isEmpty()) return;
    const int group = ui->cbGroups->currentIndex();
    // The window may not be closed while the sale is being paid.
    FCommitting = true;
    // Runs on each way out, exceptions included; without it one failed payment would leave the
    // window impossible to close and the payment object's changes ignored.
    auto restore = qScopeGuard([&] {
        FEvents = true;
        FCommitting = false;
        if (FShown && ui->cbGroups->currentIndex() != group) ui->cbGroups->setCurrentIndex(group);
    });
    if (group != 0) {
        ui->cbGroups->setCurrentIndex(0);
    }
    // Until the receipt is printed the sale may still change: it is paid and stored anew.
    if (!FPrinted) {
        FRecord.IsReturn = FDM->HDataSet.fieldByName(QStringLiteral("IsReturn")).toInt() == 1 ? 1 : 0;
        BuildRecord();
        // Cancelling on the payment screen ends here with nothing stored. If the screen itself is
        // missing, the sale goes on with the payment object chosen earlier, if there is one.
        if (std::shared_ptr<ISelectTrPM> screen = PaymentScreen()) {
            if (!screen->SelectPM(FRecord, 1)) return;
        } else {
            lovir::ShowMessage(NoScreen, QString(), MsgIcon::Error, lovir::Ok);
        }
        // Without a payment object nothing could take the money or book it.
        if (!FRecord.Payment) return;
        // The lines take the prices the payment object set on the screen, so that the
        // document, the receipt and the register show one sale.
        WriteBack();
        ui->lbPaymentMode->setText(FRecord.Payment->PaymentModeName());
        Persist();
    }
    // From here the lines are final: the payment events no longer write them back.
    FEvents = false;
    if (!FPrinted && !Pay()) return;
    if (FPrinted && FPendingDocID != 0 && !Register()) return;
    // The sale is booked, so FormHide and RollbackOrder must no longer regard it as one to delete.
    FPendingDocID = 0;
    // If this last event is refused, the order stays on the screen; pressing Enter again skips
    // payment and registration and only sends the event once more.
    if (CallOrderEvent(1, evTrStore)) {
        if (FDM->WriteTransaction.inTransaction()) FDM->WriteTransaction.commit();
        StartOrder();
    }
}

// Takes a quantity typed into the grid. If the payment object refuses the change, Handled stays as
// it came; after that point the typed text is dealt with here, and wrong input leaves the line as
// it was.
void TFastTradeEditForm::QuantityUpdateData(const QString& Text, bool& Handled)
{
    if (!CallOrderEvent(0, evTrItems)) return;
    Handled = true;
    // a quantity is kept to three decimals: 0,0001 is no quantity, never a line of 0,00
    static const lovir::FieldRange range = lovir::MakeFieldRange(QStringLiteral("Кол-во"), Currency(), MaxQuantity, 3, false);
    Currency q;
    QString error;
    if (!lovir::ReadFieldValue(Text, range, q, error)) {
        lovir::ShowFieldError(error);
        return;
    }
    DataSet& d = FDM->DDataSet;
    if (d.isEmpty()) return;
    const int itemID = d.fieldByName(QStringLiteral("ItemID")).toInt();
    QVariantMap goods;
    if (!FDM->FindItem(itemID, goods)) return;
    PositionGoods(itemID);
    // Read afresh, because FRest belongs to the goods list's cursor. This sale's own rows are left
    // out of the figure, so it can be compared with the whole new quantity and not just with the
    // increase.
    const QVariant restValue = FDM->Rest(itemID);
    Currency quantity = q;
    if (CheckRests() && goods.value(QStringLiteral("IsService")).toInt() != 1) {
        const Currency rest = Cur(restValue);
        // Nothing in stock: the quantity stays as it was.
        if (!(rest > Currency())) return;
        // More than the stock is cut down to it: 7 typed with 5 in stock becomes 5.
        if (rest < quantity) quantity = rest;
    }
    d.edit();
    d.setFieldValue(QStringLiteral("Quantity"), QVariant::fromValue(quantity));
    SetLineTotal(d);
    d.post();
    RefreshCaptions();
    CallOrderEvent(0, evTrItems);
}

void TFastTradeEditForm::PriceUpdateData(const QString& Text, bool& Handled)
{
    if (!CallOrderEvent(0, evTrItems)) return;
    Handled = true;
    // An emptied cell leaves the price as it was.
    if (Text.trimmed().isEmpty()) return;
    static const lovir::FieldRange range = lovir::MakeFieldRange(QStringLiteral("Цена"), Currency(), MaxPrice, 2);
    Currency price;
    QString error;
    if (!lovir::ReadFieldValue(Text, range, price, error)) {
        lovir::ShowFieldError(error);
        return;
    }
    DataSet& d = FDM->DDataSet;
    if (d.isEmpty()) return;
    d.edit();
    // The typed price is taken as it stands; GrossPrice is not applied, so no VAT is added to it.
    d.setFieldValue(QStringLiteral("Price"), QVariant::fromValue(price));
    SetLineTotal(d);
    d.post();
    RefreshCaptions();
    CallOrderEvent(0, evTrItems);
}

// ---- screen state ----

void TFastTradeEditForm::SetState(TState State)
{
    // Set before the focus moves: eventFilter answers a focus change by calling SetState, and with
    // the new state already in place it finds nothing to do.
    FState = State;
    if (State == stOrder) {
        // An empty order has no cell to edit, so typing starts no editor. The triggers are set
        // again at each entry to this state, since lines may have been added meanwhile.
        ui->OrderGrid->setEditTriggers(FDM->DDataSet.isEmpty() ? QAbstractItemView::NoEditTriggers
                                                                : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                                                      QAbstractItemView::AnyKeyPressed);
        ui->OrderGrid->setFocus();
        if (!FDM->DDataSet.isEmpty() && FRecord.IsReturn != 1)
            ui->OrderGrid->setCurrentIndex(FOrderModel->index(std::max(0, FDM->DDataSet.currentRow()), colQuantity));
    } else if (State == stSelect) {
        if (ui->PanelItems->isEnabled()) ui->ItemGrid->setFocus();
    }
    SetHintText();
}

void TFastTradeEditForm::SetHintText()
{
    const bool ret = FDM->HDataSet.isOpen() && FDM->HDataSet.fieldByName(QStringLiteral("IsReturn")).toInt() == 1;
    ui->lbState->setText((ret ? ReturnPrefix : SalePrefix) + QString::fromUtf8(StateWords[FState]));
    // A new palette restyles the label: only when the kind of sale changed.
    if (FHintReturn != int(ret)) {
        FHintReturn = int(ret);
        QPalette p = ui->lbState->palette();
        p.setColor(QPalette::WindowText, ret ? Qt::red : Qt::black);
        ui->lbState->setPalette(p);
    }
    ui->lbHint->setText(QString::fromUtf8(StateHints[FState]));
}

void TFastTradeEditForm::RefreshCaptions()
{
    SyncLines();
    Currency sum;
    // Adds up the stored line totals, which SyncLines has just brought up to date.
    for (const Currency& total : std::as_const(FLineTotals)) sum += total;
    ui->lbTotal->setText(FormatSettings::current().formatNumber(sum, 2));
    SetHintText();
}

bool TFastTradeEditForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // The state follows the focus, so a mouse click into the other grid switches it just as Tab
    // does. The cancel question is not affected by a focus change.
    if (Event->type() == QEvent::FocusIn) {
        if (Watched == ui->OrderGrid && FState == stSelect) SetState(stOrder);
        else if (Watched == ui->ItemGrid && FState == stOrder) SetState(stSelect);
    }
    // Only the address of the event is kept, to recognise the same key press on its way up through
    // the parents; it is forgotten on release, so that a later event is not mistaken for it.
    if (Event->type() == QEvent::KeyRelease) FEditorKey = nullptr;
    if (Event->type() == QEvent::KeyPress && Event != FEditorKey) {
        auto* w = qobject_cast<QWidget*>(Watched);
        // The filter sits on the application and sees the keys of other windows too; only this
        // window and its children are handled.
        if (w && (w == this || isAncestorOf(w)) && isVisible()) {
            auto* k = static_cast<QKeyEvent*>(Event);
            bool used = false;
            Guard("FormKeyDown", [&] { used = HandleKey(k->key(), k->modifiers(), w); });
            if (used) return true;
            // A key a cell editor ignored travels on to its parents: it is the editor's still.
            if (FEditorKey == nullptr && FKeyForEditor) FEditorKey = Event;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

// Answers true when the key is used up and must go no further. F2 and F3 are tested first and so
// work even while a cell is being edited; the other keys are left to an open editor.
bool TFastTradeEditForm::HandleKey(int Key, Qt::KeyboardModifiers Shift, QWidget* Target)
{
    FKeyForEditor = false;
    if (Key == Qt::Key_F2) {
        SelectOrderType();
        return true;
    }
    if (Key == Qt::Key_F3) {
        SelectPaymentMode();
        return true;
    }
    // A cell editor of the order grid keeps its keys.
    const auto inEditor = [this](QWidget* w) {
        return w && w != ui->OrderGrid && w != ui->OrderGrid->viewport() && ui->OrderGrid->isAncestorOf(w);
    };
    // An edit in progress is recognised by any of three signs: the line set is in edit mode, the
    // key was sent to a child of the grid, or such a child has the focus.
    FKeyForEditor = FDM->DDataSet.isEditing() || inEditor(Target) || inEditor(QApplication::focusWidget());
    if (FKeyForEditor) return false;
    const bool enter = Key == Qt::Key_Return || Key == Qt::Key_Enter;
    const bool esc = Key == Qt::Key_Escape;
    const bool tab = Key == Qt::Key_Tab || Key == Qt::Key_Backtab;
    const bool lines = !FDM->DDataSet.isEmpty();
    switch (FState) {
    case stOrder:
        if (enter) {
            // Enter is used up even when the order is empty, so it cannot go on to press a button
            // of the dialog.
            if (lines) CommitOrder();
            return true;
        }
        if (Key == Qt::Key_Delete && (Shift & Qt::ControlModifier)) {
            if (lines) {
                FDM->DDataSet.remove();
                RefreshCaptions();
            }
            return true;
        }
        break;
    case stSelect:
        if (enter) {
            // Needs the right to pick by hand and a key press inside the goods list; anywhere else
            // Enter adds nothing but is still used up.
            if (FHandPick && (Target == ui->ItemGrid || ui->ItemGrid->isAncestorOf(Target))) AddItem();
            return true;
        }
        break;
    case stCancel:
        // While the cancellation is being asked only Enter and Esc count: Enter drops the order,
        // Esc returns to it, and other keys are left to the widgets.
        if (enter) RollbackOrder();
        else if (esc) SetState(stOrder);
        return enter || esc;
    }
    if (esc) {
        // Esc closes the window only when the order is empty; with lines in it the cancel question
        // comes first.
        if (!lines) done(QDialog::Rejected);
        else SetState(stCancel);
        return true;
    }
    if (tab) {
        // The cancel state has already returned above, so Tab and Shift+Tab both simply change
        // sides between order and selection.
        SetState(FState == stOrder ? stSelect : stOrder);
        return true;
    }
    return false;
}

// ---- pending sales ----

static void FinishPending();

// An error while settling old sales is shown and ends here, so the window still opens for new
// ones; only the program's exit is let through.
void FinishPendingSales()
{
    try {
        FinishPending();
    } catch (const lovir::ProgramExit&) {
        throw;
    } catch (...) {
        ShowError(QStringLiteral("Ошибка:\rFastTrade.FinishPendingSales"));
    }
}

static void FinishPending()
{
    if (!CommonDM || !CommonDM->Database) return;
    struct TPending {
        int ID, NDoc, State, ModeID, IsReturn, AgentID, PartnerID;
        Currency Amount;
        QDateTime At;
    };
    QList<TPending> list;
    {
        // The sales are copied into the list inside this block, so the query and its transaction
        // are gone before the messages wait for the operator and before anything is registered.
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        // IS NOT DISTINCT FROM also matches when both sides are NULL, where a plain equals sign
        // would find nothing.
        Query q(&tr, QStringLiteral(R"(SELECT h."FastTradeHID", h."NDoc", h."Pending", h."PaymentModeID", h."IsReturn", h."AgentID",
                                              h."PartnerID",
                                              (SELECT SUM(d."Total") FROM "trFastTradeD" d WHERE d."FastTradeHID" = h."FastTradeHID"),
                                              h."DateDoc"
                                         FROM "trFastTradeH" h
                                        WHERE h."Pending" <> 0 AND h."PendingWorkbenchID" IS NOT DISTINCT FROM :w
                                        ORDER BY h."FastTradeHID")"));
        q.setParam(QStringLiteral("w"), WorkbenchID);
        q.execute();
        while (q.next())
            list << TPending{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), q.value(4).toInt(),
                             q.value(5).toInt(), q.value(6).toInt(), q.currency(7), q.value(8).toDateTime()};
    }
    for (const TPending& p : list) {
        // The kind, the sum and the time: what the operator looks for on the tape.
        const FormatSettings& fs = FormatSettings::current();
        const QString what = QStringLiteral("Продажа №%1%2 на сумму %3 от %4 %5")
                                 .arg(p.NDoc)
                                 .arg(p.IsReturn == 1 ? QStringLiteral(" (возврат)") : QString())
                                 .arg(fs.formatNumber(p.Amount, 2), fs.formatDate(p.At.date()), fs.formatTime(p.At.time()));
        Journal(41, QStringLiteral("Быстрая продажа: незавершенная продажа №%1 на сумму %2.").arg(p.NDoc).arg(p.Amount.toPlainString(2)));
        // A sale stored but not marked printed may still have its receipt on the tape: the work
        // place may have stopped between the receipt and the mark. Only the operator can tell,
        // so neither registering nor deleting is the default.
        lovir::MsgButton answer;
        // The receipt is known to exist, so registering is the default, and "No" does not delete
        // the sale but only leaves it for the next time.
        if (p.State == 2) {
            answer = lovir::ShowMessage(what + QStringLiteral(" оплачена (чек напечатан), но не зарегистрирована.\rЗарегистрировать её сейчас?"),
                                        QStringLiteral("Незавершенная продажа"), MsgIcon::Question, lovir::Yes | lovir::No, lovir::Yes);
        } else {
            answer = lovir::ShowMessage(
                what + QStringLiteral(" сохранена, но не зарегистрирована. Чек мог быть напечатан.\r"
                                      "Проверьте ленту фискального регистратора.\r"
                                      "\"Да\" - чек напечатан: зарегистрировать продажу как оплаченную.\r"
                                      "\"Нет\" - чека нет: удалить продажу.\r"
                                      "\"Отмена\" - оставить продажу до следующего раза."),
                QStringLiteral("Незавершенная продажа"), MsgIcon::Question, lovir::Yes | lovir::No | lovir::Cancel, lovir::Cancel);
        }
        if (answer == lovir::Yes) {
            bool done = false;
            std::shared_ptr<ITrPayment> payment;
            // Looks for the first payment kind whose mode number is the one stored with the sale
            // and asks it for a fresh payment object, since the one used at the time no longer
            // exists.
            if (PMManager)
                for (int i = 0; i < PMManager->InstanceCount() && !payment; ++i)
                    if (auto m = PMManager->Instance(i); m && m->GetPaymentModeID() == p.ModeID) payment = m->GetTrPaymentInstance();
            if (payment) {
                // Gives the object back the agent and partner that Persist stored; without them a
                // sale charged to an agent could not be booked to that agent.
                if (auto party = std::dynamic_pointer_cast<ITrSaleParty>(payment); party && p.AgentID > 0)
                    party->RestoreSaleParty(p.AgentID, p.PartnerID);
                // The record carries the total, the kind of sale and an empty data text, but no
                // lines. Received equals the amount, as if the sum had been paid exactly.
                TTrOrderRec sale;
                sale.Amount = p.Amount;
                sale.Received = p.Amount;
                sale.IsReturn = quint8(p.IsReturn == 1 ? 1 : 0);
                sale.ExtData = EmptyBag;
                // If it answers false the mark stays, and the sale is offered again when the
                // window is next shown.
                if (payment->Registration(p.ID, sale)) {
                    ClosePending(p.ID);
                    done = true;
                }
            } else {
                lovir::ShowMessage(QStringLiteral("Вид оплаты продажи не найден. Продажа не зарегистрирована."), QString(), MsgIcon::Error,
                                   lovir::Ok);
            }
            Journal(41, done ? QStringLiteral("Быстрая продажа: продажа №%1 зарегистрирована.").arg(p.NDoc)
                             : QStringLiteral("Быстрая продажа: продажа №%1 не зарегистрирована.").arg(p.NDoc));
        } else if (p.State == 1 && answer == lovir::No) {
            // Only for a sale with mark 1 and an explicit "No". The condition on Pending keeps a
            // sale that was marked printed in the meantime.
            Query::executeOnce(CommonDM->Database,
                               QStringLiteral(R"(DELETE FROM "trFastTradeH" WHERE "FastTradeHID" = :id AND "Pending" = 1)"),
                               {{QStringLiteral("id"), p.ID}});
            Journal(41, QStringLiteral("Быстрая продажа: неоплаченная продажа №%1 удалена.").arg(p.NDoc));
        } else {
            // Reached by "No" for a printed sale and by "Cancel" for a stored one; the row is not
            // touched.
            Journal(41, QStringLiteral("Быстрая продажа: продажа №%1 оставлена незарегистрированной.").arg(p.NDoc));
        }
    }
}

void RegisterFastTradePlugins()
{
    // Info is static, so the plugin can be described without building the window. The payment
    // screen is registered along with it, because PaymentScreen looks it up by its plugin key.
    RegisterPlugin(PluginIndexByID(FastTradePluginID),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return MakeWidgetPlugin<TFastTradeEditForm>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TFastTradeEditForm::Info(); });
    RegisterSelectTrPMPlugin();
}

} // namespace FastTrade
