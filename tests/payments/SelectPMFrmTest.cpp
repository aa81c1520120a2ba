#include "payments/SelectPMFrm.h"
#include "PaymentsTestUtil.h"

#include "core/GUIDInfo.h"
#include "core/OrderBagUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/UniversalFrm.h"
#include "payments/PMManagerUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/Drive.h"
#include "platform/ui/ColorRef.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <deque>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {

const QString KindID = QStringLiteral("{06DA2EEE-ADB3-4571-8D7F-625054AF73D0}");
const QString CashID = QStringLiteral("{5C0E7A11-0000-4000-8000-000000000001}");
const QString CardID = QStringLiteral("{5C0E7A11-0000-4000-8000-000000000002}");
const QString LastID = QStringLiteral("{5C0E7A11-0000-4000-8000-000000000003}");

// A payment object of the test's own: records each call and reports the order's amount to
// the screen's panel as the real kinds do.
class RecordingPayment : public IPayment {
public:
    RecordingPayment(QString name, int id, std::shared_ptr<QStringList> log, bool refuse, bool cash, bool frame,
                     std::shared_ptr<int> refuseConfirms = std::make_shared<int>(0))
        : FName(std::move(name)), FID(id), FLog(std::move(log)), FRefuse(refuse), FCash(cash), FRefuseConfirms(std::move(refuseConfirms))
    {
        if (frame) {
            FFrame = std::make_unique<QLabel>(QStringLiteral("Данные карты"));
            FFrame->setObjectName(QStringLiteral("PaymentFrame"));
        }
    }
    QWidget* GetFrame() override { return FFrame.get(); }
    QString PaymentModeName() override { return FName; }
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) override
    {
        *FLog << QStringLiteral("%1 OrderEvent(%2,%3) %4").arg(FName).arg(Stage).arg(Event).arg(Order.Amount.toPlainString(2));
        if (Stage == 0 && Event == evChoisePaymentMode) {
            if (FPanel) {
                FPanel->SetFuelName(Order.FuelName);
                FPanel->SetPumpNum(quint8(Order.PumpNum));
                FPanel->SetPrice(Order.Price, Order.ExtData);
                FPanel->SetVolume(Order.Volume);
                FPanel->SetAmount(Order.Amount);
            }
            return !FRefuse;
        }
        return true;
    }
    bool ConfirmChoisePM(TOrderRec& Order, bool HasFrame) override
    {
        *FLog << QStringLiteral("%1 Confirm(%2) %3 %4").arg(FName).arg(HasFrame).arg(Order.Volume.toPlainString(2), Order.Amount.toPlainString(2));
        // A card frame with no card, a full tank with no deposit: the final confirmation refused.
        if (!HasFrame && *FRefuseConfirms > 0) {
            --*FRefuseConfirms;
            return false;
        }
        return true;
    }
    int PaymentModeID() override { return FID; }
    bool Registration(TOrderRec&) override { return true; }
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel> Panel) override { FPanel = std::move(Panel); }
    bool IsCash() override { return FCash; }
    // A frame of its own takes the letters; a kind without one answers True.
    bool PayKeyDown(int& Key, Qt::KeyboardModifiers) override
    {
        if (!FFrame) return true;
        if (Key >= Qt::Key_A && Key <= Qt::Key_Z) {
            *FLog << QStringLiteral("%1 key %2").arg(FName, QChar(Key));
            return true;
        }
        return false;
    }

    std::shared_ptr<IPMInfoPanel> FPanel;
    std::unique_ptr<QWidget> FFrame;

private:
    QString FName;
    int FID;
    std::shared_ptr<QStringList> FLog;
    bool FRefuse;
    bool FCash;
    std::shared_ptr<int> FRefuseConfirms;
};

// A payment-mode instance of the test's own.
class TestMode : public IPaymentMode {
public:
    QString GetInstID() override { return FInstID; }
    QString GetName() override { return FName; }
    QString Options() override { return QString(); }
    QString SetInstID(const QString& InstID) override { FInstID = InstID; return QString(); }
    void SetName(const QString& Name) override { FName = Name; }
    bool SetOptions(const QString&) override { return true; }
    void SetupFrame(QWidget*) override {}
    TPMInfo GetPMInfo() override { return {QStringLiteral("Тест"), KindID, QStringLiteral("1.0"), QString(), QString()}; }
    bool IsAlloved(quint8 Use) override { return Use == 1 && Fuel; }
    std::shared_ptr<IPayment> GetPaymentInstance() override
    {
        ++Created;
        auto p = std::make_shared<RecordingPayment>(FName, FID, Log, Refuse, Cash, WithFrame, RefuseConfirms);
        if (FrameHeight > 0 && p->GetFrame()) p->GetFrame()->setMinimumHeight(FrameHeight);
        return p;
    }
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override { return nullptr; }
    int GetPaymentModeID() override { return FID; }
    void SetPaymentModeID(int ID) override { FID = ID; }
    int GetQueue() override { return Queue; }
    void SetQueue(int Q) override { Queue = Q; }

