// The plain-sale kind: its settings frame, its fuel payment object and its shop payment object,
// driven directly with the emulated registrar, the real database and a recording terminal.
#include "payments/WODiscount/WODiscountPM.h"
#include "PaymentsTestUtil.h"
#include "payments/PMOrderSteps.h"
#include "payments/PMScenarios.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "payments/WODiscount/uWODiscountTr.h"

#include "core/OrderBagUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/EmulatorDeviceUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "payments/PMManagerUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/CoreFixture.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSpinBox>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

using namespace WODiscount;

using namespace lovir;
using namespace lovir::test;


namespace {

// A control of the frame by its name.
template <class T>
T* W(const std::shared_ptr<::WODiscount::TfrContainer>& frame, const char* name)
{
    // The check does not stop the test: for an unknown name the failure is recorded and null is
    // returned, so the names passed here must match the object names the frame gives its controls,
    // and T must be the control's real class or a base of it.
    T* w = frame->findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(w) << name;
    return w;
}

const QString WODTerminalID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A1}");
// The demo settings file names this same registrar, and DemoCashInstanceRestored compares against
// it, so the value here and the one in data/PaymentModes.xml have to change together.
const QString DemoFRID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");

// A card terminal (also for shop sales) that records each call and answers 0.
class WODRecordingTerminal : public TestDevice, public virtual IPaymentTerminal, public ITradeTerminal {
public:
    // The id can be given while the name stays fixed, which lets a test add two terminals that
    // look the same in a list and differ by id alone.
    explicit WODRecordingTerminal(const QString& id = WODTerminalID) : TestDevice(id, QStringLiteral("Терминал 1")) {}
    QStringList calls;
    int refusedCredits = 0;   // so many credits are refused, one after the other
    // The amount is written with two decimals, so a test can compare whole strings such as "Debit
    // 455.00". The 0 returned stands for success.
    int rec(const char* op, Currency a)
    {
        calls << QStringLiteral("%1 %2").arg(QLatin1String(op), a.toPlainString(2));
        return 0;
    }
    int Debit(const QString&, Currency, Currency a) override { return rec("Debit", a); }
    int Credit(const QString&, Currency, Currency a) override
    {
        // The call is recorded before the refusal is decided, so a refused attempt stays in the
        // list too, as "Credit 273.00 refused". With refusedCredits = 2 the first two calls answer
        // 1 and the third answers 0.
        rec("Credit", a);
        if (refusedCredits <= 0) return 0;
        --refusedCredits;
        calls.last() += QStringLiteral(" refused");
        return 1;
    }
    int CanDebit(const QString&, Currency, Currency a) override { return rec("CanDebit", a); }
    int CanCredit(const QString&, Currency, Currency a) override { return rec("CanCredit", a); }
    // The shop calls carry their sum inside the sale record, so the recorded amount is the
    // record's Amount at the moment of the call.
    int DebitTrade(TTrOrderRec& s) override { return rec("DebitTrade", s.Amount); }
    int CreditTrade(TTrOrderRec& s) override { return rec("CreditTrade", s.Amount); }
};

// Both parts are inserted as raw XML, so the caller passes ready elements and must escape special
// characters in values itself.
QString Options(const QString& local, const QString& global)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Options><Local>") + local
           + QStringLiteral("</Local><Global>") + global + QStringLiteral("</Global></Options>");
}

// The fixture has the same name as the kind's namespace, and inside it the plain name means the
// fixture. That is why the frame class is written with a leading :: here and in the tests.
class WODiscount : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        FormatSettings::useRussian();
        // The fixed moment keeps what is printed and stored independent of the day on which the
        // tests run.
        Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
        // The driver manager has to exist before the registrar is created from it and before the
        // frame is made, because the frame finds its devices by id through it.
        CreateDriverManager();
        manager = std::dynamic_pointer_cast<TDriverManager>(DriverManager);
        fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
            manager->CreateNewInstance(FRDriver, QStringLiteral("ФР-эмулятор"), DemoFRID, QString()));
        // An empty presenter swallows the printed documents. The setting is static and would
        // outlive this test, so TearDown puts nullptr back.
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
        // The receipts of the tests are printed in this session. A refused opening stops SetUp
        // here, so a test does not go on to fail later for a less obvious reason.
        ASSERT_EQ(fr->OpenSession(1, QStringLiteral("Иванов"), QString()), 0);
        mode = std::make_shared<::WODiscount::TfrContainer>();
        mode->SetName(QStringLiteral("Наличные"));
    }
    void TearDown() override
    {
        // Things go in the reverse order of SetUp: the frame that refers to devices by id, the
        // presenter, this fixture's hold on the registrar, then the driver manager, and the base
        // fixture last.
        mode.reset();
        TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
        fr.reset();
        ReleaseDriverManager();
        Clock::reset();
        CoreTest::TearDown();
    }
    // An instance with the registrar (and the terminal when given) and the Global part given.
    void Configure(const QString& global, const QString& terminal = QStringLiteral("{}"))
    {
        // The default terminal "{}" is the empty id, meaning that no terminal is chosen. Both ids
        // go in with one arg call. The assertion leaves this helper alone, so the calling test
        // runs on after a failure.
        ASSERT_TRUE(mode->SetOptions(Options(QStringLiteral("<Registrator>%1</Registrator><Terminal>%2</Terminal>")
                                                 .arg(DemoFRID, terminal),
                                             global)));
    }
    // Counts the cash register rows of one document. In these tests type 6 goes with fuel orders
    // and type 5 with shop sales. Cash that was booked twice shows as 2, and a non-cash order
    // shows as 0.
    int Rows(int docType, int docID)
    {
        return Scalar(QStringLiteral("SELECT COUNT(*) FROM \"rgCashes\" WHERE \"DocTypeID\" = :t AND \"DocID\" = :d"),
                      {{QStringLiteral("t"), docType}, {QStringLiteral("d"), docID}}).toInt();
    }
    // SUM over no rows gives NULL and not zero, so tests that expect nothing to be booked ask Rows
    // instead. A return is stored as a negative amount, for example -700 for a returned sale of
    // 700.
    Currency CashAmount(int docType, int docID)
    {
        return Currency::fromString(Scalar(QStringLiteral("SELECT SUM(\"Amount\") FROM \"rgCashes\" WHERE \"DocTypeID\" = :t "
                                                          "AND \"DocID\" = :d"),
                                           {{QStringLiteral("t"), docType}, {QStringLiteral("d"), docID}}).toString());
    }
    // Scalar yields a single value, so the events of the category are joined in the query into one
    // text, in the order of their ids, and split again here. Character 1 is the separator because
    // it does not turn up in ordinary event texts.
    QStringList Journal(int category)
    {
        const QVariant all = Scalar(QStringLiteral(
            "SELECT LIST(t, ASCII_CHAR(1)) FROM (SELECT \"EventString\" t FROM \"sysEvents\" "
            "WHERE \"EventCategoryID\" = :c ORDER BY \"EventID\")"), {{QStringLiteral("c"), category}});
        // With no events the aggregate is NULL. Splitting its empty text would give a list of one
        // empty string, hence the separate case.
        return all.isNull() ? QStringList() : all.toString().split(QChar(1));
    }

    // A non-cash order of 10 l debited on the terminal before delivery, stopped at 4 l.
    std::shared_ptr<IPayment> DebitedAndStopped(const std::shared_ptr<WODRecordingTerminal>& terminal, TOrderRec& o);

    std::shared_ptr<TDriverManager> manager;
    // The emulated registrar under DemoFRID, the same device that the settings written by
    // Configure point to, so its documents and totals show what the payment objects printed.
    std::shared_ptr<TVirtualFRSetupFrame> fr;
    // The frame is at once the settings page and the payment instance: tests change its controls
    // or its options text and then ask it for payment objects.
    std::shared_ptr<::WODiscount::TfrContainer> mode;
};

