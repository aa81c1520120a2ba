// The shift list and the shift settings page, hosted as the settings window hosts them.
#include "ShiftsFixture.h"
#include "core/AgentSDKUnit.h"
#include "core/EventsFrm.h"
#include "core/OrdersSDK.h"
#include "payments/Agents/AgentRegistry.h"
#include "shifts/SessionSetupFr.h"
#include "shifts/SessionsViewFr.h"
#include "ui_SessionSetupFr.h"
#include "ui_SessionsViewFr.h"

#include "platform/db/DataSet.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Clock.h"

#include <QAction>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace {
// The format needs all three millisecond digits; a string that does not match it gives an invalid
// QDateTime, not an error. Without a zone in the text the result is local time.
QDateTime T(const char* s) { return QDateTime::fromString(QString::fromLatin1(s), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")); }
} // namespace

// RangeBounds takes the current moment as an argument, so the bounds are checked without the
// fixture, a database or the program's clock.
TEST(SessionsViewPeriods, EachChoiceGivesItsBounds)
{
    const QDateTime now = T("2026-03-15 14:30:00.000");
    // The 7 and 30 day periods roll back from the moment itself and keep its time of day, while
    // the day and the year start at midnight. Thirty days before 15 March 2026 14:30 is 13
    // February 14:30: 15 days back is 28 February, another 15 is the 13th. The previous month is
    // the one case here that does not end at the current moment.
    const struct { int range; const char *from, *to; } cases[] = {
        {TSessionsViewFrame::ThisDay, "2026-03-15 00:00:00.000", "2026-03-15 14:30:00.000"},
        {TSessionsViewFrame::Last7Days, "2026-03-08 14:30:00.000", "2026-03-15 14:30:00.000"},
        {TSessionsViewFrame::Last30Days, "2026-02-13 14:30:00.000", "2026-03-15 14:30:00.000"},
        // the whole previous month, whatever the time of day
        {TSessionsViewFrame::PreviousMonth, "2026-02-01 00:00:00.000", "2026-02-28 23:59:59.999"},
        {TSessionsViewFrame::FromYearStart, "2026-01-01 00:00:00.000", "2026-03-15 14:30:00.000"},
    };
    for (const auto& c : cases) {
        const auto [from, to] = TSessionsViewFrame::RangeBounds(c.range, now);
        EXPECT_EQ(from, T(c.from)) << c.range;
        EXPECT_EQ(to, T(c.to)) << c.range;
    }
    // In January the previous month lies in the year before, so both the month and the year have
    // to step back.
    const auto [from, to] = TSessionsViewFrame::RangeBounds(TSessionsViewFrame::PreviousMonth, T("2026-01-10 09:00:00.000"));
    EXPECT_EQ(from, T("2025-12-01 00:00:00.000"));
    EXPECT_EQ(to, T("2025-12-31 23:59:59.999"));
    // An invalid lower bound stands for "no limit", so a caller must test isValid() before using
    // it as a date.
    EXPECT_FALSE(TSessionsViewFrame::RangeBounds(TSessionsViewFrame::AllReports, now).first.isValid());
}

// Gives the list three shifts with known times under a clock stopped at 15 March 2026 14:30, so
// that each period choice has a predictable number of rows. The base fixture's shift becomes the
// oldest one, and two more are opened after it and moved to their dates by SQL.
class SessionsViewTest : public ShiftsTest {
protected:
    void SetUp() override
    {
        ShiftsTest::SetUp();
        // The list's periods are counted from the current time, so the clock is fixed before a
        // test creates the frame; with the real date the expected row counts would drift.
        lovir::Clock::setFixed(T("2026-03-15 14:30:00.000"));
        // Shifts of 1 March, 10 March (no number), and the open one of today.
        Exec(R"(UPDATE "sysSessions" SET "StartDateTime" = '2026-03-01 08:00', "EndDateTime" = '2026-03-01 20:00')");
        // The id is kept before OpenShift, which makes CurrentSessionID point to the new shift.
        // The UPDATE above has no WHERE, so it too must run while the base fixture's shift is the
        // one to be changed.
        Old = CurrentSessionID;
        OpenShift();
        // Number 0 is what the list shows as "б/н" in place of a number.
        Exec(R"(UPDATE "sysSessions" SET "StartDateTime" = '2026-03-10 08:00', "EndDateTime" = '2026-03-10 20:00', "SessionNum" = 0
                WHERE "SessionID" = :s)", {{"s", CurrentSessionID}});
        Unnumbered = CurrentSessionID;
        OpenShift();
        // Only the start is moved; EndDateTime is left alone, so this shift stays open.
        Exec(R"(UPDATE "sysSessions" SET "StartDateTime" = '2026-03-15 08:00' WHERE "SessionID" = :s)", {{"s", CurrentSessionID}});
    }
    // Reads the text from the grid's model, not from the data set, so the checks cover what the
    // operator sees, including "б/н" and the date format.
    QStringList Column(TSessionsViewFrame& f, int col)
    {
        QStringList l;
        auto* m = f.ui()->SessionGrd->model();
        for (int r = 0; r < m->rowCount(); ++r) l << m->data(m->index(r, col)).toString();
        return l;
    }
    int Old = 0, Unnumbered = 0;
};

// Placing the frame in a host by setParent loads the list, so the first checks need no explicit
// call to refresh.
TEST_F(SessionsViewTest, PeriodsFilterTheListByTypedTimes)
{
    QWidget host;
    TSessionsViewFrame f;
    f.setParent(&host);
    // The default period begins on 13 February at 14:30, so the shifts of 1, 10 and 15 March all
    // fall in it.
    EXPECT_EQ(f.ui()->Range->currentIndex(), int(TSessionsViewFrame::Last30Days));
    EXPECT_EQ(f.Sessions()->recordCount(), 3);
    // The newest shift comes first, so the open one is row 0 and the oldest is last. The deletion
    // test relies on this order too.
    EXPECT_EQ(Column(f, 0), (QStringList{QString::number(CurrentSessionNum), QStringLiteral("б/н"), QStringLiteral("1")}));
    EXPECT_EQ(Column(f, 2).last(), QStringLiteral("01.03.26 08:00:00"));

    // The 7 day period begins on 8 March at 14:30 and so keeps the shifts of 10 and 15 March but
    // not that of the 1st. The previous month is February, which has none.
    const struct { int range; int rows; } cases[] = {
        {TSessionsViewFrame::ThisDay, 1}, {TSessionsViewFrame::Last7Days, 2}, {TSessionsViewFrame::PreviousMonth, 0},
        {TSessionsViewFrame::FromYearStart, 3}, {TSessionsViewFrame::AllReports, 3},
    };
    for (const auto& c : cases) {
        f.ui()->Range->setCurrentIndex(c.range);
        // The period is applied by a direct call, so the result does not depend on whether a
        // change of index made by code reaches the frame as a signal.
        f.SelectRange(c.range);
        EXPECT_EQ(f.Sessions()->recordCount(), c.rows) << c.range;
        EXPECT_EQ(f.ui()->StartPeriodInstantCmb->isEnabled(), c.range != TSessionsViewFrame::AllReports);
    }
    // An empty period: the report and the order journal do nothing.
    f.ui()->Range->setCurrentIndex(TSessionsViewFrame::PreviousMonth);
    // The empty list leaves the report and the journal without a current shift. No window or
    // answer is queued for the two calls that follow.
    f.SelectRange(TSessionsViewFrame::PreviousMonth);
    f.ViewReportClick();
    f.OrdersClick(OrdersPumpPluginID, true);
    f.setParent(nullptr);
}

// Opens the report in three ways: the button on the current row, Enter on the grid, and the period
// report over the whole list. Each preview is caught by a handler that copies the page texts for
// the check.
TEST_F(SessionsViewTest, TheSelectedOldShiftsReportAndThePeriodReportOpenFromTheList)
{
    QWidget host;
    TSessionsViewFrame f;
    f.setParent(&host);
    ASSERT_TRUE(f.Sessions()->locate(QStringLiteral("SessionID"), Old));
    QString text;
    // The handler is queued before the click, because the preview is modal and opens inside it. If
    // another window came up, the cast would give null, the text would stay empty and the check
    // below would fail.
    responder->modal([&](QWidget* w) {
        auto* p = qobject_cast<lovir::report::ReportPreview*>(w);
        text = p ? p->report().pageTexts().join(QLatin1Char('\n')) : QString();
        return 0;
    });
    f.ui()->ViewReportBtn->click();
    EXPECT_TRUE(text.contains(QStringLiteral("СМЕННЫЙ ОТЧЕТ № 1"))) << text.toStdString();

    // Enter on the shift's row opens the same report.
    QTableView* grid = f.ui()->SessionGrd;
    // The row is found by the shift number as shown in column 0, the column match() searches from
    // the given start index. Exactly one hit is required, since Enter acts on the row made current
    // here.
    const QString oldRow = Scalar(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", Old}}).toString();
    const QModelIndexList rows = grid->model()->match(grid->model()->index(0, 0), Qt::DisplayRole, oldRow, 1, Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    grid->setCurrentIndex(rows.first());
    // Cleared so that the text of the first report cannot satisfy the check of the second.
    text.clear();
    responder->modal([&](QWidget* w) {
        auto* p = qobject_cast<lovir::report::ReportPreview*>(w);
        text = p ? p->report().pageTexts().join(QLatin1Char('\n')) : QString();
        return 0;
    });
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(text.contains(QStringLiteral("СМЕННЫЙ ОТЧЕТ № 1"))) << text.toStdString();

    responder->modal([&](QWidget* w) {
        auto* p = qobject_cast<lovir::report::ReportPreview*>(w);
        text = p ? p->report().pageTexts().join(QLatin1Char('\n')) : QString();
        return 0;
    });
    f.ui()->PeriodReportBtn->click();
    // The title runs from the number of the oldest listed shift to that of the open one; the
    // unnumbered shift between them does not show in it.
    const int oldNum = Scalar(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", Old}}).toInt();
    EXPECT_TRUE(text.contains(QStringLiteral("смены с %1 по %2").arg(oldNum).arg(CurrentSessionNum))) << text.toStdString();
    // Building the period report must leave the list's cursor in place, as the other buttons act
    // on the current row.
    EXPECT_EQ(f.Sessions()->fieldByName(QStringLiteral("SessionID")).toInt(), Old);   // back on the row it was on
    f.setParent(nullptr);
}

// Walks through the outcomes of a deletion in turn: refused for an open shift, refused for a
// locked row, declined by the operator, and carried out. Answers are queued in the order the
// messages appear, the question first and then the refusal.
TEST_F(SessionsViewTest, DeletingRefusesTheOpenAndALockedShiftAndHidesAClosedOne)
{
    QWidget host;
    TSessionsViewFrame f;
    f.setParent(&host);

    // The open shift (first row).
    responder->answer(QStringLiteral("Вы хотите удалить смену?"), lovir::Ok)
        .answer(QStringLiteral("Невозможно удалить открытую смену."), lovir::Ok);
    // After loading, the cursor is on the first row, which is the open shift, so no locate is
    // needed. The refusal comes only after the operator has confirmed the question.
    f.DeleteClick();

    // A closed shift whose row another workplace holds.
    ASSERT_TRUE(f.Sessions()->locate(QStringLiteral("SessionID"), Old));
    {
        // A second connection plays the other workplace. Its UPDATE is left uncommitted, so the
        // row stays locked while DeleteClick runs. The query, the transaction and the connection
        // go at the end of the block, in that order, and the later deletion needs the row free
        // again.
        Database second;
        second.setDatabaseName(dir->databasePath());
        second.open();
        Transaction holder(&second, TransactionParams::readCommittedWrite());
        Query q(&holder, QStringLiteral(R"(UPDATE "sysSessions" SET "RegFault" = 0 WHERE "SessionID" = :s)"));
        q.setParam(QStringLiteral("s"), Old);
        q.execute();
        responder->answer(QStringLiteral("Вы хотите удалить смену?"), lovir::Ok)
            .answer(QStringLiteral("Запись заблокирована другим пользователем"), lovir::Ok);
        f.DeleteClick();
    }
    // Neither refusal may leave a mark in the table, even though both questions were confirmed.
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "Deleted" = 1)"), 0);

    // Declined, then confirmed.
    ASSERT_TRUE(f.Sessions()->locate(QStringLiteral("SessionID"), Old));
    responder->answer(QStringLiteral("Вы хотите удалить смену?"), lovir::Cancel);
    f.DeleteClick();
    EXPECT_EQ(f.Sessions()->recordCount(), 3);
    // The number 41 makes the event text below unmistakable. ApplyFilter re-reads the list so that
    // the frame sees the new number, and the shift is located again because deletion acts on the
    // current row.
    Exec(R"(UPDATE "sysSessions" SET "SessionNum" = 41 WHERE "SessionID" = :s)", {{"s", Old}});
    f.ApplyFilter();
    ASSERT_TRUE(f.Sessions()->locate(QStringLiteral("SessionID"), Old));
    responder->answer(QStringLiteral("Вы хотите удалить смену?"), lovir::Ok);
    f.DeleteClick();
    // Zero means that each queued message did come up, including the two refusals.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(f.Sessions()->recordCount(), 2);
    EXPECT_FALSE(f.Sessions()->locate(QStringLiteral("SessionID"), Old));
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 115 AND "EventString" = 'Смена №41 удалена.')"), 1);
    f.setParent(nullptr);
}

// Without plug-ins each export or report button answers with its own message. The second half
// places the same frame again under changed rights and checks which buttons are left.
TEST_F(SessionsViewTest, AbsentPlugInsAnswerAsTheirButtonsSayAndRightsEnableTheButtons)
{
    QWidget host;
    TSessionsViewFrame f;
    f.setParent(&host);
    // The answers follow the order of the triggers and clicks below. The representatives' message
    // stands twice because the partners' and the agents' period buttons both need that plug-in.
    responder->answer(QStringLiteral("Модуль экспорта документов и справочников системы не найден"), lovir::Ok)
        .answer(QStringLiteral("Модуль экспорта для 1С не найден"), lovir::Ok)
        .answer(QStringLiteral("Модуль отчета взаиморасчетов не найден"), lovir::Ok)
        .answer(QStringLiteral("Модуль представителей не найден"), lovir::Ok)
        .answer(QStringLiteral("Модуль представителей не найден"), lovir::Ok)
        .answer(QStringLiteral("Модуль отчета {B7BA5F81-3FA3-4E10-AF32-EF54C4976009} не найден"), lovir::Ok);
    f.ExportMenu()->actions().at(0)->trigger();
    f.ExportMenu()->actions().at(1)->trigger();
    f.ui()->SettlementBtn->click();
    f.ui()->PartnersPeriodBtn->click();
    f.ui()->AgentsPeriodBtn->click();
    f.ui()->PartnersCommonBtn->click();
    f.ui()->EventsBtn->click();   // nothing
    f.ui()->OrdersBtn->click();   // nothing
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(f.ui()->DeleteBtn->isEnabled());
    f.setParent(nullptr);

    // The masks are changed while the frame is out of its host; the rights take effect when it is
    // placed again. Mask 2 on the shifts module is enough to disable deletion, and mask 0 on the
    // reports module disables the report buttons but not the event journal.
    Law->Masks.insert(QString::fromLatin1(TSessionsViewFrame::ShiftsModuleID), 2);
    Law->Masks.insert(QString::fromLatin1(TSessionsViewFrame::ReportsModuleID), 0);
    f.setParent(&host);
    EXPECT_FALSE(f.ui()->DeleteBtn->isEnabled());
    EXPECT_FALSE(f.ui()->ViewReportBtn->isEnabled());
    EXPECT_FALSE(f.ui()->PeriodReportBtn->isEnabled());
    EXPECT_FALSE(f.ui()->SettlementBtn->isEnabled());
    EXPECT_TRUE(f.ui()->EventsBtn->isEnabled());
    f.setParent(nullptr);
}

TEST_F(SessionsViewTest, TheJournalAndTheAgentsPeriodReportsOpenThroughTheirPlugIns)
{
    // Registered before the clicks, so the buttons that answered "не найден" in the previous test
    // now open windows.
    Plugins->Plugins.insert(QString::fromLatin1(EventsPluginGUID), std::make_shared<TEventsPlugin>(Plugins, false));
    Plugins->Plugins.insert(AgentPluginID, Agents::AgentRegistry());
    QWidget host;
    TSessionsViewFrame f;
    f.setParent(&host);
    QStringList shown;
    auto record = [&](QWidget* w) {
        shown << w->windowTitle();
        return 0;
    };
    // One handler is queued for each of the three clicks; each records the title and closes the
    // window with 0, so the order of titles follows the order of clicks.
    responder->modal(record).modal(record).modal(record);
    f.ui()->EventsBtn->click();
    f.ui()->PartnersPeriodBtn->click();
    f.ui()->AgentsPeriodBtn->click();
    ASSERT_EQ(shown.size(), 3) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Журнал событий программы"))) << shown[0].toStdString();
    EXPECT_EQ(shown[1], QStringLiteral("Отчет за период - Контрагенты"));
    EXPECT_EQ(shown[2], QStringLiteral("Отчет за период - Представители"));
    EXPECT_EQ(Count(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 91)"), 0);
    f.setParent(nullptr);
    Plugins->Plugins.remove(AgentPluginID);
    Plugins->Plugins.remove(QString::fromLatin1(EventsPluginGUID));
}

class SessionSetupTest : public ShiftsTest {};

// The page reads its settings when it is placed in a host and stores them when it is taken out.
// The test writes both stores, the ini file and ProgConfig, places the page, changes the controls,
// takes it out and reads both stores back.
TEST_F(SessionSetupTest, EveryKeyAndBothStationValuesRoundTrip)
{
    lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    const QString s = QStringLiteral("Sessions");
    ini.writeString(s, QStringLiteral("SessionReport"), QStringLiteral("Свой"));
    ini.writeString(s, QStringLiteral("OptionalReportRegistrator"), RegistrarID);
    ini.writeBool(s, QStringLiteral("HoseReport"), true);
    ini.writeBool(s, QStringLiteral("Auto1CExport"), true);
    CommonDM->SetProgConfig(QStringLiteral("EquationVolumeType"), 1);
    // This value is stored as the list index less one: -1 shows "Все", and index 2 chosen below is
    // stored as 1. EquationVolumeType is stored as the index itself.
    CommonDM->SetProgConfig(QStringLiteral("DominantAccountingType"), -1);

    QWidget host;
    TSessionSetupFrame f;
    f.setParent(&host);
    auto* ui = f.ui();
    EXPECT_TRUE(f.isEnabled());
    EXPECT_EQ(ui->SessionReportCmb->currentText(), QStringLiteral("Свой"));
    // A report name from the settings that is not the standard one is still shown, and the
    // standard entry keeps the first place.
    EXPECT_EQ(ui->SessionReportCmb->findText(QStringLiteral("Стандартный")), 0);
    // PeriodReport was not written above, so this is the page's default.
    EXPECT_EQ(ui->PeriodReportCmb->currentText(), QStringLiteral("Отчет за период"));
    // The entry for no choice plus the fixture's single registrar.
    EXPECT_EQ(ui->OptReportRegCmb->count(), 2);
    EXPECT_EQ(ui->OptReportRegCmb->itemText(0), QStringLiteral("Не выбран"));
    EXPECT_EQ(ui->OptReportRegCmb->currentText(), QStringLiteral("Регистратор"));
    EXPECT_TRUE(ui->IsRegHoseReportChk->isChecked());
    EXPECT_FALSE(ui->IsRegSectionReportChk->isChecked());
    // Item 1 of the flag list belongs to Auto1CExport and item 0 to AutoCashCollect, so the order
    // of the items matters for loading and storing.
    EXPECT_EQ(ui->SessionFlagsChkLst->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(ui->EquationVolumeTypeCmb->currentText(), QStringLiteral("Автоматически"));
    EXPECT_EQ(ui->DominantAccountingTypeCmb->currentText(), QStringLiteral("Все"));

    ui->PeriodReportCmb->setCurrentText(QStringLiteral("Без шаблона"));
    ui->IsRegSectionReportChk->setChecked(true);
    ui->IsRegPaymentModeReportChk->setChecked(true);
    ui->SessionFlagsChkLst->item(0)->setCheckState(Qt::Checked);
    ui->OptReportRegCmb->setCurrentIndex(0);
    ui->EquationVolumeTypeCmb->setCurrentIndex(0);
    ui->DominantAccountingTypeCmb->setCurrentIndex(2);
    // Leaving the host is the moment of storing; checks placed before this line would still see
    // the old values.
    f.setParent(nullptr);

    // This object was filled before the page wrote the file, so it must be read again.
    ini.reload();
    EXPECT_EQ(ini.readString(s, QStringLiteral("SessionReport")), QStringLiteral("Свой"));
    EXPECT_EQ(ini.readString(s, QStringLiteral("PeriodReport")), QStringLiteral("Без шаблона"));
    // "Не выбран" at index 0 is stored as "0", not as an empty string or a missing key.
    EXPECT_EQ(ini.readString(s, QStringLiteral("OptionalReportRegistrator")), QStringLiteral("0"));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("SectionReport")));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("PaymentModeReport")));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("HoseReport")));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("AutoCashCollect")));
    EXPECT_TRUE(ini.readBool(s, QStringLiteral("Auto1CExport")));
    // Read from the table by SQL, so that a value held only in the program's memory would not
    // pass.
    EXPECT_EQ(Scalar(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = 'EquationVolumeType')").toInt(), 0);
    EXPECT_EQ(Scalar(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = 'DominantAccountingType')").toInt(), 1);
}

// Covers a page that has nothing valid to show and may not be changed: no registrar, an id that
// matches none, a stored value outside the list, and rights that disable the page.
TEST_F(SessionSetupTest, NoRegistrarUnknownValuesAndNoWriteRight)
{
    // The manager's instances and the fixture's own pointer are both released, so the page finds
    // no registrar to list.
    Manager->FreeAllInstances();
    Registrar.reset();
    Exec(R"(UPDATE "ProgConfig" SET "IntegerValue" = 7 WHERE "Name" = 'DominantAccountingType')");
    Law->Masks.insert(QString::fromLatin1(TSessionSetupFrame::ShiftsModuleID), 2);
    lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini")).writeString(QStringLiteral("Sessions"), QStringLiteral("OptionalReportRegistrator"), QStringLiteral("{DEAD0000-0000-0000-0000-000000000000}"));

    QWidget host;
    TSessionSetupFrame f;
    // A value changed elsewhere after the page was made is read when it is placed.
    CommonDM->SetProgConfig(QStringLiteral("EquationVolumeType"), 1);
    f.setParent(&host);
    EXPECT_FALSE(f.isEnabled());
    EXPECT_EQ(f.ui()->OptReportRegCmb->count(), 1);
    EXPECT_EQ(f.ui()->OptReportRegCmb->currentText(), QStringLiteral("Не выбран"));
    EXPECT_EQ(f.ui()->EquationVolumeTypeCmb->currentIndex(), 1);
    // The stored 7 would be index 8, which the list does not have, so nothing is selected.
    EXPECT_EQ(f.ui()->DominantAccountingTypeCmb->currentIndex(), -1);
    // A disabled combo box still accepts a change made by code, which is why the storing step has
    // to check the right as well.
    f.ui()->EquationVolumeTypeCmb->setCurrentIndex(0);   // as a script might; the operator cannot
    f.setParent(nullptr);

    const lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    // The workplace's ini is written even on the disabled page, and the unknown id becomes "0".
    // The station values in ProgConfig keep their 1 and 7: neither the index changed by code nor
    // the empty selection reaches the table.
    EXPECT_EQ(ini.readString(QStringLiteral("Sessions"), QStringLiteral("OptionalReportRegistrator")), QStringLiteral("0"));
    EXPECT_EQ(Scalar(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = 'EquationVolumeType')").toInt(), 1);
    EXPECT_EQ(Scalar(R"(SELECT "IntegerValue" FROM "ProgConfig" WHERE "Name" = 'DominantAccountingType')").toInt(), 7);
}
