/*
 * Lists one shift's pump orders in a grid, narrows them by keys taken from the selected row,
 * prints them in two reports and lets a user with the write right replace an order's payment mode.
 * A single data set, FOrders, serves the grid, the name labels, the reports and the edit, so what
 * is filtered on screen is also what gets printed. SetSession and SetFilter store the select's
 * keys in fields, and openRows binds these and opens the rows. A refresh comes from F5, the menu
 * or a database event, and does nothing while the window is hidden. Rows are first read when the
 * window is shown, not when it is constructed.
 */
#include "forecourt/OrdersFrm.h"
#include "ui_OrdersFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "forecourt/PaymentSelectFrm.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/EventAlerter.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuBarKeys.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"
#include "platform/ui/WindowLayout.h"

#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>

namespace {

// The %1 slot takes either the journal's filter or a condition on one OrderID, so the full select
// and the single-row refresh return the same columns. The left joins keep orders that have no
// matching "rgLimits" row; their partner and agent names come back null. A mode named A with the
// remark B reads as A(B), and with an empty remark just as A.
const char* const kSelect = R"(SELECT "flOrders"."OrderID", "flOrders"."SessionID", "flOrders"."OrderNum", "flOrders"."Volume",
  "flOrders"."Amount", "dcPumps"."PumpID", "dcPumps"."Num" AS "PumpNum", "dcFuels"."Name" AS "FuelName",
  "dcTanks"."Num" AS "TankNum", "dcHoses"."NumInPump" AS "HoseNumInPump", "flOrders"."DateTime", "flOrders"."TankID",
  "flOrders"."FuelID", "flOrders"."HoseID", "flOrders"."PaymentModeID", "flOrders"."Density", "flOrders"."Temperature",
  "flOrders"."Mass",
  CASE WHEN "flOrders"."Remark" = '' THEN "dcPaymentModes"."Name"
       ELSE "dcPaymentModes"."Name" || '(' || "flOrders"."Remark" || ')' END AS "PaymentModeName",
  "dcPartners"."Name" AS "PartnerName", "dcAgents"."Name" AS "AgentName"
FROM "dcPaymentModes", "dcFuels", "dcTanks", "dcPumps", "dcHoses", "flOrders"
  LEFT JOIN "rgLimits" ON "rgLimits"."DocID" = "flOrders"."OrderID" AND "rgLimits"."DocTypeID" = 6
  LEFT JOIN "dcAgents" ON "dcAgents"."AgentID" = "rgLimits"."AgentID"
  LEFT JOIN "dcPartners" ON "dcPartners"."PartnerID" = "dcAgents"."PartnerID"
WHERE "dcPaymentModes"."PaymentModeID" = "flOrders"."PaymentModeID" AND "dcFuels"."FuelID" = "flOrders"."FuelID"
  AND "dcTanks"."TankID" = "flOrders"."TankID" AND "dcHoses"."HoseID" = "flOrders"."HoseID"
  AND "dcPumps"."PumpID" = "dcHoses"."PumpID" AND %1
ORDER BY "flOrders"."OrderNum")";

// The filter's keys are parameters of the select; a null key filters nothing.
const char* const kRows = R"("flOrders"."SessionID" = :SessionID
  AND (CAST(:FPumpID AS INTEGER) IS NULL OR "dcPumps"."PumpID" = :FPumpID)
  AND (CAST(:FPaymentModeID AS INTEGER) IS NULL OR "flOrders"."PaymentModeID" = :FPaymentModeID)
  AND (CAST(:FFuelID AS INTEGER) IS NULL OR "flOrders"."FuelID" = :FFuelID))";