// Builds an order at the fixed price of 45.50 with volume steps of 0.01. Volume, amount and
// received money come as texts to keep them exact, and "0" as the amount leaves it to the
// confirmation: 20 l become 910.
TOrderRec WODFuelOrder(quint8 type, const char* volume, const char* amount, const char* received)
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = type;
    o.PumpNum = 1;
    o.FuelName = QStringLiteral("АИ-95");
    o.FullFuelName = QStringLiteral("Бензин АИ-95");
    o.Price = M("45.50");
    o.Volume = M(volume);
    o.Amount = M(amount);
    o.Received = M(received);
    o.Discrete = M("0.01");
    o.RoundMode = 0;
    // The amount, fuel name, volume and price are marked as given whatever their values, so a zero
    // amount is still a filled field here.
    o.Filled = OrderFieldBit(ofAmount) | OrderFieldBit(ofFuelName) | OrderFieldBit(ofVolume) | OrderFieldBit(ofPrice);
    // Received money is marked only when it is above zero, so "0" describes an order for which the
    // customer handed over nothing.
    if (o.Received > Currency()) IncludeOrderField(o.Filled, ofReceived);
    return o;
}

// What the dispenser writes into the order's bag before registration.
void RegistrationSection(TOrderRec& o, int docID)
{
    // The registration reads its document from this section of the order's bag. The pair written
    // here, type 6 and docID, is what Rows(6, docID) and CashAmount(6, docID) look for afterwards.
    SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("DocID"), o.ExtData, QString::number(docID));
    SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("DocTypeID"), o.ExtData, QStringLiteral("6"));
    SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("FuelID"), o.ExtData, QStringLiteral("1"));
    SetXMLParam(o.ExtData, RegistrationSectionGUID, QStringLiteral("RegInstant"), o.ExtData,
                BagDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 5, 0))));
}

// Leaves the order at the point where a delivery has ended short. The card was debited 455 (10 l
// at 45.50), 4 l were poured for 182, and 273 is owed back. The order is returned through o, since
// the later stages must go on with the same record.
std::shared_ptr<IPayment> WODiscount::DebitedAndStopped(const std::shared_ptr<WODRecordingTerminal>& terminal, TOrderRec& o)
{
    // The terminal is added before Configure, so that its id in the settings already names a known
    // device.
    manager->AddTestInstance(terminal);
    // PrintBefore and TermUseAt are list positions, not flags: 1 puts the receipt after the
    // delivery, 0 puts the terminal before it. Composing the order therefore debits the card
    // without printing.
    Configure(QStringLiteral("<IsOnHand>0</IsOnHand><PrintBefore>1</PrintBefore><TermUseAt>0</TermUseAt>"), WODTerminalID);
    auto pay = mode->GetPaymentInstance();
    o = WODFuelOrder(otByVolume, "10", "0", "0");
    EXPECT_TRUE(pay->ConfirmChoisePM(o, false));
    // The answer is queued before the event, because the message box opens inside OrderEvent. The
    // same order is needed wherever a box is expected.
    responder->answer(QStringLiteral("Сейчас будет проведена операция"), Ok);
    EXPECT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    // Only the volume changes, as when the dispenser stops early. The amount is left for the
    // payment object to work out again, at the registration stage or through its price rule.
    o.Volume = M("4");
    return pay;
}

} // namespace

// ---- the settings frame ----

