// The free terminal operation: debit and credit on the emulated terminal, journalled; a
// device that is no payment terminal, a terminal that is not ready and values left empty are
// told and charge nothing.
#include "CashDeskFixture.h"

#include "payments/CashOps/FreeTerminalRegUnit.h"
#include "ui_FreeTerminalRegFrm.h"

#include <QPushButton>
#include <QTableWidget>

using namespace lovir;
using namespace lovir::test;
using namespace cashdesk::test;

namespace {

const QString TradeOnlyID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A2}");
const QString DeadID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A3}");

// Pays shop sales only: listed, but no terminal for a free operation.
class TradeOnlyTerminal : public TestDevice, public ITradeTerminal {
public:
    TradeOnlyTerminal() : TestDevice(TradeOnlyID, QStringLiteral("Торговый терминал")) {}
    // The counters show whether the form touched the device at all; the test expects both to stay
    // at 0.
    int inits = 0, calls = 0;
    int DeviceInit() override { ++inits; return 0; }
    int DebitTrade(TTrOrderRec&) override { return ++calls; }
    int CreditTrade(TTrOrderRec&) override { return ++calls; }
};

// A terminal that takes whole orders: what it was handed.
class OrderTerminal : public TestDevice, public IPaymentTerminal2 {
public:
    OrderTerminal() : TestDevice(QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A4}"), QStringLiteral("Терминал заказов")) {}
    QStringList calls;
    // Plain calls leave only their name, order calls also their values, so the list shows which of
    // the two ways the form chose.
    int Debit(const QString&, Currency, Currency) override { return plain("Debit"); }
    int Credit(const QString&, Currency, Currency) override { return plain("Credit"); }
    int CanDebit(const QString&, Currency, Currency) override { return plain("CanDebit"); }
    int CanCredit(const QString&, Currency, Currency) override { return plain("CanCredit"); }
    int DebitOrder(TOrderRec& o) override { return order("DebitOrder", o); }
    int CreditOrder(TOrderRec& o) override { return order("CreditOrder", o); }
    int CanDebitOrder(TOrderRec& o) override { return order("CanDebitOrder", o); }
    int CanCreditOrder(TOrderRec& o) override { return order("CanCreditOrder", o); }

private:
    int plain(const char* name)
    {
        calls << QLatin1String(name);
        return 0;
    }
    int order(const char* name, const TOrderRec& o)
    {
        // Volume has three decimals, price and amount two, so a quantity rounded too early shows
        // in the text.
        calls << QStringLiteral("%1 %2 %3 %4 %5").arg(QLatin1String(name), o.FuelName, o.Volume.toPlainString(3),
                                                       o.Price.toPlainString(2), o.Amount.toPlainString(2));
        return 0;
    }
};

// The emulated terminal with its line down.
class DeadTerminal : public TVirtualTerminalSetupFrame {
public:
    using TVirtualTerminalSetupFrame::TVirtualTerminalSetupFrame;
    // Non-zero means not ready; the rest of the emulator stays as it is.
    int DeviceInit() override { return 7; }
};

class FreeTerminal : public CashDesk {
protected:
    void TearDown() override
    {
        // The plugin is released before the base class takes down the rest.
        plugin.reset();
        CashDesk::TearDown();
    }
    TFreeTerminalRegForm* Open()
    {
        // The plugin is kept in a member because the returned form is obtained from it and must
        // not be used after it is released. A null result means no plugin, no form, or a form of
        // another type.
        plugin = PluginInterface<IForm>(PluginManager->PluginByID(QString::fromLatin1(CashOps::FreeTerminalRegGUID), true), IID_IForm);
        auto* f = plugin ? dynamic_cast<TFreeTerminalRegForm*>(plugin->Form()) : nullptr;
        if (f) f->FormShow();
        return f;
    }
    // Operation 0 is debit and 1 is credit. The terminal is picked by its displayed name.
    void Fill(TFreeTerminalRegForm* f, const char* terminalName, int operation, const char* price, const char* quantity)
    {
        f->ui()->TerminalCmb->setCurrentIndex(f->ui()->TerminalCmb->findText(QString::fromUtf8(terminalName)));
        f->ui()->OperationCmb->setCurrentIndex(operation);
        Type(f->ui()->DiscriptEdt, QStringLiteral("Мойка"));
        Type(f->ui()->QuantityEdt, QString::fromLatin1(quantity));
        Type(f->ui()->ArticlePriceEdt, QString::fromLatin1(price));
    }
    // The card is asked for during the click, so this must be called before each operation on the
    // emulated terminal.
    void ChooseFirstCard() { responder->modal(FirstTerminalCard()); }
    std::shared_ptr<IForm> plugin;
};

} // namespace