// The data set name Order_set and the variable НомерСмены must match the names PrepareReport
// registers. The nine column widths add up to 270, the width of the title, and each left is the
// sum of the widths before it: 15, 50, 65, 90 and so on. The footer cells repeat the left and
// width of the volume, amount and mass columns so that each total stands under its column; a moved
// column needs its header, row and footer cells changed together.
const char* const kMassReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Отчет с массой">
  <page orientation="landscape" left="10" top="8" right="8" bottom="8" size="9">
    <reportTitle height="10">
      <text width="270" height="8" size="12" bold="1" align="center">Отчет по отгрузкам нефтепродукта за смену № [НомерСмены]</text>
    </reportTitle>
    <data dataset="Order_set" height="6" printIfEmpty="1">
      <header height="6" repeat="1">
        <text width="15" height="6" frame="all" align="center">№</text>
        <text left="15" width="35" height="6" frame="all" align="center">Время</text>
        <text left="50" width="15" height="6" frame="all" align="center">ТРК</text>
        <text left="65" width="25" height="6" frame="all" align="center">НП</text>
        <text left="90" width="30" height="6" frame="all" align="center">Объем, л</text>
        <text left="120" width="30" height="6" frame="all" align="center">Сумма</text>
        <text left="150" width="55" height="6" frame="all" align="center">Вид оплаты</text>
        <text left="205" width="30" height="6" frame="all" align="center">Масса, кг</text>
        <text left="235" width="35" height="6" frame="all" align="center">Плотн., кг/м3</text>
      </header>
      <text width="15" height="6" frame="all" align="right">[Order_set."OrderNum"]</text>
      <text left="15" width="35" height="6" frame="all" format="date:dd.MM hh:mm:ss">[Order_set."DateTime"]</text>
      <text left="50" width="15" height="6" frame="all" align="center">[Order_set."PumpNum"]</text>
      <text left="65" width="25" height="6" frame="all">[Order_set."FuelName"]</text>
      <text left="90" width="30" height="6" frame="all" align="right" format="number:2">[Order_set."Volume"]</text>
      <text left="120" width="30" height="6" frame="all" align="right" format="number:2">[Order_set."Amount"]</text>
      <text left="150" width="55" height="6" frame="all">[Order_set."PaymentModeName"]</text>
      <text left="205" width="30" height="6" frame="all" align="right" format="number:2">[Order_set."Mass"]</text>
      <text left="235" width="35" height="6" frame="all" align="right" format="number:2">[Order_set."Density"]</text>
      <footer height="6">
        <text left="50" width="40" height="6" bold="1">Итого:</text>
        <text left="90" width="30" height="6" frame="all" align="right" format="number:2">[SUM(Order_set."Volume")]</text>
        <text left="120" width="30" height="6" frame="all" align="right" format="number:2">[SUM(Order_set."Amount")]</text>
        <text left="205" width="30" height="6" frame="all" align="right" format="number:2">[SUM(Order_set."Mass")]</text>
      </footer>
    </data>
  </page>
</report>
)";