TEST_F(WODiscount, OptionsRoundTripAndDefaults)
{
    // Flags are stored as -1 and 0, choices as list positions. So PrintBefore 0 reads as true
    // (before delivery) and TermUseAt 0 as "not after". The elements stand in the order in which
    // the frame writes them, because the text is later compared literally.
    const QString global = QStringLiteral(
        "<Section><FromFuel>-1</FromFuel><Section>3</Section></Section><IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore>"
        "<DisablePBwoPawn>0</DisablePBwoPawn><CustomString>Спасибо!</CustomString><PayCategory>4</PayCategory>"
        "<PrintPawn>0</PrintPawn><PrintReturn>0</PrintReturn><TermUseAt>0</TermUseAt><PrintBeznal>2</PrintBeznal>"
        "<FullReturn>-1</FullReturn><PrintFullCheck>-1</PrintFullCheck><PaymentUse>3</PaymentUse>");
    ASSERT_TRUE(mode->SetOptions(Options(QStringLiteral("<Registrator>%1</Registrator><Terminal>{}</Terminal>"
                                                        "<ForFuel>АИ-95</ForFuel><Queue>7</Queue>").arg(DemoFRID),
                                         global)));
    EXPECT_TRUE(responder->shown().isEmpty());   // a tick loaded from the settings does not warn
    EXPECT_EQ(mode->GetRegistrator(), DemoFRID);
    EXPECT_EQ(mode->GetQueue(), 7);
    EXPECT_TRUE(mode->GetFromFuel());
    EXPECT_EQ(mode->GetSection(), 3);
    EXPECT_EQ(mode->GetIsOnHand(), 0);
    EXPECT_TRUE(mode->GetPrintBefore());
    EXPECT_FALSE(mode->GetDisablePBwoPawn());
    EXPECT_EQ(mode->GetPayCategory(), 4);
    EXPECT_EQ(mode->GetPrintBeznal(), 2);
    EXPECT_FALSE(mode->GetTermUseAfter());
    EXPECT_TRUE(mode->GetPrintFullCheck());
    EXPECT_EQ(W<QComboBox>(mode, "RegComboBox")->currentText(), QStringLiteral("ФР-эмулятор"));
    // The saved text is checked as a whole for each part, so adding, dropping or reordering an
    // element in the frame's output shows up here.
    const QString text = mode->Options();
    EXPECT_TRUE(text.contains(QStringLiteral("<Local><Registrator>%1</Registrator><Terminal>{}</Terminal><ForFuel>АИ-95"
                                             "</ForFuel><Queue>7</Queue></Local>").arg(DemoFRID)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<Global>") + global + QStringLiteral("</Global>"))) << text.toStdString();

    // Round trip through a fresh frame gives the same text.
    auto copy = std::make_shared<::WODiscount::TfrContainer>();
    // The second frame starts from its defaults, so a setting that was written but not read back
    // would make its own text differ from the first one.
    ASSERT_TRUE(copy->SetOptions(text));
    EXPECT_EQ(copy->Options(), text);

    // Unreadable values take the defaults of the loader.
    ASSERT_TRUE(copy->SetOptions(Options(QStringLiteral("<Queue>x</Queue>"),
        QStringLiteral("<Section><FromFuel>?</FromFuel></Section><IsOnHand>x</IsOnHand><PrintBefore>9</PrintBefore>"
                       "<DisablePBwoPawn>x</DisablePBwoPawn><PayCategory>x</PayCategory><PrintPawn>x</PrintPawn>"
                       "<PrintReturn>x</PrintReturn><TermUseAt>x</TermUseAt><PrintBeznal>x</PrintBeznal>"
                       "<FullReturn>x</FullReturn><PrintFullCheck>x</PrintFullCheck><PaymentUse>x</PaymentUse>"))));
    EXPECT_EQ(copy->GetQueue(), 1);
    EXPECT_FALSE(copy->GetFromFuel());
    EXPECT_EQ(copy->GetIsOnHand(), 1);
    // The stored 9 is a number, but no position in the list, and ends in the same default as text
    // that cannot be read.
    EXPECT_FALSE(copy->GetPrintBefore());
    EXPECT_TRUE(copy->GetDisablePBwoPawn());
    EXPECT_EQ(copy->GetPayCategory(), 0);
    EXPECT_TRUE(copy->GetPrintPawn());
    EXPECT_TRUE(copy->GetPrintReturn());
    EXPECT_TRUE(copy->GetTermUseAfter());
    EXPECT_EQ(copy->GetPrintBeznal(), 0);
    EXPECT_FALSE(copy->GetFullReturn());
    EXPECT_FALSE(copy->GetPrintFullCheck());
    EXPECT_TRUE(copy->IsAlloved(1));
    EXPECT_TRUE(copy->IsAlloved(2));   // PaymentUse 2
    // This frame held the demo registrar from the text loaded before. A Local part without the
    // element clears it, unlike a missing Global part, which leaves the global controls as they
    // were.
    EXPECT_EQ(copy->GetRegistrator(), QStringLiteral("{}"));

    // The element the station's rows write for the kinds (<TermUseAfter>) is read as the index's
    // choice; the index wins where both are stored.
    for (const auto& [stored, after] : std::initializer_list<std::pair<QString, bool>>{
             {QStringLiteral("<TermUseAfter>0</TermUseAfter>"), false},
             {QStringLiteral("<TermUseAfter>-1</TermUseAfter>"), true},
             {QStringLiteral("<TermUseAt>0</TermUseAt><TermUseAfter>-1</TermUseAfter>"), false}}) {
        // Each round starts from "after delivery", so nothing is carried over from the round
        // before. The rounds that expect false thus prove that the stored element really changed
        // the choice. In the last one the index 0 wins over the flag -1.
        ASSERT_TRUE(copy->SetOptions(Options(QString(), QStringLiteral("<TermUseAt>1</TermUseAt>"))));
        ASSERT_TRUE(copy->SetOptions(Options(QString(), stored)));
        EXPECT_EQ(copy->GetTermUseAfter(), after) << stored.toStdString();
    }

    // An empty text changes nothing; a text that is not XML is reported and refused.
    EXPECT_TRUE(copy->SetOptions(QString()));
    EXPECT_EQ(copy->GetQueue(), 1);
    // The answer is tied to the text of the expected box. That none is pending at the end proves
    // the box was shown, in addition to the refusal returned.
    responder->answer(QStringLiteral("Ошибка:\rTfrContainer.SetOptions\rБез скидки"), Ok);
    // The elements are left open, so this is not well-formed XML.
    EXPECT_FALSE(copy->SetOptions(QStringLiteral("<Options><Local>")));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(WODiscount, LocalOnlyKeepsGlobalControlsAndDevicesAndUse)
{
    Configure(QStringLiteral("<IsOnHand>0</IsOnHand><PayCategory>5</PayCategory><CustomString>X</CustomString>"));
    // The text has no Global part at all, and the Local part names a registrar that the driver
    // manager does not know.
    ASSERT_TRUE(mode->SetOptions(QStringLiteral("<Options><Local><Registrator>{00000000-1111-2222-3333-444444444444}"
                                                "</Registrator></Local></Options>")));
    EXPECT_EQ(mode->GetIsOnHand(), 0);
    EXPECT_EQ(mode->GetPayCategory(), 5);
    EXPECT_EQ(mode->GetCustomString(), QStringLiteral("X"));
    // A missing device: " <Не выбран>" shown, its id kept.
    EXPECT_EQ(W<QComboBox>(mode, "RegComboBox")->currentIndex(), 0);
    EXPECT_EQ(W<QComboBox>(mode, "RegComboBox")->currentText(), QStringLiteral(" <Не выбран>"));
    EXPECT_EQ(mode->GetRegistrator(), QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    // The lists: " <Не выбран>" first, then the devices of each kind.
    manager->AddTestInstance(std::make_shared<WODRecordingTerminal>());
    // The terminal was added after the frame had filled its lists, so they have to be filled again
    // for it to appear.
    mode->SetupFrame(mode.get());
    // Two entries mean the "not chosen" one and the emulator: the terminal just added must not be
    // offered as a registrar.
    EXPECT_EQ(W<QComboBox>(mode, "RegComboBox")->count(), 2);
    EXPECT_EQ(W<QComboBox>(mode, "RegComboBox")->itemText(1), QStringLiteral("ФР-эмулятор"));
    EXPECT_EQ(W<QComboBox>(mode, "TermComboBox")->count(), 2);
    EXPECT_EQ(W<QComboBox>(mode, "TermComboBox")->itemText(1), QStringLiteral("Терминал 1"));
    // Choosing an entry stores its id; choosing " <Не выбран>" removes the device.
    emit W<QComboBox>(mode, "TermComboBox")->activated(1);
    EXPECT_EQ(mode->GetTerminal(), WODTerminalID);
    emit W<QComboBox>(mode, "TermComboBox")->activated(0);
    EXPECT_EQ(mode->GetTerminal(), QStringLiteral("{}"));
    emit W<QComboBox>(mode, "TermComboBox")->activated(1);

    // Two terminals of one name: the stored one is shown, not merely the first of that name.
    const QString secondID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A2}");
    manager->AddTestInstance(std::make_shared<WODRecordingTerminal>(secondID));
    // The list is moved off the stored terminal first, so the selection seen after SetupFrame can
    // only come from the stored id.
    W<QComboBox>(mode, "TermComboBox")->setCurrentIndex(0);
    mode->SetupFrame(mode.get());
    ASSERT_EQ(W<QComboBox>(mode, "TermComboBox")->count(), 3);
    // Entry 1 is the first terminal and entry 2 the second, both shown as "Терминал 1". A search
    // by name would also pass here, and it is the later check for index 2 that tells the two
    // apart.
    EXPECT_EQ(W<QComboBox>(mode, "TermComboBox")->currentIndex(), 1);
    emit W<QComboBox>(mode, "TermComboBox")->activated(2);
    EXPECT_EQ(mode->GetTerminal(), secondID);
    mode->SetupFrame(mode.get());
    EXPECT_EQ(W<QComboBox>(mode, "TermComboBox")->currentIndex(), 2);

    // The list position decides for whom the mode is offered: 0 nobody, 1 fuel, 2 both, 3 shop.
    // IsAlloved takes 1 for fuel and 2 for the shop, and must refuse another number such as 3 at
    // each position.
    const struct { int use; bool fuel, shop; } uses[] = {{0, false, false}, {1, true, false}, {2, true, true}, {3, false, true}};
    for (const auto& u : uses) {
        W<QComboBox>(mode, "cbPaymentUse")->setCurrentIndex(u.use);
        EXPECT_EQ(mode->IsAlloved(1), u.fuel) << u.use;
        EXPECT_EQ(mode->IsAlloved(2), u.shop) << u.use;
        EXPECT_FALSE(mode->IsAlloved(3));
    }
}

TEST_F(WODiscount, CashFixesTheCategoryAndTheFullCheckWarnsOnlyByHand)
{
    W<QComboBox>(mode, "cbOnHand")->setCurrentIndex(0);
    W<QSpinBox>(mode, "edPayCategory")->setValue(3);
    EXPECT_TRUE(W<QSpinBox>(mode, "edPayCategory")->isEnabled());
    // Switching to cash resets the category from 3 to 0 and locks the field. A test that needs
    // another category must therefore choose non-cash first and set the number afterwards.
    W<QComboBox>(mode, "cbOnHand")->setCurrentIndex(1);
    EXPECT_EQ(mode->GetPayCategory(), 0);
    EXPECT_FALSE(W<QSpinBox>(mode, "edPayCategory")->isEnabled());

    W<QCheckBox>(mode, "cbFullCheck")->setChecked(true);   // as the settings load it
    EXPECT_TRUE(responder->shown().isEmpty());
    W<QCheckBox>(mode, "cbFullCheck")->setChecked(false);
    responder->answer(QStringLiteral("Эту возможножность могут поддерживать не все"), Ok);
    // In Qt click() acts like the user and emits clicked, while setChecked emits only the change
    // of state. That difference lets loading stay silent while a tick made by hand warns.
    W<QCheckBox>(mode, "cbFullCheck")->click();
    EXPECT_TRUE(mode->GetPrintFullCheck());
    EXPECT_EQ(responder->pendingAnswers(), 0);
    W<QCheckBox>(mode, "cbFullCheck")->click();   // unticking says nothing
    // One box in total: the one for ticking by hand. Neither setChecked nor the second click added
    // another.
    EXPECT_EQ(responder->shown().size(), 1);
}

// The demo's cash instance from PaymentModes.xml and the demo row: made by the manager, with the
// demo registrar and the defaults of the Global part.
TEST_F(WODiscount, DemoCashInstanceRestored)
{
    // The manager can make an instance only of a kind it knows, so the registration has to precede
    // RestoreInstance.
    RegisterWODiscountKind();
    // The row supplies the name and the number 1 that the restored instance must report. It is
    // tied to the settings file by the instance id and to the kind by PMID.
    Exec(QStringLiteral("INSERT INTO \"dcPaymentModes\" (\"PaymentModeID\", \"Name\", \"InstID\", \"PMID\") VALUES "
                        "(1, 'Наличные', '{6D1F4A0E-3C52-4B8E-9E61-2A7D5C0B9F11}', '%1')").arg(WODiscountPMID));
    QFile demo(SourceDir() + QStringLiteral("/data/PaymentModes.xml"));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    // The demo file is copied into the test's own folder, so the manager works on the copy and the
    // one in the source tree stays as it is.
    dir->writeFile(QStringLiteral("PaymentModes.xml"), demo.readAll());
    auto pm = std::make_shared<TPMManager>();
    // False is the expected answer although the instance is restored, as the count below shows, so
    // it must not be read as "nothing was loaded".
    EXPECT_FALSE(pm->RestoreInstance(QStringLiteral("PaymentModes.xml")));
    ASSERT_EQ(pm->InstanceCount(), 1);
    auto inst = pm->InstanceByID(QStringLiteral("{6D1F4A0E-3C52-4B8E-9E61-2A7D5C0B9F11}"));
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->GetName(), QStringLiteral("Наличные"));
    EXPECT_EQ(inst->GetPaymentModeID(), 1);
    EXPECT_EQ(inst->GetPMInfo().Name, QStringLiteral("Без скидки"));
    // The registrar and the cash choice are read through the internal interface, which the
    // restored instance has to offer beside the public one.
    auto internal = std::dynamic_pointer_cast<IPaymentModeInternal>(inst);
    ASSERT_TRUE(internal);
    EXPECT_EQ(internal->GetRegistrator(), DemoFRID);
    EXPECT_EQ(internal->GetIsOnHand(), 1);
    EXPECT_TRUE(inst->IsAlloved(1));
    EXPECT_TRUE(inst->GetPaymentInstance());
    EXPECT_TRUE(inst->GetTrPaymentInstance());
    // The instances are freed while the driver manager still exists, before TearDown releases it.
    pm->FreeAllInstances();
}

// The frame as the settings page shows it; the picture is written when a folder is given.
TEST_F(WODiscount, FramePicture)
{
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><CustomString>Спасибо за покупку!</CustomString>"));
    W<QLineEdit>(mode, "edForFuel")->setText(QStringLiteral("АИ-95"));
    mode->resize(560, 520);
    mode->show();
    // A widget counts as visible only when its window is shown too, so the frame is shown and its
    // pending events handled before the mark is checked and the picture taken.
    QCoreApplication::processEvents();
    EXPECT_TRUE(W<QLabel>(mode, "lbForFuelAlert")->isVisible());
    const QImage image = mode->grab().toImage();
    EXPECT_FALSE(image.isNull());
    const QString out = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    // Without the folder variable the picture is merely checked for being there. The test below
    // sets the variable to get the file.
    if (!out.isEmpty()) {
        QDir().mkpath(out);
        image.save(out + QStringLiteral("/wodiscount-frame.png"));
    }
    mode->hide();
}

// This test runs outside the fixture, because the frame is built in a second process that runs
// FramePicture on a virtual display. The two share just the folder name passed in the environment
// and the picture file.
TEST(WODiscountXvfb, FramePictureOnARealDisplay)
{
    // The variable marks the child process. Where it is already set, no further child is started.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("wodiscount-screens"));
    // Old pictures are removed first. Otherwise a file from an earlier run could pass the checks
    // although the child wrote nothing.
    QDir(out).removeRecursively();
    const ChildRun run = RunSelfUnderXvfb(QStringLiteral("WODiscount.FramePicture"),
                                          {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    const QImage image(QDir(out).filePath(QStringLiteral("wodiscount-frame.png")));
    ASSERT_FALSE(image.isNull());
    // The frame is resized to 560 before the picture is taken. The looser limit of 500 catches an
    // empty or collapsed window without tying the test to an exact width.
    EXPECT_GE(image.width(), 500);
    // The red "!" beside the fuel names is on the picture.
    int red = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            // The limits take strong red alone, so grey text and softened edges are not counted.
            // Asking for more than 5 such pixels proves that the mark was painted without
            // depending on the font.
            if (c.red() > 200 && c.green() < 60 && c.blue() < 60) ++red;
        }
    EXPECT_GT(red, 5);
}

// ---- the fuel payment object ----

// A cash order by volume with the receipt before delivery: the receipt on the tape, one register
// row of the amount however often the registration stage and the registration are repeated.
TEST_F(WODiscount, FuelOrderPrintedBeforeAndRegisteredOnce)
{
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore><CustomString>Спасибо!</CustomString>"));
    auto pay = mode->GetPaymentInstance();
    ASSERT_TRUE(pay);
    // The amount is given as 0, so the 910 checked below is the confirmation's own work: 20 l at
    // 45.50. The 1000 received covers it.
    TOrderRec o = WODFuelOrder(otByVolume, "20", "0", "1000");
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    EXPECT_EQ(o.Amount, M("910"));
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    EXPECT_EQ(fr->PaymentTotal(0), M("910"));
    const QString doc = fr->Documents().last().join(QLatin1Char('\n'));
    EXPECT_TRUE(doc.contains(QStringLiteral("Бензин АИ-95 Колонка 1"))) << doc.toStdString();
    EXPECT_TRUE(doc.contains(QStringLiteral("Спасибо!")));
    // The count after the first receipt is kept, so that the repeated stages below can be shown to
    // print nothing more.
    const int docs = int(fr->Documents().size());

    RegistrationSection(o, 501);
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    // Both the stage before booking and the booking itself may be repeated for one order. The
    // payment object has to recognise the repeat, since a second row would make the sum 1820 and
    // not 910.
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    ASSERT_TRUE(pay->Registration(o));
    ASSERT_TRUE(pay->Registration(o));
    EXPECT_EQ(fr->Documents().size(), docs);   // delivered in full: no receipt after
    EXPECT_EQ(Rows(6, 501), 1);
    EXPECT_EQ(CashAmount(6, 501), M("910"));
    EXPECT_TRUE(responder->shown().isEmpty());

    // Registration without the registration section fails with the kind's message.
    TOrderRec bare = WODFuelOrder(otByVolume, "1", "45.5", "45.5");
    responder->answer(QStringLiteral("Ошибка:\rTPM.Registration\rБез скидки"), Ok);
    EXPECT_FALSE(pay->Registration(bare));

    // The database refuses the statement: reported, rolled back, False.
    RegistrationSection(bare, 505);
    // The type 6 just written is replaced by 999, which the database does not accept. The section
    // itself is complete, so the failure comes from the statement and not from the check before
    // it.
    SetXMLParam(bare.ExtData, RegistrationSectionGUID, QStringLiteral("DocTypeID"), bare.ExtData, QStringLiteral("999"));
    responder->answer(QStringLiteral("Ошибка:\rTPM.Registration\rБез скидки"), Ok);
    EXPECT_FALSE(pay->Registration(bare));
    // No row under the refused pair shows that nothing of the failed booking was kept.
    EXPECT_EQ(Rows(999, 505), 0);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// What the receipt charges is what is registered, for prices and volumes whose product falls
// on a half, below it and above it.
TEST_F(WODiscount, TapeTotalEqualsTheRegisteredAmount)
{
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore>"));   // choice 0: before
    // Products of more than two decimals are the point here: 45.50 x 2.19 = 99.645 and 47.15 x 0.1
    // = 4.715 fall on a half, 33.33 x 7.77 = 258.9741 below it, 52.37 x 13.37 = 700.1869 above it.
    // The last digit must come out alike on the tape and in the register.
    const struct { const char* price; const char* volume; } cases[] = {
        {"45.50", "20"},   {"45.50", "2.19"}, {"52.37", "13.37"}, {"49.99", "0.01"},
        {"33.33", "7.77"}, {"61.05", "999.99"}, {"0.01", "0.5"}, {"47.15", "0.1"},
    };
    int docID = 700;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(QLatin1String(c.price), QLatin1String(c.volume)).toStdString());
        // A payment object remembers what it has already done for its order, so each case gets a
        // new one, along with a document number of its own.
        auto pay = mode->GetPaymentInstance();
        TOrderRec o = WODFuelOrder(otByVolume, c.volume, "0", "0");
        o.Price = M(c.price);
        ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
        // The money is set equal to the computed amount, so that neither change nor a shortage has
        // a part in the result.
        o.Received = o.Amount;
        // The registrar's total runs on over all cases of the session, so one receipt's share is
        // the difference between the total after it and before it.
        const Currency before = fr->PaymentTotal(0);
        ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
        const Currency tape = fr->PaymentTotal(0) - before;
        EXPECT_EQ(tape.toPlainString(), o.Amount.toPlainString());
        RegistrationSection(o, ++docID);
        ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
        ASSERT_TRUE(pay->Registration(o));
        EXPECT_EQ(CashAmount(6, docID).toPlainString(), tape.toPlainString());
    }
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST_F(WODiscount, FullTankNeedsMoneyAndMoneyConvertsIt)
{
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>1</PrintBefore><DisablePBwoPawn>-1</DisablePBwoPawn>"
                             "<PrintPawn>-1</PrintPawn>"));
    auto pay = mode->GetPaymentInstance();
    TOrderRec none = WODFuelOrder(otFullTank, "0", "0", "0");
    responder->answer(QStringLiteral("Отпуск полного бака без залога невозможен!"), Ok);
    EXPECT_FALSE(pay->ConfirmChoisePM(none, false));
    EXPECT_EQ(responder->pendingAnswers(), 0);

    // The refused order is not continued. The second attempt has its own payment object and
    // nothing carries over.
    auto pay2 = mode->GetPaymentInstance();
    TOrderRec money = WODFuelOrder(otFullTank, "0", "0", "1000");
    ASSERT_TRUE(pay2->ConfirmChoisePM(money, false));
    EXPECT_EQ(money.OrderType, otByAmount);
    EXPECT_EQ(money.Amount, M("1000"));
    // 1000 / 45.50 is 21.978..., and the volume is cut down to the step of 0.01, not rounded:
    // 21.97 l cost 999.635, while 21.98 l would cost 1000.09, more than was paid.
    EXPECT_EQ(money.Volume, M("21.97"));
}

// A debit made before delivery is credited back when the receipt that follows is refused; an
// order dropped after composing gets its debit credited and its receipt returned.
TEST_F(WODiscount, DebitIsNotLeftWhenTheOrderIsNotServed)
{
    auto terminal = std::make_shared<WODRecordingTerminal>();
    manager->AddTestInstance(terminal);
    // FromFuel 0 takes the section from the settings and not from the fuel, so the %1 left open
    // here decides whether the registrar accepts the receipt line.
    const QString global = QStringLiteral("<IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><TermUseAt>0</TermUseAt>"
                                          "<PrintBeznal>0</PrintBeznal><Section><FromFuel>0</FromFuel><Section>%1"
                                          "</Section></Section>");
    Configure(global.arg(0), WODTerminalID);   // section 0: the registrar refuses the line
    {
        auto pay = mode->GetPaymentInstance();
        TOrderRec o = WODFuelOrder(otByVolume, "10", "455", "455");
        ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
        // Two boxes are expected in this order: the notice of the debit, then the registrar's
        // refusal. The debit thus comes first, and the receipt fails when the money has already
        // left the card.
        responder->answer(QStringLiteral("Сейчас будет проведена операция списания"), Ok)
            .answer(QStringLiteral("Registration"), Ok);
        EXPECT_FALSE(pay->OrderEvent(1, evComposeOrder, o));
        // The credit equals the debit in full, since nothing was poured.
        EXPECT_EQ(terminal->calls, (QStringList{QStringLiteral("Debit 455.00"), QStringLiteral("Credit 455.00")}));
        // A receipt left open after the refusal would block the one that follows, so it must have
        // been cancelled.
        EXPECT_FALSE(fr->CheckOpened());
    }
    // The calls of the first half are dropped, so that the list below belongs to the second order
    // alone.
    terminal->calls.clear();
    Configure(global.arg(1), WODTerminalID);
    auto pay = mode->GetPaymentInstance();
    TOrderRec o = WODFuelOrder(otByVolume, "10", "455", "455");
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    responder->answer(QStringLiteral("Сейчас будет проведена операция списания"), Ok);
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    const int docs = int(fr->Documents().size());
    // The debit and the receipt have both succeeded by now, so the notice has two things to undo:
    // a credit on the terminal and one more document, the return receipt.
    ASSERT_TRUE(pay->OrderEvent(0, evOrderAborted, o));
    EXPECT_EQ(terminal->calls, (QStringList{QStringLiteral("Debit 455.00"), QStringLiteral("Credit 455.00")}));
    EXPECT_EQ(fr->Documents().size(), docs + 1);
    EXPECT_TRUE(Journal(118).contains(QStringLiteral("Начало формирования чека возврата")));
    // Once undone, a second notice does nothing.
    ASSERT_TRUE(pay->OrderEvent(0, evOrderAborted, o));
    EXPECT_EQ(terminal->calls.size(), 2);
    EXPECT_EQ(fr->Documents().size(), docs + 1);
}

TEST_F(WODiscount, NonCashZeroPriceRegistersZero)
{
    Configure(QStringLiteral("<IsOnHand>0</IsOnHand><PrintBefore>1</PrintBefore><PrintBeznal>2</PrintBeznal>"));
    auto pay = mode->GetPaymentInstance();
    TOrderRec o = WODFuelOrder(otByVolume, "10", "455", "0");
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    // No terminal is set, so composing asks nobody, and the receipt is due only after the
    // delivery.
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    RegistrationSection(o, 502);
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    // The order was confirmed with 455. With PrintBeznal 2 the registration stage itself sets the
    // amount to zero, and Registration then gets the zero.
    EXPECT_EQ(o.Amount, Currency());
    ASSERT_TRUE(pay->Registration(o));
    EXPECT_EQ(Rows(6, 502), 0);   // non-cash: no cash row
}

// ---- the shop payment object ----

TTrOrderRec Sale()
{
    TTrOrderRec s;
    // The lines carry misleading values on purpose. The first asks 999 and 1998 in all against a
    // catalogue price of 350, the second asks 10 against a catalogue price of 0. Priced by the
    // catalogue, the sale is 2 x 350 + 0 = 700.
    s.Items = {{QStringLiteral("Масло"), M("999"), M("350"), M("2"), M("2"), M("1998"), 1, 11, 0},
               {QStringLiteral("Без цены"), M("10"), M("0"), M("1"), M("1"), M("10"), 1, 12, 0}};
    return s;
}

TEST_F(WODiscount, ShopSaleAtCataloguePricesRegistered)
{
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PaymentUse>2</PaymentUse>"));
    auto pay = mode->GetTrPaymentInstance();
    ASSERT_TRUE(pay);
    TTrOrderRec s = Sale();
    ASSERT_TRUE(pay->OrderEvent(0, evTrItems, s));
    EXPECT_EQ(s.Items[0].Price, M("350"));
    EXPECT_EQ(s.Items[0].Amount, M("700"));
    // A zero catalogue price counts as a price: the line becomes free and does not keep its own
    // 10.
    EXPECT_EQ(s.Items[1].Price, Currency());
    EXPECT_EQ(s.Amount, M("700"));
    s.Received = M("500");   // short: taken as the amount, no negative change
    ASSERT_TRUE(pay->OrderEvent(0, evTrPayment, s));
    EXPECT_EQ(s.Received, M("700"));
    EXPECT_EQ(fr->PaymentTotal(0), M("700"));
    ASSERT_TRUE(pay->Registration(701, s));
    EXPECT_EQ(CashAmount(5, 701), M("700"));
    // The same sale is booked again under another number as a return, and the sign is turned by
    // the booking: 700 becomes -700. The lines and the amount of the record stay positive.
    s.IsReturn = 1;
    ASSERT_TRUE(pay->Registration(702, s));
    EXPECT_EQ(CashAmount(5, 702), M("-700"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM \"rgDebts\" WHERE \"DocTypeID\" = 5")).toInt(), 0);

    // A refused receipt fails the payment.
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PayCategory>7</PayCategory>"));
    // The order of these two lines matters: while cash is chosen the category is held at 0, so
    // non-cash has to be chosen before 7 can be set. The registrar then refuses this category.
    W<QComboBox>(mode, "cbOnHand")->setCurrentIndex(0);
    W<QSpinBox>(mode, "edPayCategory")->setValue(7);
    // A payment object keeps the settings it was made with: a new one pays by the new ones.
    pay = mode->GetTrPaymentInstance();
    TTrOrderRec bad = Sale();
    bad.IsReturn = 0;
    responder->answer(QStringLiteral("не напечатан"), Ok);
    EXPECT_FALSE(pay->OrderEvent(0, evTrPayment, bad));
    EXPECT_FALSE(fr->CheckOpened());
}

