// The shop payment screen over payment modes of the test's own: the list by queue, the events
// a payment object sees, a payment with a frame, the amounts shown.
#include "FastSaleFixture.h"

using namespace FastTrade;
using lovir::Currency;

namespace {

struct TestShopPayment : ITrPayment {
    QStringList* log = nullptr;
    QString name;
    int id = 0;
    bool withFrame = false;
    bool refuseChoice = false;
    QWidget frame;
    std::shared_ptr<ITrPMInfoPanel> panel;
    QWidget* GetFrame() override { return withFrame ? &frame : nullptr; }
    QString PaymentModeName() override { return name; }
    bool OrderEvent(quint8 Stage, quint8 Event, TTrOrderRec& Order) override
    {
        *log << QStringLiteral("%1:ev%2/%3").arg(name).arg(Event).arg(Stage);
        if (Event == evTrChoise && panel) panel->SetAmount(Order.Amount);
        return !(Event == evTrChoise && refuseChoice);
    }
    bool ConfirmChoisePM(TTrOrderRec&, bool HasFrame) override
    {
        *log << QStringLiteral("%1:confirm%2").arg(name).arg(HasFrame ? 1 : 0);
        return true;
    }
    int PaymentModeID() override { return id; }
    bool Registration(int, TTrOrderRec&) override { return true; }
    void SetInfoPanel(std::shared_ptr<ITrPMInfoPanel> Panel) override { panel = std::move(Panel); }
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return false; }
};

struct TestMode : IPaymentMode {
    QString name;
    int id = 0, queue = 0;
    bool shop = true;
    QStringList* log = nullptr;
    bool withFrame = false, refuseChoice = false;
    std::shared_ptr<TestShopPayment> last;
    QString GetInstID() override { return name; }
    QString GetName() override { return name; }
    QString Options() override { return QString(); }
    QString SetInstID(const QString&) override { return name; }
    void SetName(const QString& N) override { name = N; }
    bool SetOptions(const QString&) override { return true; }
    void SetupFrame(QWidget*) override {}
    TPMInfo GetPMInfo() override { return {}; }
    bool IsAlloved(quint8 Use) override { return Use == 2 ? shop : !shop; }
    std::shared_ptr<IPayment> GetPaymentInstance() override { return nullptr; }
    std::shared_ptr<ITrPayment> GetTrPaymentInstance() override
    {
        last = std::make_shared<TestShopPayment>();
        last->log = log;
        last->name = name;
        last->id = id;
        last->withFrame = withFrame;
        last->refuseChoice = refuseChoice;
        return last;
    }
    int GetPaymentModeID() override { return id; }
    void SetPaymentModeID(int ID) override { id = ID; }
    int GetQueue() override { return queue; }
    void SetQueue(int Q) override { queue = Q; }
};

struct TestManager : IPublicPMManager {
    QVector<std::shared_ptr<IPaymentMode>> modes;
    QMap<int, int> colors;
    int DeviceCount() override { return 0; }
    TPMInfo DeviceInfo(int) override { return {}; }
    TPMInfo DeviceInfoByID(const QString&) override { return {}; }
    std::shared_ptr<IPaymentMode> Instance(int I) override { return modes.value(I); }
    std::shared_ptr<IPaymentMode> InstanceByID(const QString&) override { return nullptr; }
    int InstanceCount() override { return int(modes.size()); }
    void SetColor(int ID, int C) override { colors[ID] = C; }
    int GetColor(int ID) override { return colors.value(ID, 0xFFFFFF); }
    void SetExtCode(int, const QString&) override {}
    QString GetExtCode(int) override { return QString(); }
    int LoadPackets(const QString&) override { return 0; }
    int UnLoadPacket() override { return 0; }
    bool RestoreInstance(const QString&) override { return false; }
    bool SaveInstance(const QString&) override { return false; }
    std::shared_ptr<IPaymentMode> CreateNewInstance(const QString&, const QString&, const QString&, const QString&) override { return nullptr; }
    void ReInitInstace() override {}
    std::shared_ptr<IPaymentMode> ModifyInstance(const QString&, const QString&, const QString&) override { return nullptr; }
    bool FindInstance(const QString&) override { return false; }
    bool FreeInstace(const QString&) override { return false; }
    void FreeAllInstances() override { modes.clear(); }
};

class ShopScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        lovir::FormatSettings::useRussian();
        responder = std::make_unique<lovir::test::Responder>();
        auto m = std::make_shared<TestManager>();
        manager = m.get();
        PMManager = m;
    }
    void TearDown() override
    {
        PMManager.reset();
        responder.reset();
    }
    std::shared_ptr<TestMode> Add(const char* name, int id, int queue, bool shop = true)
    {
        auto m = std::make_shared<TestMode>();
        m->name = QString::fromUtf8(name);
        m->id = id;
        m->queue = queue;
        m->shop = shop;
        m->log = &log;
        manager->modes << m;
        return m;
    }
    // One call of the screen in a window of its own, the operator's part done by Drive.
    bool Select(TTrOrderRec& Sale, quint8 Mode, std::function<void(TfTrMain*)> Drive)
    {
        auto screen = std::make_shared<TfTrMain>(nullptr);
        if (Drive)
            responder->modal([Drive](QWidget* w) {
                auto* s = qobject_cast<TfTrMain*>(w);
                EXPECT_TRUE(s);
                if (s) Drive(s);
                return s ? s->result() : 0;
            });
        return screen->SelectPM(Sale, Mode);
    }
    static void Key(TfTrMain* s, int key) { QTest::keyClick(s->Widget("LB"), Qt::Key(key)); }

    std::unique_ptr<lovir::test::Responder> responder;
    TestManager* manager = nullptr;
    QStringList log;
};

TTrOrderRec SaleOf(const char* amount)
{
    TTrOrderRec s;
    s.Amount = M(amount);
    return s;
}

} // namespace

