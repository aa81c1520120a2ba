/*
 * Shows the shifts of a chosen period in a grid and starts reports, deletion and plug-in windows
 * from it. The chosen range fills two date boxes; ApplyFilter binds them to the query and reopens
 * the dataset, which the model feeds to the grid. The shift handlers then read the dataset's
 * current record, so they first check that it is open and not empty. The list loads when the frame
 * is given a parent and is released when it loses it. Handlers catch their own exceptions and show
 * them, because Qt does not support exceptions leaving an event handler.
 */
#include "SessionsViewFr.h"

#include "ReportsBuildFrm.h"
#include "core/AgentSDKUnit.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/EventsFrm.h"
#include "core/GlobalUnit.h"
#include "core/LawUnit.h"
#include "core/OrdersSDK.h"
#include "core/PluginSDKUnit.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/PageKeys.h"
#include "ui_SessionsViewFr.h"

#include <QEvent>
#include <QHeaderView>
#include <QMenu>

namespace {
// The grid's own texts: "б/н" for a shift without a number, short dates with seconds.
class TSessionsModel : public DataSetModel {
public:
    using DataSetModel::DataSetModel;
    // Only the display text is replaced; other roles and fields keep what the base model returns.
    // The raw value is fetched again from the dataset by field name, so the special cases follow
    // the field and not the column position.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const QVariant v = DataSetModel::data(index, role);
        if (role != Qt::DisplayRole || !index.isValid()) return v;
        const QString field = fieldAt(index.column());
        const QVariant raw = dataSet()->value(index.row(), dataSet()->fieldIndex(field));
        // A null number converts to 0 and so falls under the same test: null, 0 and negative
        // numbers show "б/н", while 17 shows "17".
        if (field == QLatin1String("SessionNum")) return raw.toInt() < 1 ? QStringLiteral("б/н") : QString::number(raw.toInt());
        if (field == QLatin1String("StartDateTime") || field == QLatin1String("EndDateTime"))
            return raw.isValid() ? raw.toDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss")) : QString();
        return v;
    }
};

// With :All = 1 the date test is skipped, so both bounds may then be null. Otherwise a shift
// belongs to the period by its start alone, both bounds included: one that began before FromTime
// and ended after it is not listed. The descending SessionID puts the highest ID in row 0, the row
// ApplyFilter selects.
const char* const ListSql = R"(
    SELECT "SessionID", "SessionNum", "UserName", "StartDateTime", "EndDateTime", "RegFault", "UserID", "Deleted"
      FROM "sysSessions"
     WHERE "Deleted" = 0 AND (:All = 1 OR ("StartDateTime" >= :FromTime AND "StartDateTime" <= :ToTime))
     ORDER BY "SessionID" DESC)";
} // namespace