// One payment object prices a sale through every kind of change of its lines; each line's
// amount is remade only when it changed, so each event is checked against the lines priced
// from scratch.
TEST_F(WODiscount, ShopPricingFollowsEveryChangeOfTheLines)
{
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PaymentUse>2</PaymentUse>"));
    auto pay = mode->GetTrPaymentInstance();
    ASSERT_TRUE(pay);
    // These settings are shared by the whole process, so what is changed here acts on the payment
    // object at once and would also reach later tests.
    lovir::FormatSettings& fs = lovir::FormatSettings::current();
    const int decimals = fs.currencyDecimals;
    // The guard puts the decimals back however the test is left, also when an assertion ends it
    // early.
    auto restore = qScopeGuard([&] { fs.currencyDecimals = decimals; });
    // The amount of a new line starts at zero, and the quantity is used twice, as ordered and as
    // sold, so the two differ only where a step changes one of them.
    const auto line = [](const char* name, const char* price, const char* catalog, const char* qty, int id) {
        return TBillItem{QString::fromUtf8(name), M(price), M(catalog), M(qty), M(qty), Currency(), 1, id, 0};
    };
    TTrOrderRec s;
    // The expected values are worked out from the lines after the event, without any memory of
    // earlier steps. An assertion in this lambda leaves the lambda and not the test, so later
    // steps still run.
    const auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(pay->OrderEvent(1, evTrItems, s));
        Currency amount, full;
        for (const TBillItem& i : std::as_const(s.Items)) {
            // Each line is rounded by itself before it is added, as on a receipt: 1.333 x 350.25 =
            // 466.88325 counts as 466.88. Rounding just the sum could give another total.
            const Currency a = i.Quantity.timesRoundedTo(i.CatalogPrice, fs.currencyDecimals);
            EXPECT_EQ(i.Price, i.CatalogPrice) << qPrintable(i.ItemName);
            EXPECT_EQ(i.Amount, a) << qPrintable(i.ItemName);
            amount += a;
            // The full amount goes by the quantity ordered and not the one sold, so the two totals
            // part as soon as these quantities do.
            full += i.OrderedQuantity.timesRoundedTo(i.CatalogPrice, fs.currencyDecimals);
        }
        EXPECT_EQ(s.Amount, amount);
        EXPECT_EQ(s.FullAmount, full);
    };
    check("no lines");
    s.Items << line("Масло", "0", "350.25", "1.333", 11);
    check("a line");
    s.Items << line("Вода", "99", "45.5", "3", 12) << line("Хлеб", "0", "31.99", "0.5", 13);
    check("two more, one with a price of its own");
    s.Items[0].Quantity = M("2.777");
    check("a quantity changed");
    s.Items[1].CatalogPrice = M("47.15");
    check("a catalogue price changed");
    // After the removal each remaining line sits one place higher. A result remembered by position
    // must not be taken for the line that has moved there.
    s.Items.removeAt(0);
    check("the first line removed: the others move up");
    // The water line now has 3 sold of 5 ordered at 47.15: it adds 141.45 to the amount and 235.75
    // to the full amount.
    s.Items[0].OrderedQuantity = M("5");
    check("fewer than ordered");
    // Quantity and price are unchanged and only the amount is wrong, so comparing these two alone
    // would miss that the line has to be remade.
    s.Items[1].Amount = M("1000");
    check("an amount that does not fit its line");
    // No line changes here, only the rounding: 141.45 becomes a whole number. The decimals
    // therefore belong to what decides whether a remembered amount still holds.
    fs.currencyDecimals = 0;
    check("other regional decimals");
    fs.currencyDecimals = decimals;
    s.Items.clear();
    check("every line removed");
}

