// An order killed at one moment and the workplace started again on what it left: the restart
// takes what the order's record says its payment did (the debit before the delivery with the
// receipt after it, the card checked for a full tank, the change handed out on the payment
// screen, the price the agent's order was sold at) and ends each device as the uncut order would
// have: the litres poured booked and paid once, the change paid once.
#include "tests/kill9/Kill9FuelFixture.h"

#include "devices/DeviceCallSwitch.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpStore.h"
#include "platform/ini/IniFile.h"

#include <QRegularExpression>
#include <QTimer>

#include <csignal>

using lovir::Currency;
using namespace kill9;

namespace {

// A plain sale on the test's terminal: non-cash (or cash, the terminal taking the money handed
// over), its receipt before (0) or after (1) the delivery, the terminal before it (0) or after it
// (1), its receipt returned whole after a partial delivery or one unit of the difference, a full
// tank without money forbidden or not.
QString CardKind(int PrintBefore, int TermUseAt, bool WholeReturn, bool Cash = false, bool NoFullTankWithoutMoney = false)
{
    return QStringLiteral("<?xml version=\"1.0\"?><Options><Local><Registrator>%1</Registrator><Terminal>%2</Terminal><Queue>4</Queue>"
                          "</Local><Global><IsOnHand>%6</IsOnHand><TermUseAt>%3</TermUseAt><PrintBefore>%4</PrintBefore>"
                          "<DisablePBwoPawn>%7</DisablePBwoPawn><PrintReturn>-1</PrintReturn><FullReturn>%5</FullReturn>"
                          "<Section><FromFuel>-1</FromFuel><Section>1</Section></Section></Global></Options>")
        .arg(DemoFRID, DemoTerminalID)
        .arg(TermUseAt)
        .arg(PrintBefore)
        .arg(WholeReturn ? -1 : 0)
        .arg(Cash ? 1 : 0)
        .arg(NoFullTankWithoutMoney ? 1 : 0);
}

// The demo's discount in cash (2, 3 or 5 per cent by the order's money) with the test's terminal
// debiting the card before the delivery, its receipt before it (0) or after it (1), a full tank
// without money forbidden or not; with no terminal, nothing is taken before the receipt.
QString DiscountOnTerminal(bool NoFullTankWithoutMoney = false, int PrintBefore = 0, const QString& Terminal = DemoTerminalID)
{
    return QStringLiteral("<?xml version=\"1.0\"?><Options><Local><Registrator>%1</Registrator><Terminal>%2</Terminal><Queue>4</Queue>"
                          "</Local><Global><Section><FromFuel>0</FromFuel><Section>1</Section></Section><IsOnHand>1</IsOnHand>"
                          "<PrintBefore>%4</PrintBefore><DisablePBwoPawn>%3</DisablePBwoPawn><PrintPawn>0</PrintPawn>"
                          "<PrintReturn>-1</PrintReturn><FullReturn>0</FullReturn><PrintDiscount>-1</PrintDiscount>"
                          "<PrintFullCheck>0</PrintFullCheck><TermUseAfter>0</TermUseAfter><PaymentUse>2</PaymentUse>"
                          "<Discount Type=\"0\" Apply=\"2\"/><Threshold Type=\"0\"/><Discounts>0=2\n500=3\n1000=5</Discounts>"
                          "</Global></Options>")
        .arg(DemoFRID, Terminal)
        .arg(NoFullTankWithoutMoney ? 1 : 0)
        .arg(PrintBefore);
}

struct TCase {
    const char* name;
    int kind;             // in Kinds(), -1: the plain card sale of Card, -2: the discount of DiscountOnTerminal,
                          // -3: that discount with its receipt after the delivery and no terminal
    int printBefore = 0, termUseAt = 0;   // the card sale's settings
    quint8 type = otByVolume;
    int litres = 20;
    const char* received = "1100";
    const char* cashBefore = "0";   // the demo cash's PrintBefore
    const char* killAt = "8";       // litres poured, or a device call ("FR.CloseCheck": just before the first)
    bool wholeReturn = true;        // the card sale's
    const char* quittance = "1";    // the pay sheet's: before the delivery and after it when changed (1), after it (2)
    bool killAfter = false;         // a device call: just after the first rather than before it
    bool cash = false;              // the card sale takes the money handed over
    const char* stopAt = nullptr;   // litres the operator stops the pour at
    int nth = 1;                    // the device call killed at is the nth of its name
    bool noFullTankWithoutMoney = false;   // the card sale's, the discount's
};

const TCase Cases[] = {
    // 0: debited before the delivery, the receipt after it opened and not closed
    {"card debited before, receipt after", -1, 1, 0, otByVolume, 10, "", "0", "FR.CloseCheck"},
    // 1: the card checked for a full tank, debited once it ends
    {"card checked for a full tank", -1, 0, 0, otFullTank, 0, ""},
    // 2: the discount's full tank, no terminal
    {"discount's full tank", 2, 0, 0, otFullTank, 0, ""},
    // 3: 5 l on 500,00 handed over, the change of 238,00 paid on the payment screen
    {"cash with change handed out", 0, 0, 0, otByVolume, 5, "500", "1", "0.81"},
    // 4: the pay sheet's card order stopped short
    {"pay sheet, part poured", 5, 0, 0, otByVolume, 20, "", "0", "8"},
    // 5, 6: debited before, the receipt after: half poured, and nothing (killed as the dispenser starts)
    {"card debited before, half poured", -1, 1, 0, otByVolume, 10, "", "0", "5"},
    {"card debited before, nothing poured", -1, 1, 0, otByVolume, 10, "", "0", "TRK.DirectStart"},
    // 7: sold and debited before the delivery by a kind that returns its whole receipt, half poured
    {"whole receipt returned, half poured", -1, 0, 0, otByVolume, 10, "", "0", "5"},
    // 8: sold and debited before the delivery by a kind that returns one unit of the difference,
    // nothing poured (killed as the dispenser starts)
    {"receipt sold before, nothing poured", -1, 0, 0, otByVolume, 10, "", "0", "TRK.DirectStart", false},
    // 9, 10: the pay sheet's quittance after the booking, cut just before it printed and just after
    {"pay sheet, quittance cut before", 5, 0, 0, otByVolume, 20, "", "0", "FR.PrintDocument", true, "2"},
    {"pay sheet, quittance cut after", 5, 0, 0, otByVolume, 20, "", "0", "FR.PrintDocument", true, "2", true},
    // 11: a cash sale whose terminal debited the 1100,00 handed over for a full tank, killed as its
    // receipt after the delivery opens, the change window having paid the rest
    {"cash debited, change paid after", -1, 0, 0, otFullTank, 0, "1100", "0", "FR.OpenCheck", true, "1", false, true},
    // 12: a cash sale sold and debited before the delivery, half poured: its rest goes back on the
    // tape in cash, as the live change window pays it, not to the card as well
    {"cash sold and debited before, half poured", -1, 0, 0, otByVolume, 10, "", "0", "5", true, "1", false, true},
    // 13: the discount's 20 l (5 per cent) debited and sold before the delivery, stopped at 12 l,
    // where its threshold would give 3 per cent
    {"discount debited before, stopped short", -2, 0, 0, otByVolume, 20, "1100", "0", "12"},
    // 14, 15: the card checked before the delivery and debited once it ends, stopped at 10 l of 20:
    // the demo's bank card, and a cash kind on the terminal; nothing was handed over in hand
    {"card debited after, stopped short", 6, 0, 0, otByVolume, 20, "", "0", "10"},
    {"cash debited after, stopped short", -1, 1, 1, otByVolume, 20, "", "0", "10", true, "1", false, true},
    // 16: the demo's cash sold 20 l before the delivery, stopped at 12 l: its receipt went back
    // whole and the cut fell before the litres were sold again
    {.name = "cash returned whole, sale again cut", .kind = 0, .litres = 20, .received = "", .cashBefore = "0",
     .killAt = "FR.CloseCheck", .killAfter = true, .stopAt = "12", .nth = 2},
    // 17, 18: the pay sheet's 5 l with its quittance before the delivery and after it when changed:
    // killed at 0,54 l poured, and stopped there and killed just before the quittance after the
    // booking (under a litre the booked sum over the litres is not the agent's price)
    {"pay sheet, under a litre poured", 5, 0, 0, otByVolume, 5, "", "0", "0.54"},
    {.name = "pay sheet stopped under a litre, quittance cut", .kind = 5, .litres = 5, .received = "", .cashBefore = "0",
     .killAt = "FR.PrintDocument", .stopAt = "0.54", .nth = 2},
    // 19: as 11, where the kind shows no change window after a whole full tank: killed as its
    // receipt opens, the tank poured whole, no change is paid and nothing goes back to the card
    {.name = "cash debited, whole full tank", .kind = -1, .type = otFullTank, .litres = 0, .killAt = "FR.OpenCheck", .cash = true,
     .noFullTankWithoutMoney = true},
    // 20: as 11, killed as the delivery ends, before the change window after it: the restart's
    // change window pays the rest, as the live one does
    {.name = "cash debited, full tank, change due", .kind = -1, .type = otFullTank, .litres = 0, .killAt = "TRK.DoseEnd",
     .killAfter = true, .cash = true},
    // 21: the discount's full tank on 1100,00 handed over, poured whole and debited once it ends,
    // killed as its receipt opens: the kind shows no change window there, nor does the restart
    {.name = "discount, whole full tank", .kind = -2, .type = otFullTank, .litres = 0, .killAt = "FR.OpenCheck",
     .noFullTankWithoutMoney = true},
    // 22: the discount's 20 l with its receipt after the delivery and nothing handed over on the
    // payment screen, killed at 8 l
    {.name = "discount without a deposit, receipt after", .kind = -3, .litres = 20, .received = "", .killAt = "8"},
    // 23: the pay sheet's 20 l stopped at 12 l, its receipt given back whole and the litres sold
    // again, killed just after that sale closed: the quittance after the booking is of the litres
    {.name = "pay sheet sold again, cut after", .kind = 5, .litres = 20, .received = "", .cashBefore = "0",
     .killAt = "FR.CloseCheck", .killAfter = true, .stopAt = "12", .nth = 3},
};

Currency MoneyText(QString text)
{
    text.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).remove(QStringLiteral("р.")).replace(QLatin1Char(','), QLatin1Char('.'));
    return Currency::fromString(text);
}

} // namespace

