// A debit card sale end to end on the demo station: the card presented on the card reader
// while the payment screen shows the frame, 20 litres poured by the emulated dispenser, the
// receipt and the quittance on the emulated registrar's tape, the registers, and the agent's
// period report showing the order.
#include "tests/agents/AgentsFixture.h"

#include "core/AgentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "payments/Agents/AgentRegistry.h"
#include "payments/Agents/AgentReport.h"
#include "platform/report/ReportPreview.h"
#include "tests/support/Drive.h"
#include "tests/support/ScreenCheck.h"
#include "tests/support/TestSupport.h"

#include <QLabel>
#include <QScreen>
#include <QTreeWidget>


namespace {

using namespace Agents;
using lovir::Currency;

// Drives agent sales through the real payment screen and dispenser instead of calling the payment
// object. The card sale queues a handler for the screen, opens it with Enter in the dispenser's
// order field, pours, and then compares the tape, the registers and the period report. A second
// test runs that sale again in a child process under a virtual display to collect pictures; an
// environment variable tells the child from the parent. The last test has a pay sheet refused and
// measures the conclusion label while the screen is still open.
class CardSale : public AgentsTest {
protected:
    void SetUp() override
    {
        AgentsTest::SetUp();
        // Twenty litres come to 1028, more than the fixture's credit of 1000, so the sale would be
        // refused for lack of funds without this.
        Exec(QStringLiteral(R"(UPDATE "dcPartners" SET "SaleDebt" = 5000 WHERE "PartnerID" = 100)"));
        // The card's own limit of 600 would not cover 1028 either. Moving the exception to fuel 1
        // gives АИ-92 a limit of 2000 and 1 rouble off a litre.
        Exec(QStringLiteral(R"(UPDATE "dcAgentExclusions" SET "FuelID" = 1, "Limit" = 2000 WHERE "AgentID" = 103)"));
        RestoreCash(QString());
        // Position 7 with size 4 picks characters 7 to 10 of the card code: 1234567890 prints as
        // 7890.
        AddPaysheetInstance(akDebitCard, QStringLiteral("<Identifier>%1</Identifier>").arg(ReaderID),
                            QStringLiteral("<IsPrintCardNum>-1</IsPrintCardNum><CardNumPosition>7</CardNumPosition>"
                                           "<CardNumSize>4</CardNumSize><IsPrintAgentName>-1</IsPrintAgentName>"
                                           "<IsPrintRemains>-1</IsPrintRemains><IsPrintLimints>-1</IsPrintLimints>"
                                           "<IsPrintDiscount>-1</IsPrintDiscount><PrintQuittanceMethod>1</PrintQuittanceMethod>"
                                           "<PayCategory>1</PayCategory>"));
    }
};

TEST_F(CardSale, ADebitCardPaysTwentyLitres)
{
    TPump* p = Dispenser();
    QString conclusion;
    // Queued here but run later: the key click further down opens the screen and does not return
    // until it closes.
    responder->modal([&](QWidget* W) {
        auto* f = qobject_cast<TfMain*>(W);
        EXPECT_TRUE(f);
        // A fatal gtest assertion returns void, which a handler with a result cannot do, so the
        // check is followed by a plain return.
        if (!f) return 0;
        // The frame shows, waiting for a card.
        lovir::test::PayByKeys(f, QStringLiteral("Ведомость/Карты"), 20, [&] {
            EXPECT_TRUE(reader->Hooked());
            // An unknown card comes first, to show that it selects nobody and does not keep the
            // right card from working afterwards.
            reader->Present(QStringLiteral("4400551234567"));
            auto* frame = f->findChild<TPaysheetFrame*>();
            EXPECT_TRUE(frame);
            if (frame) {
                EXPECT_EQ(frame->AgentID(), 0);
                EXPECT_EQ(frame->Conclusion(), QStringLiteral("Карта не найдена"));
            }
            reader->Present(QStringLiteral("1234567890"));
            if (frame) {
                EXPECT_EQ(frame->AgentID(), 103);
                // Kept outside the handler so that the assertion on the pump's state can say why
                // an order did not start.
                conclusion = frame->Conclusion();
            }
            screenVolume = f->Text("editVolume");
            screenAmount = f->Text("editAmount");
            SavePicture(f, QStringLiteral("card-sale-screen.png"));
        });
        EXPECT_FALSE(f->isVisible());
        return f->result();
    });
    // Taken before the order starts, so TapeFrom returns just what this sale prints.
    const int tape = int(fr->Tape().size());
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive) << conclusion.toStdString();
    const int id = p->OrderID();
    // The reader is already free when the order has started, before any fuel flows.
    EXPECT_FALSE(reader->Hooked());
    p->DirectStart();
    Pour(p);
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(screenVolume, QStringLiteral("20,00л."));