// Builds the chain from its source upwards: transactions, the dataset that uses them, the model
// over the dataset, then the grid. No shifts are read here; the first query runs from OpenList.
TSessionsViewFrame::TSessionsViewFrame(QWidget* parent) : QWidget(parent), FUi(std::make_unique<Ui::TSessionsViewFrame>())
{
    FUi->setupUi(this);
    // The item order must match TRange, because the combo box index is passed on as the range:
    // index 2 is Last30Days and index 5 is AllReports. A new period has to be added at the same
    // place in both.
    FUi->Range->addItems({QStringLiteral("За этот день"), QStringLiteral("Последние 7 дней"), QStringLiteral("Последние 30 дней"),
                          QStringLiteral("Предыдущий месяц"), QStringLiteral("С начала года"), QStringLiteral("Все отчеты")});
    // Two transactions keep the listing apart from the deletion: the dataset gets one for reading
    // and one for writing.
    FReadTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedRead());
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::readCommittedWrite());
    FSessions = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    FSessions->setSelectSql(QString::fromUtf8(ListSql));
    // Deletion is a flag: the row stays in the table and drops out of the list through the
    // "Deleted" = 0 condition of ListSql. "Deleted" is the one column this statement can change.
    FSessions->setUpdateSql(QStringLiteral(R"(UPDATE "sysSessions" SET "Deleted" = :"Deleted" WHERE "SessionID" = :"OLD_SessionID")"));
    // Takes a lock on the single row being changed. DeleteClick expects a LockConflict error when
    // another user already holds that row.
    FSessions->setLockSql(QStringLiteral(R"(SELECT "SessionID" FROM "sysSessions" WHERE "SessionID" = :"OLD_SessionID" WITH LOCK)"));
    FSessions->setPostCommits(true);
    // The model is a child of the frame, so Qt deletes it, but it reads a dataset owned by a
    // unique_ptr member; the destructor has to allow for that.
    FModel = new TSessionsModel(FSessions.get(), this);
    FModel->setColumns({QStringLiteral("SessionNum"), QStringLiteral("UserName"), QStringLiteral("StartDateTime"),
                        QStringLiteral("EndDateTime")});
    FModel->setColumnTitle(QStringLiteral("SessionNum"), QStringLiteral("Смена"));
    FModel->setColumnTitle(QStringLiteral("UserName"), QStringLiteral("Оператор"));
    FModel->setColumnTitle(QStringLiteral("StartDateTime"), QStringLiteral("Начало смены"));
    FModel->setColumnTitle(QStringLiteral("EndDateTime"), QStringLiteral("Конец смены"));
    FUi->SessionGrd->setModel(FModel);
    FUi->SessionGrd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FUi->SessionGrd->setSelectionBehavior(QAbstractItemView::SelectRows);
    FUi->SessionGrd->setSelectionMode(QAbstractItemView::SingleSelection);
    FUi->SessionGrd->horizontalHeader()->setStretchLastSection(true);
    FUi->SessionGrd->verticalHeader()->hide();
    // Columns 2 and 3 are StartDateTime and EndDateTime in the setColumns order above. Changing
    // that order means changing these indexes too.
    for (int c : {2, 3}) FUi->SessionGrd->setColumnWidth(c, 140);

    FOrdersMenu = new QMenu(this);
    FOrdersMenu->addAction(QStringLiteral("Журнал заказов по ТРК"), this, [this] { OrdersClick(OrdersPumpPluginID, false); });
    FOrdersMenu->addAction(QStringLiteral("Журнал заказов по стоякам"), this, [this] { OrdersClick(OrdersRackPluginID, false); });
    // A right click offers the choice of journal, while a plain click goes straight to the pump
    // journal and reuses it through Keep.
    FUi->OrdersBtn->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FUi->OrdersBtn, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { FOrdersMenu->popup(FUi->OrdersBtn->mapToGlobal(p)); });
    FExportMenu = new QMenu(this);
    FExportMenu->addAction(QStringLiteral("Выгрузка сводных данных"), this, [this] {
        ShowModalPlugin(QStringLiteral("{A0F9057E-880A-436E-92D4-7A17A60218D4}"),
                        QStringLiteral("Модуль экспорта документов и справочников системы не найден"));
    });
    FExportMenu->addAction(QStringLiteral("Полная выгрузка"), this, [this] {
        ShowModalPlugin(QStringLiteral("{F07660CD-0C08-40E6-80F3-026FF7F320EF}"), QStringLiteral("Модуль экспорта для 1С не найден"));
    });

    // QComboBox::activated fires on a user's choice, even of the item already shown, but not on
    // setCurrentIndex. That is why OpenList has to call SelectRange itself.
    connect(FUi->Range, &QComboBox::activated, this, [this](int i) { SelectRange(i); });
    connect(FUi->ShowListBtn, &QPushButton::clicked, this, [this] { ApplyFilter(); });
    connect(FUi->PeriodReportBtn, &QPushButton::clicked, this, [this] { PeriodReportClick(); });
    connect(FUi->ViewReportBtn, &QPushButton::clicked, this, [this] { ViewReportClick(); });
    // A shift's row opens its report, as its button does (and not where the button is barred).
    lovir::OnRowAction(FUi->SessionGrd, [this](const QModelIndex&) { FUi->ViewReportBtn->click(); });
    connect(FUi->DeleteBtn, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(FUi->EventsBtn, &QPushButton::clicked, this, [this] { EventsClick(); });
    connect(FUi->OrdersBtn, &QPushButton::clicked, this, [this] { OrdersClick(OrdersPumpPluginID, true); });
    // The point (0, height) is the button's lower left corner, so the menu drops down beneath it.
    connect(FUi->ExportBtn, &QPushButton::clicked, this,
            [this] { FExportMenu->popup(FUi->ExportBtn->mapToGlobal(QPoint(0, FUi->ExportBtn->height()))); });
    connect(FUi->SettlementBtn, &QPushButton::clicked, this, [this] {
        ShowModalPlugin(QStringLiteral("{2528C789-6D98-484C-9376-1CE0A91CDBA2}"), QStringLiteral("Модуль отчета взаиморасчетов не найден"));
    });
    connect(FUi->PartnersPeriodBtn, &QPushButton::clicked, this, [this] { AgentsReportClick(0); });
    connect(FUi->AgentsPeriodBtn, &QPushButton::clicked, this, [this] { AgentsReportClick(1); });
    connect(FUi->PartnersCommonBtn, &QPushButton::clicked, this, [this] {
        ShowModalPlugin(QStringLiteral("{B7BA5F81-3FA3-4E10-AF32-EF54C4976009}"),
                        QStringLiteral("Модуль отчета {B7BA5F81-3FA3-4E10-AF32-EF54C4976009} не найден"));
    });
}