    bool Fuel = true;
    bool Refuse = false;
    bool Cash = true;
    bool WithFrame = false;
    int FrameHeight = 0;
    int Queue = 0;
    int Created = 0;
    std::shared_ptr<QStringList> Log = std::make_shared<QStringList>();
    std::shared_ptr<int> RefuseConfirms = std::make_shared<int>(0);

private:
    QString FInstID;
    QString FName;
    int FID = 0;
};

TOrderRec Order(quint8 type, const char* volume, const char* amount)
{
    TOrderRec o;
    InitOrderRec(o);
    o.OrderType = type;
    o.PumpNum = 1;
    o.FuelName = QStringLiteral("АИ-95");
    o.Price = M("45.50");
    o.Discrete = M("0.01");
    o.RoundMode = 1;
    o.Volume = M(volume);
    o.Amount = M(amount);
    o.MaxVolume = M("1000");
    o.MaxAmount = M("45500");
    return o;
}

QString Bag(const TOrderRec& o, const char* key)
{
    QString v;
    GetXMLParam(o.ExtData, SelectPMPluginID, QString::fromLatin1(key), v);
    return v;
}

void Save(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name);
}

int Count(const QImage& image, const QColor& color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == color) ++n;
    return n;
}

const quint32 CashColor = 0x0080FF;   // orange, red in the lowest byte

class SelectPMScreen : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        FormatSettings::useRussian();
        Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
        RegisterPaymentKind(0, [](std::shared_ptr<IPublicPMManager>) { return std::make_shared<TestMode>(); },
                            [] { return TPMInfo{QStringLiteral("Тест"), KindID, QStringLiteral("1.0"), QString(), QString()}; });
        RegisterSelectPMPlugin();
        plugins = std::make_shared<TPluginManager>();
        PMManager = std::make_shared<TPMManager>();
    }
    void TearDown() override
    {
        if (PMManager) PMManager->FreeAllInstances();
        PMManager.reset();
        plugins.reset();
        Clock::reset();
        CoreTest::TearDown();
    }
    std::shared_ptr<TestMode> Add(const QString& name, const QString& id, int queue)
    {
        auto m = std::dynamic_pointer_cast<TestMode>(PMManager->CreateNewInstance(KindID, name, id, QString()));
        m->Queue = queue;
        return m;
    }
    // Instances stored, so that they have their keys and colours.
    void Store()
    {
        PMManager->SaveInstance(QStringLiteral("PaymentModes.xml"));
        PMManager->ReInitInstace();
    }
    std::shared_ptr<ISelectPM> Screen()
    {
        auto s = std::dynamic_pointer_cast<ISelectPM>(plugins->PluginByID(SelectPMPluginID, true));
        EXPECT_TRUE(s);
        return s;
    }

    std::shared_ptr<TPluginManager> plugins;
};

} // namespace

TEST_F(SelectPMScreen, RefusesWithoutModesOrFuelOrForAnUnknownMode)
{
    auto card = Add(QStringLiteral("Только магазин"), CardID, 0);
    card->Fuel = false;   // an instance for shop sales only is not offered
    struct Case { const char* what; const char* maxVolume; quint8 mode; bool addCash; const char* text; };
    const Case cases[] = {
        {"no instance for fuel", "100", 0, false, "Не заданно ни одного вида оплаты."},
        {"empty tank", "0", 0, true, "В емкости отсутствует топливо."},
        {"mode 3", "100", 3, true, nullptr},
        {"mode 200", "100", 200, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.addCash && !PMManager->FindInstance(CashID)) Add(QStringLiteral("Наличные"), CashID, 0);
        TOrderRec o = Order(otByVolume, "10", "455");
        o.MaxVolume = M(c.maxVolume);
        ClearShownMessages();
        if (c.text) responder->answer(QString::fromUtf8(c.text), Ok);
        EXPECT_FALSE(Screen()->SelectPM(o, c.mode, QString()));
        EXPECT_EQ(responder->shown().size(), c.text ? 1 : 0);
        if (c.text) {
            EXPECT_EQ(responder->shown().last().icon, c.maxVolume[0] == '0' ? MsgIcon::Warning : MsgIcon::Error);
        }
        EXPECT_FALSE(o.Payment);
        EXPECT_EQ(o.Volume, M("10"));
    }
    EXPECT_EQ(card->Created, 0);
}