TEST_F(WODiscount, ShopTerminalAndZeroPriceReceipt)
{
    auto terminal = std::make_shared<WODRecordingTerminal>();
    manager->AddTestInstance(terminal);
    Configure(QStringLiteral("<IsOnHand>0</IsOnHand><PrintBeznal>1</PrintBeznal>"), WODTerminalID);
    auto pay = mode->GetTrPaymentInstance();
    TTrOrderRec s = Sale();
    // The payment event comes without a pricing event before it, so the 700 asked of the terminal
    // shows that the lines are priced at payment as well.
    ASSERT_TRUE(pay->OrderEvent(0, evTrPayment, s));
    EXPECT_EQ(terminal->calls, QStringList{QStringLiteral("DebitTrade 700.00")});
    const QString doc = fr->Documents().last().join(QLatin1Char('\n'));
    EXPECT_TRUE(doc.contains(QStringLiteral("Масло"))) << doc.toStdString();
    // With PrintBeznal 1 the goods are printed at zero price, so the registrar's total stays at
    // zero although the card paid 700.
    EXPECT_EQ(fr->PaymentTotal(0), Currency());
    ASSERT_TRUE(pay->Registration(703, s));
    EXPECT_EQ(s.Amount, M("700"));   // the full amount is what is registered

    // A return with a terminal set is refused.
    TTrOrderRec ret = Sale();
    ret.IsReturn = 1;
    responder->answer(QStringLiteral("Возможность возврата продажи недоступна."), Ok);
    EXPECT_FALSE(pay->OrderEvent(0, evTrPayment, ret));
    // The count is still one, so the return was refused before the terminal was asked for
    // anything.
    EXPECT_EQ(terminal->calls.size(), 1);
}

