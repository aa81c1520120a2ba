// A cash order whose receipt is printed before the delivery, dropped after composing: whatever
// path drops it, the sale is returned on the tape once, and no order row, cash row or
// unfinished-order note is left. And the note and the row exist before that receipt prints.
#include "PayFlowFixture.h"

#include "platform/ini/IniFile.h"

using lovir::Currency;

namespace {

const QString Before = QStringLiteral("<PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn>");

QStringList NotedOrders()
{
    return lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).keys(QStringLiteral("Orders"));
}

QString TotalOf(const QStringList& receipt)
{
    for (const QString& l : receipt)
        if (l.startsWith(QStringLiteral("ИТОГ:"))) return l;
    return QString();
}

} // namespace

class DroppedOrder : public PayFlow {
protected:
    int Orders() { return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders")")).toInt(); }

    // The tape from the given line holds the sale printed before the delivery and its return,
    // nothing else; the database and the note hold nothing of the order.
    void ExpectUndoneOnce(int tape, int orders)
    {
        const QList<QStringList> receipts = ReceiptsFrom(tape);
        ASSERT_EQ(receipts.size(), 2);
        EXPECT_EQ(receipts[0].first(), QStringLiteral("ПРОДАЖА"));
        EXPECT_EQ(receipts[1].first(), QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
        EXPECT_EQ(TotalOf(receipts[0]), QStringLiteral("ИТОГ:                         1\u00A0048,00р."));
        EXPECT_EQ(TotalOf(receipts[1]), TotalOf(receipts[0]));
        EXPECT_EQ(Orders(), orders);
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes")")).toInt(), 0);
        EXPECT_TRUE(NotedOrders().isEmpty());
        EXPECT_FALSE(fr->CheckOpened());
    }
};

TEST_F(DroppedOrder, TotalCancelOfALoadedOrderReturnsItsReceipt)
{
    RestoreCash(Before);
    const int orders = Orders();
    TPump* p = Dispenser();
    PayOnScreen(20, QStringLiteral("1100"));
    const int tape = int(fr->Tape().size());
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    ASSERT_EQ(ReceiptsFrom(tape).size(), 1);
    EXPECT_EQ(NotedOrders(), QStringList{QString::number(p->OrderID())});

    responder->answer(QStringLiteral("Сбросить занятость колонки?"), lovir::Ok);
    p->TotalCancel();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(Emul(p)->State(), 0);
    ExpectUndoneOnce(tape, orders);
    responder->answer(QStringLiteral("Сбросить занятость колонки?"), lovir::Ok);
    p->TotalCancel();   // nothing left to drop: nothing printed again
    EXPECT_EQ(ReceiptsFrom(tape).size(), 2);
}

// The dispenser's own check refuses what the payment composed (here the volume is not a whole
// number of the hose's steps): the receipt already printed goes back, and the order is typed
// and paid again from the start.
TEST_F(DroppedOrder, ACheckRefusalAfterComposingReturnsTheReceipt)
{
    RestoreCash(Before);
    Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Discrete" = 3 WHERE "PumpID" = 1)"));
    const int orders = Orders();
    TPump* p = Dispenser();
    PayOnScreen(20, QStringLiteral("1100"));
    const int tape = int(fr->Tape().size());
    responder->answer(QStringLiteral("с неправильной точностью"), lovir::Ok);
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(p->State(), TPump::psEntering);
    EXPECT_EQ(Emul(p)->State(), 0) << "nothing sent to the dispenser";
    ExpectUndoneOnce(tape, orders);
    EXPECT_FALSE(p->Order().Payment) << "composed afresh next time";
}

// Persist first: when the registrar prints the sale before the delivery, the order's row and
// the unfinished-order note are stored already.
TEST_F(DroppedOrder, TheNoteAndTheRowComeBeforeTheReceipt)
{
    RestoreCash(Before);
    QStringList notedAtPrint;
    int rowsAtPrint = -1;
    TVirtualFRSetupFrame::SetDocumentPresenter([&](const QString&, const QStringList& lines) {
        if (!lines.contains(QStringLiteral("ПРОДАЖА")) || rowsAtPrint >= 0) return;
        notedAtPrint = NotedOrders();
        rowsAtPrint = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "OrderID" = :id)"),
                             {{"id", notedAtPrint.value(0).toInt()}}).toInt();
    });
    TPump* p = Dispenser();
    PayOnScreen(20, QStringLiteral("1100"));
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    EXPECT_EQ(notedAtPrint, QStringList{QString::number(p->OrderID())});
    EXPECT_EQ(rowsAtPrint, 1);
    p->DirectStart();
    Pour(p);
    EXPECT_TRUE(NotedOrders().isEmpty()) << "forgotten once the payment is booked";
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
}
