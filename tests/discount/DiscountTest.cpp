// The discount kinds: the table and its arithmetic, the fuel order's flow on the emulated
// registrar and the real database, and the two settings frames.
#include "DiscountFixture.h"

#include "payments/Discount/CommonPMInstance.h"
#include "payments/Discount/frDiscountMain.h"
#include "payments/PMUtilsUnit.h"
#include "platform/ui/ValueListEditor.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace Discount;
using namespace lovir;

namespace {

// Rows are threshold=discount, one per line. With this table 499.99 takes row 1 (2), 500 takes row
// 2 (3) and 1000 takes row 3 (5); the expected prices of later tests are worked out from these
// steps.
const QString Table3 = QStringLiteral("0=2\n500=3\n1000=5");

// The settings one test starts from. A test overrides only the fields it is about, so changing a
// default here shifts the expected numbers of every test that leaves that field alone.
struct ModeSetup {
    QString table = Table3;
    int discType = 0;
    int apply = 2;
    bool markup = false;
    bool fullCheck = false;
    QString global;        // more of the Global part
    // The registrar and terminal are ids in braces; the empty pair is what the cases without a
    // device pass, and those expect no receipt and no terminal calls.
    QString registrar = QStringLiteral("{}");
    QString terminal = QStringLiteral("{}");
};

// Builds the settings text in two parts: devices and surcharge first, then the Global part. Flags
// are written as -1 and 0.
QString Options(const ModeSetup& s)
{
    // The arg calls of the second part bind to the literal before the plus is applied, so s.global
    // is joined as it stands and a percent mark in it is never taken for a placeholder.
    return OptionsText(
        QStringLiteral("<Registrator>%1</Registrator><Terminal>%2</Terminal><AllowPriceMarkup>%3</AllowPriceMarkup>")
            .arg(s.registrar, s.terminal, s.markup ? QStringLiteral("-1") : QStringLiteral("0")),
        s.global + QStringLiteral("<PrintFullCheck>%1</PrintFullCheck><Discount Type=\"%2\" Apply=\"%3\"/>"
                                  "<Threshold Type=\"0\"/><Discounts>%4</Discounts>")
                       .arg(s.fullCheck ? QStringLiteral("-1") : QStringLiteral("0"))
                       .arg(s.discType)
                       .arg(s.apply)
                       .arg(s.table));
}

// Each call builds a new frame, so two calls with the same setup share no state.
std::shared_ptr<TfrMDiscContainer> Multi(const ModeSetup& s)
{
    auto m = std::make_shared<TfrMDiscContainer>();
    m->SetName(QStringLiteral("Скидка"));
    // EXPECT and not ASSERT: the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(m->SetOptions(Options(s)));
    return m;
}

// The cast shares ownership with the pointer the frame returned and gives null if the instance is
// of another class.
std::shared_ptr<TCommonPMInstance> Payment(const std::shared_ptr<TfrMDiscContainer>& m)
{
    return std::dynamic_pointer_cast<TCommonPMInstance>(m->GetPaymentInstance());
}

// Adds nothing to the common fixture; it gives these tests their suite name. The filter in
// PicturesOfTheFrames spells that name out, so the two change together.
class DiscountKind : public PaymentKindTest {};

} // namespace

// ---- the table ----

// The row with the greatest threshold not above the base wins; among equal ones the later;
// text, a missing "=" and either separator on either side never fail.
TEST_F(DiscountKind, RowChosenByThreshold)
{
    // Rows count from 1, and 0 means that none applied. The code follows the discount and not the
    // row: "0=3\n5" at base 10 picks row 2, whose discount is 0, and still expects 12, while a row
    // with a nonzero discount expects 22.
    const struct {
        const char* table;
        const char* base;
        const char* disc;
        int row;
        quint8 code;
    } cases[] = {
        {"0=2\n500=3\n1000=5", "499.99", "2", 1, 22},
        {"0=2\n500=3\n1000=5", "500", "3", 2, 22},
        {"0=2\n500=3\n1000=5", "999.99", "3", 2, 22},
        {"0=2\n500=3\n1000=5", "1000", "5", 3, 22},
        {"100=1\n100.0=2", "150", "2", 2, 22},
        {"100=1\n100.0=2", "99", "0", 0, 12},
        {"=", "150", "0", 0, 12},
        {"0=2,5", "10", "2.5", 1, 22},
        {"0=2.5", "10", "2.5", 1, 22},
        {"0=3\nскидка=7", "10", "7", 2, 22},      // text counts as 0: a second row at threshold 0
        {"0=3\n5", "10", "0", 2, 12},             // no "=": 0=0
        {"0=3\n\n", "10", "3", 1, 22},            // blank lines are not rows
        {"-10=4", "10", "0", 0, 12},              // negative thresholds never apply
    };
    // The same cases run under both decimal separators with the same expected results, so "2,5"
    // and "2.5" must both read as 2.5 whatever the workplace uses. The setting is shared and not
    // tied to one payment, hence it is set before the options are read.
    for (const bool commaLocale : {true, false}) {
        FormatSettings::current().decimalSeparator = commaLocale ? QLatin1Char(',') : QLatin1Char('.');
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1 @ %2 (%3)").arg(QLatin1String(c.table), QLatin1String(c.base))
                             .arg(commaLocale ? "," : ".").toStdString());
            ModeSetup s;
            s.table = QString::fromUtf8(c.table);
            auto m = std::make_shared<TfrMDiscContainer>();
            ASSERT_TRUE(m->SetOptions(Options(s)));
            // A table that comes from the Global part exactly as typed.
            m->vle->setText(s.table);
            auto pay = Payment(m);
            // The order is by amount, so the base of the case goes in as its amount; the volume of
            // 1 and the zero received play no part in the expected row.
            TOrderRec o = FuelOrder(otByAmount, "52.40", "1", c.base, "0");
            Currency disc, threshold;
            pay->ExtractActualDisc(o, disc, threshold);
            EXPECT_EQ(disc, M(c.disc));
            // DiscRow takes no order: it reports the row found by the ExtractActualDisc call
            // above, so the two must stay in this order.
            EXPECT_EQ(pay->DiscRow(), c.row);
            EXPECT_EQ(pay->DefineDiscount(o), c.code);
        }
    }
    EXPECT_TRUE(responder->shown().isEmpty());
}

