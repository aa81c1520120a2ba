// The dispenser with a payment screen and a recording payment object: the order events in
// their order, a refused pumping event, the payment's registration after the row is committed,
// and the "OrderData" document under a ',' locale.
#include "PumpFixture.h"

#include "core/GUIDInfo.h"
#include "core/OrderBagUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/PostProcessUnit.h"
#include "platform/xml/XmlDocument.h"

#include <QLineEdit>
#include <QTest>

using lovir::Currency;

namespace {

// SetUp and TearDown both turn this ID into the plugin index, so the screen is unregistered under
// the same index it was registered with.
const QString PaymentScreenID = QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}");

// Registers like the plain-sale kind: the cash movement of the order's row, read through the
// registration section of the bag, in a transaction of its own.
class RecordingPayment : public IPayment {
public:
    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override { return QStringLiteral("Наличные"); }
    // Each call is logged as "Stage:Event" before the answer is worked out, so a refused event
    // still appears in the list. One Stage and Event pair can be refused. With the default of -1
    // in both fields nothing is refused, because the quint8 arguments cannot be negative.
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) override
    {
        events << QStringLiteral("%1:%2").arg(Stage).arg(Event);
        // Settles what the order type leaves open, as the payment kinds' arithmetic does.
        if (Event == evOrderType && Stage == 1) {
            IncludeOrderField(Order.Filled, ofAmount);
            IncludeOrderField(Order.Filled, ofVolume);
            IncludeOrderField(Order.Filled, ofReceived);
        }
        // The customer pays exactly the amount of the order: 10 l at 52.40 gives 524.00 in both
        // Amount and Received, which is the "Получено: 524,00р." expected in the journal.
        if (Event == evComposeOrder && Stage == 1) Order.Received = Order.Amount;
        return !(Stage == RefuseStage && Event == RefuseEvent);
    }
    bool ConfirmChoisePM(TOrderRec&, bool) override { return true; }
    int PaymentModeID() override { return 1; }
    // The attempt is logged before RegisterAnswer is looked at. With a false answer no cash
    // movement is written, and the caller has to deal with an order whose fuel is already poured.
    bool Registration(TOrderRec& Order) override
    {
        events << QStringLiteral("registration");
        if (!RegisterAnswer) return false;
        RegisterCashMovement(Order);
        return true;
    }
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel>) override {}
    bool IsCash() override { return true; }
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return false; }

    QStringList events;
    int RefuseStage = -1, RefuseEvent = -1;
    bool RegisterAnswer = true;
};

// Stands in for the screen where the operator picks a payment. An accepting screen puts the shared
// RecordingPayment into the order; a declining one returns false and leaves Order.Payment as it
// was.
class PaymentScreen : public IPlugin, public ISelectPM {
public:
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return {}; }
    bool GetFreeOnRelease() override { return false; }
    bool SelectPM(TOrderRec& Order, quint8, const QString&) override
    {
        // Counted before the answer, so a declined choice counts as well.
        ++calls;
        if (!Answer) return false;
        Order.Payment = Payment;
        return true;
    }
    // The screen keeps its own reference, so the tests can still read the events after the order
    // has let go of its payment.
    std::shared_ptr<RecordingPayment> Payment = std::make_shared<RecordingPayment>();
    bool Answer = true;
    int calls = 0;
};

// Keeps the text of each document it is given, so a test can check both how many came and what
// they hold.
class Handler : public IOrderPostProcess {
public:
    void OrderPostProcess(const QString& Xml) override { docs << Xml; }
    QStringList docs;
};

class PumpPayment : public DemoStation {
protected:
    void SetUp() override
    {
        DemoStation::SetUp();
        PluginManager = std::make_shared<TPluginManager>();
        // The factory ignores its arguments and hands out the fixture's own screen, so a test can
        // change Answer or Payment through the member. The lambda captures this, so it must not
        // stay registered longer than the fixture lives.
        RegisterPlugin(PluginIndexByID(PaymentScreenID), [this](std::shared_ptr<IPluginManager>, bool) { return screen; }, {});
    }
    void TearDown() override
    {
        UnregisterPlugin(PluginIndexByID(PaymentScreenID));
        PluginManager.reset();
        // Only the "OrderData" test sets a handler. Dropping it here keeps it from receiving the
        // orders of later tests.
        PostProcessHandler.reset();
        DemoStation::TearDown();
    }
    // Leaves dispenser 1 on hose 1 with the volume typed but not confirmed. The test presses
    // Return itself, so refusals and answers can be set up before the payment events start. Volume
    // has to use the decimal separator in force, as "2,5" does under a ',' locale.
    TPump* Entered(const char* Volume)
    {
        TPump* p = MakePump(1);
        p->SetCursor(0);
        p->CursorToHoseNum(1);
        QTest::keyClicks(p->OrderEdit(), QString::fromLatin1(Volume));
        return p;
    }
    std::shared_ptr<PaymentScreen> screen = std::make_shared<PaymentScreen>();
};

} // namespace