class RestartFacts : public Kill9Fuel {
protected:
    PayKind KindOf(const TCase& c) const
    {
        if (c.kind >= 0) return Kinds().at(size_t(c.kind));
        if (c.kind == -2 || c.kind == -3)
            return {c.kind == -2 ? "discount on the terminal" : "discount, receipt after", "Скидка", "995.60", Pay::Cash,
                    QStringLiteral("{8C2E5B17-4F0A-4D6B-9A3E-1B7C2D9E4F21}"), QString(),
                    c.kind == -2 ? DiscountOnTerminal(c.noFullTankWithoutMoney) : DiscountOnTerminal(false, 1, QString())};
        return {"card", "Банковская карта", "1048", Pay::Card, QStringLiteral("{3C8F5D2A-9E4B-4A7F-B2D6-8E0F1C4A7B35}"),
                WODiscount::WODiscountPMID, CardKind(c.printBefore, c.termUseAt, c.wholeReturn, c.cash, c.noFullTankWithoutMoney)};
    }
    // The operator: a box takes its default (Yes where none), the terminal's card window its
    // first card, the change window is confirmed by Enter (its change kept); the payment screen,
    // once, as Pay drives it.
    void Operator(std::function<void(TfMain*)> Pay = {})
    {
        lovir::UiResponder r;
        r.message = [this](const lovir::MessageRequest& req) {
            boxes << req.text;
            if (!(req.buttons & lovir::Yes)) return lovir::Ok;
            return req.defaultButton == lovir::NoButton ? lovir::Yes : req.defaultButton;
        };
        r.modal = [this, Pay](QWidget* w) {
            if (auto* f = qobject_cast<TfMain*>(w); f && Pay) {
                Pay(f);
                return f->result();
            }
            cardsAsked << int(boxes.size());
            return FirstTerminalCard()(w);
        };
        r.ownLoop = [](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            return f && f->windowTitle() == QStringLiteral("Калькуляция сдачи");
        };
        changeKeys = std::make_unique<QTimer>();
        QObject::connect(changeKeys.get(), &QTimer::timeout, [this] {
            auto* change = qobject_cast<TfMain*>(QApplication::activeModalWidget());
            if (!change || !change->isVisible() || change->windowTitle() != QStringLiteral("Калькуляция сдачи")) return;
            changes << change->Text("editSdacha");
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused && change->isAncestorOf(focused) ? focused : change, Qt::Key_Return);
        });
        changeKeys->start(50);
        lovir::SetUiResponder(std::move(r));
        lovir::SetUnansweredHandler([](const lovir::MessageRequest&) {});
    }
    Currency Charged() { return Currency::fromInt(100000) - CardBalance(*terminal); }
    // The litres the registrar's journal sold, less those it took back, and the sums of its returns.
    Currency TapeLitres(QList<Currency>* Returns = nullptr)
    {
        Currency litres;
        for (int n = fr->State().LastNumber(); n > 0; --n) {
            int kind = 0;
            Currency sum, quantity;
            if (!fr->State().Entry(n, kind, sum, quantity)) break;
            if (kind == 0) litres += quantity;
            if (kind == 2) {
                litres -= quantity;
                if (Returns) *Returns << sum;
            }
        }
        return litres;
    }
    Currency Sum(const char* sql) { return Money(QString::fromUtf8(sql), {{"o", orders0}}); }

    std::shared_ptr<TVirtualTerminalSetupFrame> terminal;
    std::unique_ptr<QTimer> changeKeys;
    QStringList boxes, changes;
    QList<int> cardsAsked;   // the boxes shown before each card window
    int orders0 = 0;
};