// Keypad on an order by amount: whole roubles typed, the last digit taken back; Enter on a
// zero volume confirms nothing; 100.00 at 45.50 becomes 2.19 l costing 99.65.
TEST_F(SelectPMScreen, KeypadBuildsTheAmountAndTheVolumeFollows)
{
    auto cash = Add(QStringLiteral("Наличные"), CashID, 0);
    // At 1.00 a litre every whole amount buys itself, so the typed value stays as typed.
    TOrderRec typed = Order(otByAmount, "0", "0");
    typed.Price = M("1");
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        EXPECT_TRUE(f);
        if (!f) return 0;
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Выбор вида оплаты"));
        EXPECT_TRUE(f->Widget("PanelCalc")->isVisible());
        EXPECT_FALSE(f->Widget("sbVol1")->isEnabled());
        for (const char* b : {"sb1", "sb2", "sb3"}) f->PressButton(b);
        EXPECT_EQ(f->Text("editAmount"), QStringLiteral("123,00"));
        f->PressButton("sbBack");
        EXPECT_EQ(f->Text("editAmount"), QStringLiteral("12,00"));
        EXPECT_EQ(f->Text("editVolume"), QStringLiteral("12,00л."));
        f->PressButton("sbCancel");
        EXPECT_FALSE(f->isVisible());
        return f->result();
    });
    EXPECT_FALSE(Screen()->SelectPM(typed, 0, QString()));
    EXPECT_EQ(typed.Amount, Currency());

    TOrderRec o = Order(otByAmount, "0", "0");
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        EXPECT_TRUE(f);
        if (!f) return 0;
        f->PressButton("sbEnter");   // nothing ordered: refused, the choice stays
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->State(), TfMain::stChoose);
        for (const char* b : {"sb1", "sb0", "sb0"}) f->PressButton(b);
        EXPECT_EQ(f->Text("editVolume"), QStringLiteral("2,19л."));
        EXPECT_EQ(f->Text("editAmount"), QStringLiteral("99,65"));
        EXPECT_EQ(f->Text("lbAmount"), QStringLiteral("99,65 р."));
        EXPECT_EQ(f->Text("lbFPrice"), QStringLiteral("45,50 р."));
        f->PressButton("sbSumm3");   // 100 roubles more handed over and ordered
        EXPECT_EQ(f->Text("editEncashedAmount"), QStringLiteral("100,00"));
        f->PressButton("sbEnter");
        EXPECT_FALSE(f->isVisible());
        return f->result();
    });
    const qint64 waited = Clock::waitedMs();
    ASSERT_TRUE(Screen()->SelectPM(o, 0, QString()));
    EXPECT_GE(Clock::waitedMs() - waited, 100);   // the synthetic keys' gaps passed through the clock
    ASSERT_TRUE(o.Payment);
    EXPECT_EQ(o.Payment->PaymentModeName(), QStringLiteral("Наличные"));
    EXPECT_EQ(o.OrderType, otByAmount);
    // 100 more added to 99.65: 199.65 buys 4.38 l (whole steps), costing 199.29.
    EXPECT_EQ(o.Volume, M("4.38"));
    EXPECT_EQ(o.Amount, M("199.29"));
    EXPECT_EQ(Bag(o, "RealPrice"), QStringLiteral("45.5000"));
    EXPECT_TRUE(cash->Log->contains(QStringLiteral("Наличные Confirm(0) 4.38 199.29")));
    EXPECT_EQ(cash->Log->last(), QStringLiteral("Наличные OrderEvent(1,5) 199.29"));
    EXPECT_TRUE(responder->shown().isEmpty());
}

// The keypad keeps the value exact: 1 099 511 627 779,4999 is ...780 to a double, so taking
// back a digit through one left 109 951 162 778 instead of 109 951 162 777.
// Full tank: the pawn is typed, volume and amount are put aside and come back when the order
// turns into one by volume; the volume buttons serve only an order by volume.
TEST_F(SelectPMScreen, FullTankAndBackKeepTheOrder)
{
    auto cash = Add(QStringLiteral("Наличные"), CashID, 0);
    TOrderRec o = Order(otByVolume, "10", "455");
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        f->PressButton("sbOverPB");
        EXPECT_TRUE(f->Widget("PanelPB")->isVisible());
        EXPECT_EQ(f->Text("lbZalog"), QStringLiteral("Залог:"));
        EXPECT_FALSE(f->Widget("sbVol1")->isEnabled());
        EXPECT_EQ(f->Text("editVolume"), QStringLiteral("0,00л."));
        for (const char* b : {"sb1", "sb0", "sb00"}) f->PressButton(b);
        EXPECT_EQ(f->Text("editEncashedAmount"), QStringLiteral("1\u00A0000,00"));
        EXPECT_EQ(f->Text("editSdacha"), QStringLiteral("0,00"));
        f->PressButton("sbOverVolume");
        EXPECT_FALSE(f->Widget("PanelPB")->isVisible());
        EXPECT_EQ(f->Text("lbZalog"), QStringLiteral("Получено:"));
        EXPECT_EQ(f->Text("editVolume"), QStringLiteral("10,00л."));
        EXPECT_EQ(f->Text("editAmount"), QStringLiteral("455,00"));
        f->PressButton("sbVol2");
        EXPECT_EQ(f->Text("editAmount"), QStringLiteral("910,00"));
        f->PressButton("sbEnter");
        return f->result();
    });
    ASSERT_TRUE(Screen()->SelectPM(o, 0, QString()));
    EXPECT_EQ(o.OrderType, otByVolume);
    EXPECT_EQ(o.Volume, M("20"));
    EXPECT_EQ(o.Amount, M("910"));
    EXPECT_EQ(cash->Log->last(), QStringLiteral("Наличные OrderEvent(1,5) 910.00"));
}