// Uses the same data set and variable as the mass report, but gives the room of mass and density
// to partner and agent. Volume and amount are narrowed from 30 to 25 and the payment kind from 55
// to 45, which keeps the total at 270.
const char* const kPartnerReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Отчет контрагентом">
  <page orientation="landscape" left="10" top="8" right="8" bottom="8" size="9">
    <reportTitle height="10">
      <text width="270" height="8" size="12" bold="1" align="center">Отчет по отгрузкам нефтепродукта за смену № [НомерСмены]</text>
    </reportTitle>
    <data dataset="Order_set" height="6" printIfEmpty="1">
      <header height="6" repeat="1">
        <text width="15" height="6" frame="all" align="center">№</text>
        <text left="15" width="35" height="6" frame="all" align="center">Время</text>
        <text left="50" width="15" height="6" frame="all" align="center">ТРК</text>
        <text left="65" width="25" height="6" frame="all" align="center">НП</text>
        <text left="90" width="25" height="6" frame="all" align="center">Объем, л</text>
        <text left="115" width="25" height="6" frame="all" align="center">Сумма</text>
        <text left="140" width="45" height="6" frame="all" align="center">Вид оплаты</text>
        <text left="185" width="45" height="6" frame="all" align="center">Контрагент</text>
        <text left="230" width="40" height="6" frame="all" align="center">Представитель</text>
      </header>
      <text width="15" height="6" frame="all" align="right">[Order_set."OrderNum"]</text>
      <text left="15" width="35" height="6" frame="all" format="date:dd.MM hh:mm:ss">[Order_set."DateTime"]</text>
      <text left="50" width="15" height="6" frame="all" align="center">[Order_set."PumpNum"]</text>
      <text left="65" width="25" height="6" frame="all">[Order_set."FuelName"]</text>
      <text left="90" width="25" height="6" frame="all" align="right" format="number:2">[Order_set."Volume"]</text>
      <text left="115" width="25" height="6" frame="all" align="right" format="number:2">[Order_set."Amount"]</text>
      <text left="140" width="45" height="6" frame="all">[Order_set."PaymentModeName"]</text>
      <text left="185" width="45" height="6" frame="all">[Order_set."PartnerName"]</text>
      <text left="230" width="40" height="6" frame="all">[Order_set."AgentName"]</text>
      <footer height="6">
        <text left="50" width="40" height="6" bold="1">Итого:</text>
        <text left="90" width="25" height="6" frame="all" align="right" format="number:2">[SUM(Order_set."Volume")]</text>
        <text left="115" width="25" height="6" frame="all" align="right" format="number:2">[SUM(Order_set."Amount")]</text>
      </footer>
    </data>
  </page>
</report>
)";

// The grid's texts: dates as "dd.mm hh:nn:ss ", quantities and money as "#,##0.00".
class OrdersView : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    // Field names by column number, in the same order as the source model's columns. A column
    // beyond the list yields an empty name, matches no format below and keeps its text as it came.
    QStringList Fields;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Roles other than the display one pass through untouched, so only the visible text
        // changes.
        const QVariant v = QIdentityProxyModel::data(index, role);
        if (role != Qt::DisplayRole || !v.isValid()) return v;
        const QString field = Fields.value(index.column());
        if (field == QLatin1String("DateTime")) return v.toDateTime().toString(QStringLiteral("dd.MM hh:mm:ss "));
        if (field == QLatin1String("Volume") || field == QLatin1String("Amount") || field == QLatin1String("Mass") ||
            field == QLatin1String("Density")) {
            // The number is formatted from the source's edit value and not from its display text,
            // which may already be formatted. A volume of 12.5 gets two decimals, with the
            // separators of the current settings.
            const QModelIndex src = mapToSource(index);
            const QVariant raw = sourceModel()->data(src, Qt::EditRole);
            return lovir::FormatSettings::current().formatNumber(CurrencyFromVariant(raw), 2);
        }
        return v;
    }
};

// The constructor restores the layout from this path, and the destructor and ShowReport save it
// there, so all of them must use the same one.
QString OrdersIni()
{
    return lovir::ResolvePath(QStringLiteral("ini\\OrderFrm.ini"));
}

} // namespace

