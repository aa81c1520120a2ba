// The first fuel order of the demo station, end to end: the demo cash instance, the dispenser,
// the payment screen, the delivery, the receipt on the registrar's tape and the cash register.
#include "PayFlowFixture.h"

#include "tests/support/TestSupport.h"

using lovir::Currency;

namespace {

// Both tests put this text into the CustomString setting and expect it back on the printed
// receipts, so setting and expectation cannot drift apart.
const QString Thanks = QStringLiteral("Спасибо за покупку!");

// 20 l of АИ-92 at 52.40 on dispenser 1, 1100 roubles handed over.
const QStringList SaleReceipt = {
    QStringLiteral("ПРОДАЖА"),
    QStringLiteral("Бензин АИ-92 Колонка 1                 1"),
    QStringLiteral("20,00 X 52,40р.               1\u00A0048,00р."),
    Thanks,
    QStringLiteral("ИТОГ:                         1\u00A0048,00р."),
    QStringLiteral("Наличными:                    1\u00A0100,00р."),
    QStringLiteral("Сдача:                           52,00р."),
    QString(),
    QStringLiteral("12.12.2026                      10:00:00"),
    QStringLiteral("============== ЧЕК ЗАКРЫТ =============="),
};

} // namespace

// The tests place the same order and differ only in the cash settings, which each restores first.
// PayAndPour then fills before and after, and CheckScreenAndRegister checks what must hold
// whichever receipt came first.
class FirstOrder : public PayFlow {
protected:
    // Composes the order on the screen, pours it whole and answers with the order's id; the
    // receipts printed before and after the delivery are kept.
    int PayAndPour(const QString& picture)
    {
        TPump* p = Dispenser();
        // This only queues the handler for the next modal window. The screen itself opens on the
        // Return key below, so the handler must be in place by then.
        PayOnScreen(20, QStringLiteral("1100"), picture);
        const int tape = int(fr->Tape().size());
        QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
        EXPECT_EQ(p->State(), TPump::psActive);
        const int id = p->OrderID();
        // Held weakly on purpose: a shared pointer here would keep the payment alive and make the
        // expired() check after the delivery fail.
        const std::weak_ptr<IPayment> payment = p->Order().Payment;
        EXPECT_FALSE(payment.expired());
        before = ReceiptsFrom(tape);
        // A second mark on the tape: what is printed from here on belongs to the delivery, so no
        // receipt lands in both lists.
        const int poured = int(fr->Tape().size());
        p->DirectStart();
        Pour(p);
        after = ReceiptsFrom(poured);
        EXPECT_TRUE(payment.expired()) << "the payment object outlives its order";
        if (!picture.isEmpty()) {
            p->resize(320, 260);
            p->show();
            QCoreApplication::processEvents();
            SavePicture(p, QStringLiteral("first-order-pump.png"));
            QWidget host;
            host.resize(420, 700);
            fr->SetParent(&host);   // the registrar's tape as the main window shows it
            host.show();
            QCoreApplication::processEvents();
            SavePicture(&host, QStringLiteral("first-order-tape.png"));
            // Detached while host still exists: host is destroyed at the end of this block, but
            // the registrar is used again afterwards.
            fr->SetParent(nullptr);
        }
        EXPECT_EQ(p->State(), TPump::psIdle);
        EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), L("20"));
        return id;
    }
    // Call it after PayAndPour, whose screen handler stores the texts just ahead of Enter. 20 l at
    // 52.40 make 1048.00, and 1100 less 1048 leaves 52.00 change; the cash register must hold the
    // 1048 kept, not the 1100 handed over.
    void CheckScreenAndRegister(int id)
    {
        EXPECT_EQ(screenVolume, QStringLiteral("20,00л."));
        EXPECT_EQ(screenAmount, QStringLiteral("1\u00A0048,00"));
        EXPECT_EQ(screenChange, QStringLiteral("52,00"));
        EXPECT_EQ(CashRows(id), 1);
        EXPECT_EQ(CashAmount(id), L("1048"));
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "SessionID" FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = :id)"),
                         {{"id", id}}).toInt(), 1) << "the open shift";
        EXPECT_FALSE(fr->CheckOpened());
        EXPECT_TRUE(responder->shown().isEmpty());
    }
    QList<QStringList> before, after;
};

TEST_F(FirstOrder, ReceiptBeforeDelivery)
{
    // With PrintBefore at 0 the sale receipt comes out before the delivery; the next test sets 1
    // and gets it afterwards.
    RestoreCash(QStringLiteral("<PrintBefore>0</PrintBefore><CustomString>%1</CustomString>").arg(Thanks));
    const int id = PayAndPour(QStringLiteral("first-order-screen.png"));
    // An assertion, not an expectation, because before[0] must not be read from an empty list.
    ASSERT_EQ(before.size(), 1);
    EXPECT_EQ(before[0], SaleReceipt);
    EXPECT_TRUE(after.isEmpty()) << "delivered in full: nothing more printed";
    CheckScreenAndRegister(id);
}

// The pawn receipt first (not fiscal, blank lines, cut), the sale receipt after the delivery.
TEST_F(FirstOrder, ReceiptAfterDeliveryPawnFirst)
{
    RestoreCash(QStringLiteral("<PrintBefore>1</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PrintPawn>-1</PrintPawn>"
                               "<CustomString>%1</CustomString>").arg(Thanks));
    // Taken as a starting point, so that only waits made during this order count towards the 700
    // ms.
    const qint64 waited = lovir::Clock::waitedMs();
    const int id = PayAndPour(QString());
    EXPECT_GE(lovir::Clock::waitedMs() - waited, 700) << "the pause after the pawn receipt's title, on the clock";
    // The deposit line shows the whole 1100 received, while the sum above it is the order's 1048.
    // Unlike on the sale receipt, these amounts have no thousands separator.
    QStringList pawn = {
        QStringLiteral("ЗАЛОГОВЫЙ ЧЕК"),
        QStringLiteral("Бензин АИ-92 Колонка 1"),
        QStringLiteral("                           20,00 Х 52,40"),
        QStringLiteral("                                 1048,00"),
        QStringLiteral(" "),
        Thanks,
        QStringLiteral("Залог:                           1100,00"),
        QStringLiteral("Не фискальный"),
    };
    // The fed lines hold one space each, not empty strings. The cut line after them is where
    // ReceiptsFrom ends this receipt.
    for (int i = 0; i < 7; ++i) pawn << QStringLiteral(" ");
    pawn << QStringLiteral("--- О Т Р Е З К А ---- О Т Р Е З К А ---");
    ASSERT_EQ(before.size(), 1);
    EXPECT_EQ(before[0], pawn);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0], SaleReceipt);
    CheckScreenAndRegister(id);
}

// Runs this same test program again under Xvfb, limited to the two tests that save pictures, and
// passes the folder in the variable SavePicture reads.
TEST(PayFlowXvfb, PicturesOfTheScreensTheDispenserAndTheTape)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("payflow-screens"));
    // Pictures left from an earlier run would otherwise satisfy the checks below even if the child
    // saved none.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(QStringLiteral("FirstOrder.ReceiptBeforeDelivery:PayFlow.CashOrderStoppedHalfway"),
                                                                    {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // The first three come from FirstOrder.ReceiptBeforeDelivery, the last from the other test in
    // the filter.
    for (const char* name : {"first-order-screen.png", "first-order-pump.png", "first-order-tape.png", "stopped-change.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(image.isNull());
        // A loose lower bound: the dispenser is resized to 320 wide and the tape's host to 420.
        EXPECT_GE(image.width(), 200);
    }
}