// Keyboard first: F2 highlights the second item, an item marked "*)" is refused; the change
// turns red below the amount; Esc leaves the order as it came.
TEST_F(SelectPMScreen, KeysUnavailableItemAndRedChange)
{
    Add(QStringLiteral("Наличные"), CashID, 1);
    auto card = Add(QStringLiteral("Карта *)"), CardID, 2);
    auto last = Add(QStringLiteral("Первый"), LastID, 0);   // queue 0 comes first
    last->Refuse = true;
    TOrderRec o = Order(otByVolume, "10", "455");
    const QString bag = o.ExtData;
    responder->answer(QStringLiteral("В настоящий момент этот вид оплаты не доступен!"), Ok);
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("Первый"));
        // The first item's payment refused the order: Enter confirms nothing.
        EXPECT_FALSE(f->WorkOrder().Payment);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(f->isVisible());
        QTest::keyClick(list, Qt::Key_F3);
        EXPECT_EQ(list->currentRow(), 2);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(responder->shown().size(), 1);
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_EQ(f->WorkOrder().Payment->PaymentModeName(), QStringLiteral("Наличные"));

        auto* received = qobject_cast<QLineEdit*>(f->Widget("editEncashedAmount"));
        auto* change = qobject_cast<QLineEdit*>(f->Widget("editSdacha"));
        struct Step { const char* typed; const char* change; bool red; };
        const Step steps[] = {{"400", "-55,00", true}, {"455", "0,00", false}, {"500", "45,00", false}};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.typed);
            received->clear();
            QTest::keyClicks(received, QString::fromLatin1(s.typed));
            EXPECT_EQ(change->text(), QString::fromUtf8(s.change));
            EXPECT_EQ(change->palette().color(QPalette::Text) == QColor(Qt::red), s.red);
        }
        QTest::keyClick(received, Qt::Key_Escape);
        EXPECT_FALSE(f->isVisible());
        return f->result();
    });
    EXPECT_FALSE(Screen()->SelectPM(o, 0, QString()));
    EXPECT_FALSE(o.Payment);
    EXPECT_EQ(o.ExtData, bag);
    EXPECT_EQ(o.Received, Currency());
    EXPECT_EQ(card->Created, 1);
}

// A payment with a frame of its own: Enter shows the frame, which takes its keys first; Esc
// leaves it for the list; Enter in the frame confirms the choice.
TEST_F(SelectPMScreen, PaymentFrameShownConfirmedAndLeft)
{
    auto card = Add(QStringLiteral("Карта"), CardID, 0);
    card->WithFrame = true;
    TOrderRec o = Order(otByVolume, "10", "455");
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(f->State(), TfMain::stFrame);
        QWidget* frame = f->findChild<QWidget*>(QStringLiteral("PaymentFrame"));
        EXPECT_TRUE(frame && frame->isVisible());
        EXPECT_FALSE(list->isEnabled());
        QTest::keyClick(list, Qt::Key_Q);
        QTest::keyClick(list, Qt::Key_Escape);
        EXPECT_EQ(f->State(), TfMain::stChoose);
        EXPECT_FALSE(f->findChild<QWidget*>(QStringLiteral("PaymentFrame")));
        EXPECT_TRUE(list->isEnabled());
        EXPECT_TRUE(f->isVisible());
        QTest::keyClick(list, Qt::Key_Return);
        QTest::keyClick(f, Qt::Key_Return);
        EXPECT_FALSE(f->isVisible());
        return f->result();
    });
    ASSERT_TRUE(Screen()->SelectPM(o, 0, QString()));
    const QStringList expected = {
        QStringLiteral("Карта Confirm(1) 10.00 455.00"), QStringLiteral("Карта key Q"),
        QStringLiteral("Карта OrderEvent(0,100) 455.00"),
        QStringLiteral("Карта OrderEvent(0,5) 455.00"), QStringLiteral("Карта Confirm(1) 10.00 455.00"),
        QStringLiteral("Карта Confirm(0) 10.00 455.00"), QStringLiteral("Карта OrderEvent(1,5) 455.00"),
        QStringLiteral("Карта OrderEvent(0,200) 455.00")};
    EXPECT_EQ(card->Log->mid(card->Log->size() - expected.size()), expected);
    EXPECT_EQ(Bag(o, "GiveOutChange"), QStringLiteral("0.0000"));
}