TEST_F(FreeTerminal, DebitAndCreditOnTheEmulatedTerminal)
{
    TFreeTerminalRegForm* f = Open();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->ui()->TerminalCmb->currentText(), QStringLiteral("Терминал-эмулятор"));
    EXPECT_EQ(f->ui()->OperationCmb->currentText(), QStringLiteral("Дебетования"));
    // 100 times 1.5 is 150, taken from a card holding 1000, so 850 remain.
    Fill(f, "Терминал-эмулятор", 0, "100", "1,5");
    EXPECT_EQ(f->ui()->ArticleSumEdt->text(), QStringLiteral("150,00"));
    ChooseFirstCard();
    QTest::mouseClick(f->ui()->ExecuteBtn, Qt::LeftButton);
    EXPECT_EQ(terminal->Cards().at(0).Amount, QStringLiteral("850"));
    // Debits are journalled under 104, credits under 105.
    EXPECT_EQ(Journal(104), QStringList{QStringLiteral(
                                "Терминал: \rТерминал-эмулятор\rТовар: \r\"Мойка\"\rКоличество: 1,50  по цене: 100,00р.\r"
                                "на сумму: 150,00р.")});

    // Price and quantity stay in the form, so the credit returns the same 150 and the card is back
    // at 1000.
    f->ui()->OperationCmb->setCurrentIndex(1);
    ChooseFirstCard();
    QTest::mouseClick(f->ui()->ExecuteBtn, Qt::LeftButton);
    EXPECT_EQ(terminal->Cards().at(0).Amount, QStringLiteral("1000"));
    EXPECT_EQ(Journal(105).size(), 1);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(FreeTerminal, ATerminalThatTakesOrdersGetsOne)
{
    auto t2 = std::make_shared<OrderTerminal>();
    manager->AddTestInstance(t2);
    TFreeTerminalRegForm* f = Open();
    ASSERT_TRUE(f);
    // 45.55 times 10.005 is 455.72775, rounded to 455.73. The quantity keeps its third decimal,
    // and a point is accepted as well as the comma.
    Fill(f, "Терминал заказов", 1, "45.55", "10.005");
    QTest::mouseClick(f->ui()->ExecuteBtn, Qt::LeftButton);
    // One entry is the whole list: neither the plain Credit nor CanCreditOrder is called.
    EXPECT_EQ(t2->calls, QStringList{QStringLiteral("CreditOrder Мойка 10.005 45.55 455.73")});
    EXPECT_EQ(Journal(105).size(), 1);
}

TEST_F(FreeTerminal, WhatChargesNothing)
{
    // Both devices are added before the form opens, so that its list has them.
    auto trade = std::make_shared<TradeOnlyTerminal>();
    manager->AddTestInstance(trade);
    auto dead = std::make_shared<DeadTerminal>(DriverManager);
    dead->SetInstanceID(DeadID);
    dead->SetDeviceName(QStringLiteral("Терминал без связи"));
    manager->AddTestInstance(dead);
    TFreeTerminalRegForm* f = Open();
    ASSERT_TRUE(f);
    // The emulator and the two added here: a device that cannot do the operation is still listed
    // and is turned away on execution.
    EXPECT_EQ(f->ui()->TerminalCmb->count(), 3);

    // Each row has one obstacle. The not-ready message is answered with Ok, the error boxes with
    // No.
    const struct {
        const char* what;
        const char* terminal;
        const char* price;
        const char* quantity;
        const char* box;
        MsgButton button;
    } cases[] = {
        {"trade terminal only", "Торговый терминал", "100", "1", "Пустой указатель на терминал\rКод ошибки: <7D37371E>", No},
        {"not ready", "Терминал без связи", "100", "1", "Терминал не доступен.", Ok},
        {"empty price", "Терминал-эмулятор", "", "1", "TFreeTerminalRegForm.ExecuteBtnClick", No},
        {"empty quantity", "Терминал-эмулятор", "100", "", "TFreeTerminalRegForm.ExecuteBtnClick", No},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is a debit, so 104 is the journal that must stay empty.
        Fill(f, c.terminal, 0, c.price, c.quantity);
        responder->answer(QString::fromUtf8(c.box), c.button);
        QTest::mouseClick(f->ui()->ExecuteBtn, Qt::LeftButton);
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
    // The trade device is turned away before even its DeviceInit is called.
    EXPECT_EQ(trade->inits + trade->calls, 0);
    EXPECT_EQ(terminal->Cards().at(0).Amount, QStringLiteral("1000"));
    EXPECT_TRUE(Journal(104).isEmpty());

    // No terminal at all.
    manager->FreeAllInstances();
    // Showing the form again renews its list after the devices are gone.
    f->FormShow();
    responder->answer(QStringLiteral("Пустой указатель на терминал"), No);
    QTest::mouseClick(f->ui()->ExecuteBtn, Qt::LeftButton);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(FreeTerminal, TheFormNeedsTheReadRight)
{
    // 4 lacks the read right. The message appears while the form is being opened, so the answer is
    // queued before Open.
    SetLaw(CashOps::FreeTerminalRegGUID, 4);
    responder->answer(QStringLiteral("Модуль произвольных операции терминала."), Ok);
    // The refusal withholds only the form: the plugin itself is still loaded and gives its name.
    EXPECT_EQ(Open(), nullptr);
    EXPECT_TRUE(plugin);
    EXPECT_EQ(Journal(97), QStringList{QStringLiteral("Модуль произвольных операции терминала.")});
    EXPECT_EQ(plugin->GetInfo().Name, QStringLiteral("Free terminal registration plugin"));
}