namespace {

// The change window as the payment object opens it: records the mode and the panel's amount.
class RecordingChangeWindow : public IPlugin, public ISelectPM, public IPMInfoPanel {
public:
    // The plugin manager makes the window through a factory and the test has no pointer to it, so
    // the record is static. ChangeWindowInPlace empties it at the start of each test that uses it.
    static inline QStringList calls;
    TPluginInfo GetInfo() override { return {}; }
    std::shared_ptr<IPluginManager> GetManager() override { return nullptr; }
    bool GetFreeOnRelease() override { return true; }
    // the operator hands out the change shown, which the screen keeps in the order's bag
    static inline bool handsOut = false;
    bool SelectPM(TOrderRec& o, quint8 Mode, const QString&) override
    {
        calls << QStringLiteral("SelectPM %1 %2").arg(Mode).arg(o.Received.toPlainString(2));
        // There is change only when more was received than the order costs: 455 received for 182
        // poured leaves 273 to write down as handed out.
        if (handsOut && o.Received > o.Amount) {
            // An empty bag gets its bare frame first, so that there is a document for the value to
            // go into.
            if (o.ExtData.trimmed().isEmpty()) o.ExtData = EmptyOrderData;
            PutXMLParam(o.ExtData, SelectPMPluginID, ChangeGivenKey, BagCurrency(o.Received - o.Amount));
        }
        return true;
    }
    void SetVolume(Currency v) override { calls << QStringLiteral("Volume ") + v.toPlainString(2); }
    // Volume and amount are recorded because tests check that the panel is filled before the
    // window opens. The other setters stay silent to keep the expected lists short.
    void SetAmount(Currency a) override { calls << QStringLiteral("Amount ") + a.toPlainString(2); }
    void SetPrice(Currency, const QString&) override {}
    void SetFuelName(const QString&) override {}
    void SetPumpNum(quint8) override {}
};

// The recording change window in place of the payment screen's plugin while it lives; HandsOut:
// its operator hands out the change shown.
struct ChangeWindowInPlace {
    explicit ChangeWindowInPlace(bool HandsOut = false) : row(PluginIndexByID(SelectPMPluginID))
    {
        EXPECT_GE(row, 0);
        // The factory replaces the table entry before the new manager is made, so that this
        // manager finds the recording window and not the real one.
        RegisterPlugin(row, [](std::shared_ptr<IPluginManager>, bool) { return std::make_shared<RecordingChangeWindow>(); }, {});
        PluginManager = std::make_shared<TPluginManager>();
        RecordingChangeWindow::calls.clear();
        RecordingChangeWindow::handsOut = HandsOut;
    }
    ~ChangeWindowInPlace()
    {
        // Undone in reverse order: the flag, which is static and would reach the next test, then
        // the manager, and last the table entry on which it relied.
        RecordingChangeWindow::handsOut = false;
        PluginManager.reset();
        UnregisterPlugin(row);
    }
    // The place in the plugin table, negative when the id is not found. The check in the
    // constructor does not stop the test, so the tests assert on the row themselves.
    const int row;
};

} // namespace