// The money received (the deposit of a full tank) is reached from the list by Tab and typed
// there: the change follows, the deposit becomes the order's money.
TEST_F(SelectPMScreen, TheMoneyReceivedAndTheDepositByTab)
{
    Add(QStringLiteral("Наличные"), CashID, 0);
    struct Case { quint8 type; const char* volume; const char* amount; const char* label; const char* typed; const char* change; };
    const Case cases[] = {{otByVolume, "10", "455", "Получено:", "1000", "545,00"}, {otFullTank, "0", "0", "Залог:", "3000", "0,00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TOrderRec o = Order(c.type, c.volume, c.amount);
        responder->modal([&](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            f->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(f));
            EXPECT_EQ(QApplication::focusWidget(), f->Widget("LB"));
            EXPECT_EQ(f->Text("lbZalog"), QString::fromUtf8(c.label));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), f->Widget("editEncashedAmount"));
            QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
            EXPECT_EQ(f->WorkOrder().Received, M(c.typed));
            EXPECT_EQ(f->Text("editSdacha"), QString::fromUtf8(c.change));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), f->Widget("LB")) << "Tab goes round the two";
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            EXPECT_FALSE(f->isVisible());
            return f->result();
        });
        ASSERT_TRUE(Screen()->SelectPM(o, 0, QString()));
        EXPECT_EQ(o.Received, M(c.typed));
    }
}

// A money received or a deposit the field cannot hold is said by the field's name on Enter and
// stays as typed; the order keeps what it had, and the window stays until the text is mended.
TEST_F(SelectPMScreen, ARefusedMoneyReceivedOrDepositIsSaidOnEnter)
{
    Add(QStringLiteral("Наличные"), CashID, 0);
    struct Case { quint8 type; const char* volume; const char* amount; const char* typed; const char* message; };
    const Case cases[] = {
        {otByVolume, "10", "455", "-5", "Значение поля \"Получено\"\rдолжно быть в диапазоне 0..9999999"},
        {otByVolume, "10", "455", "10000000", "Значение поля \"Получено\"\rдолжно быть в диапазоне 0..9999999"},
        {otByVolume, "10", "455", "5OO", "Значение поля \"Получено\"\rдолжно быть в диапазоне 0..9999999"},
        {otFullTank, "0", "0", "x", "Значение поля \"Залог\"\rдолжно быть в диапазоне 0..9999999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        TOrderRec o = Order(c.type, c.volume, c.amount);
        responder->modal([&](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            f->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(f));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            auto* received = qobject_cast<QLineEdit*>(f->Widget("editEncashedAmount"));
            EXPECT_EQ(QApplication::focusWidget(), received);
            received->clear();
            QTest::keyClicks(received, QString::fromLatin1(c.typed));
            responder->answer(QString::fromUtf8(c.message), lovir::Ok);
            QTest::keyClick(received, Qt::Key_Return);
            EXPECT_EQ(responder->pendingAnswers(), 0);
            EXPECT_TRUE(f->isVisible());
            EXPECT_EQ(received->text(), QString::fromLatin1(c.typed)) << "nothing dropped";
            // Mended, Enter goes on.
            received->selectAll();
            QTest::keyClicks(received, QStringLiteral("1000"));
            QTest::keyClick(received, Qt::Key_Return);
            EXPECT_FALSE(f->isVisible());
            return f->result();
        });
        ASSERT_TRUE(Screen()->SelectPM(o, 0, QString()));
        EXPECT_EQ(o.Received, M("1000"));
    }
}

// A payment's frame taller than the screen's room: the keypad makes way, the frame scrolls,
// the window stays whole on the screen; the keypad comes back with the list.
TEST_F(SelectPMScreen, ATallPaymentFrameKeepsTheWindowOnTheScreen)
{
    auto card = Add(QStringLiteral("Карта"), CardID, 0);
    card->WithFrame = true;
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    card->FrameHeight = room.height();
    TOrderRec o = Order(otByVolume, "10", "455");
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        EXPECT_TRUE(f->Widget("PanelCalc")->isVisible());
        QTest::keyClick(f->Widget("LB"), Qt::Key_Return);
        EXPECT_EQ(f->State(), TfMain::stFrame);
        QCoreApplication::processEvents();
        QWidget* frame = f->findChild<QWidget*>(QStringLiteral("PaymentFrame"));
        EXPECT_TRUE(frame && frame->isVisible());
        EXPECT_FALSE(f->Widget("PanelCalc")->isVisible());
        EXPECT_TRUE(room.contains(f->frameGeometry())) << f->frameGeometry().height() << " px high on " << room.height();
        QTest::keyClick(f, Qt::Key_Escape);
        EXPECT_EQ(f->State(), TfMain::stChoose);
        EXPECT_TRUE(f->Widget("PanelCalc")->isVisible());
        EXPECT_TRUE(room.contains(f->frameGeometry()));
        QTest::keyClick(f, Qt::Key_Escape);
        return f->result();
    });
    EXPECT_FALSE(Screen()->SelectPM(o, 0, QString()));
}