// Qt::Window makes the form a window of its own even when it has a parent. Widgets, data set and
// models are built first; the steps that depend on rights, the saved layout and events come last,
// in a try block, so a failure there is reported and the form still exists.
TOrdersForm::TOrdersForm(QWidget* Parent) : QWidget(Parent, Qt::Window), FUi(std::make_unique<Ui::TOrdersForm>())
{
    FUi->setupUi(this);
    FReadTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    FOrders = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    FOrders->setSelectSql(QString::fromUtf8(kSelect).arg(QString::fromUtf8(kRows)));
    // Reads one order again by its key. The payment mode's name comes from a join, so writing the
    // mode's ID alone does not supply the new name; this select does.
    FOrders->setRefreshSql(QString::fromUtf8(kSelect).arg(QStringLiteral(R"("flOrders"."OrderID" = :"OrderID")")));
    // Only the payment mode is ever written back; an edit of another field would not reach the
    // table through this statement.
    FOrders->setUpdateSql(QStringLiteral(R"(update "flOrders" set "PaymentModeID" = :"PaymentModeID" where "OrderID" = :"old_OrderID")"));
    // ChangePayment posts and issues no commit of its own, so it relies on this setting.
    FOrders->setPostCommits(true);

    FModel = new DataSetModel(FOrders.get(), this);
    // One list serves as the model's columns, the keys for the titles and the proxy's Fields. A
    // column added here needs a title at the same position in the list below, as the loop pairs
    // them by index and runs to the length of this one.
    const QStringList fields = {"OrderNum", "DateTime", "PumpNum", "FuelName", "Volume", "Amount", "PaymentModeName", "Mass", "Density"};
    FModel->setColumns(fields);
    const QStringList titles = {"№", "Дата", "ТРК", "НП", "Объем, л",
                                "Сумма, " + lovir::FormatSettings::current().currencyString, "Вид оплаты", "Масса, кг",
                                "Плотность, кг/м3"};
    for (int i = 0; i < fields.size(); ++i) FModel->setColumnTitle(fields[i], titles[i]);
    auto* view = new OrdersView(this);
    view->Fields = fields;
    view->setSourceModel(FModel);
    FView = view;
    FUi->OrdersGrid->setModel(view);
    FUi->OrdersGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FUi->OrdersGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FUi->OrdersGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Partner and agent are not grid columns, so their labels have to follow the current row.
    connect(FOrders.get(), &DataSet::currentRowChanged, this, [this] { showNames(); });

    QMenuBar* menu = FUi->MainMenu;
    lovir::MenuBarByKeys(menu);
    menu->addAction(QStringLiteral("Обновить (F5)   "), this, [this] {
        // An exception must not leave a Qt slot, so it is caught here and shown to the user.
        try { DataRefresh(); } catch (...) { ShowError(ErrorMsg("TOrdersForm.RefreshActExecute", "2F7B4C90")); }
    });
    QMenu* reports = menu->addMenu(QStringLiteral("Отчеты   "));
    reports->addAction(QStringLiteral("Отчет с массой"), this, [this] { ShowReport(0); });
    reports->addAction(QStringLiteral("Отчет контрагентом"), this, [this] { ShowReport(1); });
    menu->addAction(QStringLiteral("Закрыть (Esc)"), this, &QWidget::close);

    // The activated signal comes from a user's choice and not from setCurrentIndex, so SetFilter
    // can move the combo box itself without being called again.
    connect(FUi->OrderFilter_cmb, &QComboBox::activated, this, [this](int i) {
        try { SetFilter(i); } catch (...) { ShowError(ErrorMsg("TOrdersForm.OrderFilter_cmbChange", "91C3E5A7")); }
    });
    connect(FUi->PaymentChangeBtn, &QToolButton::clicked, this, [this] { ChangePayment(); });
    // An order's row leads to its payment kind, as the button beside does.
    lovir::OnRowAction(FUi->OrdersGrid, [this](const QModelIndex&) {
        // Hiding the button does not stop a row from being activated, so the write right is tested
        // here too.
        if (FWrite) ChangePayment();
    });

    try {
        // The rights are a bit mask, and only the write bit counts here. It is read once, so a
        // right changed later does not affect a form already built.
        FWrite = (GetLawMask(QString::fromLatin1(OrdersModuleGUID)) & LawWrite) != 0;
        FUi->PaymentChangeBtn->setVisible(FWrite);
        lovir::RestoreWindowLayout(this, OrdersIni(), QStringLiteral("OrdersForm"));
        FUi->OrderFilter_cmb->setCurrentIndex(0);
        FAlerter = new EventAlerter(CommonDM->Database, this);
        // The event's name is set and the handler connected before registerEvents, so no alert can
        // arrive with nobody listening.
        FAlerter->setEvents({QStringLiteral("flOrdersChangeEvent")});
        connect(FAlerter, &EventAlerter::eventAlert, this, [this](const QString& name, int) {
            if (name == QLatin1String("flOrdersChangeEvent")) DataRefresh();
        });
        FAlerter->registerEvents();
        // The window is still hidden, so this only sets the title and the parameters; showEvent
        // opens the rows.
        SetSession(CurrentSessionID, CurrentSessionNum);
    } catch (...) {
        ShowError(ErrorMsg("TOrdersForm.FormCreate", "6D0A8E31"));
    }
}