TEST_F(ShopScreen, ModesListedByQueueTheFirstHighlightedAndConfirmed)
{
    Add("Пятый", 5, 5);
    Add("Топливо", 7, 0, false);
    Add("Первый", 1, 1);
    TTrOrderRec sale = SaleOf("100");
    QStringList listed;
    const bool ok = Select(sale, 1, [&](TfTrMain* s) {
        auto* lb = qobject_cast<QListWidget*>(s->Widget("LB"));
        for (int i = 0; i < lb->count(); ++i) listed << lb->item(i)->text();
        EXPECT_EQ(lb->currentRow(), 0);
        EXPECT_EQ(s->State(), TfTrMain::stChoose);
        Key(s, Qt::Key_Down);
        Key(s, Qt::Key_Down);   // the last: goes no further
        Key(s, Qt::Key_Return);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(listed, (QStringList{"Первый", "Пятый"}));
    ASSERT_TRUE(sale.Payment);
    EXPECT_EQ(sale.Payment->PaymentModeName(), QStringLiteral("Пятый"));
    EXPECT_EQ(log, (QStringList{"Первый:ev2/0", "Пятый:ev2/0", "Пятый:confirm0", "Пятый:ev5/1"}));
}

TEST_F(ShopScreen, CancellingDropsAModeChosenBefore)
{
    auto m = Add("Наличные", 1, 0);
    TTrOrderRec sale = SaleOf("50");
    sale.Payment = m->GetTrPaymentInstance();
    sale.Received = M("70");
    EXPECT_FALSE(Select(sale, 0, [](TfTrMain* s) { Key(s, Qt::Key_Escape); }));
    EXPECT_FALSE(sale.Payment);
    EXPECT_EQ(sale.Received, M("70"));
    EXPECT_EQ(sale.Amount, M("50"));
    // Mode 2 is no mode: False and nothing shown.
    sale.Payment = m->GetTrPaymentInstance();
    EXPECT_FALSE(Select(sale, 2, nullptr));
    EXPECT_FALSE(sale.Payment);
    // No mode for the shop at all.
    manager->modes.clear();
    responder->answer(QStringLiteral("Не заданно ни одного вида оплаты."), lovir::MsgButton::Ok);
    EXPECT_FALSE(Select(sale, 0, nullptr));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(ShopScreen, AmountsAndChangeAsShown)
{
    Add("Наличные", 1, 0);
    TTrOrderRec sale = SaleOf("10.005");
    QString total, change, red;
    bool receivedEnabled = true;
    Select(sale, 0, [&](TfTrMain* s) { receivedEnabled = s->Widget("editReceived")->isEnabled(); Key(s, Qt::Key_Escape); });
    EXPECT_FALSE(receivedEnabled);
    EXPECT_TRUE(Select(sale, 1, [&](TfTrMain* s) {
        auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
        EXPECT_TRUE(money->isEnabled());
        money->clear();
        QTest::keyClicks(money, QStringLiteral("5"));
        red = s->Widget("editChange")->palette().color(QPalette::Text).name();
        money->clear();
        QTest::keyClicks(money, QStringLiteral("20"));
        s->SetAmount(M("10.005"));
        total = s->Text("editAmount");
        change = s->Text("editChange");
        Key(s, Qt::Key_Return);
    }));
    EXPECT_EQ(total, QStringLiteral("10,01"));
    EXPECT_EQ(change, QStringLiteral("10,00"));
    EXPECT_EQ(red, QColor(Qt::red).name());
    EXPECT_EQ(sale.Received, M("20"));
}

// Money received the field cannot hold is said by name on Enter, stays as typed and keeps the
// screen; mended, Enter pays with what was typed.
TEST_F(ShopScreen, ARefusedMoneyReceivedIsSaidOnEnter)
{
    Add("Наличные", 1, 0);
    for (const char* typed : {"-5", "10000000000", "2OO", "1e3"}) {
        SCOPED_TRACE(typed);
        TTrOrderRec sale = SaleOf("100");
        EXPECT_TRUE(Select(sale, 1, [&](TfTrMain* s) {
            auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
            money->clear();
            QTest::keyClicks(money, QString::fromLatin1(typed));
            responder->answer(QStringLiteral("Значение поля \"Получено\"\rдолжно быть в диапазоне 0..9999999999"), lovir::MsgButton::Ok);
            QTest::keyClick(money, Qt::Key_Return);
            EXPECT_EQ(responder->pendingAnswers(), 0);
            EXPECT_TRUE(s->isVisible());
            EXPECT_EQ(money->text(), QString::fromLatin1(typed)) << "nothing dropped";
            money->selectAll();
            QTest::keyClicks(money, QStringLiteral("150"));
            Key(s, Qt::Key_Return);
        }));
        EXPECT_EQ(sale.Received, M("150"));
    }
}

// A payment with a frame: Enter opens it and locks the list, Esc closes it and highlights
// again, a second Esc leaves the screen.
TEST_F(ShopScreen, APaymentWithAFrame)
{
    auto m = Add("Талоны", 3, 0);
    m->withFrame = true;
    TTrOrderRec sale = SaleOf("10");
    bool listLocked = false, frameShown = false;
    EXPECT_FALSE(Select(sale, 0, [&](TfTrMain* s) {
        Key(s, Qt::Key_Return);
        listLocked = !s->Widget("LB")->isEnabled();
        frameShown = s->Widget("PanelContainer")->isVisible();
        EXPECT_EQ(s->State(), TfTrMain::stFrame);
        QTest::keyClick(s, Qt::Key_Escape);
        EXPECT_EQ(s->State(), TfTrMain::stChoose);
        EXPECT_TRUE(s->Widget("LB")->isEnabled());
        QTest::keyClick(s, Qt::Key_Escape);
    }));
    EXPECT_TRUE(listLocked);
    EXPECT_TRUE(frameShown);
    EXPECT_EQ(log, (QStringList{"Талоны:ev2/0", "Талоны:confirm1", "Талоны:ev100/0", "Талоны:ev2/0"}));
    log.clear();
    EXPECT_TRUE(Select(sale, 0, [&](TfTrMain* s) {
        Key(s, Qt::Key_Return);
        QTest::keyClick(s, Qt::Key_Return);
    }));
    EXPECT_EQ(log, (QStringList{"Талоны:ev2/0", "Талоны:confirm1", "Талоны:confirm0", "Талоны:ev5/1", "Талоны:ev200/0"}));
    EXPECT_TRUE(sale.Payment);
}

// A colour that is no RGB value, or a refused choice, leaves the mode unchosen: Enter does nothing.
TEST_F(ShopScreen, AModeThatCannotBeChosen)
{
    for (const bool badColour : {true, false}) {
        SCOPED_TRACE(badColour ? "colour below 0" : "choice refused");
        manager->modes.clear();
        auto m = Add("Карты", 4, 0);
        if (badColour) manager->colors[4] = -1;
        else m->refuseChoice = true;
        TTrOrderRec sale = SaleOf("10");
        EXPECT_FALSE(Select(sale, 0, [&](TfTrMain* s) {
            Key(s, Qt::Key_Return);
            EXPECT_TRUE(s->isVisible());
            EXPECT_FALSE(s->WorkOrder().Payment);
            QTest::keyClick(s, Qt::Key_Escape);
        }));
        manager->colors.clear();
    }
}