// The automatic choice confirms the instance without a window and marks the order so that
// no change window follows; an unknown instance is raised to the caller.
TEST_F(SelectPMScreen, AutomaticChoiceByInstanceSkipsTheChangeWindow)
{
    const TPluginInfo info = plugins->PluginInfoByID(SelectPMPluginID);
    EXPECT_EQ(info.Version, QStringLiteral("1.0a"));
    EXPECT_EQ(info.Description, QStringLiteral("Модуль выбора вида оплаты"));

    Add(QStringLiteral("Наличные"), CashID, 0);
    auto card = Add(QStringLiteral("Карта"), CardID, 1);
    TOrderRec o = Order(otByVolume, "10", "455");
    ASSERT_TRUE(Screen()->SelectPM(o, 0, CardID));
    ASSERT_TRUE(o.Payment);
    EXPECT_EQ(o.Payment->PaymentModeName(), QStringLiteral("Карта"));
    EXPECT_EQ(Bag(o, "NeedShowForm"), QStringLiteral("0"));
    EXPECT_EQ(card->Log->last(), QStringLiteral("Карта OrderEvent(1,5) 455.00"));

    // After the delivery: no modal window is asked of the responder, the answer is True.
    o.Received = M("500");
    EXPECT_TRUE(Screen()->SelectPM(o, 1, QString()));
    EXPECT_EQ(o.Received, M("500"));

    TOrderRec other = Order(otByVolume, "10", "455");
    EXPECT_THROW(Screen()->SelectPM(other, 0, QStringLiteral("{00000000-0000-0000-0000-00000000FFFF}")), std::runtime_error);
    EXPECT_FALSE(other.Payment);
    TOrderRec unpaid = Order(otByVolume, "10", "455");
    EXPECT_THROW(Screen()->SelectPM(unpaid, 1, QString()), std::runtime_error);
    EXPECT_TRUE(responder->shown().isEmpty());
}

// The change window after the delivery: the order's mode on top, the change less what was
// already handed out, confirmed by releasing the button anywhere; Mode 2 writes the money
// received back.
TEST_F(SelectPMScreen, ChangeWindowConfirmedByAClickAnywhere)
{
    Add(QStringLiteral("Карта"), CardID, 0);
    auto cash = Add(QStringLiteral("Наличные"), CashID, 1);
    Store();
    PMManager->SetColor(cash->GetPaymentModeID(), int(CashColor));
    TOrderRec o = Order(otByVolume, "20", "910");
    o.Received = M("1000");
    o.Payment = cash->GetPaymentInstance();
    SetXMLParam(o.ExtData, SelectPMPluginID, QStringLiteral("GiveOutChange"), o.ExtData, QStringLiteral("40.00"));
    QWidget elsewhere;
    elsewhere.resize(50, 50);
    elsewhere.show();
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        EXPECT_EQ(f->windowTitle(), QStringLiteral("Калькуляция сдачи"));
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        EXPECT_EQ(list->item(0)->text(), QStringLiteral("Наличные"));
        EXPECT_FALSE(list->isEnabled());
        EXPECT_FALSE(f->Widget("editEncashedAmount")->isEnabled());
        EXPECT_FALSE(f->Widget("sb1")->isEnabled());
        EXPECT_TRUE(f->Widget("sbSumm1")->isEnabled());
        EXPECT_EQ(f->Text("editSdacha"), QStringLiteral("50,00"));   // 1000 - 910 - 40 handed out
        EXPECT_EQ(f->Widget("Panel1")->palette().color(QPalette::Window), lovir::ColorFromRef(CashColor));
        Save(f->grab().toImage(), QStringLiteral("change-window.png"));
        QTest::keyClick(list, Qt::Key_A);   // other keys do nothing
        EXPECT_TRUE(f->isVisible());
        QTest::mouseClick(&elsewhere, Qt::LeftButton);
        EXPECT_FALSE(f->isVisible());
        return f->result();
    });
    const TOrderRec again = o;   // the same order, its change window not yet shown
    // The change is recorded as it is paid: the order's whole change so far, for a start after a
    // crash to pay none of it again.
    int records = 0;
    Currency recorded;
    ChangeHandedOutHook() = [&](Currency Total) {
        ++records;
        recorded = Total;
    };
    EXPECT_TRUE(Screen()->SelectPM(o, 1, QString()));
    ChangeHandedOutHook() = nullptr;
    EXPECT_EQ(records, 1);
    EXPECT_EQ(recorded, M("90"));
    EXPECT_EQ(BagMoney(o.ExtData, SelectPMPluginID, ChangeGivenKey), std::optional<Currency>(M("90")));
    EXPECT_EQ(o.Received, M("1000"));
    EXPECT_EQ(o.Volume, M("20"));
    // The release filter went with the window: a later click is nobody's Enter.
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    o = again;

    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        auto* received = qobject_cast<QLineEdit*>(f->Widget("editEncashedAmount"));
        EXPECT_TRUE(received->isEnabled());
        received->clear();
        QTest::keyClicks(received, QStringLiteral("950"));
        EXPECT_EQ(f->Text("editSdacha"), QStringLiteral("0,00"));
        QTest::keyClick(received, Qt::Key_Return);
        return f->result();
    });
    EXPECT_TRUE(Screen()->SelectPM(o, 2, QString()));
    EXPECT_EQ(o.Received, M("950"));
}