// A cash order stopped halfway, receipt before delivery: the change window with the money
// read-only, the receipt returned in full and a receipt of what was delivered, the delivered
// amount registered.
TEST_F(WODiscount, CashOrderStoppedHalfway)
{
    const ChangeWindowInPlace window;
    ASSERT_GE(window.row, 0);

    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn>"
                             "<PrintReturn>-1</PrintReturn><FullReturn>-1</FullReturn>"));
    auto pay = mode->GetPaymentInstance();
    // 20 l cost 910 and 1000 was received, so some change was due from the start. The stop at 10 l
    // raises it to 545.
    TOrderRec o = WODFuelOrder(otByVolume, "20", "0", "1000");
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    const int docs = int(fr->Documents().size());
    o.Volume = M("10");   // the dispenser stopped at 10 l
    RegistrationSection(o, 503);
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    EXPECT_EQ(o.Amount, M("455"));
    EXPECT_EQ(RecordingChangeWindow::calls,
              (QStringList{QStringLiteral("Volume 10.00"), QStringLiteral("Amount 455.00"), QStringLiteral("SelectPM 1 1000.00")}));
    // Two more documents: the return of the whole first receipt for 910 and a new one for the 455
    // delivered.
    EXPECT_EQ(fr->Documents().size(), docs + 2);
    const QStringList rows = Journal(118);
    // The last four events are compared because the journal also holds those of the first receipt.
    // Their order proves that the return is finished before the new receipt begins.
    EXPECT_EQ(rows.mid(rows.size() - 4),
              (QStringList{QStringLiteral("Начало формирования чека возврата"), QStringLiteral("Завершенно формирование чека"),
                           QStringLiteral("Начало формирования чека"), QStringLiteral("Завершенно формирование чека")}));
    ASSERT_TRUE(pay->Registration(o));
    EXPECT_EQ(CashAmount(6, 503), M("455"));
}

// A cash order whose money handed over the terminal debited before the delivery, stopped short:
// the change window pays the customer's rest in cash, so the card is not credited it as well.
TEST_F(WODiscount, CashDebitedAndStoppedPaysItsRestOnce)
{
    const ChangeWindowInPlace window(true);
    ASSERT_GE(window.row, 0);
    auto terminal = std::make_shared<WODRecordingTerminal>();
    manager->AddTestInstance(terminal);
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore><TermUseAt>0</TermUseAt><DisablePBwoPawn>0</DisablePBwoPawn>"),
              WODTerminalID);
    auto pay = mode->GetPaymentInstance();
    // The money matches 10 l exactly (455), so the whole change of this order comes from the early
    // stop.
    TOrderRec o = WODFuelOrder(otByVolume, "10", "0", "455");
    ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
    responder->answer(QStringLiteral("Сейчас будет проведена операция"), Ok);
    ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
    o.Volume = M("4");   // the dispenser stopped at 4 l
    RegistrationSection(o, 505);
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    EXPECT_EQ(o.Amount, M("182"));
    EXPECT_TRUE(RecordingChangeWindow::calls.contains(QStringLiteral("SelectPM 1 455.00")))
        << RecordingChangeWindow::calls.join(',').toStdString();
    // The list ends with the debit: the 273 not poured (455 - 182) went out through the change
    // window, and a credit of the same sum would pay it twice.
    EXPECT_EQ(terminal->calls, QStringList{QStringLiteral("Debit 455.00")});
    ASSERT_TRUE(pay->Registration(o));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// In every scenario the plain sale prints before delivery, and asks of the terminal, what the
// named sets give: an order by volume, and a full tank served for the money received.
TEST_F(WODiscount, EveryScenarioTakesTheStepsOfItsSetsBeforeDelivery)
{
    auto terminal = std::make_shared<WODRecordingTerminal>();
    manager->AddTestInstance(terminal);
    // One instance's settings for each scenario 0..15.
    struct Settings { int sc, cash, before, disable, pawn, ret, beznal; };
    const Settings rows[] = {
        {0, 1, 1, 0, 0, 1, 0},  {1, 1, 1, 0, 1, 0, 0},  {2, 1, 1, 1, 0, 1, 0},  {3, 1, 1, 1, 0, 0, 0},
        {4, 1, 1, 1, 1, 1, 0},  {5, 1, 1, 1, 1, 0, 0},  {6, 1, 0, 0, 1, 0, 0},  {7, 1, 0, 0, 0, 1, 0},
        {8, 1, 0, 1, 1, 0, 0},  {9, 1, 0, 1, 0, 0, 0},  {10, 0, 1, 0, 0, 1, 0}, {11, 0, 1, 1, 1, 0, 0},
        {12, 0, 0, 0, 0, 0, 0}, {13, 0, 1, 0, 0, 1, 1}, {14, 0, 1, 0, 1, 0, 1}, {15, 0, 0, 1, 0, 1, 1},
    };
    const auto flag = [](int v) { return v ? QStringLiteral("-1") : QStringLiteral("0"); };
    // The total is taken over the payment kinds 0 to 3, so that a receipt counts whichever of them
    // it was paid by.
    const auto paid = [this] {
        Currency sum;
        for (int kind = 0; kind < 4; ++kind) sum = sum + fr->PaymentTotal(kind);
        return sum;
    };
    for (const Settings& r : rows) {
        // The list position runs against the table: before = 1 is written as PrintBefore 0, and
        // before = 0 as 1.
        Configure(QStringLiteral("<IsOnHand>%1</IsOnHand><PrintBefore>%2</PrintBefore><DisablePBwoPawn>%3</DisablePBwoPawn>"
                                 "<PrintPawn>%4</PrintPawn><PrintReturn>%5</PrintReturn><PrintBeznal>%6</PrintBeznal>"
                                 "<TermUseAt>0</TermUseAt>")
                      .arg(r.cash).arg(r.before ? 0 : 1).arg(flag(r.disable), flag(r.pawn), flag(r.ret)).arg(r.beznal),
                  WODTerminalID);
        // Checks the table itself: if these settings led to another scenario, the expectations
        // below would be taken from the wrong row.
        ASSERT_EQ(PMSteps::InstanceScenario(*mode, mode->GetPrintBefore()), r.sc);
        // The terminal's step takes the scenario of "used before delivery".
        const quint8 termSc = PMSteps::InstanceScenario(*mode, true);
        for (bool full : {false, true}) {
            SCOPED_TRACE(QStringLiteral("scenario %1, %2").arg(r.sc).arg(full ? "full tank" : "by volume").toStdString());
            auto pay = mode->GetPaymentInstance();
            TOrderRec o = full ? WODFuelOrder(otFullTank, "0", "0", "1000") : WODFuelOrder(otByVolume, "10", "0", "455");
            ASSERT_TRUE(pay->ConfirmChoisePM(o, false));
            const TTermPlan plan = TerminalBeforeStep(termSc, false, false);   // a full tank for money: by amount
            // The terminal's notice is expected both for a debit and for a mere check. Where
            // neither is planned nothing is queued.
            if (plan.Debit || plan.Check) responder->answer(QStringLiteral("Сейчас будет проведена операция"), Ok);
            terminal->calls.clear();
            const int docs = int(fr->Documents().size());
            const Currency before = paid();
            ASSERT_TRUE(pay->OrderEvent(1, evComposeOrder, o));
            EXPECT_EQ(responder->pendingAnswers(), 0);
            // A document is told by its effect: with the pledge heading it is "pawn", otherwise
            // "sale" if the registrar's total grew during the event and "zero" if it did not.
            QStringList printed;
            for (int i = docs; i < fr->Documents().size(); ++i)
                printed << (fr->Documents().at(i).join(QLatin1Char('\n')).contains(QStringLiteral("ЗАЛОГОВЫЙ ЧЕК"))
                                ? QStringLiteral("pawn")
                                : paid() > before ? QStringLiteral("sale") : QStringLiteral("zero"));
            QString want;
            switch (ReceiptBeforeStep(quint8(r.sc), full)) {
            case TReceiptBefore::Sale: want = QStringLiteral("sale"); break;
            case TReceiptBefore::Pawn: want = QStringLiteral("pawn"); break;
            // This step leaves the decision to the instance: the pledge receipt is printed with
            // PrintPawn on, and without it nothing is.
            case TReceiptBefore::FullTankPawn: want = r.pawn ? QStringLiteral("pawn") : QString(); break;
            case TReceiptBefore::ZeroSale: want = QStringLiteral("zero"); break;
            case TReceiptBefore::None: break;
            }
            // The kinds are joined into one text, so a document too many fails the comparison just
            // like a missing or a wrong one.
            EXPECT_EQ(printed.join(QLatin1Char(' ')), want);
            // Only the name of the first call counts, "Debit 455.00" giving "Debit". The amounts
            // are covered by other tests.
            const QString op = terminal->calls.isEmpty() ? QString() : terminal->calls.first().section(QLatin1Char(' '), 0, 0);
            EXPECT_EQ(op, plan.Debit ? QStringLiteral("Debit") : plan.Check ? QStringLiteral("CanDebit") : QString());
        }
    }
}