// ---- the arithmetic (rounding type 1, step 0.01 l) ----

TEST_F(DiscountKind, PriceVolumeAndAmount)
{
    // Apply prices the order directly; ConfirmThenApply first passes it through the choice of the
    // mode, which is where the sale is noted; ConfirmOnly stops after the choice.
    enum Op { Apply, ConfirmThenApply, ConfirmOnly };
    // Worked cases: 1048 reaches the 1000 row, so 52.40 less 5 % is 49.78, and 20 l cost 995.60.
    // 500.50 takes 3 %: 45.50 becomes 44.135, rounded up to 44.14, and 11 l cost 485.54. By
    // amount, 1000 / 49.78 = 20.088, cut to 20.08 l, which cost 999.58; with the full receipt on,
    // the amount stays 1000.00. A discount of -5 raises 52.40 to 55.02 only when surcharges are
    // allowed.
    const struct {
        const char* name;
        const char* table;
        // Type 0 takes a percentage and type 1 money off each litre: 52.40 - 1.555 = 50.845,
        // rounded to 50.85. Apply 0 would turn the discount into more fuel, but 1048 / 49.78 is
        // 21.05 l, above the MaxVolume of 21, so that case expects the lower price at 20 l
        // instead.
        int discType, apply;
        bool markup, fullCheck;
        quint8 type;
        const char *price, *volume, *amount, *received, *maxVolume;
        Op op;
        // Price and amount are compared as text with two decimals and must be written that way;
        // the volume goes through M first, so "20" and "20.00" are equal.
        const char *expPrice, *expVolume, *expAmount;
        const char* noted;   // the sale noted at the choice for the order's start; none: not noted
    } cases[] = {
        {"20 l to the price", "0=2\n500=3\n1000=5", 0, 1, false, false, otByVolume, "52.40", "20", "1048", "0", "1000",
         Apply, "49.78", "20", "995.60", nullptr},
        {"11 l, 3 %, a half", "0=2\n500=3\n1000=5", 0, 2, false, false, otByVolume, "45.50", "11", "500.50", "0", "1000",
         Apply, "44.14", "11", "485.54", nullptr},
        {"surcharge off", "0=-5", 0, 1, false, false, otByVolume, "52.40", "10", "524", "0", "1000", Apply, "52.40", "10",
         "524.00", nullptr},
        {"surcharge on", "0=-5", 0, 1, true, false, otByVolume, "52.40", "10", "524", "0", "1000", Apply, "55.02", "10",
         "550.20", nullptr},
        {"per litre", "0=1,555", 1, 1, false, false, otByVolume, "52.40", "10", "524", "0", "1000", Apply, "50.85", "10",
         "508.50", nullptr},
        {"by amount, full receipt off", "0=2\n500=3\n1000=5", 0, 2, false, false, otByAmount, "52.40", "0", "1000", "1000",
         "1000", ConfirmThenApply, "49.78", "20.08", "999.58", "999.58"},
        {"by amount, full receipt on", "0=2\n500=3\n1000=5", 0, 2, false, true, otByAmount, "52.40", "0", "1000", "1000",
         "1000", ConfirmThenApply, "49.78", "20.08", "1000.00", "1000.00"},
        {"to the volume beyond MaxVolume", "0=2\n500=3\n1000=5", 0, 0, false, false, otByVolume, "52.40", "20", "1048",
         "0", "21", Apply, "49.78", "20", "995.60", nullptr},
        {"full tank with money", "0=2\n500=3\n1000=5", 0, 2, false, true, otFullTank, "52.40", "0", "0", "500", "1000",
         ConfirmOnly, "52.40", "9.54", "500.00", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModeSetup s;
        s.table = QString::fromUtf8(c.table);
        s.discType = c.discType;
        s.apply = c.apply;
        s.markup = c.markup;
        s.fullCheck = c.fullCheck;
        s.global = QStringLiteral("<DisablePBwoPawn>0</DisablePBwoPawn>");
        auto pay = Payment(Multi(s));
        TOrderRec o = FuelOrder(c.type, c.price, c.volume, c.amount, c.received);
        o.MaxVolume = M(c.maxVolume);
        // Confirming follows the choice event, as in a real order. For the full tank the
        // confirmation alone must turn 500 into 500 / 52.40 = 9.54 l.
        if (c.op != Apply) {
            ASSERT_TRUE(pay->OrderEvent(0, evChoisePaymentMode, o));
            ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
        }
        // The second frame is built only to ask for the apply type; it comes from the same setup
        // as pay. The order is passed as source and as result, so the checks below read the
        // repriced record.
        if (c.op != ConfirmOnly) pay->ApllyDiscount(pay->DefineDiscount(o), o, Multi(s)->GetDiscApplyType(), o);
        EXPECT_EQ(o.Price.toPlainString(2), QLatin1String(c.expPrice));
        EXPECT_EQ(o.Volume.toPlainString(2), M(c.expVolume).toPlainString(2));
        EXPECT_EQ(o.Amount.toPlainString(2), QLatin1String(c.expAmount));
        // The orders by volume start with nothing received, so this holds only if pricing or
        // confirming raised Received to at least the new amount.
        EXPECT_GE(o.Received, o.Amount);
        // An absent note is told apart from a zero one by the optional. Only the two orders by
        // amount expect a note, and it must equal the final amount, kept remainder included.
        const std::optional<Currency> noted = BagMoney(o.ExtData, RegistrationSectionGUID, PricedAmountKey);
        EXPECT_EQ(noted.has_value(), c.noted != nullptr);
        // A wrong presence has been reported just above; the guard keeps an empty optional from
        // being read and lets the other cases run.
        if (noted && c.noted) {
            EXPECT_EQ(noted->toPlainString(2), QLatin1String(c.noted));
        }
    }
    EXPECT_TRUE(responder->shown().isEmpty());
}

// A discount as large as the price, or above 100 %, is refused once per order with a message;
// the order goes on at its own price.
TEST_F(DiscountKind, RefusedDiscountSaidOnce)
{
    // 52,40 off a litre equals the price of 52.40 and would leave nothing to pay, so equality is
    // refused too. The other case goes one point beyond 100 %.
    const struct { const char* table; int discType; const char* text; } cases[] = {
        {"0=52,40", 1, "превышает цену топлива"},
        {"0=101", 0, "Скидка более 100% не применима."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // The list of shown messages grows over both cases, so each counts from its own start.
        const int before = int(responder->shown().size());
        ModeSetup s;
        s.table = QString::fromUtf8(c.table);
        s.discType = c.discType;
        s.apply = 1;
        auto pay = Payment(Multi(s));
        responder->answer(QString::fromUtf8(c.text), Ok);
        // Both records go through the same payment instance. One answer is queued and one message
        // is expected over the two passes, while the price and amount must stay untouched in each.
        for (int i = 0; i < 2; ++i) {
            TOrderRec o = FuelOrder(otByVolume, "52.40", "10", "524", "0");
            pay->ApllyDiscount(pay->DefineDiscount(o), o, 1, o);
            EXPECT_EQ(o.Price, M("52.40"));
            EXPECT_EQ(o.Amount, M("524"));
        }
        EXPECT_EQ(responder->shown().size(), before + 1);
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
}

// The choice of the mode: the fuel list, the limits and the pawn.
TEST_F(DiscountKind, ConfirmationRefusals)
{
    // The limits look at both sides of the order: 524 is below the limit of 1000, yet 5000
    // received is above it and is refused. An empty fuel list accepts the fuel. The list is
    // searched as text, so "АИ-9" is accepted because it occurs inside "АИ-92".
    const struct {
        const char* name;
        const char* forFuel;
        const char* fuel;
        quint8 type;
        const char *volume, *amount, *received, *maxVolume, *maxAmount;
        const char* message;   // empty: accepted
    } cases[] = {
        {"fuel not in the list", "АИ-92, АИ-95", "ДТ", otByVolume, "10", "524", "0", "1000", "100000",
         "Выбранный вид оплаты не может быть использован"},
        {"list ignores case", "аи-92", "АИ-92", otByVolume, "10", "524", "0", "1000", "100000", ""},
        {"plain substring", "АИ-92", "АИ-9", otByVolume, "10", "524", "0", "1000", "100000", ""},
        {"volume limit", "", "АИ-92", otByVolume, "30", "1572", "0", "25", "100000", "Запрошеный обьем слишком велик!"},
        {"amount limit", "", "АИ-92", otByVolume, "10", "524", "0", "1000", "500",
         "Сумма заказа превышает установленное ограничение!"},
        {"received above the limit", "", "АИ-92", otByVolume, "10", "524", "5000", "1000", "1000",
         "Сумма заказа превышает установленное ограничение!"},
        {"full tank without a pawn", "", "АИ-92", otFullTank, "0", "0", "0", "1000", "100000",
         "Отпуск полного бака без залога невозможен!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModeSetup s;
        s.global = QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore>");
        auto m = Multi(s);
        // The fuel list is typed straight into the frame's field, found by its object name, before
        // the payment is taken from the frame.
        m->findChild<QLineEdit*>(QStringLiteral("edForFuel"))->setText(QString::fromUtf8(c.forFuel));
        auto pay = Payment(m);
        TOrderRec o = FuelOrder(c.type, "52.40", c.volume, c.amount, c.received, QString::fromUtf8(c.fuel));
        o.MaxVolume = M(c.maxVolume);
        o.MaxAmount = M(c.maxAmount);
        // Only a refusal queues an answer. An accepted order therefore has nothing pending, and a
        // refused one must have used up its message.
        if (!QByteArray(c.message).isEmpty()) responder->answer(QString::fromUtf8(c.message), Ok);
        EXPECT_EQ(pay->ConfirmChoisePM(o, false), QByteArray(c.message).isEmpty());
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
}

// ---- the order's flow ----

// Cash, receipt before the delivery: the receipt shows the discount; the delivery stops at 8 l,
// the discount is found again for what was delivered, the difference goes back on a return
// receipt and the delivered order is registered with its mark.
TEST_F(DiscountKind, ShortDeliveryPricedAgain)
{
    // The whole path of one cash order: confirm, compose, deliver, register. 20 l at 52.40 come to
    // 1048, so the order starts at 5 %; the 8 l delivered fall to the 2 % row.
    ModeSetup s;
    s.apply = 1;
    s.registrar = DemoFRID;
    s.global = QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore><FullReturn>0</FullReturn>"
                              "<PrintReturn>-1</PrintReturn><PrintPawn>-1</PrintPawn><PrintDiscount>-1</PrintDiscount>");
    auto m = Multi(s);
    auto pay = Payment(m);
    // The 1000 received does not cover 1048 but covers the discounted 995.60, and the confirmation
    // must accept that.
    TOrderRec o = FuelOrder(otByVolume, "52.40", "20", "1048", "1000");
    // The price before the discount travels in the order's own data. The repriced 51.35 expected
    // below is 2 % off this 52.40 and not off the 49.78 already in the order.
    SetXMLParam(o.ExtData, SelectPMPluginID, QStringLiteral("RealPrice"), o.ExtData, QStringLiteral("52.40"));
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    // what the receipt will sell, noted before anything prints
    EXPECT_EQ(BagMoney(o.ExtData, RegistrationSectionGUID, PricedAmountKey), M("995.60"));
    EXPECT_EQ(BagMoney(o.ExtData, RegistrationSectionGUID, PricedPriceKey), M("49.78"));
    // The tape only grows, so its length before a step marks where the lines printed by that step
    // begin.
    const int start = int(fr->Tape().size());
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    EXPECT_EQ(o.Price, M("49.78"));
    EXPECT_EQ(o.Amount, M("995.60"));
    EXPECT_EQ(o.Received, M("1000"));
    const QString sale = TapeFrom(start).join(QLatin1Char('\n'));
    EXPECT_TRUE(sale.contains(QStringLiteral("20,00 X 49,78р."))) << sale.toStdString();
    EXPECT_TRUE(sale.contains(QStringLiteral("Скидка 5,00%"))) << sale.toStdString();
    // The sum shown is the difference of the two totals: 1048 - 995.60 = 52.40. That it equals the
    // price of a litre is chance.
    EXPECT_TRUE(sale.contains(QStringLiteral("Сумма скидки: 52,40 руб."))) << sale.toStdString();

    // The dispenser stopped at 8 l and wrote its registration section.
    o.Volume = M("8");
    // 8 l at the price on the receipt: 8 x 49.78 = 398.24.
    o.Amount = M("398.24");
    const int after = int(fr->Tape().size());
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    RegistrationSection(o, 901);
    // 8 x 52.40 = 419.20 is below 500, so row 1 applies: 52.40 less 2 % is 51.352, rounded to
    // 51.35, and 8 l cost 410.80.
    EXPECT_EQ(o.Price, M("51.35"));
    EXPECT_EQ(o.Amount, M("410.80"));
    EXPECT_EQ(o.Remark, QStringLiteral("1"));   // the discount's row, the price differs from the one shown
    const QString ret = TapeFrom(after).join(QLatin1Char('\n'));
    EXPECT_TRUE(ret.contains(QStringLiteral("ВОЗВРАТ"))) << ret.toStdString();
    // The refund is what the first receipt sold less what was delivered at the new price: 995.60 -
    // 410.80 = 584.80. The spaces belong to the printed line's layout and are part of the match.
    EXPECT_TRUE(ret.contains(QStringLiteral("ИТОГ:                           584,80р."))) << ret.toStdString();
    // Once per order.
    const int again = int(fr->Tape().size());
    // A repeated registration event still succeeds but must add nothing to the tape; otherwise the
    // customer would be refunded twice.
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    EXPECT_EQ(fr->Tape().size(), again);

    ASSERT_TRUE(pay->Registration(o));
    // The stored row is found by document type 6 and the id given to RegistrationSection, and
    // holds the amount after repricing, not the 995.60 first received for.
    EXPECT_EQ(CashRows(6, 901), 1);
    EXPECT_EQ(CashAmount(6, 901), M("410.80"));

    // Without the registration instant nothing is written.
    TOrderRec bare = FuelOrder(otByVolume, "52.40", "1", "52.40", "52.40");
    // The section is filled by hand with the document, its type and the fuel only, so the missing
    // instant is the one thing that can stop the write.
    SetXMLParam(bare.ExtData, RegistrationSectionGUID, QStringLiteral("DocID"), bare.ExtData, QStringLiteral("902"));
    SetXMLParam(bare.ExtData, RegistrationSectionGUID, QStringLiteral("DocTypeID"), bare.ExtData, QStringLiteral("6"));
    SetXMLParam(bare.ExtData, RegistrationSectionGUID, QStringLiteral("FuelID"), bare.ExtData, QStringLiteral("1"));
    responder->answer(QStringLiteral("Ошибка:\rTCommonPMInstance.Registration"), Ok);
    EXPECT_FALSE(pay->Registration(bare));
    EXPECT_EQ(CashRows(6, 902), 0);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// A receipt refused after the terminal's debit, and an order dropped after composing: the
// debit comes back whole and nothing is debited again; a receipt printed before is returned
// as printed, discount included.
TEST_F(DiscountKind, NothingChargedForAnOrderNotServed)
{
    // The terminal stands in for a device and logs each operation with its amount, so the order
    // and the sums can be compared as one list. It must be registered with the manager before an
    // order looks for it by id.
    auto terminal = std::make_shared<RecordingTerminal>();
    manager->AddTestInstance(terminal);
    ModeSetup s;
    s.apply = 1;
    s.registrar = DemoFRID;
    s.terminal = TerminalID;
    // The placeholder is the registrar's section for the fuel: 0 makes the receipt fail in the
    // first part, 1 lets it print in the second.
    const QString global = QStringLiteral("<IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><TermUseAt>0</TermUseAt>"
                                          "<PrintBeznal>0</PrintBeznal><Section><FromFuel>0</FromFuel><Section>%1"
                                          "</Section></Section>");
    {
        s.global = global.arg(0);   // section 0: the registrar refuses the line
        auto pay = Payment(Multi(s));
        TOrderRec o = FuelOrder(otByVolume, "52.40", "20", "1048", "0");
        ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
        // Answers are queued in the order the messages must come: the debit notice, the receipt
        // that failed, then the notice of the refund.
        responder->answer(QStringLiteral("операция списания"), Ok)
            .answer(QStringLiteral("Чек не напечатан"), Ok)
            .answer(QStringLiteral("операция возврата"), Ok);
        EXPECT_FALSE(pay->OrderEvent(1, evComposeOrder, o));
        // The credit equals the debit to the kopeck, and no receipt may be left open on the
        // registrar after the refusal.
        EXPECT_EQ(terminal->calls, (QStringList{QStringLiteral("Debit 995.60"), QStringLiteral("Credit 995.60")}));
        EXPECT_FALSE(fr->CheckOpened());
    }
    // The log is emptied and a new payment is built, so the second part sees neither the calls nor
    // the order state of the first.
    terminal->calls.clear();
    s.global = global.arg(1);
    auto pay = Payment(Multi(s));
    TOrderRec o = FuelOrder(otByVolume, "52.40", "20", "1048", "0");
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    responder->answer(QStringLiteral("операция списания"), Ok).answer(QStringLiteral("операция возврата"), Ok);
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    const int start = int(fr->Tape().size());
    // Here the receipt has been printed, so the abort must both credit the card and print a return
    // at the discounted 49.78, not at 52.40.
    ASSERT_TRUE(pay->OrderEvent(0, evOrderAborted, o));
    EXPECT_EQ(terminal->calls, (QStringList{QStringLiteral("Debit 995.60"), QStringLiteral("Credit 995.60")}));
    const QString ret = TapeFrom(start).join(QLatin1Char('\n'));
    EXPECT_TRUE(ret.contains(QStringLiteral("ВОЗВРАТ"))) << ret.toStdString();
    EXPECT_TRUE(ret.contains(QStringLiteral("20,00 X 49,78р."))) << ret.toStdString();
    // Once undone, a second notice does nothing.
    ASSERT_TRUE(pay->OrderEvent(0, evOrderAborted, o));
    // The list still holds one debit and one credit; a third entry would mean a second refund.
    EXPECT_EQ(terminal->calls.size(), 2);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// A stored terminal whose device is gone keeps its id; its orders are refused with a message,
// never served uncharged.
TEST_F(DiscountKind, MissingTerminalKeptAndOrderRefused)
{
    // A well-formed id that this test registers no device for.
    const QString gone = QStringLiteral("{0BADF00D-0000-4000-8000-000000000000}");
    ModeSetup s;
    s.terminal = gone;
    s.global = QStringLiteral("<IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><TermUseAt>0</TermUseAt>");
    auto m = Multi(s);
    // The combo box has no item for this id and stands at index 0, yet the frame must return the
    // stored id and write it back. Saving the settings while a device is absent would otherwise
    // lose the link to it.
    EXPECT_EQ(m->GetTerminal(), gone);
    EXPECT_EQ(m->findChild<QComboBox*>(QStringLiteral("TermComboBox"))->currentIndex(), 0);
    EXPECT_TRUE(m->Options().contains(QStringLiteral("<Terminal>%1</Terminal>").arg(gone)));
    auto pay = Payment(m);
    TOrderRec o = FuelOrder(otByVolume, "52.40", "10", "524", "0");
    // The choice is still accepted; the missing terminal comes to light only when the order is
    // composed, after the debit notice.
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    responder->answer(QStringLiteral("операция списания"), Ok).answer(QStringLiteral("Не найден терминал оплаты"), Ok);
    EXPECT_FALSE(pay->OrderEvent(1, evComposeOrder, o));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// The preview shows the discounted order without changing it; without a panel it does nothing.
TEST_F(DiscountKind, PreviewOnThePanel)
{
    // Records what the preview sends. The fuel name and pump number are dropped, as the checks
    // concern only the money.
    struct Panel : IPMInfoPanel {
        Currency volume, amount, price;
        void SetVolume(Currency v) override { volume = v; }
        void SetAmount(Currency a) override { amount = a; }
        void SetPrice(Currency p, const QString&) override { price = p; }
        void SetFuelName(const QString&) override {}
        void SetPumpNum(quint8) override {}
    };
    ModeSetup s;
    auto pay = Payment(Multi(s));
    TOrderRec o = FuelOrder(otByVolume, "52.40", "20", "1048", "0");
    // With no panel the event still reports success but leaves the order without a payment; once a
    // panel is set, the same event also attaches the payment to the order.
    ASSERT_TRUE(pay->OrderEvent(0, evChoisePaymentMode, o));
    EXPECT_FALSE(o.Payment);
    auto panel = std::make_shared<Panel>();
    pay->SetInfoPanel(panel);
    ASSERT_TRUE(pay->OrderEvent(0, evChoisePaymentMode, o));
    // The panel gets the 5 % price of 1048, while the order keeps 52.40. If the preview changed
    // the order, the discount could later be taken from an already reduced price.
    EXPECT_EQ(panel->price, M("49.78"));
    EXPECT_EQ(panel->amount, M("995.60"));
    EXPECT_EQ(o.Price, M("52.40"));
    // The cast brings both sides to the same interface, so that the pointers of one object compare
    // equal.
    EXPECT_EQ(o.Payment.get(), static_cast<IPayment*>(pay.get()));
}

// ---- the settings frames ----

TEST_F(DiscountKind, FramesKeepTheirSettings)
{
    ModeSetup s;
    s.registrar = DemoFRID;
    s.markup = true;
    s.discType = 7;   // beyond the items: the last one
    s.global = QStringLiteral("<PrintDiscount>-1</PrintDiscount><PaymentUse>2</PaymentUse>");
    auto m = Multi(s);
    // The stored 7 is brought down to 1, the last index of the list, and from then on Options
    // writes the corrected value.
    EXPECT_EQ(m->GetDiscType(QString()), 1);
    EXPECT_TRUE(m->GetAllowPriceMarkup());
    EXPECT_TRUE(m->GetPrintDiscount());
    EXPECT_EQ(m->GetRegistrator(), DemoFRID);
    const QString text = m->Options();
    // A round trip: the text one frame writes, read by a second frame, must come out identical, so
    // no setting is lost or rewritten on saving.
    auto copy = std::make_shared<TfrMDiscContainer>();
    ASSERT_TRUE(copy->SetOptions(text));
    EXPECT_EQ(copy->Options(), text);
    QString table;
    copy->GetDiscounts(QString(), table);
    EXPECT_EQ(table, QStringLiteral("0=2\n500=3\n1000=5"));

    // Surcharges come only from the Options text; without the element they are off.
    ASSERT_TRUE(copy->SetOptions(OptionsText(QString(), QStringLiteral("<IsOnHand>1</IsOnHand>"))));
    EXPECT_FALSE(copy->GetAllowPriceMarkup());
    // An empty text changes nothing.
    ASSERT_TRUE(copy->SetOptions(QString()));
    // Neither of the last two texts carried a Discount element, so the type from the first one is
    // still there, unlike the surcharge flag, which went off when its element was absent.
    EXPECT_EQ(copy->GetDiscType(QString()), 1);

    // The simple kind: one row, each side a number or 0, written in the workplace's form.
    auto simple = std::make_shared<TfrSDiscContainer>();
    ASSERT_TRUE(simple->SetOptions(OptionsText(QString(), QStringLiteral("<Discount Type=\"0\" Apply=\"1\">2,5</Discount>"
                                                                         "<Threshold Type=\"0\">1 000</Threshold>"))));
    QString row;
    simple->GetDiscounts(QString(), row);
    // The threshold "1 000" has a space, is not a number and counts as 0, while "2,5" is read as
    // 2.5. The comma expected here relies on the workplace separator being a comma when the test
    // starts.
    EXPECT_EQ(row, QStringLiteral("0=2,5"));
    // Only the separator changes, not the frame; the next row must follow it, so the row is put
    // together at each request.
    FormatSettings::current().decimalSeparator = QLatin1Char('.');
    simple->GetDiscounts(QString(), row);
    EXPECT_EQ(row, QStringLiteral("0=2.5"));
    // Options keeps both fields as they were typed, "1 000" included, although the row above used
    // 0 for it.
    const QString stext = simple->Options();
    EXPECT_TRUE(stext.contains(QStringLiteral("<Discount Type=\"0\" Apply=\"1\">2,5</Discount>"))) << stext.toStdString();
    EXPECT_TRUE(stext.contains(QStringLiteral("<Threshold Type=\"0\">1 000</Threshold>"))) << stext.toStdString();
    EXPECT_EQ(simple->GetPMInfo().Name, QStringLiteral("Простая скидка"));
    EXPECT_EQ(m->GetPMInfo().FileName, QStringLiteral("MultiDiscount"));
}

TEST_F(DiscountKind, UseOfTheKind)
{
    // Use 0 allows nothing, 1 fuel, 2 fuel and shop, 3 the shop alone. IsAlloved takes 1 for fuel
    // and 2 for the shop, and refuses 0 under each setting.
    const struct { int use; bool fuel, shop; } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, false, true}};
    for (const auto& c : cases) {
        ModeSetup s;
        s.global = QStringLiteral("<PaymentUse>%1</PaymentUse>").arg(c.use);
        auto m = Multi(s);
        EXPECT_EQ(m->IsAlloved(1), c.fuel) << c.use;
        EXPECT_EQ(m->IsAlloved(2), c.shop) << c.use;
        EXPECT_FALSE(m->IsAlloved(0));
    }
}

// The table editor: rows by threshold, whole numbers by value and the rest as text; a
// duplicate threshold is refused with a message and the cell keeps its text; cells keep
// digits and separators only.
TEST_F(DiscountKind, TableEditor)
{
    // Whole numbers come first by value, so 200 stands before 1000, which plain text order would
    // reverse. 50.5 is not whole and goes after them, though it is the smallest.
    auto m = std::make_shared<TfrMDiscContainer>();
    ValueListEditor* vle = m->vle;
    vle->setText(QStringLiteral("1000=5\n200=3\n50.5=1"));
    vle->sortRows();
    EXPECT_EQ(vle->lines(), (QStringList{QStringLiteral("200=3"), QStringLiteral("1000=5"), QStringLiteral("50.5=1")}));
    responder->answer(QStringLiteral("Значение \"1000\" уже есть в списке."), Ok);
    // Setting the cell's text acts as an edit: 1000 is already in another row, so the message
    // appears and the cell goes back to 200.
    vle->item(0, 0)->setText(QStringLiteral("1000"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(vle->item(0, 0)->text(), QStringLiteral("200"));
    // The space and the percent sign are filtered out and 7 remains.
    vle->item(2, 1)->setText(QStringLiteral("7 %"));
    EXPECT_EQ(vle->lines().last(), QStringLiteral("50.5=7"));
    // No sortRows call follows: changing the threshold of the last row to 0 must by itself move
    // that row to the top, together with its discount.
    vle->item(2, 0)->setText(QStringLiteral("0"));
    EXPECT_EQ(vle->lines().first(), QStringLiteral("0=7"));
}

// Also run on its own by PicturesOfTheFrames in a child process, which reads back the two pictures
// by the names used here.
TEST_F(DiscountKind, FramePictures)
{
    ModeSetup s;
    s.registrar = DemoFRID;
    auto m = Multi(s);
    m->resize(640, 900);
    // A child widget counts as visible only once its window is shown, so show comes before the
    // checks and the pictures.
    m->show();
    auto simple = std::make_shared<TfrSDiscContainer>();
    simple->resize(640, 820);
    simple->show();
    EXPECT_TRUE(m->findChild<QWidget*>(QStringLiteral("gbDiscount"))->isVisible());
    EXPECT_TRUE(simple->ePorog->isVisible());
    SavePicture(m.get(), QStringLiteral("discount-multi-frame.png"));
    SavePicture(simple.get(), QStringLiteral("discount-simple-frame.png"));
}

// The terminal and the zero-price receipts around a delivery, complete or short.
TEST_F(DiscountKind, TerminalAndZeroPricePaths)
{
    auto terminal = std::make_shared<RecordingTerminal>();
    manager->AddTestInstance(terminal);
    // 524 takes 3 %: 50.83 a litre, 508.30 for 10 l. With 6 l delivered the order is worth 304.98
    // and the card gets back 508.30 - 304.98 = 203.32; the price stays 50.83 here. The calls list
    // holds the terminal's operations over the whole order, before and after the delivery.
    const struct {
        const char* name;
        const char* global;
        bool withTerminal;
        const char* registrar;
        quint8 type;
        // An empty delivered volume means that the composed volume was poured in full and the
        // order is left as it is.
        const char *volume, *amount, *received, *delivered;
        QStringList calls;
        const char *expPrice, *expAmount;
        bool printed;
        // False means that no terminal message may come before the delivery, so no answer is
        // queued for one.
        bool warnedBefore = true;   // the terminal is used before the delivery too
    } cases[] = {
        {"non-cash registered at zero", "<IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><PrintBeznal>2</PrintBeznal>",
         false, "reg", otByVolume, "10", "524", "0", "10", {}, "0.00", "0.00", true},
        {"short delivery refunds the difference",
         "<IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><PrintBeznal>0</PrintBeznal><TermUseAt>0</TermUseAt>", true,
         "reg", otByVolume, "10", "524", "0", "6", {"Debit 508.30", "Credit 203.32"}, "50.83", "304.98", true},
        // 500 buys 9.54 l (499.90, below the 500 row: 2 %), then 9.73 l at 51.35 for the same money.
        {"full tank: checked before, debited after",
         "<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><TermUseAt>0</TermUseAt>",
         true, "reg", otFullTank, "0", "0", "500", "", {"CanDebit 499.64", "Debit 499.64"}, "51.35", "499.64", true},
        {"no registrar, no receipt", "<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore>", false, "{}", otByVolume, "10",
         "524", "524", "10", {}, "50.83", "508.30", false},
        // 1100 buys 22.09 l at 5 %, all poured: the card is charged once the delivery ends, as for
        // a tank full before it
        {"full tank poured to its deposit: debited after",
         "<IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><DisablePBwoPawn>-1</DisablePBwoPawn><TermUseAfter>-1</TermUseAfter>",
         true, "reg", otFullTank, "0", "0", "1100", "", {"Debit 1099.64"}, "49.78", "1099.64", true, false},
    };
    // Each case gets its own document id, so the registrations do not fall on the same document.
    int docID = 950;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        terminal->calls.clear();
        ModeSetup s;
        s.apply = 1;
        // The word "reg" is a marker for the emulated registrar; other text is taken as the id
        // itself.
        s.registrar = QLatin1String(c.registrar) == QLatin1String("reg") ? DemoFRID : QString::fromLatin1(c.registrar);
        s.terminal = c.withTerminal ? TerminalID : QStringLiteral("{}");
        s.global = QString::fromUtf8(c.global);
        auto pay = Payment(Multi(s));
        TOrderRec o = FuelOrder(c.type, "52.40", c.volume, c.amount, c.received);
        ASSERT_TRUE(pay->OrderEvent(0, evChoisePaymentMode, o));
        ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
        // Taken before composing, so a receipt counts as printed whether it comes before or after
        // the delivery.
        const int tape = int(fr->Tape().size());
        if (c.withTerminal && c.warnedBefore) responder->answer(QStringLiteral("Сейчас будет проведена операция"), Ok);
        ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
        if (*c.delivered) {
            const Currency delivered = M(c.delivered);
            // Volume and amount are rewritten only for a delivery that differs from the order: 6 l
            // give 6 x 50.83 = 304.98. A complete one keeps the amount set when composing.
            if (delivered != o.Volume) {
                o.Volume = delivered;
                o.Amount = RoundByType(1, o.Price * delivered);
            }
        }
        // One short text serves both notices after the delivery, the refund of the second case and
        // the late debit of the full tanks.
        if (c.withTerminal) responder->answer(QStringLiteral("Сейчас"), Ok);
        ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
        EXPECT_EQ(terminal->calls, c.calls);
        EXPECT_EQ(o.Price.toPlainString(2), QLatin1String(c.expPrice));
        EXPECT_EQ(o.Amount.toPlainString(2), QLatin1String(c.expAmount));
        EXPECT_EQ(int(fr->Tape().size()) > tape, c.printed);
        // The section is written after the event has settled the final price and before
        // Registration, which refuses an order that lacks the registration instant.
        RegistrationSection(o, ++docID);
        ASSERT_TRUE(pay->Registration(o));
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_FALSE(fr->CheckOpened());
    }
}

// An outside module may print the receipts itself and may say that a full tank is served on
// the pawn.
TEST_F(DiscountKind, HooksAndParams)
{
    // Shows who prints: first the hook in place of the registrar, then the registrar again after
    // the hook is removed.
    ModeSetup s;
    s.apply = 1;
    s.registrar = DemoFRID;
    s.global = QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore><PrintPawn>-1</PrintPawn>");
    auto pay = Payment(Multi(s));
    QStringList hooked;
    // Returning true says that the receipt is dealt with, so the tape must not grow. The hook sees
    // the order already discounted, at 995.60 and not 1048. It holds hooked by reference, so the
    // list must live as long as the hook can be called.
    std::dynamic_pointer_cast<IPaymentHooks>(pay)->SetPrintCheckHook([&hooked](TOrderRec& O) {
        hooked << O.Amount.toPlainString(2);
        return true;
    });
    TOrderRec o = FuelOrder(otByVolume, "52.40", "20", "1048", "1048");
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    const int tape = int(fr->Tape().size());
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    EXPECT_EQ(hooked, QStringList{QStringLiteral("995.60")});
    EXPECT_EQ(int(fr->Tape().size()), tape);
    // A nil handler gives the receipt back to the registrar.
    std::dynamic_pointer_cast<IPaymentHooks>(pay)->SetPrintCheckHook(nullptr);
    // The order composed through the hook is now aborted without it, and the return must appear on
    // the registrar's tape.
    ASSERT_TRUE(pay->OrderEvent(0, evOrderAborted, o));
    EXPECT_GT(int(fr->Tape().size()), tape);

    // A different payment from the one with the hook. The casts move between interfaces of one
    // object, so the parameter set through one is read through the other.
    auto params = std::dynamic_pointer_cast<IPaymentParams>(Payment(Multi(s)));
    // Parameter names are case-sensitive: the lower-case spelling is accepted silently and changes
    // nothing.
    params->SetParam(QStringLiteral("haveemulepb"), true);
    EXPECT_FALSE(std::dynamic_pointer_cast<TCommonPMInstance>(params)->HaveEmulePB());
    params->SetParam(QStringLiteral("HaveEmulePB"), true);
    EXPECT_TRUE(std::dynamic_pointer_cast<TCommonPMInstance>(params)->HaveEmulePB());
}

// Runs the picture tests of both suites in a second process of this same program on a virtual X
// display, then checks the files they saved.
TEST(DiscountKindXvfb, PicturesOfTheFrames)
{
    // The child has this variable set. Skipping there keeps it from starting a child of its own.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("discount-frames"));
    // Pictures of an earlier run are removed first, so a file found afterwards can only come from
    // this one.
    QDir(out).removeRecursively();
    // The filter names tests exactly, and the variable tells them where to save. Renaming one of
    // these tests means changing the filter too.
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("DiscountKind.FramePictures:CouponKind.SettingsFrame:CouponKind.EntryPanelAndReader"),
        {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    // Checked in this order because an exit code means something only for a process that started
    // and finished; the child's output is shown when it fails.
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // These must match the names the tests pass when saving. The files are checked besides the
    // exit code, since a code of 0 does not prove that each picture was written.
    for (const char* name : {"discount-multi-frame.png", "discount-simple-frame.png", "coupon-settings-general.png",
                             "coupon-settings-coupons.png", "coupon-entry-panel.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        // A null image covers both a missing file and one that cannot be decoded; ASSERT stops
        // here because the width of a null image says nothing.
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 200);
    }
}