// The choosing window as the operator sees it (also written as a picture under Xvfb).
TEST_F(SelectPMScreen, PictureOfTheChoosingWindow)
{
    auto cash = Add(QStringLiteral("Наличные"), CashID, 0);
    Add(QStringLiteral("Банковская карта"), CardID, 1);
    Store();
    PMManager->SetColor(cash->GetPaymentModeID(), int(CashColor));
    TOrderRec o = Order(otByVolume, "20", "910");
    responder->modal([&](QWidget* w) {
        auto* f = qobject_cast<TfMain*>(w);
        EXPECT_EQ(f->Text("lbPump"), QStringLiteral("№ 1"));
        EXPECT_EQ(f->Text("lbVolume"), QStringLiteral("20,00 л."));
        EXPECT_EQ(f->Text("lbAmount"), QStringLiteral("910,00 р."));
        EXPECT_EQ(f->Text("lbFuel"), QStringLiteral("АИ-95"));
        const QImage shot = f->grab().toImage();
        Save(shot, QStringLiteral("choose-window.png"));
        EXPECT_GT(Count(shot.convertToFormat(QImage::Format_RGB32), lovir::ColorFromRef(CashColor)), 500);
        return 0;
    });
    EXPECT_FALSE(Screen()->SelectPM(o, 0, QString()));
}

TEST(SelectPMScreenXvfb, PicturesOfTheChoosingAndChangeWindows)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("selectpm-screens"));
    QDir(out).removeRecursively();
    const ChildRun run = RunSelfUnderXvfb(QStringLiteral("SelectPMScreen.Picture*:SelectPMScreen.ChangeWindow*"),
                                          {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* name : {"choose-window.png", "change-window.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(Count(image.convertToFormat(QImage::Format_RGB32), lovir::ColorFromRef(CashColor)), 500);
    }
}

namespace {

// Steps taken from inside the loop of the window under test (which runs its own exec), each
// once its condition holds. A step that does not come in time fails and closes the window.
class LoopSteps {
public:
    LoopSteps()
    {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { tick(); });
        FTimer.start(10);
        FClock.start();
    }
    void when(const char* what, std::function<bool()> ready, std::function<void()> act)
    {
        FSteps.push_back({what, std::move(ready), std::move(act)});
    }
    bool done() const { return FSteps.empty(); }

private:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void tick()
    {
        if (FSteps.empty() || FBusy) return;
        if (!FSteps.front().ready()) {
            if (FClock.elapsed() < 20000) return;
            ADD_FAILURE() << "step never came: " << FSteps.front().what;
            FSteps.clear();
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
            return;
        }
        const Step step = FSteps.front();
        FSteps.pop_front();
        FBusy = true;
        step.act();
        FBusy = false;
        FClock.restart();
    }
    std::deque<Step> FSteps;
    QTimer FTimer;
    QElapsedTimer FClock;
    bool FBusy = false;
};

// Keys as the operator types them: to the focused widget of the window in front.
void Type(int Key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeModalWidget();
    ASSERT_TRUE(target);
    QTest::keyClick(target, Qt::Key(Key));
}

} // namespace