// Non-cash, debited before delivery, delivered in part: the undelivered difference is credited
// back (a terminal without refund information); the amount follows the delivered volume.
TEST_F(WODiscount, NonCashPartialDeliveryCreditsTheDifference)
{
    auto terminal = std::make_shared<WODRecordingTerminal>();
    TOrderRec o;
    auto pay = DebitedAndStopped(terminal, o);
    RegistrationSection(o, 504);
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    EXPECT_EQ(o.Amount, M("182"));
    EXPECT_EQ(o.Received, M("182"));
    const QString debits = terminal->calls.join(QLatin1Char(','));
    EXPECT_TRUE(debits.startsWith(QStringLiteral("Debit 455.00"))) << debits.toStdString();
    // 455 debited less 182 for the 4 l poured leaves 273. The call is looked for anywhere in the
    // list, so other questions to the terminal before it are allowed.
    EXPECT_TRUE(terminal->calls.contains(QStringLiteral("Credit 273.00"))) << debits.toStdString();
}

// The plain sale is the price rule the dispenser asks when a delivery ends short: non-cash, it is
// charged the poured litres and given back no more; its step before the booking keeps that price.
TEST_F(WODiscount, TheDispenserAsksThePriceTheStepBooks)
{
    auto terminal = std::make_shared<WODRecordingTerminal>();
    TOrderRec o;
    auto pay = DebitedAndStopped(terminal, o);
    // The price rule is the payment object itself, seen through another interface, so it answers
    // with the settings and the state of this very order.
    const auto rule = std::dynamic_pointer_cast<IFuelPriceRule>(pay);
    ASSERT_TRUE(rule);
    TOrderRec poured = o;
    poured.Amount = M("182");   // 4 l at 45,50, as the dispenser hands it
    // The order as debited and the order as poured go in, and the result takes the place of the
    // order. The stage below then starts from an amount already priced and must come to 182 again.
    o = rule->Priced(o, poured);
    EXPECT_EQ(o.Amount, M("182"));
    EXPECT_EQ(o.Received, M("182"));
    RegistrationSection(o, 505);
    ASSERT_TRUE(pay->OrderEvent(0, evRegistration, o));
    EXPECT_EQ(o.Amount, M("182"));
    EXPECT_EQ(o.Received, M("182"));
}

// The same, with the refund refused and the operator cancelling it: the order is not booked
// while the card keeps the full debit; booking tries the refund again and then books.
TEST_F(WODiscount, RefusedRefundLeavesTheOrderUnbookedUntilCredited)
{
    auto terminal = std::make_shared<WODRecordingTerminal>();
    TOrderRec o;
    auto pay = DebitedAndStopped(terminal, o);
    RegistrationSection(o, 505);
    // Two refusals cover one attempt at the registration stage and one in the first Registration,
    // so the third attempt, in the second Registration, goes through.
    terminal->refusedCredits = 2;
    // Cancel ends the repeated attempts, and the second box then tells the operator that the card
    // was not credited.
    responder->answer(QStringLiteral("не удалось выполнить операцию \"Возврат средств\""), Cancel)
        .answer(QStringLiteral("Возврат средств на карту клиента не выполнен"), Ok);
    // The answer of the event is left unchecked. What counts is that the amount already follows
    // the 4 l poured while the refund is still open.
    pay->OrderEvent(0, evRegistration, o);
    EXPECT_EQ(o.Amount, M("182"));
    EXPECT_EQ(responder->pendingAnswers(), 0);

    responder->answer(QStringLiteral("Сейчас на терминале будет проведена операция возврата"), Ok)
        .answer(QStringLiteral("не удалось выполнить операцию \"Возврат средств\""), Cancel)
        .answer(QStringLiteral("Заказ не зарегистрирован как оплаченный"), Ok);
    EXPECT_FALSE(pay->Registration(o)) << "booked while the card holds 455,00 for 182,00 poured";

    responder->answer(QStringLiteral("Сейчас на терминале будет проведена операция возврата"), Ok);
    EXPECT_TRUE(pay->Registration(o));
    // The filter takes every call with "Credit" in its name, CanCredit too, so the list shows
    // exactly three attempts of the same 273 and nothing besides. The refund is not split or made
    // twice.
    EXPECT_EQ(terminal->calls.filter(QStringLiteral("Credit")),
              (QStringList{QStringLiteral("Credit 273.00 refused"), QStringLiteral("Credit 273.00 refused"),
                           QStringLiteral("Credit 273.00")}));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(WODiscount, ConfirmationRefusals)
{
    Configure(QStringLiteral("<IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn>"));
    mode->findChild<QLineEdit*>(QStringLiteral("edForFuel"))->setText(QStringLiteral("ДТ"));
    // Money short of an order by amount shows only with the full-check form, which keeps the amount.
    struct Case { const char* what; const char* box; quint8 type; const char* volume; const char* amount;
                  const char* received; bool fullCheck; };
    // Each case breaks one rule only. 50 l exceed the limit of 40 while 3000 covers their 2275,
    // and 20 l keep within the limit while 500 does not cover the 910.
    const Case cases[] = {
        {"volume over the limit", "Запрошеный обьем слишком велик!", otByVolume, "50", "0", "3000", false},
        {"money short", "Сумма наличными меньше итога заказа !", otByAmount, "20", "910", "500", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fuel list is emptied so that its own warning cannot come before the refusal under
        // test.
        mode->findChild<QLineEdit*>(QStringLiteral("edForFuel"))->clear();
        mode->findChild<QCheckBox*>(QStringLiteral("cbFullCheck"))->setChecked(c.fullCheck);
        auto pay = mode->GetPaymentInstance();
        TOrderRec o = WODFuelOrder(c.type, c.volume, c.amount, c.received);
        o.MaxVolume = M("40");
        // The limit is marked as filled beside its value, just as WODFuelOrder marks the other
        // fields it sets.
        IncludeOrderField(o.Filled, ofMaxVolume);
        responder->answer(QString::fromUtf8(c.box), Ok);
        EXPECT_FALSE(pay->ConfirmChoisePM(o, false));
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
    // A mode kept for other fuels warns.
    mode->findChild<QCheckBox*>(QStringLiteral("cbFullCheck"))->setChecked(false);
    // The list holds several names separated by commas, and the order's АИ-95 is none of them.
    // Volume and money are in order here, so the fuel alone causes the refusal.
    mode->findChild<QLineEdit*>(QStringLiteral("edForFuel"))->setText(QStringLiteral("ДТ, ДТ-З"));
    auto pay = mode->GetPaymentInstance();
    TOrderRec o = WODFuelOrder(otByVolume, "10", "0", "1000");
    responder->answer(QStringLiteral("не может быть использован"), Ok);
    EXPECT_FALSE(pay->ConfirmChoisePM(o, false));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
