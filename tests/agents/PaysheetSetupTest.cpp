// The settings frame of the pay-sheet and card kind: what it stores, what it reads back, and
// which controls an account kind and a registrar make available.
#include "tests/agents/AgentsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

namespace {

using namespace Agents;

// Each test builds an options document as text, loads it into a real settings frame, then checks
// the options read back from that frame or the state of its child widgets. Nothing is shared
// between tests except what the fixture supplies, so a frame keeps no settings from one test to
// the next.
class PaysheetSetup : public AgentsTest {
protected:
    // Finds a child by object name and exact widget type. A renamed control or a changed class
    // gives null, and the callers dereference the result directly, so these names must follow the
    // form.
    template <class T> T* W(TSetupPaysheetFrame& F, const char* Name) { return F.findChild<T*>(QLatin1String(Name)); }
    QString Doc(const QString& Local, const QString& Global)
    {
        // Both values go in through one arg call, which substitutes in a single pass, so a percent
        // sequence inside Local is not expanded again by Global.
        return QStringLiteral("<?xml version=\"1.0\"?><Options><Local>%1</Local><Global>%2</Global></Options>").arg(Local, Global);
    }
};

TEST_F(PaysheetSetup, OptionsRoundTrip)
{
    TSetupPaysheetFrame f;
    // The values differ from the defaults where possible, so that a field that was never read
    // shows up. Flags arrive as -1, 1 or 0, and -1 has to count as true.
    ASSERT_TRUE(f.SetOptions(Doc(QStringLiteral("<Registrator>%1</Registrator><Identifier>%2</Identifier><Queue>3</Queue>"
                                                "<IsPrintWaybill>-1</IsPrintWaybill>").arg(DemoFRID, ReaderID),
                                 QStringLiteral("<PayCategory>2</PayCategory><AmountType>2</AmountType><PrintCheckInstant>1</PrintCheckInstant>"
                                                "<IsPrintReturnCheck>0</IsPrintReturnCheck><IsPrintCardNum>-1</IsPrintCardNum>"
                                                "<CardNumPosition>3</CardNumPosition><CardNumSize>4</CardNumSize>"
                                                "<IsPrintRemains>-1</IsPrintRemains><IsPrintLimints>-1</IsPrintLimints>"
                                                "<PrintQuittanceMethod>2</PrintQuittanceMethod><OptionalCheckString>Спасибо;До свидания</OptionalCheckString>"
                                                "<IsFixSection>0</IsFixSection><FixSection>5</FixSection><PaymentUse>2</PaymentUse>"
                                                "<FullTankType>1</FullTankType><AgentType>2</AgentType><Partner>100</Partner>"))));
    const TPaysheetOptions o = f.CurrentOptions(false);
    EXPECT_EQ(o.Registrator, DemoFRID);
    EXPECT_EQ(o.Identifier, ReaderID);
    EXPECT_EQ(f.GetQueue(), 3);
    EXPECT_TRUE(o.IsPrintWaybill);
    EXPECT_EQ(o.PayCategory, 2);
    EXPECT_EQ(o.AmountType, 2);
    EXPECT_EQ(o.PrintCheckInstant, 1);
    EXPECT_FALSE(o.IsPrintReturnCheck);
    EXPECT_TRUE(o.IsPrintCardNum);
    EXPECT_EQ(o.CardNumPosition, 3);
    EXPECT_EQ(o.CardNumSize, 4);
    EXPECT_TRUE(o.IsPrintLimints);
    EXPECT_EQ(o.PrintQuittanceMethod, 2);
    EXPECT_EQ(o.OptionalCheckString, QStringLiteral("Спасибо;До свидания"));
    // The argument changes only the form of the text here: false keeps the stored semicolons, true
    // turns each into a line break.
    EXPECT_EQ(f.CurrentOptions(true).OptionalCheckString, QStringLiteral("Спасибо\nДо свидания"));
    EXPECT_FALSE(o.IsFixSection);
    EXPECT_EQ(o.FixSection, 5);
    EXPECT_EQ(o.FullTankType, 1);
    EXPECT_EQ(o.AgentType, 2);
    // a card instance always stores no partner
    EXPECT_EQ(o.Partner, 0);
    // PaymentUse 2 allows both uses. With the element absent only use 1 is allowed, and with 0
    // neither is, as the next test shows.
    EXPECT_TRUE(f.IsAlloved(1));
    EXPECT_TRUE(f.IsAlloved(2));

    // The second frame loads what the first one wrote, not the source document, because Partner
    // 100 has already become 0. Equal text on both sides shows that saving again changes nothing
    // further.
    TSetupPaysheetFrame again;
    ASSERT_TRUE(again.SetOptions(f.Options()));
    const TPaysheetOptions b = again.CurrentOptions(false);
    EXPECT_EQ(b.Registrator, o.Registrator);
    EXPECT_EQ(b.CardNumSize, 4);
    EXPECT_EQ(b.OptionalCheckString, o.OptionalCheckString);
    EXPECT_EQ(again.Options(), f.Options());
}

TEST_F(PaysheetSetup, InitialAndReadDefaults)
{
    // A missing element and an unreadable one fall back to different values, so the two cases need
    // separate frames. CardNumSize gives 1 when absent but 6 when it holds a word; Queue gives 0
    // and 1; IsPrintWaybill gives false and true.
    TSetupPaysheetFrame absent;
    ASSERT_TRUE(absent.SetOptions(Doc(QString(), QString())));
    TPaysheetOptions o = absent.CurrentOptions(false);
    EXPECT_FALSE(o.IsPrintWaybill);
    EXPECT_EQ(o.CardNumSize, 1);
    EXPECT_TRUE(o.IsPrintReturnCheck);
    EXPECT_TRUE(o.IsFixSection);
    EXPECT_EQ(absent.GetQueue(), 0);
    EXPECT_TRUE(absent.IsAlloved(1));
    EXPECT_FALSE(absent.IsAlloved(2));

    TSetupPaysheetFrame unreadable;
    ASSERT_TRUE(unreadable.SetOptions(Doc(QStringLiteral("<IsPrintWaybill>да</IsPrintWaybill><Queue>x</Queue>"),
                                          QStringLiteral("<CardNumSize>много</CardNumSize><PaymentUse>0</PaymentUse>"
                                                         "<AmountType>9</AmountType>"))));
    o = unreadable.CurrentOptions(false);
    EXPECT_TRUE(o.IsPrintWaybill);
    EXPECT_EQ(o.CardNumSize, 6);
    EXPECT_EQ(unreadable.GetQueue(), 1);
    // 9 is a readable number but outside the accepted choices, so it falls back to 0 instead of
    // being kept.
    EXPECT_EQ(o.AmountType, 0);
    EXPECT_FALSE(unreadable.IsAlloved(1));
    EXPECT_FALSE(unreadable.IsAlloved(2));
}

TEST_F(PaysheetSetup, ADeletedPartnerOrDeviceIsShownAsNoneAndKept)
{
    TSetupPaysheetFrame f;
    ASSERT_TRUE(f.SetOptions(Doc(QStringLiteral("<Registrator>{00000000-1111-2222-3333-444444444444}</Registrator>"),
                                 QStringLiteral("<Partner>999</Partner><AgentType>0</AgentType>"))));
    // Index 0 is the "none" entry. The stored identifiers must survive behind it, otherwise
    // opening and saving the settings would wipe a reference that cannot be resolved at the
    // moment.
    EXPECT_EQ(W<QComboBox>(f, "cbRegistrator")->currentIndex(), 0);
    EXPECT_EQ(W<QComboBox>(f, "cbPartner")->currentIndex(), 0);
    TPaysheetOptions o = f.CurrentOptions(false);
    EXPECT_EQ(o.Registrator, QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    // The partner is kept because AgentType is 0; with type 2 the first test gets 0 from the same
    // field.
    EXPECT_EQ(o.Partner, 999);

    // The payment object then says what is missing instead of failing.
    TOrderRec order = Order(QStringLiteral("АИ-92"), "50", otByVolume, "1", "0");
    auto p = std::dynamic_pointer_cast<TPaysheetFrame>(MakePaysheetPayment(o));
    order.Payment = p;
    p->OrderEvent(0, evChoisePaymentMode, order);
    QWidget host;
    p->setParent(&host);
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Контрагент, указанный в настройках вида оплаты, не найден"));
    // The payment is held by a shared pointer, while a Qt parent deletes its children. host is
    // destroyed before order and p, so a payment still attached to it would be deleted twice.
    p->setParent(nullptr);
    // Partner 100 can be resolved, which moves the check past the partner. The registrar in o is
    // still the unknown one, so confirmation now stops there with its own message.
    o.Partner = 100;
    p = std::dynamic_pointer_cast<TPaysheetFrame>(MakePaysheetPayment(o));
    p->setParent(&host);
    ASSERT_TRUE(p->SelectAgent(101));
    EXPECT_FALSE(p->ConfirmChoisePM(order, false));
    EXPECT_EQ(p->Conclusion(), QStringLiteral("Фискал. регистратор недоступен"));
    p->setParent(nullptr);
}

TEST_F(PaysheetSetup, AccessibilityFollowsTheRegistrarAndTheAccountKind)
{
    TSetupPaysheetFrame f;
    f.SetOptions(Doc(QStringLiteral("<Registrator>%1</Registrator>").arg(DemoFRID), QStringLiteral("<AgentType>0</AgentType>")));
    auto* kind = W<QComboBox>(f, "cbAgentType");
    auto* reg = W<QComboBox>(f, "cbRegistrator");
    // Kind 0 uses the partner, kinds 1 and 2 the identifier. The last row repeats kind 1 without a
    // registrar: pawn and card number switch off, while the identifier stays available because it
    // doesn't depend on the device.
    struct Case {
        int kind;
        bool registrar;
        bool partner, identifier, pawn, payCategory, cardNum;
    } cases[] = {
        {0, true, true, false, false, true, true},
        {1, true, false, true, true, false, true},
        {2, true, false, true, false, true, true},
        {1, false, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        reg->setCurrentIndex(c.registrar ? 1 : 0);
        kind->setCurrentIndex(c.kind);
        // setCurrentIndex signals only a real change, and the first row selects a kind that is
        // already current. The explicit call recalculates the controls for every row regardless.
        f.SetRegOptionsAccessibility();
        EXPECT_EQ(W<QComboBox>(f, "cbPartner")->isEnabled(), c.partner) << c.kind;
        EXPECT_EQ(W<QComboBox>(f, "cbIdentifier")->isEnabled(), c.identifier) << c.kind;
        EXPECT_EQ(W<QCheckBox>(f, "chkPawnCheck")->isEnabled(), c.pawn) << c.kind;
        EXPECT_EQ(W<QSpinBox>(f, "sePayCategory")->isEnabled(), c.payCategory) << c.kind;
        EXPECT_EQ(W<QCheckBox>(f, "chkCardNum")->isEnabled(), c.cardNum) << c.kind;
    }
    // The last row left no registrar selected, so one is chosen again before the dependent check
    // boxes are tried.
    reg->setCurrentIndex(1);
    auto* remains = W<QCheckBox>(f, "chkRemains");
    auto* limits = W<QCheckBox>(f, "chkLimits");
    // No recalculation is called from here on: toggling remains must by itself enable and tick
    // limits, and unticking it must both disable and clear limits, so no hidden tick is left
    // behind.
    remains->setChecked(true);
    EXPECT_TRUE(limits->isEnabled());
    EXPECT_TRUE(limits->isChecked());
    remains->setChecked(false);
    EXPECT_FALSE(limits->isEnabled());
    EXPECT_FALSE(limits->isChecked());
    f.resize(520, 900);
    SavePicture(&f, QStringLiteral("paysheet-settings.png"));
}

} // namespace