// Members are destroyed before the QWidget base deletes its children. Detaching the model first
// keeps the grid, which outlives FSessions, from asking for rows of a dataset that is already
// gone.
TSessionsViewFrame::~TSessionsViewFrame()
{
    FUi->SessionGrd->setModel(nullptr);
}

// Ties the list's life to the parent: setting one loads it, clearing it closes it. A parent passed
// to the constructor does not open the list, since this override is not yet in force while the
// QWidget base is being built.
void TSessionsViewFrame::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ParentChange) return;
    if (parentWidget())
        OpenList();
    else
        CloseList();
}

// Takes Now as a parameter and reads no clock, so the result depends on the arguments alone.
std::pair<QDateTime, QDateTime> TSessionsViewFrame::RangeBounds(int Range, const QDateTime& Now)
{
    const QDate today = Now.date();
    switch (Range) {
    case ThisDay: return {QDateTime(today, QTime(0, 0)), Now};
    // Whole days are counted back from the present moment, not from midnight: at 10:00 on the 15th
    // the range starts at 10:00 on the 8th.
    case Last7Days: return {Now.addDays(-7), Now};
    case Last30Days: return {Now.addDays(-30), Now};
    // Goes to the first of this month, then one month back, which in January gives December of the
    // year before. The end is the day before the next first, so the length of the month needs no
    // table: from 1 February it is the 28th or the 29th.
    case PreviousMonth: {
        // The whole month, whatever the time of day.
        const QDate first = QDate(today.year(), today.month(), 1).addMonths(-1);
        return {QDateTime(first, QTime(0, 0)), QDateTime(first.addMonths(1).addDays(-1), QTime(23, 59, 59, 999))};
    }
    case FromYearStart: return {QDateTime(QDate(today.year(), 1, 1), QTime(0, 0)), Now};
    // AllReports lands here, and so does a value outside the enum, such as the index -1 of an
    // empty choice.
    default: return {QDateTime(), QDateTime()};
    }
}

// Sets the buttons by the user's rights and loads the last 30 days. Deletion needs the write right
// on the shifts module; the reports and the event journal need the read right on their own
// modules.
void TSessionsViewFrame::OpenList()
{
    try {
        FUi->DeleteBtn->setEnabled((GetLawMask(QString::fromLatin1(ShiftsModuleID)) & LawWrite) != 0);
        // Must come before SelectRange: ApplyFilter looks at the combo box index, not at the
        // argument, to decide whether the dates count.
        FUi->Range->setCurrentIndex(Last30Days);
        SelectRange(Last30Days);
        const bool reports = (GetLawMask(QString::fromLatin1(ReportsModuleID)) & LawRead) != 0;
        for (QWidget* w : std::initializer_list<QWidget*>{FUi->ViewReportBtn, FUi->PeriodReportBtn, FUi->SettlementBtn,
                                                           FUi->AgentsPeriodBtn, FUi->PartnersPeriodBtn, FUi->PartnersCommonBtn})
            w->setEnabled(reports);
        FUi->EventsBtn->setEnabled((GetLawMask(QString::fromLatin1(EventsModuleID)) & LawRead) != 0);
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.OpenList", "5E5510B1"));
    }
}