// An exception leaving a destructor would end the program, so errors at closing are dropped. The
// alerter is tested because the constructor's try block may have stopped before making it.
TOrdersForm::~TOrdersForm()
{
    try {
        lovir::SaveWindowLayout(this, OrdersIni(), QStringLiteral("OrdersForm"));
        if (FAlerter) FAlerter->unregisterEvents();
        FOrders->close();
    } catch (...) {
    }
}

// Hands out the formatting proxy, so a caller reads the same texts as the grid shows.
QAbstractItemModel* TOrdersForm::GridModel() const
{
    return FView;
}

bool TOrdersForm::CanChangePayment() const
{
    return FWrite;
}

// The read right is asked anew at each call. Without it the refusal goes to the event log, if
// there is one, and the window stays closed.
void TOrdersForm::ShowOrders()
{
    if (!(GetLawMask(QString::fromLatin1(OrdersModuleGUID)) & LawRead)) {
        if (EventLog) EventLog->ToLog(97, QStringLiteral("Просмотр заказов ТРК"));
        return;
    }
    // Not modal, yet worked by keys while the desk's modal window runs.
    lovir::ShowBesideModal(this);
}

// Binds all four parameters of the select. A null key makes its condition true for every row: with
// FPumpID 3 and the other two null, the result is all of pump 3's orders in the shift.
void TOrdersForm::applyParams()
{
    FOrders->setParam(QStringLiteral("SessionID"), FSessionID);
    FOrders->setParam(QStringLiteral("FPumpID"), FPumpID);
    FOrders->setParam(QStringLiteral("FPaymentModeID"), FPaymentModeID);
    FOrders->setParam(QStringLiteral("FFuelID"), FFuelID);
}

// Switches the journal to another shift. The filter's keys are left alone, so a chosen pump goes
// on narrowing the new shift. The old rows are closed before the new parameters are bound; in a
// hidden window the set then stays closed until showEvent opens it.
void TOrdersForm::SetSession(int SessionID, int SessionNum)
{
    FSessionID = SessionID;
    FSessionNum = SessionNum;
    setWindowTitle(QStringLiteral("Журнал заказов за смену №") + QString::number(SessionNum));
    FOrders->close();
    applyParams();
    if (isVisible()) DataRefresh();
}

// The rows of the filter's keys, all fetched, on the last order.
void TOrdersForm::openRows()
{
    applyParams();
    FOrders->open();
    FOrders->fetchAll();
    FOrders->last();
}

void TOrdersForm::showEvent(QShowEvent* E)
{
    QWidget::showEvent(E);
    try {
        // Rows already open are kept, so coming back from a report preview leaves the list as it
        // was and only the packet count is read again.
        if (!FOrders->isOpen()) {
            openRows();
        }
        packetCount();
    } catch (...) {
        ShowError(ErrorMsg("TOrdersForm.FormShow", "0E5B93D2"));
    }
}

// Closing comes first because the commit ends the transaction the rows were read in; the reopening
// then starts from fresh data. As openRows goes to the last order, the user's selected row is not
// kept.
void TOrdersForm::DataRefresh()
{
    if (!isVisible()) return;
    FOrders->close();
    if (FReadTr->inTransaction()) FReadTr->commit();
    openRows();
    packetCount();
}