TEST_F(PumpPayment, EventsComeInOrderAndThePaymentReadsTheCommittedRow)
{
    TPump* p = Entered("10");
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    EXPECT_EQ(screen->calls, 1);
    const int id = p->OrderID();
    // The payment mode is already in the row before any fuel is poured; 1 is what
    // RecordingPayment::PaymentModeID returns.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "PaymentModeID" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}).toInt(), 1);
    p->DirectStart();
    Pour(p);
    // Both stages of event 4 fall between the two stages of event 1, and the registration falls
    // between the stages of event 7. The comparison covers the whole list, so an extra, missing or
    // repeated event fails as well.
    EXPECT_EQ(screen->Payment->events,
              (QStringList{// the first round fills the fields before the screen chooses the payment
                           QStringLiteral("0:1"), QStringLiteral("0:4"), QStringLiteral("1:4"), QStringLiteral("1:1"), QStringLiteral("0:6"), QStringLiteral("1:6"),
                           QStringLiteral("0:7"), QStringLiteral("registration"), QStringLiteral("1:7")}));
    // 10 l at 52.40 is 524. The sum would show a movement registered twice as 1048.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = :id)"),
                    {{"id", id}}),
              L("524"));
    const QStringList ended = JournalOf(41);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_TRUE(ended[0].contains(QStringLiteral("Платеж: Наличные\rПолучено: 524,00р.\rОтгружено:"))) << ended[0].toStdString();
    // value(0) gives an empty string when there is no such entry, so a missing record fails the
    // check instead of reading past the end of the list.
    EXPECT_TRUE(JournalOf(40).value(0).endsWith(QStringLiteral("Вид оплаты: Наличные")));
}

TEST_F(PumpPayment, ARefusedPumpingEventLeavesTheEditOpen)
{
    // Refuses the first stage of the pumping event. Both fields are set before Return is pressed,
    // since that key raises the events.
    screen->Payment->RefuseStage = 0;
    screen->Payment->RefuseEvent = evPumping;
    TPump* p = Entered("10");
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    EXPECT_EQ(p->State(), TPump::psEntering);
    EXPECT_TRUE(p->OrderEdit()->isEnabled());
    EXPECT_EQ(Emul(p)->State(), 0) << "nothing sent to the dispenser";
    // A refused start drops the order: its payment is told once to undo what it did, and the
    // unpoured row goes with it.
    EXPECT_EQ(screen->Payment->events.count(QStringLiteral("0:8")), 1);
    // The refused start leaves no order ID to ask for, so the whole table is searched for rows
    // with no volume.
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "Volume" = 0)")).toInt(), 0);
}

TEST_F(PumpPayment, AScreenThatDeclinesFailsTheComposing)
{
    screen->Answer = false;
    TPump* p = Entered("10");
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    EXPECT_EQ(p->State(), TPump::psEntering);
    // One call means that the dispenser does not offer the choice again after a refusal.
    EXPECT_EQ(screen->calls, 1);
    EXPECT_FALSE(p->Order().Payment);
    EXPECT_EQ(p->OrderID(), 0);
}

TEST_F(PumpPayment, AFailedPaymentRegistrationIsReportedAndTheOrderStaysRegistered)
{
    screen->Payment->RegisterAnswer = false;
    TPump* p = Entered("10");
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    const int id = p->OrderID();
    p->DirectStart();
    // The question comes up inside Pour, when the finished order is registered, so its answer has
    // to be queued beforehand. The zero count of pending answers afterwards proves that it was
    // asked.
    responder->answer(QStringLiteral("A64BD6ED"), lovir::No);
    Pour(p);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(responder->lastText().contains(QStringLiteral("Не выполнена процедура регистрации в модуле вида оплаты")));
    // The poured 10 l stay in the order's row although the payment refused, and the dispenser is
    // free for the next order.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), L("10"));
    EXPECT_EQ(p->State(), TPump::psIdle);
}

TEST_F(PumpPayment, OrderDataUsesPointsWhateverTheLocale)
{
    auto handler = std::make_shared<Handler>();
    PostProcessHandler = handler;
    // Set before the volume is typed, because the entry is read with this separator too.
    lovir::FormatSettings::current().decimalSeparator = QLatin1Char(',');
    TPump* p = Entered("2,5");
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    p->DirectStart();
    Pour(p);
    ASSERT_EQ(handler->docs.size(), 1);
    EXPECT_EQ(lovir::FormatSettings::current().decimalSeparator, QLatin1Char(',')) << "put back";
    lovir::XmlDocument doc;
    doc.loadXml(handler->docs[0]);
    QStringList names;
    // Collects the tags in document order, so the comparison below fixes the sequence of the
    // elements as well as their names.
    for (auto e = doc.root().firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) names << e.tagName();
    EXPECT_EQ(names, (QStringList{"Session", "Date", "Time", "OrderNum", "PumpNum", "FuelName", "FuelExCode", "TanksNum",
                                  "TanksExCode", "FuelPrice", "FuelVolume", "FuelAmount", "OrderType", "PaymentModeName",
                                  "PaymentRemark", "FuelDensity", "FuelTemperature", "Data"}));
    auto text = [&](const char* n) { return lovir::XmlDocument::child(doc.root(), QString::fromLatin1(n)).text(); };
    EXPECT_EQ(text("FuelPrice"), QStringLiteral("52.40"));
    EXPECT_EQ(text("FuelVolume"), QStringLiteral("2.50"));
    // 2.5 l at 52.40 is 131.00. The three figures have a point although the volume was typed with
    // a comma.
    EXPECT_EQ(text("FuelAmount"), QStringLiteral("131.00"));
    EXPECT_EQ(text("PaymentModeName"), QStringLiteral("Наличные"));
    // The inner document starts with its own XML declaration, which may not stand inside an
    // element, so it travels as CDATA text.
    EXPECT_TRUE(handler->docs[0].contains(QStringLiteral("<![CDATA[<?xml"))) << handler->docs[0].toStdString();
    QString mass;
    // Reads the inner document back out of "Data". Despite its name, mass receives the DocTypeID,
    // the same 6 that the cash movement is looked up by in the first test.
    GetXMLParam(text("Data"), RegistrationSectionGUID, QStringLiteral("DocTypeID"), mass);
    EXPECT_EQ(mass, QStringLiteral("6"));
}