    const QStringList printed = TapeFrom(tape);
    // The no-break space that separates thousands in printed amounts; an ordinary space would not
    // match.
    const QString nb = QString(QChar(0x00A0));
    // The rests are printed before this sale counts, hence 2000 of 2000. The litres follow from
    // the discounted price: 2000 / 51.40 is 38.9, shown as 39, while the full 52.40 would give 38.
    const QStringList expected = {
        QStringLiteral("ПРОДАЖА"),
        QStringLiteral("Номер карты: 7890"),
        QStringLiteral("Сидоров"),
        QString(30, QLatin1Char('-')),
        QStringLiteral("    Остатки лимитов"),
        QString(30, QLatin1Char('-')),
        QStringLiteral("АИ-92: 2") + nb + QStringLiteral("000,00р.(39лит.*) из 2") + nb + QStringLiteral("000,00р."),
        QString(30, QLatin1Char('-')),
        QStringLiteral("* Даны ориентировочные объемы"),
        QStringLiteral("  "),
        QStringLiteral("Бензин АИ-92  Колонка 1                1"),
        QStringLiteral("20,00 X 51,40р.               1") + nb + QStringLiteral("028,00р."),
        QStringLiteral("Скидка 1р./лит."),
        QStringLiteral("Сумма скидки: 20.00р."),
    };
    const QString all = printed.join(QLatin1Char('\n'));
    int at = 0;
    for (const QString& line : expected) {
        // The search starts after the previous match, so the three dashed lines must be three
        // different lines of the tape, and other lines may stand between. A missing line gives -1
        // and leaves the position alone, so the rest is still checked.
        const int found = int(printed.indexOf(line, at));
        EXPECT_GE(found, at) << "missing or out of order: " << line.toStdString() << "\n" << all.toStdString();
        if (found >= at) at = found + 1;
    }
    EXPECT_TRUE(all.contains(QStringLiteral("КВИТАНЦИЯ"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Представитель:  Сидоров"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Подпись представителя:"))) << all.toStdString();
    EXPECT_FALSE(fr->CheckOpened());

    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), M("1028"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" = :id AND "AgentID" = 103)"), {{"id", id}}), M("1028"));
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "DocTypeID" = 6 AND "DocID" = :id AND "PartnerID" = 100)"), {{"id", id}}), M("1028"));
    // The card had no earlier movement, so its balance goes from zero to minus the sale.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "RestAfter" FROM "rgCardRests" WHERE "DocTypeID" = 6 AND "DocID" = :id)"), {{"id", id}}), M("-1028"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt(), 0);

    // The agent's period report shows the order, and its PDF is written.
    const QString from = lovir::test::SourceDir() + QStringLiteral("/data/ReportPatterns/AgentPlugin/Представители.fr3");
    QFile t(from);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    // The report form is copied into the test's own directory before the report window opens.
    dir->writeFile(QStringLiteral("ReportPatterns/AgentPlugin/Представители.fr3"), t.readAll());
    TfAgentReport report;
    report.Open();
    report.SetKind(1);
    ASSERT_TRUE(report.SelectPartner(100));
    ASSERT_TRUE(report.SelectAgent(103));
    lovir::report::PreparedReport prepared = report.Prepare();
    const QString text = prepared.pageTexts().join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("Сидоров"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("АИ-92"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("1") + nb + QStringLiteral("028,00"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("20,00"))) << text.toStdString();
    lovir::report::ReportPreview preview;
    preview.setReport(prepared);
    const QString pdf = dir->filePath(QStringLiteral("agent-report.pdf"));
    preview.exportTo(lovir::report::ExportFormat::Pdf, pdf);
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // Checks the file's signature, which shows that a PDF was written but not what is on its
    // pages.
    EXPECT_TRUE(out.read(5).startsWith("%PDF"));
    report.Close();
    const QString pictures = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    // The variable is set in the child run started below; without it no pictures are kept.
    if (!pictures.isEmpty()) {
        QFile::copy(pdf, pictures + QStringLiteral("/agent-report.pdf"));
        preview.resize(800, 600);
        preview.show();
        QCoreApplication::processEvents();
        SavePicture(&preview, QStringLiteral("agent-report.png"));
        QWidget host;
        host.resize(420, 900);
        fr->SetParent(&host);
        host.show();
        QCoreApplication::processEvents();
        SavePicture(&host, QStringLiteral("card-sale-tape.png"));
        // Qt deletes child widgets with their parent, so the registrar's widget must leave the
        // local host before the host goes out of scope.
        fr->SetParent(nullptr);
    }
    preview.close();
}

