// The shift and period reports from the report forms laid beside the program.
#include "ShiftsFixture.h"
#include "shifts/OfficeSendHook.h"
#include "shifts/RegReportsUnit.h"
#include "shifts/ReportsBuildFrm.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/Drive.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include "platform/sys/Clock.h"

// Two shifts stand ready for each test: a closed one of 1 March with varied documents, and an open
// one of 10 March holding a single order of 40 litres. The tests tell which shift a report covers
// by looking for figures that only one of them has.
class ReportsTest : public ShiftsTest {
protected:
    // The order matters: documents go to the shift that is current when they are entered, so
    // everything for the first shift has to be written before the second is opened.
    void SetUp() override
    {
        ShiftsTest::SetUp();
        // A fixed clock keeps the run independent of the real date.
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(20, 0)));
        AddShiftOrders();
        // An agent's order, a coupon and a gas order in the first shift.
        Exec(R"(INSERT INTO "dcAgents" ("AgentID", "Name", "PartnerID", "AgentTypeID", "CarNumber") VALUES (7, 'Сидоров', 36, 0, 'А123ВС'))");
        // The limit entry is tied to the latest order of hose 3 through its OrderID, which is how
        // the agent and his car can be found for that order.
        Exec(R"(INSERT INTO "rgLimits" ("AgentID", "PartnerID", "DocID", "DocTypeID", "Date", "Amount", "SessionID")
                SELECT 7, 36, MAX("OrderID"), 6, CURRENT_TIMESTAMP, -1210, :s FROM "flOrders" WHERE "HoseID" = 3)",
             {{"s", CurrentSessionID}});
        Exec(R"(INSERT INTO "rgCoupons" ("DocID", "SessionID", "Date", "Volume", "VolumeFact", "CouponCode", "CouponFuelName", "CouponVolume")
                VALUES (1, :s, CURRENT_TIMESTAMP, 20, 20, 'T-000555', 'АИ-95', '20'))", {{"s", CurrentSessionID}});
        Exec(R"(INSERT INTO "flGasOrders" ("SessionID", "PostNum", "OrderNum", "Volume", "Amount", "DateTime", "IsCash", "PaymentModeID")
                VALUES (:s, 4, 1, 12.5, 300, CURRENT_TIMESTAMP, 1, 1))", {{"s", CurrentSessionID}});
        // There is no WHERE here, so every shift present gets these times. It must therefore run
        // before the second shift is opened.
        Exec(R"(UPDATE "sysSessions" SET "StartDateTime" = '2026-03-01 08:00', "EndDateTime" = '2026-03-01 20:00')");
        // Saved now, because OpenShift makes CurrentSessionID point to the new shift.
        First = CurrentSessionID;
        OpenShift();
        // Nine days between the two starts leave room for a period that takes in one shift and not
        // the other.
        Exec(R"(UPDATE "sysSessions" SET "StartDateTime" = '2026-03-10 08:00' WHERE "SessionID" = :s)", {{"s", CurrentSessionID}});
        // The volume is chosen to be recognisable: "40,00" in a report's text means that the
        // second shift is included.
        AddOrder(1, 40, 1800, 1);
    }
    void TearDown() override
    {
        // The hook outlives the test, and a test's lambda refers to its local variables. Left in
        // place, it would be called later with references to objects that are gone.
        SendSessionReportHook() = nullptr;
        ShiftsTest::TearDown();
    }
    // Queues a handler for the next modal window, so it has to be called before the report is run,
    // and again before each further run. The handler copies what it needs out of the preview,
    // whose window is not kept.
    void Preview()
    {
        responder->modal([this](QWidget* w) {
            auto* p = qobject_cast<lovir::report::ReportPreview*>(w);
            Text = p ? p->report().pageTexts().join(QLatin1Char('\n')) : QString();
            // -1 marks a window that was not a preview, so it can't be confused with a preview of
            // 0 pages.
            Pages = p ? p->pageCount() : -1;
            return 0;
        });
    }
    // Key of the closed shift; CurrentSessionID is that of the open one.
    int First = 0;
    // Texts of all pages of the last preview, joined by line feeds.
    QString Text;
    int Pages = -1;
};