// Closes the dataset before ending the transaction it reads in, and drops both journal references,
// so the next OrdersBtn click fetches its journal again. The inTransaction test covers a frame
// whose list was never loaded.
void TSessionsViewFrame::CloseList()
{
    try {
        FSessions->close();
        FOrders.reset();
        FOrdersAnew.reset();
        if (FReadTr->inTransaction()) FReadTr->commit();
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.CloseList", "5E5510B2"));
    }
}

// Writes the bounds into the date boxes and lets ApplyFilter read them back, so the boxes show
// what the query uses. The upper bound is the moment of choosing; it moves on only when a range is
// chosen again or the box is edited.
void TSessionsViewFrame::SelectRange(int Range)
{
    try {
        const auto [from, to] = RangeBounds(Range, lovir::Clock::now());
        const bool all = Range == AllReports;
        // For AllReports the boxes are greyed and keep their former dates, which ApplyFilter then
        // ignores.
        FUi->StartPeriodInstantCmb->setEnabled(!all);
        FUi->FinishPeriodInstantCmb->setEnabled(!all);
        if (!all) {
            FUi->StartPeriodInstantCmb->setDateTime(from);
            FUi->FinishPeriodInstantCmb->setDateTime(to);
        }
        ApplyFilter();
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.RangeChange", "5E5510B3"));
    }
}

// Reloads the list from the controls. Dates edited by hand win over the named range, since the
// range index is only checked for AllReports.
void TSessionsViewFrame::ApplyFilter()
{
    try {
        const bool all = FUi->Range->currentIndex() == AllReports;
        FSessions->close();
        FSessions->setParam(QStringLiteral("All"), all ? 1 : 0);
        // Null bounds go with All = 1, where the query does not look at them.
        FSessions->setParam(QStringLiteral("FromTime"), all ? QVariant() : QVariant(FUi->StartPeriodInstantCmb->dateTime()));
        FSessions->setParam(QStringLiteral("ToTime"), all ? QVariant() : QVariant(FUi->FinishPeriodInstantCmb->dateTime()));
        FSessions->open();
        if (!FSessions->isEmpty()) FUi->SessionGrd->selectRow(0);
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.ApplyFilter", "5E5510B4"));
    }
}

void TSessionsViewFrame::ViewReportClick()
{
    try {
        if (!FSessions->isOpen() || FSessions->isEmpty()) return;
        TReportsBuildForm reports;
        reports.ShowSesReport(FSessions->fieldByName(QStringLiteral("SessionID")).toInt());
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.ViewReportClick", "5E5510B5"));
    }
}

// Reloads the list first, so the grid and the report cover the same bounds. For AllReports the
// report gets null dates as both ends.
void TSessionsViewFrame::PeriodReportClick()
{
    try {
        // Remembered before ApplyFilter, which reopens the dataset and selects the first row.
        const QVariant keep = FSessions->isOpen() && !FSessions->isEmpty() ? FSessions->fieldByName(QStringLiteral("SessionID")) : QVariant();
        ApplyFilter();
        const bool all = FUi->Range->currentIndex() == AllReports;
        {
            TReportsBuildForm reports;
            reports.PeriodReport(all ? QDateTime() : FUi->StartPeriodInstantCmb->dateTime(),
                                 all ? QDateTime() : FUi->FinishPeriodInstantCmb->dateTime());
        }
        // Runs after the report form is gone. If the remembered shift no longer falls in the
        // period, the selection made by ApplyFilter stays.
        if (keep.isValid() && FSessions->locate(QStringLiteral("SessionID"), keep)) FUi->SessionGrd->selectRow(FSessions->currentRow());
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.PeriodReportClick", "5E5510B6"));
    }
}

