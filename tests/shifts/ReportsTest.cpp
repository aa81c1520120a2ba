// The shift and period reports from the report forms laid beside the program.
#include "ShiftsFixture.h"
#include "shifts/OfficeSendHook.h"
#include "shifts/ReportsBuildFrm.h"

#include "platform/report/ReportPreview.h"
#include "platform/sys/Clock.h"

class ReportsTest : public ShiftsTest {
protected:
    void SetUp() override
    {
        ShiftsTest::SetUp();
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(20, 0)));
        AddShiftOrders();
        Exec(R"(UPDATE "sysSessions" SET "StartDateTime" = '2026-03-01 08:00', "EndDateTime" = '2026-03-01 20:00')");
        First = CurrentSessionID;
        OpenShift();
        Exec(R"(UPDATE "sysSessions" SET "StartDateTime" = '2026-03-10 08:00' WHERE "SessionID" = :s)", {{"s", CurrentSessionID}});
        AddOrder(1, 40, 1800, 1);
    }
    void TearDown() override
    {
        SendSessionReportHook() = nullptr;
        ShiftsTest::TearDown();
    }
    void Preview()
    {
        responder->modal([this](QWidget* w) {
            auto* p = qobject_cast<lovir::report::ReportPreview*>(w);
            Text = p ? p->report().pageTexts().join(QLatin1Char('\n')) : QString();
            Pages = p ? p->pageCount() : -1;
            return 0;
        });
    }
    int First = 0;
    QString Text;
    int Pages = -1;
};

TEST_F(ReportsTest, AClosedShiftsReportIsBuiltFromItsModulesAndSentToTheOffice)
{
    CommonDM->SetProgConfig(QStringLiteral("UseOfficeServer"), true);
    CommonDM->SetProgConfig(QStringLiteral("IsSessionPostProcess"), true);
    QList<int> sent;
    SendSessionReportHook() = [&](int num, const QByteArray& stream) {
        EXPECT_FALSE(stream.isEmpty());
        sent << num;
    };
    Preview();
    TReportsBuildForm r;
    EXPECT_TRUE(r.EditingAllowed());
    r.ShowSesReport(First);
    EXPECT_EQ(r.ModuleList(), (QStringList{QStringLiteral("СменаОстатки"), QStringLiteral("СменаОплаты"),
                                          QStringLiteral("СменаРукава"), QStringLiteral("СменаПриходы")}));
    EXPECT_EQ(r.Prepared().name, QStringLiteral("Стандартный"));
    EXPECT_TRUE(Text.contains(QStringLiteral("СМЕННЫЙ ОТЧЕТ № %1").arg(First))) << Text.toStdString();
    EXPECT_TRUE(Text.contains(QStringLiteral("Ведомость (Ромашка)")));
    EXPECT_FALSE(Text.contains(QStringLiteral("40,00")));   // the next shift's order is not in it
    EXPECT_EQ(sent, QList<int>{First});

    // The open shift is never sent.
    Preview();
    r.ShowSesReport(CurrentSessionID);
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(ReportsTest, ReportFormsChosenByNameAndAFormWithoutFilesHasNoPages)
{
    Law->Masks.insert(QString::fromLatin1(TReportsBuildForm::ReportsModuleID), 2);
    EXPECT_FALSE(TReportsBuildForm().EditingAllowed());
    SetSessionsKey(QStringLiteral("SessionReport"), QStringLiteral("Нет такого"));
    Preview();
    TReportsBuildForm r;
    r.ShowSesReport(First);
    EXPECT_EQ(Pages, 0);
    EXPECT_TRUE(r.ModuleList().isEmpty());

    // A module named in the form whose file is missing is left out.
    dir->writeFile(QStringLiteral("ReportPatterns/Sessions/Сменные/Краткий.ini"),
                   QStringLiteral("[Content]\nСменаРукава=\nПропавший=\n").toUtf8());
    SetSessionsKey(QStringLiteral("SessionReport"), QStringLiteral("Краткий"));
    Preview();
    r.ShowSesReport(First);
    EXPECT_EQ(Pages, 1);
    EXPECT_TRUE(Text.contains(QStringLiteral("Счетчики рукавов")));
}

TEST_F(ReportsTest, PeriodReportForAPeriodForAllShiftsAndForAnEmptyPeriod)
{
    Preview();
    TReportsBuildForm r;
    r.PeriodReport(QDateTime(QDate(2026, 3, 5), QTime(0, 0)), QDateTime(QDate(2026, 3, 11), QTime(0, 0)));
    EXPECT_TRUE(Text.contains(QStringLiteral("с 05.03.2026 00:00:00 по 11.03.2026 00:00:00"))) << Text.toStdString();
    EXPECT_TRUE(Text.contains(QStringLiteral("смены с %1 по %1").arg(CurrentSessionID)));
    EXPECT_TRUE(Text.contains(QStringLiteral("40,00")));
    EXPECT_FALSE(Text.contains(QStringLiteral("ДТ")));   // the first shift's diesel is outside

    Preview();
    r.PeriodReport(QDateTime(), QDateTime());
    EXPECT_TRUE(Text.contains(QStringLiteral("с не определен по не определен")));
    EXPECT_TRUE(Text.contains(QStringLiteral("смены с %1 по %2").arg(First).arg(CurrentSessionID)));
    EXPECT_TRUE(Text.contains(QStringLiteral("ДТ")));

    responder->answer(QStringLiteral("Нет информации о сменах."), lovir::Ok);
    r.PeriodReport(QDateTime(QDate(2025, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 2, 1), QTime(0, 0)));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
