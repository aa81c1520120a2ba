// A cash order whose receipt is printed before the delivery, dropped after composing: whatever
// path drops it, the sale is returned on the tape once, and no order row, cash row or
// unfinished-order note is left. And the note and the row exist before that receipt prints.
#include "PayFlowFixture.h"

#include "core/GUIDInfo.h"
#include "devices/VirtualTerminal/VirtualTerminalUnit.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "payments/Discount/frDiscountMain.h"
#include "payments/TechPumping/frTechBleedingMain.h"
#include "platform/ini/IniFile.h"

#include <QPushButton>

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
    // The coupons on the screen's panel: the code typed by hand, Enter.
    void PayWithCoupon(const QString& code)
    {
        OnPaymentScreen([=](TfMain* f) {
            auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
            const auto found = list->findItems(QStringLiteral("Талоны"), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            ChooseKind(f, Qt::Key(Qt::Key_F1 + list->row(found.first())), QStringLiteral("Талоны"));
            f->PressButton("sbEnter");
            auto* edit = f->findChild<QLineEdit*>(QStringLiteral("edCode"));
            ASSERT_TRUE(edit);
            edit->setText(code);
            QCoreApplication::processEvents();
            f->PressButton("sbEnter");
            EXPECT_FALSE(f->isVisible());
        });
    }
    // The first card chosen on the terminal's card window.
    void ChooseCard()
    {
        responder->modal([](QWidget* w) {
            auto* d = qobject_cast<TSelectVirtualTerminalCardFrm*>(w);
            EXPECT_TRUE(d);
            if (!d) return 0;
            d->Grid->selectRow(0);
            QTest::mouseClick(d->OkButton, Qt::LeftButton);
            return 1;
        });
    }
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

// One order under each payment kind and each ending: poured in full, stopped halfway, dropped
// by each path, refused by the registrar. After each the tape's net total for the order (sales
// less returns), its cash rows (none for a non-cash kind), its order row's amount and the
// registrar's shift totals agree, the card on the terminal is charged by what was poured,
// nothing is left open, and an order that pours nothing leaves nothing behind.
TEST_F(DroppedOrder, EveryEndingLeavesTheTapeTheCashAndTheOrderAgreed)
{
    Discount::RegisterDiscountKinds();
    Coupon::RegisterCouponKind();
    TechPumping::RegisterTechPumpingKind();
    const QString techID = QStringLiteral("{2B7E4C19-8D3A-4F6E-A1C5-7D9E0B3F6A24}");
    const QString cardID = QStringLiteral("{3C8F5D2A-9E4B-4A7F-B2D6-8E0F1C4A7B35}");
    const QString terminalID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A1}");
    auto terminal = std::dynamic_pointer_cast<TVirtualTerminalSetupFrame>(manager->CreateNewInstance(
        QString::fromLatin1(DriversGUID[4]), QStringLiteral("Терминал-эмулятор"), terminalID,
        QStringLiteral("RowCount=2\r\nName1=Карта 1\r\nAmount1=100000\r\n")));
    ASSERT_TRUE(terminal);
    const auto balance = [&] {
        QString text = terminal->Cards().at(0).Amount;
        return Currency::fromString(text.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.')));
    };
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    // every kind registers the fuel in the fuel's own section, which the registrar can refuse;
    // the coupons' receipt comes before the delivery as the others' does
    Exec(QStringLiteral(R"(UPDATE "dcPaymentModes" SET "Config" = REPLACE("Config", '<FromFuel>0</FromFuel>', '<FromFuel>-1</FromFuel>'))"));
    Exec(QStringLiteral(R"(UPDATE "dcPaymentModes" SET "Config" = REPLACE("Config", '<PrintBefore>1</PrintBefore>', '<PrintBefore>0</PrintBefore>'))"));
    enum Pay { Cash, Card, Coupons, Nothing };
    struct Kind {
        const char* name;
        const char* caption;   // on the payment screen
        const char* full;      // what 20 l come to; none: nothing is sold
        Pay pay;
        QString id, pmid, options;   // a kind the demo does not have, created for the test
    };
    const QString card = QStringLiteral(
        "<?xml version=\"1.0\"?><Options><Local><Registrator>%1</Registrator><Terminal>%2</Terminal><Queue>4</Queue></Local>"
        "<Global><IsOnHand>0</IsOnHand><TermUseAt>0</TermUseAt><PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn>"
        "<PrintReturn>-1</PrintReturn><FullReturn>-1</FullReturn><Section><FromFuel>-1</FromFuel><Section>1</Section></Section>"
        "</Global></Options>").arg(DemoFRID, terminalID);
    // registered at no money, the fuel counted as poured
    const QString tech = QStringLiteral("<?xml version=\"1.0\"?><Options><Local><Queue>5</Queue></Local><Global>"
                                        "<FuelReturn>0</FuelReturn><cbRegZeroAmount>-1</cbRegZeroAmount></Global></Options>");
    const Kind kinds[] = {
        {"plain sale in cash", "Наличные", "1048", Cash},
        {"plain sale with the terminal", "Банковская карта", "1048", Card, cardID, WODiscount::WODiscountPMID, card},
        {"discount", "Скидка", "995.60", Cash},
        {"coupon", "Талоны", "1048", Coupons},
        {"technical pumping", "Тех. прокачка", nullptr, Nothing, techID, TechPumping::TechPumpingPMID, tech},
    };
    Pay pay = Cash;
    // what was not poured goes back to the card once the change window is closed
    const std::vector<Ending> endings = Endings([&] {
        if (pay != Nothing) ConfirmChange();
        if (pay == Card) ChooseCard();
    });
    int coupon = 0;
    for (const Kind& k : kinds)
        for (const Ending& e : endings) {
            SCOPED_TRACE(std::string(k.name) + ", " + e.name);
            pay = k.pay;
            const bool sells = k.full != nullptr;
            // what prints nothing cannot be refused by the registrar
            if (!sells && std::string_view(e.name) == "refused by the registrar midway") continue;
            // the coupons' litres are fitted to the hose's step before the check sees them
            if (k.pay == Coupons && std::string_view(e.name) == "dropped by the dispenser's check") continue;
            RestoreCash(Before + QStringLiteral("<PrintReturn>-1</PrintReturn><FullReturn>-1</FullReturn>"
                                                "<Section><FromFuel>-1</FromFuel><Section>1</Section></Section>"));
            // (the demo's file, restored, has no workplace part for it)
            if (!k.id.isEmpty() && PMManager->FindInstance(k.id))
                ASSERT_TRUE(PMManager->ModifyInstance(QString::fromUtf8(k.caption), k.id, k.options));
            else if (!k.id.isEmpty()) {
                ASSERT_TRUE(PMManager->CreateNewInstance(k.pmid, QString::fromUtf8(k.caption), k.id, k.options));
                ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
                PMManager->ReInitInstace();
            }
            pumps.clear();
            const int last = Scalar(QStringLiteral(R"(SELECT COALESCE(MAX("OrderID"), 0) FROM "flOrders")")).toInt();
            const Currency shift = ShiftTotal();
            const Currency balance0 = balance();
            const int tape = int(fr->Tape().size());
            e.cause();
            TPump* p = Dispenser();
            if (k.pay == Coupons)
                PayWithCoupon(QStringLiteral("922031122030%1").arg(++coupon));
            else
                PayOnScreen(20, QStringLiteral("1100"), QString(), QString::fromUtf8(k.caption));
            if (k.pay == Card) {
                // debited before the delivery, credited back whole when nothing is poured
                responder->answer(QStringLiteral("Приготовьте карту клиента"), lovir::Ok);
                ChooseCard();
                if (e.poured == 0) ChooseCard();
            }
            EndOrder(p, e);
            int sales = 0;
            const Currency net = TapeNet(tape, &sales);
            const QVariantMap after{{"id", last}};
            const Currency cash = Money(
                QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :id)"), after);
            const Currency stored =
                Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :id)"), after);
            EXPECT_EQ(cash, k.pay == Cash ? net : Currency());
            EXPECT_EQ(stored, net);
            EXPECT_EQ(ShiftTotal() - shift, net) << "the registrar's shift report";
            EXPECT_EQ(balance0 - balance(), k.pay == Card ? net : Currency()) << "the card on the terminal";
            const Currency litres =
                Money(QStringLiteral(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :id)"), after);
            if (e.poured == 0) EXPECT_EQ(litres, Currency());
            if (e.poured == 1) EXPECT_TRUE(litres > Currency() && litres < L("20")) << litres.toPlainString(2).toStdString();
            if (e.poured == 2) EXPECT_EQ(litres, L("20"));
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
