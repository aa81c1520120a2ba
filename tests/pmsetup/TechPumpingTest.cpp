// The technical pumping kind on its own: its settings text, the order's amount, what it does
// to an order before registration, its limits and the screen's panel.
#include "core/GUIDInfo.h"
#include "core/PMSDKUnit.h"
#include "payments/PMManagerUnit.h"
#include "payments/TechPumping/TechBleedingPM.h"
#include "payments/TechPumping/frTechBleedingMain.h"
#include "tests/support/CoreFixture.h"

#include <QCheckBox>
#include <QLabel>

using lovir::Currency;
using lovir::Ok;
using namespace TechPumping;

namespace {

// Amounts are given as decimal text, so no binary floating point value comes between the test and
// Currency.
Currency C(const char* text)
{
    return Currency::fromString(QString::fromLatin1(text));
}

// Builds the frame without a manager. Settings that are refused fail the test, but the frame is
// still returned.
std::shared_ptr<TfrTB> NewFrame(const QString& options)
{
    auto f = std::make_shared<TfrTB>();
    EXPECT_TRUE(f->SetOptions(options)) << options.toStdString();
    return f;
}

bool Checked(TfrTB& f, const char* box)
{
    auto* b = f.findChild<QCheckBox*>(QLatin1String(box));
    EXPECT_NE(b, nullptr) << box;
    // The null check comes first because EXPECT_NE lets the function go on.
    return b && b->isChecked();
}

// What the screen's panel was told.
struct Panel : IPMInfoPanel {
    void SetVolume(Currency V) override { volume = V; }
    void SetAmount(Currency A) override { amount = A; }
    void SetPrice(Currency P, const QString& D) override { price = P; data = D; }
    void SetFuelName(const QString& N) override { fuel = N; }
    void SetPumpNum(quint8 N) override { pump = N; }
    Currency volume, amount, price;
    // The text starts as "unset" so that an empty string passed by SetPrice can be told from no
    // call at all; likewise -1 is no value a quint8 pump number can take.
    QString data = QStringLiteral("unset"), fuel;
    int pump = -1;
};

// The kind is registered before the manager is made, and the instances are freed before the base
// fixture is taken down.
class TechKind : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        RegisterTechPumpingKind();
        manager = std::make_shared<TPMManager>();
    }
    void TearDown() override
    {
        manager->FreeAllInstances();
        manager.reset();
        CoreTest::TearDown();
    }
    // Gives the payment side of a new instance with the given settings. The instance stays with
    // the manager, so the payment can be used after the local pointer is gone.
    std::shared_ptr<IPayment> Payment(const QString& options)
    {
        auto inst = manager->CreateNewInstance(TechPumpingPMID, QStringLiteral("Прокачка"), QString(), options);
        EXPECT_TRUE(inst);
        return inst ? inst->GetPaymentInstance() : nullptr;
    }
    std::shared_ptr<TPMManager> manager;
};

// A flag is on when its text is -1. The text is also compared character for character with what
// Options writes, so its declaration, element order and lack of spaces matter.
const QString BothOn = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options><Local><Queue>3</Queue></Local>"
    "<Global><FuelReturn>-1</FuelReturn><cbRegZeroAmount>-1</cbRegZeroAmount></Global></Options>");

} // namespace

TEST_F(TechKind, IsKindZeroForFuelOnly)
{
    EXPECT_EQ(PMIndexByID(TechPumpingPMID), 0);
    const TPMInfo info = manager->DeviceInfo(0);
    EXPECT_EQ(info.Name, QStringLiteral("Тех. прокачка"));
    EXPECT_EQ(info.PMID, TechPumpingPMID);
    EXPECT_EQ(info.Version, QStringLiteral("1.0"));
    EXPECT_EQ(info.Description, QStringLiteral("Тех. прокачка"));
    EXPECT_EQ(info.FileName, QStringLiteral("TechBleeding"));
    // An ID that is passed in is kept as it is.
    auto inst = manager->CreateNewInstance(TechPumpingPMID, QStringLiteral("Прокачка"), QStringLiteral("{ID}"), QString());
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->GetInstID(), QStringLiteral("{ID}"));
    // Empty settings leave the queue at its default of 1.
    EXPECT_EQ(inst->GetQueue(), 1);
    EXPECT_TRUE(inst->IsAlloved(1));
    EXPECT_FALSE(inst->IsAlloved(2)) << "never on the shop payment screen";
    EXPECT_EQ(inst->GetTrPaymentInstance(), nullptr);
    auto pay = inst->GetPaymentInstance();
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->GetFrame(), nullptr);
    EXPECT_TRUE(pay->IsCash());
    EXPECT_EQ(pay->PaymentModeName(), QStringLiteral("Прокачка"));
    // The key is set after the payment was handed out and still reaches it, so the payment asks
    // its instance for the key instead of keeping an early copy.
    inst->SetPaymentModeID(7);
    EXPECT_EQ(pay->PaymentModeID(), 7);
    // The instance is a widget behind its interface, hence the cast across to QWidget.
    auto* frame = dynamic_cast<QWidget*>(inst.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->findChild<QLabel*>(QStringLiteral("lbCaption")));
}