TEST(CardSaleXvfb, PicturesOfTheCardSale)
{
    // The child has this variable set, so it cannot start a child of its own.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("agents-card-sale"));
    // Pictures from an earlier run go first; otherwise they could satisfy the checks when the
    // child saves none.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("CardSale.ADebitCardPaysTwentyLitres:PaysheetSetup.AccessibilityFollowsTheRegistrarAndTheAccountKind"),
        {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* name : {"card-sale-screen.png", "card-sale-tape.png", "agent-report.png", "paysheet-settings.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        // A null image means the file is absent or cannot be decoded.
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 200);
    }
    EXPECT_TRUE(QFile::exists(QDir(out).filePath(QStringLiteral("agent-report.pdf"))));
}

} // namespace

// A pay sheet whose limit does not cover the order, on the payment screen in its own loop: Enter
// is refused and the conclusion that says why is on the screen, whole, however little room the
// screen leaves the frame.
TEST_F(AgentsTest, APaySheetRefusalIsReadOnTheScreen)
{
    RestoreCash(QString());
    ASSERT_TRUE(AddPaysheetInstance(akPaySheet));
    // The demo's placeholder representative, whose name the list showed cut.
    Exec(QStringLiteral(R"(INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "CarNumber")
        VALUES (104, 'P-0', 100, 0, 'Нет представителя', 'А000АА'))"));
    TPump* p = Dispenser();
    lovir::test::Drive d;
    QString said;
    QStringList cut;
    bool whole = false, onScreen = false;
    d.on<TfMain>(QStringLiteral("the payment screen"), [&](TfMain* f) {
        // At 52.40 a litre 17 litres cost 890.80: above the partner's limit of 800 and below the
        // credit of 1000, so the refusal speaks of the limit.
        lovir::test::PayByKeys(f, QStringLiteral("Ведомость/Карты"), 17, [&] {
            auto* frame = f->findChild<TPaysheetFrame*>();
            ASSERT_TRUE(frame);
            auto* agents = frame->findChild<QTreeWidget*>(QStringLiteral("grAgents"));
            ASSERT_TRUE(agents);
            ASSERT_TRUE(lovir::test::TabTo(agents));
            lovir::test::Key(Qt::Key_Home);
            // Presses Down at most once per row, so a missing driver ends in a failed check and
            // not in an endless loop.
            for (int i = 0; i < agents->topLevelItemCount() && frame->AgentID() != 101; ++i) lovir::test::Key(Qt::Key_Down);
            EXPECT_EQ(frame->AgentID(), 101);
            // Faults on other parts of the screen are ignored here; just those with one of the two
            // names count.
            for (const QString& fault : lovir::test::ScreenFaults(f))
                if (fault.contains(QStringLiteral("Нет представителя")) || fault.contains(QStringLiteral("Петров Иван"))) cut << fault;
        });
        EXPECT_TRUE(f->isVisible()) << "the order is refused";
        auto* conclusion = f->findChild<QLabel*>(QStringLiteral("ConclusionTxt"));
        ASSERT_TRUE(conclusion);
        // The text and the geometry are copied now, because the label is gone when the checks
        // after the run are made.
        said = conclusion->text();
        // A parent that clips the label makes its visible region smaller than its rectangle, so
        // equality means the label shows whole.
        whole = conclusion->isVisible() && conclusion->visibleRegion().boundingRect() == conclusion->rect();
        const QRect at(conclusion->mapToGlobal(QPoint(0, 0)), conclusion->size());
        onScreen = f->screen() && f->screen()->availableGeometry().contains(at);
        SavePicture(f, QStringLiteral("paysheet-refusal-screen.png"));
        // The refused screen stays open, and the loop that runs it needs it closed: up to three
        // Escapes, then a direct close.
        for (int i = 0; i < 3 && f->isVisible(); ++i) lovir::test::Key(Qt::Key_Escape);
        if (f->isVisible()) f->close();
    });
    d.run([&] { QTest::keyClick(p->OrderEdit(), Qt::Key_Return); });
    EXPECT_TRUE(said.startsWith(QStringLiteral("Превышение ограничения на:"))) << said.toStdString();
    EXPECT_TRUE(whole) << "the conclusion is not cut by the frame's room";
    EXPECT_TRUE(onScreen);
    EXPECT_EQ(cut, QStringList()) << "the representatives' names whole";
    EXPECT_NE(p->State(), TPump::psActive) << "no order started";
}