TEST_F(RestartFacts, Child)
{
    if (Env(kStep) != QLatin1String("restartfacts")) GTEST_SKIP() << "run by the cases of RestartFacts";
    const TCase& c = Cases[Env(kArg).toInt()];
    const PayKind k = KindOf(c);
    Say(QStringLiteral("DIR"), dir->path());
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    RestoreCash(QStringLiteral("<PrintBefore>%1</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PrintPawn>0</PrintPawn>").arg(c.cashBefore));
    UseKind(k);
    ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    if (k.pay == Pay::Paysheet) {
        // with its quittance printed once the order is booked
        UsePaysheet(QStringLiteral("0"));
        ASSERT_TRUE(AddPaysheetInstance(Agents::akDebitCard, QStringLiteral("<Identifier>%1</Identifier>").arg(ReaderID),
                                        QStringLiteral("<PayCategory>1</PayCategory><PrintCheckInstant>0</PrintCheckInstant>"
                                                       "<PrintQuittanceMethod>%1</PrintQuittanceMethod>")
                                            .arg(QString::fromLatin1(c.quittance))));
        ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    }
    TPump* p = Dispenser();
    if (c.type == otFullTank) p->ChangeFullTankOrderType();
    Operator([&](TfMain* f) {
        if (k.pay == Pay::Paysheet) {
            lovir::test::PayByKeys(f, QString::fromUtf8(k.caption), c.litres, [this] { reader->Present(QStringLiteral("1234567890")); });
            return;
        }
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        f->PressButton("sbClear");
        if (c.litres)
            for (const QChar ch : QString::number(c.litres)) f->PressButton(QStringLiteral("sb%1").arg(ch).toLatin1().constData());
        const auto found = list->findItems(QString::fromUtf8(k.caption), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << k.caption;
        QTest::keyClick(list, Qt::Key(Qt::Key_F1 + list->row(found.first())));
        if (*c.received) {
            auto* money = qobject_cast<QLineEdit*>(f->Widget("editEncashedAmount"));
            money->clear();
            QTest::keyClicks(money, QString::fromLatin1(c.received));
        }
        Say(QStringLiteral("SCREENCHANGE"), f->Text("editSdacha"));
        f->PressButton("sbEnter");
    });
    Say(QStringLiteral("CALLS0"), TDeviceCall::Count());
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive) << boxes.join('\n').toStdString();
    p->DirectStart();
    if (c.stopAt) {
        const Currency at = Currency::fromString(QString::fromLatin1(c.stopAt));
        while (Emul(p)->Poured() < at && (Emul(p)->State() == 3 || Emul(p)->State() == 4) && lovir::FireTimer(Emul(p)->Timer())) {
        }
        p->StartStop();
        if (Emul(p)->State() == 1) p->Cancel();
        else QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    }
    Pour(p);
    Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
    ::raise(SIGKILL);
}