// Each missing or unreadable element falls back to its own default and does not spoil the others:
// with only FuelReturn present the queue is 1 and the zero flag is off. The texts "yes" and "2"
// count as off.
TEST_F(TechKind, SettingsAreReadAsPresentAndWrittenWhole)
{
    struct Case {
        const char* name;
        QString options;
        int queue;
        bool fuelReturn, zero;
    };
    const Case cases[] = {
        {"empty text: defaults", QString(), 1, false, false},
        {"both on", BothOn, 3, true, true},
        {"only one element", QStringLiteral("<Options><Global><FuelReturn>-1</FuelReturn></Global></Options>"), 1, true, false},
        {"bad texts", QStringLiteral("<Options><Local><Queue>x</Queue></Local><Global><FuelReturn>yes</FuelReturn>"
                                     "<cbRegZeroAmount>2</cbRegZeroAmount></Global></Options>"), 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = NewFrame(c.options);
        EXPECT_EQ(f->GetQueue(), c.queue);
        EXPECT_EQ(f->GetFuelReturn(), c.fuelReturn);
        EXPECT_EQ(f->GetRegZeroAmount(), c.zero);
        // The check boxes must agree with the getters, since the user sees the former and the
        // payment works by the settings.
        EXPECT_EQ(Checked(*f, "cbFuelReturn"), c.fuelReturn);
        EXPECT_EQ(Checked(*f, "cbRegZeroAmount"), c.zero);
        // What it writes reads back the same.
        auto again = NewFrame(f->Options());
        EXPECT_EQ(again->GetQueue(), c.queue);
        EXPECT_EQ(again->GetFuelReturn(), c.fuelReturn);
        EXPECT_EQ(again->GetRegZeroAmount(), c.zero);
    }
    // Stricter than the round trip above: the written text equals the text read.
    EXPECT_EQ(NewFrame(BothOn)->Options(), BothOn);

    auto f = NewFrame(BothOn);
    responder->answer(QStringLiteral("Ошибка:\rTfrTB.SetOptions\rТех. прокачка"), Ok);
    // The elements are not closed, so the text cannot be parsed; the frame reports it and returns
    // false.
    EXPECT_FALSE(f->SetOptions(QStringLiteral("<Options><Local>")));
    EXPECT_TRUE(f->GetFuelReturn()) << "a broken text changes nothing";
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// The amount is volume x price to the kopeck from the exact product: 1.001 x 4.95 = 4.95495
// stays 4.95, where rounding to four decimals first would give 4.96.
TEST_F(TechKind, AmountIsVolumeTimesPriceToTheKopeck)
{
    // 10.005 x 45.55 = 455.72775 gives 455.73, and 2.5 x 0.01 = 0.025 goes up to 0.03, where
    // rounding halves to even would give 0.02.
    const struct { const char *volume, *price, *amount; } cases[] = {
        {"10.005", "45.55", "455.73"},
        {"1.001", "4.95", "4.95"},
        {"2.5", "0.01", "0.03"},
        {"20", "52.40", "1048"},
        {"0", "45.55", "0"},
    };
    auto pay = Payment(QString());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        TOrderRec o;
        o.Volume = C(c.volume);
        o.Price = C(c.price);
        // A value that no case expects, so that an untouched amount can be told from a computed
        // one.
        o.Amount = C("999");
        ASSERT_TRUE(pay->OrderEvent(0, evComposeOrder, o));
        EXPECT_EQ(o.Amount, C("999")) << "stage 0 leaves the order alone";
        // Stage 1 does the computing and overwrites whatever amount was there.
        ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
        EXPECT_EQ(o.Amount, C(c.amount));
        // The free function must give the same result as the event.
        EXPECT_EQ(TechAmount(C(c.volume), C(c.price)), C(c.amount));
    }
}

TEST_F(TechKind, BeforeRegistrationTheMoneyIsSettled)
{
    const struct { bool zero; const char *amount, *received, *wantAmount, *wantPrice, *wantReceived; } cases[] = {
        {false, "455.5", "100", "455.5", "45.55", "455.5"},   // received raised to the amount
        {false, "455.5", "500", "455.5", "45.55", "500"},
        {true, "455.5", "100", "0", "0", "0"},                // registered at zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zero);
        // BothOn switches the fuel return on as well; these checks look only at the effect of the
        // zero flag on the money.
        auto pay = Payment(c.zero ? BothOn : QString());
        TOrderRec o;
        o.Volume = C("10");
        o.Price = C("45.55");
        o.Amount = C(c.amount);
        o.Received = C(c.received);
        // The stages are the other way round from composing: here stage 0 does the work. Stage 1
        // is sent first, while the order still holds its starting values.
        ASSERT_TRUE(pay->OrderEvent(1, evRegistration, o));
        EXPECT_EQ(o.Received, C(c.received)) << "stage 1 does nothing";
        // Received is raised when it is below the amount, 100 to 455.5, and left alone when above,
        // 500. With the zero flag amount, price and received all become 0.
        ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
        EXPECT_EQ(o.Amount, C(c.wantAmount));
        EXPECT_EQ(o.Price, C(c.wantPrice));
        EXPECT_EQ(o.Received, C(c.wantReceived));
        // The volume is kept even when the money is set to zero, so the litres are still on the
        // order.
        EXPECT_EQ(o.Volume, C("10"));
    }
}

TEST_F(TechKind, ScreenPanelAndLimits)
{
    auto pay = Payment(QString());
    auto panel = std::make_shared<Panel>();
    // The panel has to be attached before the event that fills it.
    pay->SetInfoPanel(panel);
    TOrderRec o;
    o.Volume = C("10");
    o.Price = C("45.55");
    o.Amount = C("455.5");
    o.FuelName = QStringLiteral("АИ-92");
    o.PumpNum = 3;
    o.MaxVolume = C("20");
    o.MaxAmount = C("1000");
    o.Filled = AllOrderFields;
    ASSERT_TRUE(pay->OrderEvent(0, evChoisePaymentMode, o));
    EXPECT_EQ(panel->volume, C("10"));
    EXPECT_EQ(panel->amount, C("455.5"));
    EXPECT_EQ(panel->price, C("45.55"));
    // The price comes with an empty text, which replaces the "unset" the panel started with.
    EXPECT_EQ(panel->data, QString());
    EXPECT_EQ(panel->fuel, QStringLiteral("АИ-92"));
    EXPECT_EQ(panel->pump, 3);

    // The limits themselves are allowed: 20 and 1000 pass, 20.01 and 1000.01 do not. Each refused
    // case breaks one limit only, so its message shows which check refused it.
    const struct { const char *volume, *amount, *box; } cases[] = {
        {"20", "1000", nullptr},
        {"20.01", "455.5", "Запрошеный обьем слишком велик!\r\nЗаказ не может быть выполнен."},
        {"10", "1000.01", "Сумма заказа превышает установленное ограничение!\r\nЗаказ не может быть выполнен."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        // A copy, so that one case's values do not carry over into the next.
        TOrderRec t = o;
        t.Volume = C(c.volume);
        t.Amount = C(c.amount);
        if (c.box) responder->answer(QString::fromUtf8(c.box), Ok);
        // Confirmation succeeds exactly in the case that expects no box.
        EXPECT_EQ(pay->ConfirmChoisePM(t, true), c.box == nullptr);
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
}

// With the return on, a registration that lacks the dispenser's section writes nothing and
// says so in the kind's words.
TEST_F(TechKind, RegistrationWithoutTheDispenserSectionFails)
{
    auto off = Payment(QString());
    TOrderRec o;
    // The order's extra data holds no section of the dispenser, which matters only to the second
    // payment below.
    o.ExtData = EmptyOrderData;
    EXPECT_TRUE(off->Registration(o)) << "nothing to write with the return off";
    auto on = Payment(BothOn);
    responder->answer(QStringLiteral("Ошибка:\rTTBPM.Registration\rТех. прокачка"), Ok);
    EXPECT_FALSE(on->Registration(o));
    // The failed registration leaves no row behind in the table of returns.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flTechReturns")")).toInt(), 0);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
