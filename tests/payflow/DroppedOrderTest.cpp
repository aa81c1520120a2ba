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

QString NoteOf(int OrderID)
{
    return lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).readString(QStringLiteral("Orders"), QString::number(OrderID));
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

    // The tape from the given line holds the sale of 1 048,00 printed before the delivery and
    // its whole return, nothing else.
    void ExpectReturnedOnce(int tape)
    {
        const QList<QStringList> receipts = ReceiptsFrom(tape);
        ASSERT_EQ(receipts.size(), 2);
        EXPECT_EQ(receipts[0].first(), QStringLiteral("ПРОДАЖА"));
        EXPECT_EQ(receipts[1].first(), QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
        EXPECT_EQ(TotalOf(receipts[0]), QStringLiteral("ИТОГ:                         1\u00A0048,00р."));
        EXPECT_EQ(TotalOf(receipts[1]), TotalOf(receipts[0]));
        // the return names the fuel and the dispenser as the sale did, also when the next start prints it
        EXPECT_TRUE(receipts[1].value(1).contains(QStringLiteral("Бензин АИ-92 Колонка 1"))) << receipts[1].join('\n').toStdString();
    }

    // An order of 20 l in cash with its receipt before the delivery, loaded on dispenser 1 (its
    // emulator set by Options) and noted printed; the program stops here. Its key.
    int LoadPrintedOrder(const QString& Options)
    {
        controller->SetOptions(Options);
        RestoreCash(Before);
        TPump* p = Dispenser();
        PayOnScreen(20, QStringLiteral("1100"));
        QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
        EXPECT_EQ(p->State(), TPump::psActive);
        EXPECT_EQ(NoteOf(p->OrderID()), QStringLiteral("1;1;1048.00;printed;20.00;52.40"));
        return p->OrderID();
    }

    // The tape from the given line holds the sale printed before the delivery and its return,
    // nothing else; the database and the note hold nothing of the order.
    void ExpectUndoneOnce(int tape, int orders)
    {
        ExpectReturnedOnce(tape);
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
    EXPECT_TRUE(NoteOf(p->OrderID()).contains(QStringLiteral(";printed;")));
    // Cut short while the return prints, the next start must not print it again from the
    // counter: the note no longer says the receipt alone is on the tape.
    QString notedAtReturn;
    TVirtualFRSetupFrame::SetDocumentPresenter([&, id = p->OrderID()](const QString&, const QStringList& lines) {
        if (lines.contains(QStringLiteral("ПРОДАЖА ВОЗВРАТ"))) notedAtReturn = NoteOf(id);
    });

    responder->answer(QStringLiteral("Сбросить занятость колонки?"), lovir::Ok);
    p->TotalCancel();
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    EXPECT_EQ(notedAtReturn, QStringLiteral("1;1;1048.00"));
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

// One order under each payment kind and each ending: poured in full, stopped halfway, dropped
// by each path, refused by the registrar. After each the tape's net total for the order (sales
// less returns), its cash rows (none for a non-cash kind), its order row's amount and the
// registrar's shift totals agree, the card on the terminal is charged by what was poured,
// nothing is left open, and an order that pours nothing leaves nothing behind.
TEST_F(DroppedOrder, EveryEndingLeavesTheTapeTheCashAndTheOrderAgreed)
{
    auto terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const auto balance = [&] { return CardBalance(*terminal); };
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    // every kind registers the fuel in the fuel's own section, which the registrar can refuse
    Exec(QStringLiteral(R"(UPDATE "dcPaymentModes" SET "Config" = REPLACE("Config", '<FromFuel>0</FromFuel>', '<FromFuel>-1</FromFuel>'))"));
    Pay pay = Pay::Cash;
    // what was not poured goes back to the card once the change window is closed
    const std::vector<Ending> endings = Endings([&] {
        if (pay != Pay::Nothing) ConfirmChange();
        if (pay == Pay::Card) ChooseCard();
    });
    int coupon = 0;
    for (const PayKind& k : PayKinds())
        for (const Ending& e : endings) {
            SCOPED_TRACE(std::string(k.name) + ", " + e.name);
            pay = k.pay;
            const bool sells = k.full != nullptr;
            // what prints nothing cannot be refused by the registrar
            if (!sells && std::string_view(e.name) == "refused by the registrar midway") continue;
            // the coupons' litres are fitted to the hose's step before the check sees them
            if (k.pay == Pay::Coupons && std::string_view(e.name) == "dropped by the dispenser's check") continue;
            RestoreCash(Before + QStringLiteral("<PrintReturn>-1</PrintReturn><FullReturn>-1</FullReturn>"
                                                "<Section><FromFuel>-1</FromFuel><Section>1</Section></Section>"));
            UseKind(k);
            pumps.clear();
            const int last = Scalar(QStringLiteral(R"(SELECT COALESCE(MAX("OrderID"), 0) FROM "flOrders")")).toInt();
            const Currency shift = ShiftTotal();
            const Currency balance0 = balance();
            const int tape = int(fr->Tape().size());
            e.cause();
            TPump* p = Dispenser();
            PayFor(k, k.pay == Pay::Coupons ? ++coupon : 0);
            // credited back whole when nothing is poured
            if (k.pay == Pay::Card && e.poured == 0) ChooseCard();
            EndOrder(p, e);
            int sales = 0;
            const Currency net = TapeNet(tape, &sales);
            const QVariantMap after{{"id", last}};
            const Currency cash = Money(
                QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :id)"), after);
            const Currency stored =
                Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :id)"), after);
            EXPECT_EQ(cash, k.pay == Pay::Cash ? net : Currency());
            EXPECT_EQ(stored, net);
            EXPECT_EQ(ShiftTotal() - shift, net) << "the registrar's shift report";
            EXPECT_EQ(balance0 - balance(), k.pay == Pay::Card ? net : Currency()) << "the card on the terminal";
            const Currency litres =
                Money(QStringLiteral(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :id)"), after);
            if (e.poured == 0) {
                EXPECT_EQ(litres, Currency());
            }
            if (e.poured == 1) {
                EXPECT_TRUE(litres > Currency() && litres < L("20")) << litres.toPlainString(2).toStdString();
            }
            if (e.poured == 2) {
                EXPECT_EQ(litres, L("20"));
            }
            if (!sells || e.poured == 0)
                EXPECT_EQ(net, Currency());
            else if (e.poured == 2)
                EXPECT_EQ(net, L(k.full));
            else
                EXPECT_TRUE(net > Currency() && net < L(k.full)) << net.toPlainString(2).toStdString();
            EXPECT_LE(sales, 2) << "at most the sale and, after a short delivery, the sale of what was poured";
            EXPECT_EQ(responder->pendingAnswers(), 0);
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

// The same order on a dispenser that keeps no counter: nothing can tell what was poured, so the
// start puts the order before the operator once, with what the receipt sold, books and prints
// nothing, and forgets the note instead of waiting for a counter that never comes.
TEST_F(DroppedOrder, APrintedOrderOnADispenserWithoutACounterIsShownOnce)
{
    const int orders = Orders();
    const int tape = int(fr->Tape().size());
    const int id = LoadPrintedOrder(QStringLiteral("Speed=1,RoundType=1"));
    ASSERT_FALSE(HasFailure());

    pumps.clear();
    responder->answer(QStringLiteral("напечатан до отпуска, отпуск не зарегистрирован.\rКолонка не сообщает показания счетчика"),
                      lovir::Ok);
    MakePump(1)->SettlePrintedAtStart();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(NotedOrders().isEmpty());
    EXPECT_EQ(ReceiptsFrom(tape).size(), 1) << "no return printed for litres nobody can count";
    EXPECT_EQ(CashRows(id), 0);
    EXPECT_EQ(Orders(), orders + 1);
    pumps.clear();
    MakePump(1)->SettlePrintedAtStart();
    ReportUnfinishedOrders();
    EXPECT_EQ(responder->shown().size(), 1) << "shown once";
}

// The program stopped after the receipt before the delivery was printed and before the nozzle
// ran: when the dispenser is back its counter shows nothing poured. The operator may leave the
// order for later (nothing is booked or printed, the question comes again); agreeing books it at
// nothing and returns the whole receipt, once.
TEST_F(DroppedOrder, AnOrderCutShortBeforeItsNozzleRanIsReturnedWholeWhenTheDispenserIsBack)
{
    const int orders = Orders();
    const QString mismatchRows = QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "PaymentModeID" = 0)");
    const int mismatches = Scalar(mismatchRows).toInt();
    const int tape = int(fr->Tape().size());
    const int id = LoadPrintedOrder(QStringLiteral("Speed=1,RoundType=1,Totalizer=1"));
    ASSERT_FALSE(HasFailure());

    // The next start: the operator leaves it.
    pumps.clear();
    responder->answer(QStringLiteral("отпущено 0,00 л на сумму 0,00.\rЗарегистрировать заказ на эту сумму и напечатать чек возврата"),
                      lovir::No);
    MakePump(1)->SettlePrintedAtStart();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(ReceiptsFrom(tape).size(), 1);
    EXPECT_EQ(CashRows(id), 0);
    EXPECT_EQ(NotedOrders(), QStringList{QString::number(id)});

    // Again: booked at nothing, the receipt returned.
    pumps.clear();
    responder->answer(QStringLiteral("напечатан до отпуска"), lovir::Yes);
    MakePump(1)->SettlePrintedAtStart();
    pumps.front()->UpdateParam();   // the check finds nothing more
    EXPECT_EQ(responder->pendingAnswers(), 0);
    ExpectReturnedOnce(tape);
    EXPECT_EQ(Orders(), orders + 1);
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), Currency());
    EXPECT_LE(CashRows(id), 1);
    EXPECT_EQ(CashRows(id) ? CashAmount(id) : Currency(), Currency());
    EXPECT_EQ(Scalar(mismatchRows).toInt(), mismatches);
    EXPECT_TRUE(NotedOrders().isEmpty());
    ReportUnfinishedOrders();
    EXPECT_EQ(ReceiptsFrom(tape).size(), 2) << "nothing more at the next start";
}
