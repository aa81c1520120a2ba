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

// One cash order, its receipt printed before the delivery, under each ending: poured in full,
// stopped halfway, dropped by each path, refused by the registrar. After each the tape's net
// total for the order (sales less returns), its cash rows and its order row's amount agree,
// and no receipt is left open.
TEST_F(DroppedOrder, EveryEndingLeavesTheTapeTheCashAndTheOrderAgreed)
{
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    const auto money = [](QString line) {
        line = line.mid(line.indexOf(QLatin1Char(':')) + 1);
        line.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).remove(QStringLiteral("р."));
        return Currency::fromString(line.replace(QLatin1Char(','), QLatin1Char('.')));
    };
    struct Case {
        const char* ending;
        std::function<void(TPump*)> end;   // none: the order ends when it is entered
        const char* amount;                // what the order comes to
        const char* refusal = "";          // the message that refuses it at Enter
        std::function<void()> cause = [] {};
    };
    const Case cases[] = {
        {"poured in full", [this](TPump* p) { p->DirectStart(); Pour(p); }, "1048"},
        {"stopped halfway",
         [this](TPump* p) {
             p->DirectStart();
             for (int i = 0; i < 12; ++i) lovir::FireTimer(Emul(p)->Timer());
             p->StartStop();
             responder->answer(QStringLiteral("Отменить дальнейшее выполнение заказа?"), lovir::Ok);
             ConfirmChange();
             p->Cancel();
         },
         "18.86"},
        {"dropped by a total cancel",
         [this](TPump* p) {
             responder->answer(QStringLiteral("Сбросить занятость колонки?"), lovir::Ok);
             p->TotalCancel();
         },
         "0"},
        {"dropped by the dispenser's check", nullptr, "0", "с неправильной точностью",
         [this] { Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Discrete" = 3 WHERE "PumpID" = 1)")); }},
        {"refused by the registrar midway", nullptr, "0", "не выполнил операцию Registration",
         [this] { Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "RegSection" = 0)")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        RestoreCash(Before + QStringLiteral("<PrintReturn>-1</PrintReturn><FullReturn>-1</FullReturn>"
                                            "<Section><FromFuel>-1</FromFuel><Section>1</Section></Section>"));
        pumps.clear();
        const int last = Scalar(QStringLiteral(R"(SELECT COALESCE(MAX("OrderID"), 0) FROM "flOrders")")).toInt();
        const int tape = int(fr->Tape().size());
        c.cause();
        TPump* p = Dispenser();
        PayOnScreen(20, QStringLiteral("1100"));
        if (c.end) {
            QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
            ASSERT_EQ(p->State(), TPump::psActive);
            c.end(p);
            EXPECT_EQ(p->State(), TPump::psIdle);
        } else {
            responder->answer(QString::fromUtf8(c.refusal), lovir::Ok);
            QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
            EXPECT_EQ(p->State(), TPump::psEntering);
            p->Cancel();
            Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Discrete" = 0.01 WHERE "PumpID" = 1)"));
            Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "RegSection" = 1)"));
        }
        EXPECT_EQ(responder->pendingAnswers(), 0);
        Currency net;
        for (const QStringList& r : ReceiptsFrom(tape))
            net = r.first() == QStringLiteral("ПРОДАЖА") ? net + money(TotalOf(r)) : net - money(TotalOf(r));
        const QVariantMap after{{"id", last}};
        EXPECT_EQ(net, L(c.amount));
        EXPECT_EQ(Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :id)"), after),
                  L(c.amount));
        EXPECT_EQ(Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :id)"), after),
                  L(c.amount));
        EXPECT_TRUE(NotedOrders().isEmpty());
        EXPECT_FALSE(fr->CheckOpened());
    }
}

// The order's row cannot be stored (the shift was closed from another desk meanwhile): the
// payment is told to drop the order before it printed anything, so the tape stays clean.
TEST_F(DroppedOrder, AnOrderThatCannotBeStoredPrintsNothing)
{
    RestoreCash(Before);
    TPump* p = Dispenser();
    PayOnScreen(20, QStringLiteral("1100"));
    Exec(QStringLiteral(R"(UPDATE "sysSessions" SET "EndDateTime" = CURRENT_TIMESTAMP)"));
    const int tape = int(fr->Tape().size());
    responder->answer(QString(), lovir::No);
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(p->State(), TPump::psEntering);
    EXPECT_EQ(Emul(p)->State(), 0);
    EXPECT_TRUE(ReceiptsFrom(tape).isEmpty());
    EXPECT_TRUE(NotedOrders().isEmpty());
    EXPECT_FALSE(p->Order().Payment);
}