TEST_F(ReportsTest, AClosedShiftsReportIsBuiltFromItsModulesAndSentToTheOffice)
{
    // Both settings are switched on before the report is run, since the test expects the finished
    // report to be sent.
    CommonDM->SetProgConfig(QStringLiteral("UseOfficeServer"), true);
    CommonDM->SetProgConfig(QStringLiteral("IsSessionPostProcess"), true);
    QList<int> sent;
    // The hook records each shift it is called with, so the test can check both which shift was
    // sent and how many times.
    SendSessionReportHook() = [&](int num, const QByteArray& stream) {
        EXPECT_FALSE(stream.isEmpty());
        sent << num;
    };
    Preview();
    TReportsBuildForm r;
    EXPECT_TRUE(r.EditingAllowed());
    r.ShowSesReport(First);
    // The modules are expected in the order of the form, which is also the order of the pages.
    EXPECT_EQ(r.ModuleList(), (QStringList{QStringLiteral("СменаОстатки"), QStringLiteral("СменаОплаты"),
                                          QStringLiteral("СменаРукава"), QStringLiteral("СменаПриходы"),
                                          QStringLiteral("СменаПрочее")}));
    // Each text stands for a different source: the agent and his car, the coupon, and the gas
    // order with its volume of 12.5 and its total line.
    for (const char* part : {"Сидоров", "Собственные нужды", "А123ВС", "T-000555", "Газ по постам", "12,50", "Итого газа:"})
        EXPECT_TRUE(Text.contains(QString::fromUtf8(part))) << part;
    // Named by the report and its shift, not by the template's file.
    EXPECT_EQ(r.Prepared().name, QStringLiteral("Сменный отчет, смена №%1").arg(First));
    // Here the shift's number equals its key, so First serves for both; the tests on four shifts
    // set them apart.
    EXPECT_TRUE(Text.contains(QStringLiteral("СМЕННЫЙ ОТЧЕТ № %1").arg(First))) << Text.toStdString();
    // The note follows the kind of payment after a space, unlike on the registrar's tape, where
    // the bracket follows at once.
    EXPECT_TRUE(Text.contains(QStringLiteral("Ведомость (Ромашка)")));
    EXPECT_FALSE(Text.contains(QStringLiteral("40,00")));   // the next shift's order is not in it
    // One run of the report sends it exactly once.
    EXPECT_EQ(sent, QList<int>{First});

    // The open shift is never sent.
    Preview();
    r.ShowSesReport(CurrentSessionID);
    // The size is still 1 from the closed shift, so the second run added nothing.
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(ReportsTest, ReportFormsChosenByNameAndAFormWithoutFilesHasNoPages)
{
    // A mask of 2 for this module takes the right to edit away; without an entry, as in the test
    // above, editing is allowed.
    Law->Masks.insert(QString::fromLatin1(TReportsBuildForm::ReportsModuleID), 2);
    EXPECT_FALSE(TReportsBuildForm().EditingAllowed());
    // The setting holds the name of a form, and no form of this name exists.
    SetSessionsKey(QStringLiteral("SessionReport"), QStringLiteral("Нет такого"));
    Preview();
    TReportsBuildForm r;
    r.ShowSesReport(First);
    // The preview is still opened, with no pages in it: had it not appeared, Pages would have kept
    // its initial -1.
    EXPECT_EQ(Pages, 0);
    EXPECT_TRUE(r.ModuleList().isEmpty());

    // A module named in the form whose file is missing is left out.
    dir->writeFile(QStringLiteral("ReportPatterns/Sessions/Сменные/Краткий.ini"),
                   QStringLiteral("[Content]\nСменаРукава=\nПропавший=\n").toUtf8());
    // The new form names two modules, of which only one has a template, so one page is expected
    // instead of a failed report.
    SetSessionsKey(QStringLiteral("SessionReport"), QStringLiteral("Краткий"));
    Preview();
    r.ShowSesReport(First);
    EXPECT_EQ(Pages, 1);
    EXPECT_TRUE(Text.contains(QStringLiteral("Счетчики рукавов")));
}

TEST_F(ReportsTest, NoFormOrModuleIsReadFromOutsideTheTemplatesFolder)
{
    // A template and a form beside the program, named through ".." or by its whole path by a
    // form's module, or through ".." by the settings: neither is read, the modules inside still are.
    const QByteArray own = dir->readFile(QStringLiteral("ReportPatterns/Sessions/Сменные/СменаРукава.fr3"));
    // The foreign template is a working copy of a real one with only its title changed. If it were
    // read it would give a page with that title, so the absence of the title is a real proof.
    dir->writeFile(QStringLiteral("Чужой.fr3"), QByteArray(own).replace("Счетчики рукавов", "ЧУЖОЙ ШАБЛОН"));
    dir->writeFile(QStringLiteral("Чужая.ini"), QStringLiteral("[Content]\nЧужой=\n").toUtf8());
    // Three steps up from the forms' folder lead to the folder of the program, where the foreign
    // template lies. The same target is named with backslashes, with slashes and by its full path,
    // and the last entry is a proper module that must still be printed.
    dir->writeFile(QStringLiteral("ReportPatterns/Sessions/Сменные/Обход.ini"),
                   QStringLiteral("[Content]\n..\\..\\..\\Чужой=\n../../../Чужой=\n%1/Чужой=\nСменаРукава=\n").arg(dir->path()).toUtf8());
    // One page means that only the proper module was taken; zero means that the form itself, named
    // from outside by the setting, was not read.
    const struct { const char* setting; int pages; } cases[] = {{"Обход", 1}, {"..\\..\\..\\Чужая", 0}, {"../../../Чужая", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        SetSessionsKey(QStringLiteral("SessionReport"), QString::fromUtf8(c.setting));
        Preview();
        TReportsBuildForm r;
        r.ShowSesReport(First);
        EXPECT_EQ(Pages, c.pages);
        EXPECT_FALSE(Text.contains(QStringLiteral("ЧУЖОЙ"))) << Text.toStdString();
        // The proper title has to be there exactly when a page is expected, so a page with other
        // content would fail too.
        EXPECT_EQ(Text.contains(QStringLiteral("Счетчики рукавов")), c.pages == 1) << Text.toStdString();
    }
}

// "Редактировать" in the shift report's preview opens its modules' templates, and the report
// saved there is prepared again in the same preview.
TEST_F(ReportsTest, TheShiftReportsTemplatesAreEditedFromItsPreview)
{
    // These are filled by the handlers below while ShowSesReport runs, and checked once it has
    // returned.
    QStringList files;
    bool offered = false;
    QString after;
    // The preview in its own loop; "Редактировать" opens the editor, which changes the first
    // module's title and saves it (the templates are the program folder's copy).
    responder->inLoop([&](QWidget* w) {
        auto* p = qobject_cast<lovir::report::ReportPreview*>(w);
        // ASSERT_TRUE leaves only this lambda, not the test; the checks after ShowSesReport then
        // fail on the variables it left unset.
        ASSERT_TRUE(p);
        QAction* edit = p->action(QStringLiteral("EditAct"));
        offered = edit && edit->isVisible();
        // The trigger opens the editor, which the second handler answers, and returns only after
        // that. The text read next is therefore the one prepared again from the saved template.
        if (edit) edit->trigger();
        after = p->report().pageTexts().join(QLatin1Char('\n'));
        // Escape ends the preview, without which ShowSesReport would not return.
        lovir::test::DisplayKey(Qt::Key_Escape);
    });
    // Queued before the report is run although it is used later, from inside the preview's own
    // loop.
    responder->modal([&](QWidget* w) {
        auto* editor = qobject_cast<lovir::report::ReportTemplateEditor*>(w);
        // Any other window is closed with the same answer and without a change; the list of files
        // then stays empty and the size check fails.
        if (!editor) return 0;
        auto* box = editor->findChild<QComboBox*>();
        // The box lists the templates that can be edited; the names are collected to compare their
        // number with that of the modules.
        for (int i = 0; box && i < box->count(); ++i) files << box->itemText(i);
        QString text = editor->textEdit()->toPlainText();
        // Only the title's wording is replaced, so the expressions in the template that fetch the
        // data stay as they were.
        editor->textEdit()->setPlainText(text.replace(QStringLiteral("СМЕННЫЙ ОТЧЕТ"), QStringLiteral("ОТЧЕТ ЗА СМЕНУ")));
        editor->save();
        return 0;
    });
    TReportsBuildForm r;
    ASSERT_TRUE(r.EditingAllowed());
    r.ShowSesReport(First);
    EXPECT_TRUE(offered);
    EXPECT_EQ(files.size(), r.ModuleList().size()) << files.join(QLatin1Char(',')).toStdString();
    // The shift's number after the new title shows that the template was evaluated again, not just
    // shown as text.
    EXPECT_TRUE(after.contains(QStringLiteral("ОТЧЕТ ЗА СМЕНУ № %1").arg(First))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("Сидоров"))) << "the data still read";
}

TEST_F(ReportsTest, PeriodReportForAPeriodForAllShiftsAndForAnEmptyPeriod)
{
    // Numbers unlike the keys: the header names the shifts by their numbers.
    Exec(R"(UPDATE "sysSessions" SET "SessionNum" = "SessionNum" + 100)");
    Preview();
    TReportsBuildForm r;
    // The first shift starts on 1 March and the second on 10 March, so only the second falls
    // between these bounds.
    r.PeriodReport(QDateTime(QDate(2026, 3, 5), QTime(0, 0)), QDateTime(QDate(2026, 3, 11), QTime(0, 0)));
    EXPECT_TRUE(Text.contains(QStringLiteral("с 05.03.2026 00:00:00 по 11.03.2026 00:00:00"))) << Text.toStdString();
    // The shifts by the numbers the operator knows them by, not their keys.
    const auto num = [this](int id) { return Scalar(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", id}}).toInt(); };
    // A single shift is named as both ends of the range; the same %1 stands twice and one arg call
    // fills both.
    EXPECT_TRUE(Text.contains(QStringLiteral("смены с %1 по %1").arg(num(CurrentSessionID)))) << Text.toStdString();
    EXPECT_TRUE(Text.contains(QStringLiteral("40,00")));
    EXPECT_FALSE(Text.contains(QStringLiteral("ДТ")));   // the first shift's diesel is outside

    Preview();
    // An invalid QDateTime leaves that side of the period open, so both shifts are taken and the
    // heading says that the bounds are not defined.
    r.PeriodReport(QDateTime(), QDateTime());
    EXPECT_TRUE(Text.contains(QStringLiteral("с не определен по не определен")));
    EXPECT_TRUE(Text.contains(QStringLiteral("смены с %1 по %2").arg(num(First)).arg(num(CurrentSessionID))));
    EXPECT_TRUE(Text.contains(QStringLiteral("ДТ")));
    EXPECT_TRUE(Text.contains(QStringLiteral("T-000555")));

    // The expected message is queued with its answer before the call, as the message box is modal.
    responder->answer(QStringLiteral("Нет информации о сменах."), lovir::Ok);
    r.PeriodReport(QDateTime(QDate(2025, 1, 1), QTime(0, 0)), QDateTime(QDate(2025, 2, 1), QTime(0, 0)));
    // The queued answer has been used up, which shows that the message really appeared for a
    // period without shifts.
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// The reports read whole, every row of every page, against sums taken here over the documents
// themselves (orders, receipts, technological returns, coupons, gas orders), never over the
// registers or the reports' own statements. Four shifts, each with figures of its own, so a shift
// lost at either end of a period or one taken from beside it shows as a wrong row.
class FourShiftsTest : public ShiftsTest {
protected:
    // Opens the shifts one after another and enters each one's documents while it is current.
    // Times, numbers and tank readings are written over afterwards, because they are plain columns
    // that the later steps do not need.
    void SetUp() override
    {
        ShiftsTest::SetUp();
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(20, 0)));
        // Three more kinds of payment beside modes 1 and 2, so that kinds can differ from shift to
        // shift.
        for (auto [id, name] : {std::pair{3, "Карты"}, {4, "Талоны"}, {5, "Кредит"}})
            Exec(R"(INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name") VALUES (:id, :name))",
                 {{"id", id}, {"name", QString::fromUtf8(name)}});
        CommonDM->SetProgConfig(QStringLiteral("AZSName"), QStringLiteral("АЗС №7"));
        CommonDM->SetProgConfig(QStringLiteral("AZSAddress"), QStringLiteral("ул. Лесная, 1"));
        // The fixture has already opened the first shift, so only the other three are opened here.
        // They start at 08:00 on 2, 3, 4 and 5 March.
        for (int k = 0; k < 4; ++k) {
            if (k > 0) OpenShift();
            Shift[k] = CurrentSessionID;
            Start[k] = QDateTime(QDate(2026, 3, 2 + k), QTime(8, 0));
            switch (k) {
            // The reports for the middle shifts must not contain any of this; in all it sells 14
            // litres for 645.
            case 0:   // before the period
                AddOrder(1, 11, 495, 1);
                AddOrder(2, 3, 150, 2);
                Recept(1, 1000);
                Coupon(QStringLiteral("T-000100"), QStringLiteral("АИ-92"), 10);
                break;
            // The negative order is a refund that lowers the sums: 22 + 10 + 5 + 4 - 2 = 39 litres
            // and 1210 + 450 + 250 + 200 - 90 = 2020. The two pay sheet orders differ only in the
            // note, which the shift report keeps apart and the period report does not.
            case 1:   // the period's first shift: the only diesel, cards, a return, a pay sheet with a note and one without
                AddOrder(3, 22, 1210, 1);
                AddOrder(1, 10, 450, 3);
                AddOrder(2, 5, 250, 2, QStringLiteral("Ромашка"));
                AddOrder(2, 4, 200, 2);
                AddOrder(1, -2, -90, 1);
                Recept(2, 3000);
                TechReturn(1, 1.5, Start[k].addSecs(3600));
                Coupon(QStringLiteral("T-000555"), QStringLiteral("АИ-95"), 20);
                Gas(4, 1, 12.5, 300, 1, Start[k].addSecs(1800));
                Gas(4, 2, 10, 240, 1, Start[k].addSecs(2400));
                break;
            // No receipt and no gas, so the sections for them have to be left out; sales are 30 +
            // 15.5 = 45.5 litres for 2125.
            case 2:   // its last shift
                AddOrder(1, 30, 1350, 1);
                AddOrder(2, 15.5, 775, 4);
                TechReturn(2, 2, Start[k].addSecs(7200));
                Coupon(QStringLiteral("T-000777"), QStringLiteral("АИ-95"), 15);
                break;
            // Its gas order is not paid in cash, so the register of gas orders has to show the
            // name of the payment instead of the mark for cash.
            case 3:   // after it: a kind of payment and a receipt seen nowhere else
                AddOrder(2, 7, 350, 5);
                AddOrder(3, 8, 440, 1);
                Recept(3, 500);
                Gas(2, 1, 8, 200, 3, Start[k].addSecs(600));
                break;
            }
            // Each shift lasts twelve hours, to 20:00, which leaves a gap before the next start.
            Exec(R"(UPDATE "sysSessions" SET "StartDateTime" = :s, "EndDateTime" = :e WHERE "SessionID" = :id)",
                 {{"s", Start[k]}, {"e", Start[k].addSecs(12 * 3600)}, {"id", Shift[k]}});
        }
        // Numbers unlike the keys: the header names the shifts by their numbers.
        Exec(R"(UPDATE "sysSessions" SET "SessionNum" = "SessionNum" + 100)");
        // A tank's readings at the first shift's close, with a surplus, and a loss in another.
        Exec(R"(UPDATE "flSesTanks" SET "FactFuelVolume" = 12990.5, "Height" = 1850, "Density" = 0.75, "Temperature" = 12,
                                        "Mass" = 9742.88, "Water" = 3, "SurplusVolume" = 2.5
                 WHERE "SessionID" = :s AND "TankID" = 2)", {{"s", Shift[1]}});
        // The loss is put in another tank than the surplus, so the two columns and their totals
        // can't be mixed up unnoticed.
        Exec(R"(UPDATE "flSesTanks" SET "LossVolume" = 1.25 WHERE "SessionID" = :s AND "TankID" = 1)", {{"s", Shift[1]}});
    }
    // The one number serves as both tank and fuel, as tank n holds fuel n in this data. The insert
    // names no shift; SetUp calls it while the shift concerned is the current one.
    void Recept(int Tank, double Volume)
    {
        Exec(R"(INSERT INTO "flRecepts" ("ReceptDateTime", "DocVolume", "DocMass", "DocNumber", "FuelID", "TankID")
                VALUES (CURRENT_TIMESTAMP, :v, 0, 'Н-1', :t, :t))", {{"v", Volume}, {"t", Tank}});
    }
    // The moment is passed in because the reports print it and sort by it; the current time would
    // be the same for all under the fixed clock.
    void TechReturn(int Tank, double Volume, const QDateTime& At)
    {
        Exec(R"(INSERT INTO "flTechReturns" ("Instant", "SessionID", "FuelID", "TankID", "Volume") VALUES (:at, :s, :t, :t, :v))",
             {{"at", At}, {"s", CurrentSessionID}, {"t", Tank}, {"v", Volume}});
    }
    // The one volume goes in as nominal and as dispensed volume, so both columns of a coupon's row
    // show the same amount.
    void Coupon(const QString& Code, const QString& Fuel, int Volume)
    {
        Exec(R"(INSERT INTO "rgCoupons" ("DocID", "SessionID", "Date", "Volume", "VolumeFact", "CouponCode", "CouponFuelName", "CouponVolume")
                VALUES (1, :s, CURRENT_TIMESTAMP, :v, :v, :c, :f, :v))", {{"s", CurrentSessionID}, {"v", Volume}, {"c", Code}, {"f", Fuel}});
    }

    // The cash flag is derived from the kind of payment: 1 for mode 1, otherwise 0. The two can't
    // contradict each other in the data.
    void Gas(int Post, int Num, double Volume, double Amount, int PaymentMode, const QDateTime& At)
    {
        Exec(R"(INSERT INTO "flGasOrders" ("GasOrderID", "SessionID", "PostNum", "OrderNum", "Volume", "Amount", "DateTime",
                                           "IsCash", "PaymentModeID")
                VALUES (GEN_ID("flGenGasOrderID", 1), :s, :p, :n, :v, :a, :at, :cash, :pm))",
             {{"s", CurrentSessionID}, {"p", Post}, {"n", Num}, {"v", Volume}, {"a", Amount}, {"at", At},
              {"cash", PaymentMode == 1 ? 1 : 0}, {"pm", PaymentMode}});
    }

    // Every row of a query over the shifts [First, Last] (by key).
    QList<QVariantList> Rows(const QString& Sql, int First, int Last)
    {
        // Both ends are inclusive and are keys. Keys grow in the order of opening, so a range
        // holds just the shifts between its ends; the tests of a single shift pass the same key
        // twice.
        return lovir::test::SelectRows(CommonDM->Database, Sql, {{"First", First}, {"Last", Last}});
    }
    // Thousands are separated by a no-break space; compared here as a plain one.
    static QString Num(const QVariant& v)
    {
        // NULL is not treated apart here, unlike in Cell, so a column shown through Num has a
        // figure in every row.
        return lovir::FormatSettings::current().formatNumber(CurrencyFromVariant(v), 2).replace(QChar(0xA0), QLatin1Char(' '));
    }

    // A figure as a report shows it: nothing for NULL.
    static QString Cell(const QVariant& v) { return v.isNull() ? QString() : Num(v); }
    QString SessionNum(int Id) { return Scalar(R"(SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = :id)", {{"id", Id}}).toString(); }

    // The report as it should read for the shifts Shift[First]..Shift[Last], one line per row of
    // objects, the cells joined by " | ", each page begun by a line of its own.
    QStringList Expected(int First, int Last, const QString& Period)
    {
        // The arguments are indexes 0 to 3 into Shift; the queries need the keys found there.
        const int a = Shift[First], b = Shift[Last];
        // The period line is passed in ready, as its wording depends on the bounds asked for and
        // not on the shifts found.
        QStringList l{QStringLiteral("-- 1"), QStringLiteral("АЗС №7: отчет за период"), Period,
                      QStringLiteral("смены с %1 по %2").arg(SessionNum(a), SessionNum(b)),
                      QStringLiteral("Емкость | НП | Отпуск, л | Приход, л | Тех. возврат, л")};
        // Each sum has a subquery of its own. Joining the three tables at once would repeat a
        // tank's orders for each of its receipts and returns and inflate the sums.
        const auto tanks = Rows(R"(SELECT t."TankID", t."Num", f."Name",
                (SELECT SUM("Volume") FROM "flOrders" WHERE "TankID" = t."TankID" AND "SessionID" BETWEEN :First AND :Last),
                (SELECT SUM("DocVolume") FROM "flRecepts" WHERE "TankID" = t."TankID" AND "SessionID" BETWEEN :First AND :Last),
                (SELECT SUM("Volume") FROM "flTechReturns" WHERE "TankID" = t."TankID" AND "SessionID" BETWEEN :First AND :Last)
              FROM "dcTanks" t JOIN "dcFuels" f ON f."FuelID" = t."FuelID" ORDER BY t."Num")", a, b);
        for (const QVariantList& t : tanks) {
            // SUM over no rows gives NULL, so three NULLs mean a tank without any movement in the
            // period, which the report leaves out. A tank with only a receipt stays.
            if (t[3].isNull() && t[4].isNull() && t[5].isNull()) continue;
            l << QStringLiteral("%1 | %2 | %3 | %4 | %5").arg(t[1].toString(), t[2].toString(), Num(t[3]), Num(t[4]), Num(t[5]));
            // The tank is written into the text of the query, since Rows binds only the range. The
            // inner joins start from the orders, so a hose without orders gets no line.
            const auto hoses = Rows(QStringLiteral(R"(SELECT p."Num", h."NumInPump", SUM(o."Volume") FROM "flOrders" o
                    JOIN "dcHoses" h ON h."HoseID" = o."HoseID" JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
                    WHERE o."TankID" = %1 AND o."SessionID" BETWEEN :First AND :Last
                    GROUP BY p."Num", h."NumInPump" ORDER BY 1, 2)").arg(t[0].toInt()), a, b);
            for (const QVariantList& h : hoses)
                l << QStringLiteral("ТРК %1, рукав %2: | %3 л").arg(h[0].toString(), h[1].toString(), Num(h[2]));
        }
        const auto returns = Rows(R"(SELECT r."Instant", t."Num", f."Name", r."Volume" FROM "flTechReturns" r
                JOIN "dcTanks" t ON t."TankID" = r."TankID" JOIN "dcFuels" f ON f."FuelID" = r."FuelID"
                WHERE r."SessionID" BETWEEN :First AND :Last ORDER BY r."Instant")", a, b);
        // The heading depends on there being rows: a period without returns has neither title nor
        // column names.
        if (!returns.isEmpty()) l << QStringLiteral("Технологические возвраты") << QStringLiteral("Время | Емкость | НП | Объем, л");
        // For example, the return entered 3600 seconds after the second shift's start reads
        // "03.03.2026 09:00" with 1,50 litres.
        for (const QVariantList& r : returns)
            l << QStringLiteral("%1 | %2 | %3 | %4").arg(r[0].toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm")), r[1].toString(),
                                                       r[2].toString(), Num(r[3]));

        l << QStringLiteral("-- 2") << QStringLiteral("Реализация по видам оплаты");
        // Grouped by the names of payment and fuel only, so notes are merged: the second shift's
        // pay sheet orders of 5 and 4 litres become one row of 9,00 for 450,00.
        const auto byKind = Rows(R"(SELECT p."Name", f."Name", SUM(o."Volume"), SUM(o."Amount") FROM "flOrders" o
                JOIN "dcPaymentModes" p ON p."PaymentModeID" = o."PaymentModeID" JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
                WHERE o."SessionID" BETWEEN :First AND :Last GROUP BY 1, 2 ORDER BY 1, 2)", a, b);
        QString kind;
        for (const QVariantList& r : byKind) {
            // The assignment inside arg also remembers the kind just printed. It gives one heading
            // for each kind only because the query sorts by the kind first.
            if (r[0].toString() != kind) l << QStringLiteral("Вид оплаты: %1").arg(kind = r[0].toString());
            l << QStringLiteral("%1 | %2 | %3").arg(r[1].toString(), Num(r[2]), Num(r[3]));
        }
        // A sum without GROUP BY always returns one row, so index 0 exists. For the two middle
        // shifts it is 39 + 45.5 = 84,50 litres and 2020 + 2125 = 4 145,00.
        const auto total = Rows(R"(SELECT SUM("Volume"), SUM("Amount") FROM "flOrders" WHERE "SessionID" BETWEEN :First AND :Last)", a, b);
        l << QStringLiteral("ВСЕГО: | %1 | %2").arg(Num(total[0][0]), Num(total[0][1]));

        // Unlike the returns, the coupons have their title and column names even when there are
        // none.
        l << QStringLiteral("-- 3") << QStringLiteral("Талоны за период") << QStringLiteral("Талон | Топливо | Номинал | Отпущено, л");
        // Sorted by fuel, then by larger nominal first: within the same fuel the coupon of 20
        // comes before that of 15, whatever their codes.
        for (const QVariantList& c : Rows(R"(SELECT "CouponCode", "CouponFuelName", "CouponVolume", "VolumeFact" FROM "rgCoupons"
                WHERE "SessionID" BETWEEN :First AND :Last ORDER BY "CouponFuelName", "CouponVolume" DESC, "VolumeFact" DESC)", a, b))
            l << QStringLiteral("%1 | %2 | %3 | %4").arg(c[0].toString(), c[1].toString(), c[2].toString(), Num(c[3]));
        return l;
    }

    // The report the preview was given, read as Expected writes it.
    QStringList Shown(const std::function<void()>& Run)
    {
        // Filled by the handler while Run is going on; it stays empty if the window was not a
        // preview, and the comparison then fails.
        QStringList l;
        responder->modal([&](QWidget* w) {
            auto* p = qobject_cast<lovir::report::ReportPreview*>(w);
            if (!p) return 0;
            const auto& pages = p->report().pages;
            for (size_t i = 0; i < pages.size(); ++i) {
                // The mark is written before the rows are read, so a page without any rows still
                // counts and the page numbers can be compared.
                l << QStringLiteral("-- %1").arg(i + 1);
                // The objects of a page are taken row by row, so the comparison covers the order
                // of rows and of cells, not just the presence of a text.
                for (const auto& row : lovir::report::pageRows(pages[i])) {
                    QStringList cells;
                    // Blanks around a cell are layout and are dropped; an empty cell still takes
                    // its place between the separators.
                    for (const auto* o : row) cells << o->text.trimmed();
                    l << cells.join(QStringLiteral(" | ")).replace(QChar(0xA0), QLatin1Char(' '));
                }
            }
            return 0;
        });
        // Run has to come after the handler is queued, as it opens the preview itself.
        Run();
        return l;
    }
    // Keys of the shifts in the order of opening; the index is also the case in SetUp.
    int Shift[4] = {};
    // Start times by the same index, from which the periods of the tests are derived.
    QDateTime Start[4];
};

// A shift belongs to a period when its start lies within it, both bounds included; its end plays
// no part.
TEST_F(FourShiftsTest, EveryRowOfThePeriodReportIsTheSumOfItsShiftsAlone)
{
    // The bounds in the heading use the program's own date format, so the same formatter is used
    // for the expected line.
    const auto text = [](const QDateTime& t) { return lovir::FormatSettings::current().formatDateTime(t); };
    struct Case {
        const char* what;
        QDateTime from, to;
        // Indexes of the first and last shift expected in the report.
        int first, last;
    };
    // The second case begins one second after the first shift's start, while that shift is still
    // running, and it is out all the same. The last case has equal bounds and still finds its
    // shift, which only inclusive comparison allows.
    const Case cases[] = {
        {"from the first shift's start to the last one's", Start[1], Start[2], 1, 2},
        {"from just after the shift before to just before the shift after", Start[0].addSecs(1), Start[3].addSecs(-1), 1, 2},
        {"from just after a shift's start: that shift is out", Start[1].addSecs(1), Start[2], 2, 2},
        {"a single shift by its start", Start[1], Start[1], 1, 1},
    };
    TReportsBuildForm r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The form is used again for each case, so figures left over from an earlier period would
        // show up here.
        const QStringList shown = Shown([&] { r.PeriodReport(c.from, c.to); });
        const QStringList expected = Expected(c.first, c.last, QStringLiteral("с %1 по %2").arg(text(c.from), text(c.to)));
        EXPECT_EQ(shown, expected);
    }
    SCOPED_TRACE("every shift");
    // Open bounds take in all four shifts, including the first and the last that the cases above
    // leave out.
    const QStringList shown = Shown([&] { r.PeriodReport(QDateTime(), QDateTime()); });
    EXPECT_EQ(shown, Expected(0, 3, QStringLiteral("с не определен по не определен")));
}

