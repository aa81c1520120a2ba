// The shift and period reports from the report forms laid beside the program.
#include "ShiftsFixture.h"
#include "shifts/OfficeSendHook.h"
#include "shifts/ReportsBuildFrm.h"

#include "platform/report/ReportPreview.h"
#include "tests/support/Drive.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include "platform/sys/Clock.h"

class ReportsTest : public ShiftsTest {
protected:
    void SetUp() override
    {
        ShiftsTest::SetUp();
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(20, 0)));
        AddShiftOrders();
        // An agent's order, a coupon and a gas order in the first shift.
        Exec(R"(INSERT INTO "dcAgents" ("AgentID", "Name", "PartnerID", "AgentTypeID", "CarNumber") VALUES (7, 'Сидоров', 36, 0, 'А123ВС'))");
        Exec(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "DocID", "DocTypeID", "Date", "Amount", "SessionID")
                SELECT 7, 36, MAX("OrderID"), 6, CURRENT_TIMESTAMP, -1210, :s FROM "flOrders" WHERE "HoseID" = 3)",
             {{"s", CurrentSessionID}});
        Exec(R"(INSERT INTO "rgCoupons" ("DocID", "SessionID", "Date", "Volume", "VolumeFact", "CouponCode", "CouponFuelName", "CouponVolume")
                VALUES (1, :s, CURRENT_TIMESTAMP, 20, 20, 'T-000555', 'АИ-95', '20'))", {{"s", CurrentSessionID}});
        Exec(R"(INSERT INTO "flGasOrders" ("SessionID", "PostNum", "OrderNum", "Volume", "Amount", "DateTime", "IsCash", "PaymentModeID")
                VALUES (:s, 4, 1, 12.5, 300, CURRENT_TIMESTAMP, 1, 1))", {{"s", CurrentSessionID}});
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
                                          QStringLiteral("СменаРукава"), QStringLiteral("СменаПриходы"),
                                          QStringLiteral("СменаПрочее")}));
    for (const char* part : {"Сидоров", "Собственные нужды", "А123ВС", "T-000555", "Газ по постам", "12,50", "Итого газа:"})
        EXPECT_TRUE(Text.contains(QString::fromUtf8(part))) << part;
    // Named by the report and its shift, not by the template's file.
    EXPECT_EQ(r.Prepared().name, QStringLiteral("Сменный отчет, смена №%1").arg(First));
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

// "Редактировать" in the shift report's preview opens its modules' templates, and the report
// saved there is prepared again in the same preview.
TEST_F(ReportsTest, TheShiftReportsTemplatesAreEditedFromItsPreview)
{
    QStringList files;
    bool offered = false;
    QString after;
    // The preview in its own loop; "Редактировать" opens the editor, which changes the first
    // module's title and saves it (the templates are the program folder's copy).
    responder->inLoop([&](QWidget* w) {
        auto* p = qobject_cast<lovir::report::ReportPreview*>(w);
        ASSERT_TRUE(p);
        QAction* edit = p->action(QStringLiteral("EditAct"));
        offered = edit && edit->isVisible();
        if (edit) edit->trigger();
        after = p->report().pageTexts().join(QLatin1Char('\n'));
        lovir::test::DisplayKey(Qt::Key_Escape);
    });
    responder->modal([&](QWidget* w) {
        auto* editor = qobject_cast<lovir::report::ReportTemplateEditor*>(w);
        if (!editor) return 0;
        auto* box = editor->findChild<QComboBox*>();
        for (int i = 0; box && i < box->count(); ++i) files << box->itemText(i);
        QString text = editor->textEdit()->toPlainText();
        editor->textEdit()->setPlainText(text.replace(QStringLiteral("СМЕННЫЙ ОТЧЕТ"), QStringLiteral("ОТЧЕТ ЗА СМЕНУ")));
        editor->save();
        return 0;
    });
    TReportsBuildForm r;
    ASSERT_TRUE(r.EditingAllowed());
    r.ShowSesReport(First);
    EXPECT_TRUE(offered);
    EXPECT_EQ(files.size(), r.ModuleList().size()) << files.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("ОТЧЕТ ЗА СМЕНУ № %1").arg(First))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("Сидоров"))) << "the data still read";
}

TEST_F(ReportsTest, PeriodReportForAPeriodForAllShiftsAndForAnEmptyPeriod)
{
    // Numbers unlike the keys: the header names the shifts by their numbers.
    Exec(R"(UPDATE "sysSessions" SET "SessionNum" = "SessionNum" + 100)");
    Preview();
    TReportsBuildForm r;
    r.PeriodReport(QDateTime(QDate(2026, 3, 5), QTime(0, 0)), QDateTime(QDate(2026, 3, 11), QTime(0, 0)));
    EXPECT_TRUE(Text.contains(QStringLiteral("с 05.03.2026 00:00:00 по 11.03.2026 00:00:00"))) << Text.toStdString();
    // The shifts by the numbers the operator knows them by, not their keys.
    const auto num = [this](int id) { return Scalar(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", id}}).toInt(); };
    EXPECT_TRUE(Text.contains(QStringLiteral("смены с %1 по %1").arg(num(CurrentSessionID)))) << Text.toStdString();
    EXPECT_TRUE(Text.contains(QStringLiteral("40,00")));
    EXPECT_FALSE(Text.contains(QStringLiteral("ДТ")));   // the first shift's diesel is outside

    Preview();
    r.PeriodReport(QDateTime(), QDateTime());
    EXPECT_TRUE(Text.contains(QStringLiteral("с не определен по не определен")));
    EXPECT_TRUE(Text.contains(QStringLiteral("смены с %1 по %2").arg(num(First)).arg(num(CurrentSessionID))));
    EXPECT_TRUE(Text.contains(QStringLiteral("ДТ")));
    EXPECT_TRUE(Text.contains(QStringLiteral("T-000555")));

    responder->answer(QStringLiteral("Нет информации о сменах."), lovir::Ok);
    r.PeriodReport(QDateTime(QDate(2025, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 2, 1), QTime(0, 0)));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