// Counts the unsent packets in a short transaction of its own, leaving the journal's read
// transaction untouched.
void TOrdersForm::packetCount()
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(select sum(case when "ipRemitPackets"."Priority" <= 10 then 1 else 0 end) as hp,
sum(case when "ipRemitPackets"."Priority" > 10 then 1 else 0 end) as lp
from "ipRemitPackets" where "ipRemitPackets"."SendDate" is null)"));
    q.execute();
    // A sum over no rows is null in SQL, and toInt turns that into 0, so an empty queue shows as 0
    // (0).
    int hp = 0, lp = 0;
    if (q.next()) {
        hp = q.value(0).toInt();
        lp = q.value(1).toInt();
    }
    tr.commit();
    // The first number is the total, and the one in brackets the part with a priority above 10.
    // Three packets at 10 or below and two above show as 5 (2).
    FUi->PkgCountLbl->setText(QStringLiteral("Кол-во пакетов к отправке в офис: %1 (%2)").arg(hp + lp).arg(lp));
}

QString TOrdersForm::PacketCountText() const
{
    return FUi->PkgCountLbl->text();
}

void TOrdersForm::showNames()
{
    // With no current row the labels are cleared; otherwise they would go on naming the partner
    // and agent of an order no longer listed.
    const bool any = FOrders->isOpen() && !FOrders->isEmpty();
    FUi->PartnerLbl->setText(any ? FOrders->fieldByName(QStringLiteral("PartnerName")).toString() : QString());
    FUi->AgentLbl->setText(any ? FOrders->fieldByName(QStringLiteral("AgentName")).toString() : QString());
}

QString TOrdersForm::PartnerText() const
{
    return FUi->PartnerLbl->text();
}

QString TOrdersForm::AgentText() const
{
    return FUi->AgentLbl->text();
}

// Turns the chosen index into keys taken from the current row: 1 pump, 2 payment mode, 3 fuel, 4
// pump and mode, 5 mode and fuel, 6 pump and fuel; 0 clears them all. On a row with pump 3 and
// fuel 2, index 6 sets FPumpID to 3, FFuelID to 2 and FPaymentModeID to null.
void TOrdersForm::SetFilter(int Index)
{
    FUi->OrderFilter_cmb->setCurrentIndex(Index);
    if (!FOrders->isOpen() || FOrders->isEmpty()) {
        // Nothing to take keys from: back to the first choice.
        FUi->OrderFilter_cmb->setCurrentIndex(0);
        FPumpID = FPaymentModeID = FFuelID = QVariant();
        return;
    }
    // All three values are copied while the set is open, because closing it below takes away the
    // row they come from.
    const QVariant pump = FOrders->fieldByName(QStringLiteral("PumpID"));
    const QVariant pay = FOrders->fieldByName(QStringLiteral("PaymentModeID"));
    const QVariant fuel = FOrders->fieldByName(QStringLiteral("FuelID"));
    // Each key is set or cleared on every call, so a new choice replaces the earlier filter and
    // does not add to it.
    FPumpID = (Index == 1 || Index == 4 || Index == 6) ? pump : QVariant();
    FPaymentModeID = (Index == 2 || Index == 4 || Index == 5) ? pay : QVariant();
    FFuelID = (Index == 3 || Index == 5 || Index == 6) ? fuel : QVariant();
    FOrders->close();
    openRows();
}