// The shift report read whole, for each of the four shifts: the tanks with their hoses, the
// sales by kind of payment (every fuel of the shift's tanks under each kind and note, none sold:
// zeros), the totalizers, the receipts and technological returns, the coupons and the gas. What
// the documents can tell is summed over them here (a hose's litres are its orders', a tank's
// given out its orders' less its returns); the shift's own readings (start volumes, totalizers) are
// taken from its rows as they are.
TEST_F(FourShiftsTest, EveryRowOfTheShiftReportIsTheSumOfThatShiftAlone)
{
    const auto dt = [](const QVariant& v, const char* f) { return v.toDateTime().toString(QString::fromLatin1(f)); };
    TReportsBuildForm r;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const int s = Shift[k];
        const QStringList shown = Shown([&] { r.ShowSesReport(s); });
        // The same key goes in as both ends, so the BETWEEN in each query below narrows to this
        // one shift.
        const auto rows = [&](const QString& sql) { return Rows(sql, s, s); };

        const auto head = rows(R"(SELECT "StartDateTime", "EndDateTime" FROM "sysSessions" WHERE "SessionID" BETWEEN :First AND :Last)");
        QStringList e{QStringLiteral("-- 1"), QStringLiteral("АЗС №7 ул. Лесная, 1"), QStringLiteral("СМЕННЫЙ ОТЧЕТ № %1").arg(SessionNum(s)),
                      QStringLiteral("Оператор: Иванова"),
                      QStringLiteral("Начало смены: %1 | Конец смены: %2").arg(dt(head[0][0], "dd.MM.yyyy hh:mm"), dt(head[0][1], "dd.MM.yyyy hh:mm")),
                      QStringLiteral("№ | НП | Нач. остаток, л | Приход, л | Отпуск, л | Документ. остаток, л | Факт. остаток, л | Уровень, мм | "
                                     "Плотность | Темп. | Масса, кг | Вода, мм | Излишки, л | Потери, л | Цена")};
        lovir::Currency surplus, loss;
        // COALESCE turns missing documents into zeros, because here every tank of the shift has a
        // row, even without movement. The positions 3 to 17 are used by number below, so a column
        // added in the middle would shift them.
        for (const QVariantList& t : rows(R"(SELECT st."TankID", st."TankNum", st."FuelName", st."StartFuelVolume",
                (SELECT COALESCE(SUM("DocVolume"), 0) FROM "flRecepts" WHERE "TankID" = st."TankID" AND "SessionID" = st."SessionID"),
                (SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "TankID" = st."TankID" AND "SessionID" = st."SessionID"),
                (SELECT COALESCE(SUM("Volume"), 0) FROM "flTechReturns" WHERE "TankID" = st."TankID" AND "SessionID" = st."SessionID"),
                st."InDuctVolume", st."OutDuctVolume", st."LossVolume", st."SurplusVolume",
                st."FactFuelVolume", st."Height", st."Density", st."Temperature", st."Mass", st."Water", st."Price"
              FROM "flSesTanks" st WHERE st."SessionID" BETWEEN :First AND :Last ORDER BY st."TankNum")")) {
            const auto c = [&](int i) { return CurrencyFromVariant(t[i]); };
            // Fuel returned to the tank is taken off what was given out: with 8 litres ordered and
            // 1.5 returned it is 6.5.
            const lovir::Currency givenOut = c(5) - c(6);
            surplus += c(10);
            loss += c(9);
            // The book remainder is the start volume plus receipts, less what was given out, plus
            // the inflow and less the outflow of the duct columns, less losses, plus surplus.
            // Readings that may not have been taken go through Cell or toString and stay blank
            // when NULL, while surplus, loss and price are always shown as figures.
            e << QStringList{t[1].toString(), t[2].toString(), Num(t[3]), Num(t[4]), Num(QVariant::fromValue(givenOut)),
                             Num(QVariant::fromValue(c(3) + c(4) - givenOut + c(7) - c(8) - c(9) + c(10))), Cell(t[11]),
                             t[12].toString(), Cell(t[13]), t[14].toString(), Cell(t[15]), t[16].toString(), Num(t[10]), Num(t[9]), Num(t[17])}
                     .join(QStringLiteral(" | "));
            // The two counters come from the shift's own row, the litres from the orders, so a
            // report that took the litres from the counters would differ when the two disagree.
            for (const QVariantList& h : rows(QStringLiteral(R"(SELECT h."PumpNum", h."NumInPump", h."StartAdder", h."EndAdder",
                    (SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "HoseID" = h."HoseID" AND "SessionID" = h."SessionID")
                  FROM "flSesHoses" h WHERE h."SessionID" BETWEEN :First AND :Last AND h."TankID" = %1 ORDER BY 1, 2)").arg(t[0].toInt())))
                e << QStringLiteral("ТРК %1, рукав %2: | %3 - %4 | %5 л").arg(h[0].toString(), h[1].toString(), Num(h[2]), Num(h[3]), Num(h[4]));
        }
        // The totals cover only surplus and loss; for the second shift the 2.5 and 1.25 written in
        // SetUp go into them.
        e << QStringLiteral("Итого: | %1 | %2").arg(Num(QVariant::fromValue(surplus)), Num(QVariant::fromValue(loss)));

        e << QStringLiteral("-- 2") << QStringLiteral("Реализация по видам оплаты, смена № %1").arg(SessionNum(s));
        // DISTINCT keeps a fuel held in two tanks at one price from appearing twice. HotKey is
        // selected only because the result is sorted by it, which DISTINCT requires.
        const auto fuels = rows(R"(SELECT DISTINCT f."FuelID", f."Name", st."Price", f."HotKey" FROM "flSesTanks" st
                JOIN "dcTanks" t ON t."TankID" = st."TankID" JOIN "dcFuels" f ON f."FuelID" = t."FuelID"
                WHERE st."SessionID" BETWEEN :First AND :Last ORDER BY f."HotKey")");
        // A NULL note and an empty one are made the same, so orders without a note form a single
        // group.
        for (const QVariantList& g : rows(R"(SELECT DISTINCT p."Name", COALESCE(o."Remark", ''), o."PaymentModeID" FROM "flOrders" o
                JOIN "dcPaymentModes" p ON p."PaymentModeID" = o."PaymentModeID"
                WHERE o."SessionID" BETWEEN :First AND :Last ORDER BY 1, 2)")) {
            const QString remark = g[1].toString();
            // One condition shared by the fuel rows and the group's total, so both are summed over
            // the same orders.
            const QString ofGroup = QStringLiteral(R"("SessionID" BETWEEN :First AND :Last AND "PaymentModeID" = %1 AND COALESCE("Remark", '') = '%2')")
                                        .arg(g[2].toInt()).arg(remark);
            e << QStringLiteral("Вид оплаты: %1%2").arg(g[0].toString(), remark.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(remark))
              << QStringLiteral("Топливо | Цена | Объем, л | Сумма");
            // All the shift's fuels are gone through for each group, not only those sold in it; an
            // unsold one has its price and two zeros.
            for (const QVariantList& f : fuels) {
                // The group's condition is appended after arg has filled in the fuel, so its text
                // is not searched for placeholders.
                const auto sold = rows(QStringLiteral(R"(SELECT COALESCE(SUM("Volume"), 0), COALESCE(SUM("Amount"), 0) FROM "flOrders"
                        WHERE "FuelID" = %1 AND )").arg(f[0].toInt()) + ofGroup);
                e << QStringLiteral("%1 | %2 | %3 | %4").arg(f[1].toString(), Num(f[2]), Num(sold[0][0]), Num(sold[0][1]));
            }
            const auto total = rows(QStringLiteral(R"(SELECT SUM("Volume"), SUM("Amount") FROM "flOrders" WHERE )") + ofGroup);
            e << QStringLiteral("Итого по виду оплаты: | %1 | %2").arg(Num(total[0][0]), Num(total[0][1]));
        }
        // Summed directly over the orders and not from the groups, so a group missing from the
        // report can't lower both sides alike. For the second shift it is 39,00 and 2 020,00.
        const auto sales = rows(R"(SELECT SUM("Volume"), SUM("Amount") FROM "flOrders" WHERE "SessionID" BETWEEN :First AND :Last)");
        e << QStringLiteral("ВСЕГО ЗА СМЕНУ: | %1 | %2").arg(Num(sales[0][0]), Num(sales[0][1]));

        e << QStringLiteral("-- 3") << QStringLiteral("Счетчики рукавов") << QStringLiteral("№ | ТРК / рукав | Емкость | НП | Начало | Конец");
        // Sorted by the through number, while the hoses on the first page stand under their tanks
        // by pump and place.
        for (const QVariantList& h : rows(R"(SELECT "ThroughNumber", "PumpNum", "NumInPump", "TankNum", "FuelName", "StartAdder", "EndAdder"
                FROM "flSesHoses" WHERE "SessionID" BETWEEN :First AND :Last ORDER BY 1)"))
            e << QStringLiteral("%1 | %2 / %3 | %4 | %5 | %6 | %7")
                     .arg(h[0].toString(), h[1].toString(), h[2].toString(), h[3].toString(), h[4].toString(), Num(h[5]), Num(h[6]));

        // The page exists even when both of its sections are empty, so the mark is written without
        // a condition.
        e << QStringLiteral("-- 4");
        // The receipts entered here name no supplier. The outer join keeps them, and COALESCE
        // leaves their first cell empty.
        const auto recepts = rows(R"(SELECT COALESCE(p."Name", ''), r."DocNumber", t."Num", f."Name", r."DocVolume" FROM "flRecepts" r
                JOIN "dcTanks" t ON t."TankID" = r."TankID" JOIN "dcFuels" f ON f."FuelID" = r."FuelID"
                LEFT JOIN "dcPartners" p ON p."PartnerID" = r."PartnerID"
                WHERE r."SessionID" BETWEEN :First AND :Last ORDER BY r."ReceptDateTime", r."ReceptID")");
        // Title, rows and total appear together or not at all; the third shift has no receipts,
        // and its page begins with the returns.
        if (!recepts.isEmpty()) e << QStringLiteral("Приходы топлива") << QStringLiteral("Поставщик | Документ | Емкость | НП | Объем, л");
        for (const QVariantList& x : recepts)
            e << QStringLiteral("%1 | %2 | %3 | %4 | %5").arg(x[0].toString(), x[1].toString(), x[2].toString(), x[3].toString(), Num(x[4]));
        if (!recepts.isEmpty())
            e << QStringLiteral("Итого принято: | %1").arg(Num(rows(R"(SELECT SUM("DocVolume") FROM "flRecepts" WHERE "SessionID" BETWEEN :First AND :Last)")[0][0]));
        const auto returns = rows(R"(SELECT r."Instant", t."Num", f."Name", r."Volume" FROM "flTechReturns" r
                JOIN "dcTanks" t ON t."TankID" = r."TankID" JOIN "dcFuels" f ON f."FuelID" = r."FuelID"
                WHERE r."SessionID" BETWEEN :First AND :Last ORDER BY r."Instant")");
        if (!returns.isEmpty()) e << QStringLiteral("Технологические возвраты") << QStringLiteral("Время | Емкость | НП | Объем, л");
        for (const QVariantList& x : returns)
            e << QStringLiteral("%1 | %2 | %3 | %4").arg(dt(x[0], "dd.MM.yyyy hh:mm"), x[1].toString(), x[2].toString(), Num(x[3]));

        // Coupons and gas share this page, and each part is left out when it has no rows; the last
        // shift has gas but no coupon.
        e << QStringLiteral("-- 5");
        const auto coupons = rows(R"(SELECT "CouponCode", "CouponFuelName", "CouponVolume", "VolumeFact" FROM "rgCoupons"
                WHERE "SessionID" BETWEEN :First AND :Last ORDER BY "CouponFuelName", "CouponVolume" DESC, "VolumeFact" DESC)");
        if (!coupons.isEmpty()) e << QStringLiteral("Талоны") << QStringLiteral("Талон | Топливо | Номинал | Отпущено, л");
        for (const QVariantList& c : coupons)
            e << QStringLiteral("%1 | %2 | %3 | %4").arg(c[0].toString(), c[1].toString(), c[2].toString(), Num(c[3]));
        // One row for each post with the number of its orders: post 4 in the second shift has 2
        // orders with 22,50 and 540,00.
        const auto posts = rows(R"(SELECT "PostNum", COUNT(*), SUM("Volume"), SUM("Amount") FROM "flGasOrders"
                WHERE "SessionID" BETWEEN :First AND :Last GROUP BY 1 ORDER BY 1)");
        // All three gas tables and the total depend on this one check; the first and third shifts
        // have none of them.
        if (!posts.isEmpty()) {
            e << QStringLiteral("Газ по постам") << QStringLiteral("Пост | Заказов | Объем | Сумма");
            for (const QVariantList& p : posts) e << QStringLiteral("%1 | %2 | %3 | %4").arg(p[0].toString(), p[1].toString(), Num(p[2]), Num(p[3]));
            e << QStringLiteral("Реестр газовых заказов")
              << QStringLiteral("№ | Пост | Время | Объем | Сумма | Давл. | Темп. | Клиент / карта | Авто | Оплата");
            // Pressure, temperature, client and car are not filled in by the data, so four empty
            // cells stand before the payment. Cash is shown by its short mark, any other payment
            // by its name.
            for (const QVariantList& g : rows(R"(SELECT g."OrderNum", g."PostNum", g."DateTime", g."Volume", g."Amount",
                    CASE WHEN g."IsCash" = 1 THEN 'нал.' ELSE p."Name" END FROM "flGasOrders" g
                    LEFT JOIN "dcPaymentModes" p ON p."PaymentModeID" = g."PaymentModeID"
                    WHERE g."SessionID" BETWEEN :First AND :Last ORDER BY g."DateTime", g."OrderNum")"))
                e << QStringLiteral("%1 | %2 | %3 | %4 | %5 |  |  |  |  | %6")
                         .arg(g[0].toString(), g[1].toString(), dt(g[2], "dd.MM.yy hh:mm"), Num(g[3]), Num(g[4]), g[5].toString());
            e << QStringLiteral("Газ по видам оплаты") << QStringLiteral("Вид оплаты | Объем | Сумма");
            // Here cash goes by the full name of its kind, unlike in the register above.
            for (const QVariantList& g : rows(R"(SELECT p."Name", SUM(g."Volume"), SUM(g."Amount") FROM "flGasOrders" g
                    LEFT JOIN "dcPaymentModes" p ON p."PaymentModeID" = g."PaymentModeID"
                    WHERE g."SessionID" BETWEEN :First AND :Last GROUP BY 1 ORDER BY 1)"))
                e << QStringLiteral("%1 | %2 | %3").arg(g[0].toString(), Num(g[1]), Num(g[2]));
            const auto gas = rows(R"(SELECT SUM("Volume"), SUM("Amount") FROM "flGasOrders" WHERE "SessionID" BETWEEN :First AND :Last)");
            e << QStringLiteral("Итого газа: | %1 | %2").arg(Num(gas[0][0]), Num(gas[0][1]));
        }
        // The whole list is compared, so an extra row, a missing one or a different order fails as
        // much as a wrong figure.
        EXPECT_EQ(shown, e);
    }
}
// The registrar's own shift reports (sales by kind of payment, litres by hose) as its tape
// prints them for each of the four shifts: every kind with its note, every fuel under it, the
// totals, and each hose's litres as its orders sum them, not as its totalizers tell.
TEST_F(FourShiftsTest, TheRegistrarsShiftReportsPrintTheSumsOfThatShiftAlone)
{
    const auto& fs = lovir::FormatSettings::current();
    const auto money = [](const QVariant& v) { return CurrencyFromVariant(v); };
    // The section report stays off, since the emulator refuses it and the block would then return
    // false.
    TRegReportSettings settings;
    settings.PaymentModeReport = settings.HoseReport = true;
    const auto reg = InitReportRegistrator(RegistrarID);
    ASSERT_TRUE(reg);
    const QString dash(36, QLatin1Char('-'));
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const int s = Shift[k];
        const QString num = SessionNum(s);
        // The tape holds everything printed so far; its length marks where this shift's part
        // begins.
        const QStringList before = Registrar->Tape();
        {
            // The inner block ends the transaction's life before the expected sums are read.
            Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
            ASSERT_TRUE(PrintRegReportBlock(reg, settings, &tr, s, num.toInt(), QStringLiteral("Иванова"), QStringLiteral("лит."), {}));
        }
        QStringList printed;
        // Each line is copied first because replace changes the string it is called on, and the
        // tape's lines are constant here.
        for (const QString& l : Registrar->Tape().mid(before.size())) printed << QString(l).replace(QChar(0xA0), QLatin1Char(' '));
        const auto rows = [&](const QString& sql) { return Rows(sql, s, s); };

        QStringList e{dash, QStringLiteral("      ОТЧЕТ ПО ВИДАМ ОПЛАТЫ"), QStringLiteral("   СМЕНА №%1 ОПЕРАТОР - Иванова").arg(num), dash};
        lovir::Currency all;
        // The mode's key is grouped along with its name and note, as the inner query needs it to
        // find the fuels of the group.
        for (const QVariantList& g : rows(R"(SELECT p."Name", COALESCE(o."Remark", ''), o."PaymentModeID", SUM(o."Volume"), SUM(o."Amount")
                FROM "flOrders" o JOIN "dcPaymentModes" p ON p."PaymentModeID" = o."PaymentModeID" WHERE o."SessionID" BETWEEN :First AND :Last
                GROUP BY 1, 2, 3 ORDER BY 1, 2)")) {
            const QString remark = g[1].toString();
            e << QStringLiteral(" Вид оплаты: %1%2").arg(g[0].toString(), remark.isEmpty() ? QString() : QStringLiteral("(%1)").arg(remark));
            // Only fuels sold in the group are listed, without zero rows, unlike in the shift
            // report of the form.
            for (const QVariantList& f : rows(QStringLiteral(R"(SELECT f."Name", SUM(o."Volume"), SUM(o."Amount") FROM "flOrders" o
                    JOIN "dcFuels" f ON f."FuelID" = o."FuelID" WHERE o."SessionID" BETWEEN :First AND :Last AND o."PaymentModeID" = %1
                    AND COALESCE(o."Remark", '') = '%2' GROUP BY 1 ORDER BY 1)").arg(g[2].toInt()).arg(remark)))
                e << QStringLiteral("   %1: %2лит. на %3р.").arg(f[0].toString(), fs.formatGeneral(money(f[1])), fs.formatGeneral(money(f[2])));
            // Totals have two decimals, while the fuel lines above use the general format without
            // trailing zeros: 15.5 litres read 15,5 there and 15,50 here.
            e << QStringLiteral("   Всего:%1лит.").arg(Num(g[3])) << QStringLiteral("   Сумма выручки: %1").arg(fs.formatCurrency(money(g[4])))
              << dash;
            // Adding up the groups gives the grand total, for example 2 020,00 for the second
            // shift with the refund of 90 taken off.
            all += money(g[4]);
        }
        e << QStringLiteral("   ВСЕГО ВЫРУЧКИ: %1").arg(fs.formatCurrency(all));
        // The search goes by the title, since the rule line occurs many times; one step back is
        // the rule above it. A title not found gives -1 - 1 = -2, which the next check catches.
        const qsizetype from = printed.indexOf(e[1]) - 1;
        ASSERT_GE(from, 0) << printed.join(QLatin1Char('\n')).toStdString();
        // Only as many lines as expected are compared, because cuts and the next report follow on
        // the tape. The currency format brings no-break spaces into the expected text, so they are
        // made plain here as well.
        EXPECT_EQ(printed.mid(from, e.size()).join(QLatin1Char('\n')), e.join(QLatin1Char('\n')).replace(QChar(0xA0), QLatin1Char(' ')));

        QStringList h{dash, QStringLiteral("        ОТЧЕТ ПО РУКАВАМ"), QStringLiteral("   СМЕНА №%1 ОПЕРАТОР - Иванова").arg(num), dash};
        // The subquery keeps hoses without orders in the list: their sum is NULL and they still
        // get a line.
        for (const QVariantList& x : rows(R"(SELECT h."ThroughNumber",
                (SELECT SUM("Volume") FROM "flOrders" WHERE "HoseID" = h."HoseID" AND "SessionID" = h."SessionID")
                FROM "flSesHoses" h WHERE h."SessionID" BETWEEN :First AND :Last ORDER BY 1)"))
            h << QStringLiteral(" Рукав № %1 Отпущено: %2").arg(x[0].toString(), Num(x[1]));
        h << dash;
        // Found in the same way as the first report, by the title with the rule line just above
        // it.
        const qsizetype hoses = printed.indexOf(h[1]) - 1;
        ASSERT_GE(hoses, 0) << printed.join(QLatin1Char('\n')).toStdString();
        // Up to the closing rule; the blank lines and the cut after it are not part of the
        // comparison.
        EXPECT_EQ(printed.mid(hoses, h.size()), h);
    }
}