class RestartFactsCase : public RestartFacts, public ::testing::WithParamInterface<int> {
protected:
    // The case's order killed where it says, then this workplace started on what it left: the
    // unfinished orders, then the dispenser back with its counter.
    void KillAndRestart()
    {
        const TCase& c = Cases[GetParam()];
        controller->SetOptions(Options(true));
        terminal = UsePayKinds();
        ASSERT_TRUE(terminal);
        orders0 = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
        const QMap<QString, QString> base{{QString::fromLatin1(kStep), QStringLiteral("restartfacts")},
                                          {QString::fromLatin1(kArg), QString::number(GetParam())}};
        QMap<QString, QString> kill = KillAtLitres(base, QString::fromLatin1(c.killAt));
        if (!QChar::fromLatin1(c.killAt[0]).isDigit()) {
            const DeviceCalls whole = CountDeviceCalls(QStringLiteral("RestartFacts.Child"), base);
            ASSERT_EQ(whole.run.value(QStringLiteral("END")), QStringLiteral("1")) << whole.run.out.toStdString();
            RemoveChildDir(whole.run.value(QStringLiteral("DIR")));
            int at = whole.run.value(QStringLiteral("CALLS0")).toInt() - 1;
            for (int n = 0; n < c.nth && (n == 0 || at >= 0); ++n) at = int(whole.names.indexOf(QString::fromLatin1(c.killAt), at + 1));
            ASSERT_GE(at, 0) << whole.names.join(' ').toStdString();
            kill = KillAt(base, at + 1, c.killAfter);
        }
        const ChildRun run = RunChild(QStringLiteral("RestartFacts.Child"), kill);
        ASSERT_TRUE(run.killed) << run.out.toStdString();
        screenChange = MoneyText(run.value(QStringLiteral("SCREENCHANGE")));
        ASSERT_TRUE(Restart(run.value(QStringLiteral("DIR"))));
        ASSERT_EQ(manager->SaveInstance(QStringLiteral("Instance.xml")), 0);
        // the pay sheet's: the fuel's price changed since (to the agent's own), the receipts given
        // back still show the discount from the price the order was sold from
        if (GetParam() == 4) Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "Price" = 51.40 WHERE "FuelID" = 1)"));
        chargedAtKill = Charged();
        tape0 = int(fr->Tape().size());
        boxes.clear();
        cardsAsked.clear();
        Operator();
        ReportUnfinishedOrders();
        pumps.clear();
        TPump* back = MakePump(1);
        back->SettlePrintedAtStart();
        back->UpdateParam();
        poured = Emul(back)->GetAdder(1, false) - adder0;
        pumps.clear();
        changeKeys.reset();
    }
    void SetUp() override
    {
        RestartFacts::SetUp();
        adder0 = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
    }
    // Every device as the uncut order leaves it: the litres the counter shows booked once at
    // Price a litre (within a kopeck per litre's rounding), the tape's takings that sum, the card
    // charged it (Card) or nothing, no order left unfinished.
    void ExpectBookedOnce(std::optional<Currency> Price, bool Card)
    {
        const Currency litres = Sum(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_GT(poured, Currency());
        EXPECT_EQ(litres, poured) << "the litres poured are the order's";
        if (Price) EXPECT_EQ(booked, poured.timesRoundedTo(*Price, 2)) << boxes.join('\n').toStdString();
        // below the list price: the discount its rule finds for the litres poured, as a live stop there
        else EXPECT_TRUE(booked > poured.timesRoundedTo(Currency::fromInt(40), 2) && booked < poured.timesRoundedTo(Currency::fromString(QStringLiteral("52.40")), 2))
            << booked.toPlainString(2).toStdString() << '\n' << boxes.join('\n').toStdString();
        EXPECT_EQ(Takings(*fr), booked) << fr->Tape().mid(tape0).join('\n').toStdString();
        EXPECT_EQ(Charged(), Card ? booked : Currency()) << boxes.join('\n').toStdString() << journal.join('\n').toStdString();
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
    }

    Currency adder0, poured, chargedAtKill, screenChange;
    int tape0 = 0;
};