void TOrdersForm::ChangePayment()
{
    try {
        if (!FWrite || !FOrders->isOpen() || FOrders->isEmpty()) return;
        // Centred on the journal, as every dialog on its window: the pointer may be anywhere.
        TPaymentSelectForm dialog(this);
        // The order's present mode decides whether it may be replaced at all, and this is asked
        // before the dialog is shown. A refusal is logged and the order stays as it was.
        if (!dialog.IsVariablePaymentMode(FOrders->fieldByName(QStringLiteral("PaymentModeID")).toInt())) {
            if (EventLog) EventLog->ToLog(91, QStringLiteral("Невозможно заменить вид оплаты!"));
            return;
        }
        // An accepted dialog can still carry no mode, which a negative ID marks; the order is then
        // left unchanged.
        if (lovir::RunModal(&dialog) != QDialog::Accepted || dialog.PaymentModeID() < 0) return;
        // Read before the edit, so the log line can name the mode that was replaced.
        const QString old = FOrders->fieldByName(QStringLiteral("PaymentModeName")).toString();
        const QString orderNum = FOrders->fieldByName(QStringLiteral("OrderNum")).toString();
        FOrders->edit();
        FOrders->setFieldValue(QStringLiteral("PaymentModeID"), dialog.PaymentModeID());
        // The log line is written only after the post, so a post that throws leaves no record of a
        // change that did not happen.
        FOrders->post();
        // The line names the shift the journal shows, which for a past shift is not the open one.
        if (EventLog)
            EventLog->ToLog(36, QStringLiteral("Вид оплаты <") + old + QStringLiteral("> заменен на <") + dialog.PaymentModeName() +
                                    QStringLiteral("> Заказ ТРК: ") + orderNum + QStringLiteral("Смена: ") +
                                    QString::number(FSessionNum));
    } catch (...) {
        // A failed post can leave the data set in edit mode; cancelling drops the pending value
        // before the error is shown.
        if (FOrders->isEditing()) FOrders->cancel();
        ShowError(ErrorMsg("TOrdersForm.PaymentModeButtonClick", "B7431F6C"));
    }
}

// Runs over the journal's own data set, so the report holds the rows of the current shift and
// filter. Any value of Which other than 0 gives the partner report. The shift number is set under
// two spellings; both templates use the one without a space.
lovir::report::PreparedReport TOrdersForm::PrepareReport(int Which)
{
    lovir::report::Report report;
    report.addDataSet(QStringLiteral("Order_set"), FOrders.get());
    report.setVariable(QStringLiteral("Номер смены"), FSessionNum);
    report.setVariable(QStringLiteral("НомерСмены"), FSessionNum);
    report.loadFromText(Which == 0 ? QByteArray(kMassReport) : QByteArray(kPartnerReport),
                        Which == 0 ? QStringLiteral("Отчет с массой") : QStringLiteral("Отчет контрагентом"));
    report.prepare();
    return report.prepared();
}

void TOrdersForm::ShowReport(int Which)
{
    try {
        lovir::SaveWindowLayout(this, OrdersIni(), QStringLiteral("OrdersForm"));
        // While the window is hidden, DataRefresh returns at once, so a change event arriving
        // during the preview cannot close the data set under the report.
        hide();
        lovir::report::ShowReportPreview(PrepareReport(Which));
        show();
    } catch (...) {
        // The window must come back after a failure as well, or the user would be left without the
        // journal.
        show();
        ShowError(ErrorMsg("TOrdersForm.ReportActExecute", "5A8C2E17"));
    }
}

// A plain QWidget does not close on Escape as a QDialog does, so the key is handled here. Other
// keys go on to the base class.
void TOrdersForm::keyPressEvent(QKeyEvent* E)
{
    if (E->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (E->key() == Qt::Key_F5) {
        DataRefresh();
        return;
    }
    QWidget::keyPressEvent(E);
}

// The form has no parent, so the shared pointer's holder decides how long it lives. The deleter
// goes through a QPointer, which turns null if Qt has already destroyed the window, and so the
// form is not deleted twice.
std::shared_ptr<IOrders> CreateOrdersForm()
{
    auto* w = new TOrdersForm();
    QPointer<QWidget> guard(w);
    return std::shared_ptr<IOrders>(w, [guard](IOrders*) {
        if (QWidget* alive = guard.data()) delete alive;
    });
}