// After a refused confirmation (a card frame with no card; an order the kind refuses, as a
// full tank without a deposit) the screen is where it was: Esc and "Отмена" still work and the
// next Enter confirms. The window runs its own loop; keys go to the focused widget.
TEST_F(SelectPMScreen, ARefusedConfirmationKeepsEscCancelAndEnterWorking)
{
    auto card = Add(QStringLiteral("Карта"), CardID, 0);
    card->WithFrame = true;
    auto cash = Add(QStringLiteral("Наличные"), CashID, 1);
    lovir::test::NoBoxesExpected([](QWidget* w) { return qobject_cast<TfMain*>(w) != nullptr; });
    const auto screen = [] { return qobject_cast<TfMain*>(QApplication::activeModalWidget()); };
    const auto in = [screen](int state) { return [screen, state] { return screen() && screen()->isVisible() && screen()->State() == state; }; };

    {
        SCOPED_TRACE("the card frame");
        *card->RefuseConfirms = 2;
        TOrderRec o = Order(otByVolume, "10", "455");
        LoopSteps steps;
        steps.when("the list", in(TfMain::stChoose), [] { Type(Qt::Key_Return); });
        steps.when("the frame", in(TfMain::stFrame), [] { Type(Qt::Key_Return); });   // no card: refused
        steps.when("refused, Esc", in(TfMain::stFrame), [] { Type(Qt::Key_Escape); });
        steps.when("back to the list", in(TfMain::stChoose), [] { Type(Qt::Key_Return); });
        steps.when("the frame again", in(TfMain::stFrame), [] { Type(Qt::Key_Return); });   // refused once more
        steps.when("refused, Отмена", in(TfMain::stFrame), [screen] { screen()->PressButton("sbCancel"); });
        steps.when("the list again", in(TfMain::stChoose), [] { Type(Qt::Key_Return); });
        steps.when("the frame, third time", in(TfMain::stFrame), [] { Type(Qt::Key_Return); });   // confirmed
        ASSERT_TRUE(Screen()->SelectPM(o, 0, QString()));
        EXPECT_TRUE(steps.done());
        ASSERT_TRUE(o.Payment);
        EXPECT_EQ(o.Payment->PaymentModeName(), QStringLiteral("Карта"));
        EXPECT_EQ(*card->RefuseConfirms, 0);
    }
    {
        SCOPED_TRACE("a kind without a frame");
        *cash->RefuseConfirms = 1;
        TOrderRec o = Order(otByVolume, "10", "455");
        LoopSteps steps;
        steps.when("the list", in(TfMain::stChoose), [] { Type(Qt::Key_Down); });
        steps.when("cash", in(TfMain::stChoose), [] { Type(Qt::Key_Return); });   // refused
        steps.when("refused, Esc", in(TfMain::stChoose), [] { Type(Qt::Key_Escape); });
        EXPECT_FALSE(Screen()->SelectPM(o, 0, QString()));
        EXPECT_TRUE(steps.done());
        EXPECT_FALSE(o.Payment);

        *cash->RefuseConfirms = 1;
        LoopSteps again;
        again.when("the list", in(TfMain::stChoose), [] { Type(Qt::Key_Down); });
        again.when("cash", in(TfMain::stChoose), [] { Type(Qt::Key_Return); });   // refused
        again.when("refused, Enter", in(TfMain::stChoose), [] { Type(Qt::Key_Return); });
        ASSERT_TRUE(Screen()->SelectPM(o, 0, QString()));
        EXPECT_TRUE(again.done());
        ASSERT_TRUE(o.Payment);
        EXPECT_EQ(o.Payment->PaymentModeName(), QStringLiteral("Наличные"));
    }
}

// The money received is kept as typed down to its last digit: a value a double cannot hold
// stays exact when the keypad's back key takes a digit away. The window runs its own loop.
TEST_F(SelectPMScreen, TheKeypadKeepsTheValueExact)
{
    Add(QStringLiteral("Наличные"), CashID, 0);
    lovir::test::NoBoxesExpected([](QWidget* w) { return qobject_cast<TfMain*>(w) != nullptr; });
    const auto screen = [] { return qobject_cast<TfMain*>(QApplication::activeModalWidget()); };
    TOrderRec o = Order(otFullTank, "0", "0");
    o.Received = M("1099511627779.4999");
    IncludeOrderField(o.Filled, ofReceived);
    LoopSteps steps;
    steps.when("the list", [screen] { return screen() && screen()->isVisible() && screen()->State() == TfMain::stChoose; },
               [screen] { screen()->PressButton("sbBack"); });
    steps.when("a digit taken back", [] { return true; }, [screen] {
        EXPECT_EQ(screen()->WorkOrder().Received, M("109951162777"));
        EXPECT_EQ(screen()->Text("editEncashedAmount"), QStringLiteral("109\u00A0951\u00A0162\u00A0777,00"));
        Type(Qt::Key_Escape);
    });
    EXPECT_FALSE(Screen()->SelectPM(o, 0, QString()));
    EXPECT_TRUE(steps.done());
}