// The card debited before the delivery, its receipt after it cut short while it printed: the 10 l
// poured are sold on the tape with the debit taken, not given back to the card and dropped.
TEST_P(RestartFactsCase, EachDeviceEndsAsTheUncutOrderLeavesIt)
{
    KillAndRestart();
    if (HasFatalFailure()) return;
    switch (GetParam()) {
    case 0:
        EXPECT_EQ(chargedAtKill, Currency::fromInt(524));
        ExpectBookedOnce(Currency::fromString(QStringLiteral("52.40")), true);
        break;
    case 1:
        ExpectBookedOnce(Currency::fromString(QStringLiteral("52.40")), true);
        break;
    case 2: {
        ExpectBookedOnce(std::nullopt, false);
        // its receipt shows the discount from the fuel's price and the order is marked with the
        // discount's row, as a live stop there
        const QStringList printed = fr->Tape().mid(tape0);
        const QRegularExpression sale(QStringLiteral("^([0-9,]+) X ([0-9,]+)р\\."));
        const QStringList sold = printed.filter(sale);
        ASSERT_EQ(sold.size(), 1) << printed.join('\n').toStdString();
        const QRegularExpressionMatch m = sale.match(sold.first());
        const Currency off = MoneyText(m.captured(1)).timesRoundedTo(Currency::fromString(QStringLiteral("52.40")) - MoneyText(m.captured(2)), 2);
        EXPECT_GT(off, Currency());
        EXPECT_EQ(printed.filter(QStringLiteral("Скидка 2,00%")).size(), 1) << printed.join('\n').toStdString();
        EXPECT_EQ(printed.filter(QStringLiteral("Сумма скидки: %1 руб.").arg(lovir::FormatSettings::current().formatNumber(off, 2))).size(), 1)
            << printed.join('\n').toStdString();
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Remark" FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)"), {{"o", orders0}})
                      .toString(),
                  QStringLiteral("1"));
        break;
    }
    case 3: {
        ExpectBookedOnce(Currency::fromString(QStringLiteral("52.40")), false);
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_EQ(screenChange, Currency::fromInt(238));
        // the change of the stopped order: what was handed over less the sale and the change paid already
        const Currency owed = Currency::fromInt(500) - booked - screenChange;
        ASSERT_EQ(changes.size(), 1) << boxes.join('\n').toStdString();
        EXPECT_EQ(MoneyText(changes.first()), owed);
        const QString question = boxes.filter(QStringLiteral("выдать сдачу")).value(0);
        EXPECT_TRUE(question.contains(QStringLiteral("выдать сдачу %1").arg(lovir::FormatSettings::current().formatNumber(owed, 2))))
            << question.toStdString();
        break;
    }
    case 5:
        // the litres poured sold, the rest of the debit back on the card
        EXPECT_EQ(chargedAtKill, Currency::fromInt(524));
        ExpectBookedOnce(Currency::fromString(QStringLiteral("52.40")), true);
        break;
    case 6: {
        // nothing poured: the debit back on the card, said before the card is asked for
        EXPECT_EQ(chargedAtKill, Currency::fromInt(524));
        EXPECT_EQ(poured, Currency());
        EXPECT_EQ(Charged(), Currency());
        EXPECT_EQ(Takings(*fr), Currency());
        EXPECT_EQ(Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o)"), Currency());
        const qsizetype said = boxes.indexOf(QRegularExpression(QStringLiteral(".*с карты клиента списано 524,00.*"),
                                                                QRegularExpression::DotMatchesEverythingOption));
        ASSERT_GE(said, 0) << boxes.join('\n').toStdString();
        ASSERT_EQ(cardsAsked.size(), 1);
        EXPECT_GT(cardsAsked.first(), said) << "the credit is said before the card is asked for";
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        break;
    }
    case 4: {
        // the agent's price (1 р. off), on the row and on the quittance printed for it
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_EQ(booked, poured.timesRoundedTo(Currency::fromString(QStringLiteral("51.40")), 2));
        const QStringList printed = fr->Tape().mid(tape0);
        const QStringList prices = printed.filter(QStringLiteral("Цена:"));
        ASSERT_FALSE(prices.isEmpty()) << "the quittance of what was booked: " << printed.join('\n').toStdString();
        for (const QString& l : prices) EXPECT_TRUE(l.contains(QStringLiteral("51,40"))) << l.toStdString();
        // its receipt of 20 l back whole and the litres poured sold again, as a live stop there
        EXPECT_EQ(TapeLitres(), poured) << printed.join('\n').toStdString();
        // the question names the return and the sale that then print; they print before the
        // quittance, each with the discount lines of the receipt sold before, as live
        const auto money = [](Currency c) { return lovir::FormatSettings::current().formatNumber(c, 2); };
        const QString question = boxes.filter(QStringLiteral("Зарегистрировать")).value(0);
        EXPECT_TRUE(question.contains(QStringLiteral("напечатать чек возврата на сумму %1").arg(money(Currency::fromInt(1028)))))
            << question.toStdString();
        EXPECT_TRUE(question.contains(QStringLiteral("напечатать чек продажи на сумму %1").arg(money(booked)))) << question.toStdString();
        const qsizetype back = printed.indexOf(QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
        const qsizetype again = printed.indexOf(QStringLiteral("ПРОДАЖА"), back + 1);
        const qsizetype quittance = printed.indexOf(QStringLiteral("КВИТАНЦИЯ"), again + 1);
        ASSERT_GE(back, 0) << printed.join('\n').toStdString();
        ASSERT_GT(again, back) << printed.join('\n').toStdString();
        ASSERT_GT(quittance, again) << printed.join('\n').toStdString();
        EXPECT_EQ(printed.indexOf(QStringLiteral("КВИТАНЦИЯ")), quittance) << printed.join('\n').toStdString();
        const QStringList returned = printed.mid(back, again - back), soldAgain = printed.mid(again, quittance - again);
        EXPECT_EQ(returned.filter(QStringLiteral("Скидка 1р./лит.")).size(), 1) << printed.join('\n').toStdString();
        EXPECT_EQ(returned.filter(QStringLiteral("Сумма скидки: 20.00р.")).size(), 1) << printed.join('\n').toStdString();
        EXPECT_EQ(soldAgain.filter(QStringLiteral("Скидка 1р./лит.")).size(), 1) << printed.join('\n').toStdString();
        const Currency off = poured.timesRoundedTo(Currency::fromString(QStringLiteral("52.40")), 2) - booked;
        EXPECT_EQ(soldAgain.filter(QStringLiteral("Сумма скидки: %1р.").arg(off.toPlainString(2))).size(), 1) << printed.join('\n').toStdString();
        break;
    }
    case 7: {
        ExpectBookedOnce(Currency::fromString(QStringLiteral("52.40")), true);
        QList<Currency> returns;
        EXPECT_EQ(TapeLitres(&returns), poured) << fr->Tape().mid(tape0).join('\n').toStdString();
        EXPECT_EQ(returns, QList<Currency>{Currency::fromInt(524)}) << "the receipt sold before goes back whole, once";
        break;
    }
    case 9:
    case 10: {
        // booked once at the agent's price, its quittance on the tape once with what was booked:
        // not lost when cut before it, not printed again when cut after it (the table, which reads
        // the last quittance, cannot tell one from two)
        EXPECT_EQ(Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)"),
                  poured.timesRoundedTo(Currency::fromString(QStringLiteral("51.40")), 2));
        const QStringList tape = fr->Tape();
        EXPECT_EQ(tape.filter(QStringLiteral("КВИТАНЦИЯ")).size(), 1) << tape.join('\n').toStdString();
        const QStringList litres = tape.filter(QRegularExpression(QStringLiteral("^Объем:")));
        ASSERT_EQ(litres.size(), 1) << tape.join('\n').toStdString();
        EXPECT_TRUE(litres.first().contains(QStringLiteral("20,00"))) << litres.first().toStdString();
        EXPECT_EQ(tape.filter(QRegularExpression(QStringLiteral("^Цена:.*51,40"))).size(), 1) << tape.join('\n').toStdString();
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrderMarks" WHERE "Done" = 0)")).toInt(), 0);
        break;
    }
    case 17:
    case 18: {
        // the quittance of the litres poured prints the price the live quittance before the
        // delivery printed (the agent's), not the booked sum over the litres
        const Currency agent = Currency::fromString(QStringLiteral("51.40"));
        ASSERT_GT(poured, Currency());
        ASSERT_LT(poured, Currency::fromInt(1));
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_EQ(booked, poured.timesRoundedTo(agent, 2));
        ASSERT_NE((booked / poured).roundedTo(2), agent) << "litres where the sum over them tells another price";
        const QStringList tape = fr->Tape();
        const QStringList prices = tape.filter(QRegularExpression(QStringLiteral("^Цена:")));
        const QStringList litres = tape.filter(QRegularExpression(QStringLiteral("^Объем:")));
        ASSERT_EQ(prices.size(), 2) << tape.join('\n').toStdString();
        ASSERT_EQ(litres.size(), 2) << tape.join('\n').toStdString();
        EXPECT_EQ(prices.first(), QStringLiteral("Цена: 51,40р.")) << "the live quittance's";
        EXPECT_EQ(prices.last(), prices.first()) << tape.join('\n').toStdString();
        EXPECT_EQ(litres.last(), QStringLiteral("Объем: %1лит.").arg(lovir::FormatSettings::current().formatFloat(poured, 2)));
        EXPECT_EQ(tape.filter(QStringLiteral("Cумма: %1р.").arg(lovir::FormatSettings::current().formatFloat(booked, 2))).size(), 1)
            << tape.join('\n').toStdString();
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        break;
    }
    case 11:
    case 12:
    case 19:
    case 20: {
        // the money handed over was taken from the card and its rest is paid in cash, by the change
        // window before the kill or on the tape after it: neither paid again nor given back to the
        // card as well
        const Currency debited = Currency::fromInt(GetParam() == 12 ? 524 : 1100);
        EXPECT_EQ(chargedAtKill, debited);
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_GT(poured, Currency());
        EXPECT_EQ(booked, poured.timesRoundedTo(Currency::fromString(QStringLiteral("52.40")), 2));
        EXPECT_EQ(Takings(*fr), booked) << fr->Tape().mid(tape0).join('\n').toStdString();
        EXPECT_EQ(TapeLitres(), poured) << fr->Tape().mid(tape0).join('\n').toStdString();
        EXPECT_EQ(Charged(), debited) << boxes.join('\n').toStdString();
        if (GetParam() != 20)
            for (const QString& change : changes) EXPECT_LE(MoneyText(change), Currency()) << boxes.join('\n').toStdString();
        EXPECT_TRUE(boxes.filter(QStringLiteral("на карту")).isEmpty()) << boxes.join('\n').toStdString();
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        if (GetParam() == 19) {
            // poured whole: the kind shows no change window, nor does the question name a change
            EXPECT_TRUE(changes.isEmpty()) << changes.join('\n').toStdString();
            EXPECT_TRUE(boxes.filter(QStringLiteral("сдач")).isEmpty()) << boxes.join('\n').toStdString();
            EXPECT_EQ(poured, Currency::fromString(QStringLiteral("20.99")));
        }
        if (GetParam() == 20) {
            // the whole tank's rest of the 1 100,00 paid once, in cash, said in the question
            const Currency rest = Currency::fromInt(1100) - booked;
            EXPECT_GT(rest, Currency());
            ASSERT_EQ(changes.size(), 1) << boxes.join('\n').toStdString();
            EXPECT_EQ(MoneyText(changes.first()), rest);
            EXPECT_EQ(boxes.filter(QStringLiteral("выдать сдачу %1").arg(lovir::FormatSettings::current().formatNumber(rest, 2))).size(), 1)
                << boxes.join('\n').toStdString();
        }
        break;
    }
    case 21: {
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_GT(booked, Currency());
        EXPECT_EQ(Takings(*fr), booked) << fr->Tape().mid(tape0).join('\n').toStdString();
        EXPECT_EQ(Charged(), booked) << boxes.join('\n').toStdString();
        EXPECT_TRUE(changes.isEmpty()) << changes.join('\n').toStdString();
        EXPECT_TRUE(boxes.filter(QStringLiteral("сдач")).isEmpty()) << boxes.join('\n').toStdString();
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        break;
    }
    case 13: {
        // the litres at the price the kind kept once the card was debited, as a live stop there
        // books them, not discounted anew for 12 l
        const Currency kept = Currency::fromString(QStringLiteral("49.78"));
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_GT(poured, Currency());
        EXPECT_LT(poured, Currency::fromInt(20));
        EXPECT_EQ(booked, poured.timesRoundedTo(kept, 2)) << boxes.join('\n').toStdString();
        EXPECT_EQ(Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :o)"), booked);
        // (the kind returns the rest as one unit of money, live as well)
        EXPECT_EQ(Takings(*fr), booked) << fr->Tape().mid(tape0).join('\n').toStdString();
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        break;
    }
    case 14:
    case 15: {
        // the card debited once, for the litres poured; the amount as composed was not handed over,
        // so no change leaves the drawer and the cash kind's row holds the sale alone
        ExpectBookedOnce(Currency::fromString(QStringLiteral("52.40")), true);
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_EQ(Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :o)"),
                  GetParam() == 15 ? booked : Currency());
        for (const QString& change : changes) EXPECT_LE(MoneyText(change), Currency()) << boxes.join('\n').toStdString();
        EXPECT_TRUE(boxes.filter(QStringLiteral("сдачу")).isEmpty()) << boxes.join('\n').toStdString();
        break;
    }
    case 16: {
        // the litres poured booked and sold again once, the receipt sold before given back once:
        // as the uncut order, not dropped as a receipt sold and returned
        EXPECT_GT(poured, Currency::fromInt(12));
        EXPECT_LT(poured, Currency::fromInt(20));
        ExpectBookedOnce(Currency::fromString(QStringLiteral("52.40")), false);
        QList<Currency> returns;
        EXPECT_EQ(TapeLitres(&returns), poured) << fr->Tape().join('\n').toStdString();
        EXPECT_EQ(returns, QList<Currency>{Currency::fromInt(1048)}) << fr->Tape().join('\n').toStdString();
        EXPECT_EQ(Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :o)"),
                  poured.timesRoundedTo(Currency::fromString(QStringLiteral("52.40")), 2));
        // the change the live window paid before the return is not paid again
        EXPECT_TRUE(changes.isEmpty()) << changes.join(' ').toStdString();
        break;
    }
    case 22: {
        // the litres poured sold at the discount's price and paid as they are sold: the composed
        // 995,60 was never handed over, so no change leaves the drawer
        ExpectBookedOnce(std::nullopt, false);
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_EQ(Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :o)"), booked);
        for (const QString& change : changes) EXPECT_LE(MoneyText(change), Currency()) << boxes.join('\n').toStdString();
        EXPECT_TRUE(boxes.filter(QStringLiteral("сдачу")).isEmpty()) << boxes.join('\n').toStdString();
        break;
    }
    case 23: {
        // the quittance printed after the booking is of the litres poured at the agent's price and
        // their sum, as live; the one before the delivery was of the 20 l ordered
        const Currency agent = Currency::fromString(QStringLiteral("51.40"));
        EXPECT_GT(poured, Currency::fromInt(12));
        EXPECT_LT(poured, Currency::fromInt(20));
        const Currency booked = Sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        EXPECT_EQ(booked, poured.timesRoundedTo(agent, 2));
        const lovir::FormatSettings& fs = lovir::FormatSettings::current();
        const QStringList tape = fr->Tape();
        const QStringList litres = tape.filter(QRegularExpression(QStringLiteral("^Объем:")));
        ASSERT_EQ(litres.size(), 2) << tape.join('\n').toStdString();
        EXPECT_EQ(litres.first(), QStringLiteral("Объем: 20,00лит."));
        EXPECT_EQ(litres.last(), QStringLiteral("Объем: %1лит.").arg(fs.formatFloat(poured, 2))) << tape.join('\n').toStdString();
        EXPECT_EQ(tape.filter(QRegularExpression(QStringLiteral("^Цена:"))).last(), QStringLiteral("Цена: 51,40р."));
        EXPECT_EQ(tape.filter(QRegularExpression(QStringLiteral("^Cумма:"))).last(), QStringLiteral("Cумма: %1р.").arg(fs.formatFloat(booked, 2)))
            << tape.join('\n').toStdString();
        EXPECT_EQ(TapeLitres(), poured) << tape.join('\n').toStdString();
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        break;
    }
    case 8: {
        // the receipt back whole, as a dropped order's, whatever the kind returns after a part
        EXPECT_EQ(poured, Currency());
        QList<Currency> returns;
        EXPECT_EQ(TapeLitres(&returns), Currency()) << fr->Tape().mid(tape0).join('\n').toStdString();
        EXPECT_EQ(returns, QList<Currency>{Currency::fromInt(524)});
        EXPECT_EQ(Takings(*fr), Currency());
        EXPECT_EQ(Charged(), Currency()) << boxes.join('\n').toStdString();
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        break;
    }
    }
}

namespace {
std::string CaseName(const ::testing::TestParamInfo<int>& i)
{
    static const char* const names[] = {"DebitBeforeReceiptAfter", "FullTankChecked", "DiscountFullTank", "ChangeHandedOut",
                                        "PaySheetPart", "DebitBeforeHalfPoured", "DebitBeforeNothingPoured",
                                        "WholeReturnHalfPoured", "SoldBeforeNothingPoured", "QuittanceCutBefore", "QuittanceCutAfter",
                                        "CashDebitedChangePaidAfter", "CashSoldAndDebitedHalfPoured", "DiscountDebitedBeforeStoppedShort",
                                        "CardDebitedAfterStoppedShort", "CashDebitedAfterStoppedShort",
                                        "CashReturnedWholeSaleAgainCut", "PaySheetUnderALitre", "PaySheetStoppedUnderALitreQuittanceCut",
                                        "CashDebitedWholeFullTank", "CashDebitedFullTankChangeDue",
                                        "DiscountWholeFullTank", "DiscountNothingHandedOverReceiptAfter", "PaySheetSoldAgainCutAfter"};
    return names[i.param];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, RestartFactsCase, ::testing::Range(0, int(std::size(Cases))), CaseName);