// Marks the current shift as deleted: confirmation, check for the open shift, row lock, journal
// entry, write, reload. The number for the journal has to be read before ApplyFilter, which
// replaces the current record.
void TSessionsViewFrame::DeleteClick()
{
    try {
        if (!FSessions->isOpen() || FSessions->isEmpty()) return;
        // A nonzero answer from ToLog means stop; zero lets the deletion go on.
        if (EventLog->ToLog(92, QStringLiteral("Вы хотите удалить смену?"))) return;
        // Compared by SessionID, the table's key, and not by the shift number shown in the grid.
        if (FSessions->fieldByName(QStringLiteral("SessionID")).toInt() == CurrentSessionID) {
            EventLog->ToLog(91, QStringLiteral("Невозможно удалить открытую смену."));
            return;
        }
        try {
            FSessions->edit();
        } catch (const DbError& e) {
            // Only a lock conflict has its own message. Other database errors are rethrown to the
            // outer handler, which cancels the edit and shows them.
            if (e.kind() != DbError::Kind::LockConflict) throw;
            EventLog->ToLog(91, QStringLiteral("Запись заблокирована другим пользователем"));
            return;
        }
        // The journal names the shift by the number the operator knows.
        EventLog->ToLog(115, QStringLiteral("Смена №") + QString::number(FSessions->fieldByName(QStringLiteral("SessionNum")).toInt())
                                 + QStringLiteral(" удалена."));
        FSessions->setFieldValue(QStringLiteral("Deleted"), 1);
        FSessions->post();
        ApplyFilter();
    } catch (...) {
        // Without the cancel, a failure after edit() would leave the dataset in edit mode.
        if (FSessions->isEditing()) FSessions->cancel();
        ShowError(ErrorMsg("TSessionsViewFrame.DeleteClick", "5E5510B7"));
    }
}

void TSessionsViewFrame::EventsClick()
{
    try {
        // Without the journal plug-in the button does nothing.
        auto events = PluginManager
            ? std::dynamic_pointer_cast<IEventsForm>(PluginManager->PluginByID(QString::fromLatin1(EventsModuleID), true))
            : nullptr;
        if (events) events->ShowEvents();
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.EventsClick", "5E5510B8"));
    }
}

// Opens the order journal of the selected shift. With Keep the journal is fetched once and reused,
// so PluginID matters only on the first such call; a second plug-in must not be requested with
// Keep, as it would get the first one's journal.
void TSessionsViewFrame::OrdersClick(const QString& PluginID, bool Keep)
{
    try {
        if (!FSessions->isOpen() || FSessions->isEmpty() || !PluginManager) return;
        std::shared_ptr<IOrders> orders = Keep ? FOrders : nullptr;
        if (!orders) orders = PluginInterface<IOrders>(PluginManager->PluginByID(PluginID, true), IID_IOrders);
        if (!orders) return;
        // the journal lives while a reference to it does: the one fetched anew is kept until the next
        (Keep ? FOrders : FOrdersAnew) = orders;
        // The session is set on each call, because a reused journal still holds the shift of the
        // previous click.
        orders->SetSession(FSessions->fieldByName(QStringLiteral("SessionID")).toInt(),
                           FSessions->fieldByName(QStringLiteral("SessionNum")).toInt());
        orders->ShowOrders();
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.OrdersClick", "5E5510B9"));
    }
}

// Runs a plug-in's form modally, or reports Missing when there is no plug-in manager or no plug-in
// with the IForm interface. The local form reference is held until the modal run ends.
void TSessionsViewFrame::ShowModalPlugin(const QString& PluginID, const QString& Missing)
{
    try {
        auto form = PluginManager ? PluginInterface<IForm>(PluginManager->PluginByID(PluginID, true), IID_IForm) : nullptr;
        if (!form) {
            EventLog->ToLog(91, Missing);
            return;
        }
        if (QWidget* w = form->Form()) lovir::RunModalWidget(w);
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.ShowModalPlugin", "5E5510BA"));
    }
}

// Kind is 0 from the partners button and 1 from the agents button. It is narrowed to quint8, so
// values must stay within 0 to 255.
void TSessionsViewFrame::AgentsReportClick(int Kind)
{
    try {
        auto agents = PluginManager ? std::dynamic_pointer_cast<IAgentRegistry>(PluginManager->PluginByID(AgentPluginID, true)) : nullptr;
        if (!agents) {
            EventLog->ToLog(91, QStringLiteral("Модуль представителей не найден"));
            return;
        }
        agents->ShowCustomReport(quint8(Kind));
    } catch (...) {
        ShowError(ErrorMsg("TSessionsViewFrame.AgentsReportClick", "5E5510BB"));
    }
}
