// The discount kinds in the shop: a per-cent discount of the whole sale from its catalogue
// amount, the receipt and the shop terminal.
#include "DiscountFixture.h"

#include "payments/Discount/DiscountTr.h"
#include "payments/Discount/frDiscountMain.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "payments/WODiscount/uWODiscountTr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>

using namespace Discount;
using namespace lovir;

namespace {

TBillItem Line(const char* name, const char* price, const char* quantity)
{
    TBillItem i;
    i.ItemName = QString::fromUtf8(name);
    i.CatalogPrice = i.Price = M(price);
    i.Quantity = i.OrderedQuantity = M(quantity);
    i.Amount = i.Price * i.Quantity;
    i.FRDepartment = 1;
    return i;
}

TTrOrderRec Sale(std::initializer_list<TBillItem> lines)
{
    TTrOrderRec s;
    s.ExtData = EmptyOrderData;
    for (const TBillItem& l : lines) {
        s.Items << l;
        s.Amount += l.Amount;
    }
    s.FullAmount = s.Amount;
    return s;
}

class DiscountShop : public PaymentKindTest {
protected:
    std::shared_ptr<ITrPayment> Shop(const QString& table, const QString& global, int porog = 0, int discType = 0,
                                     const QString& registrar = QStringLiteral("{}"),
                                     const QString& terminal = QStringLiteral("{}"))
    {
        mode = std::make_shared<TfrMDiscContainer>();
        mode->SetName(QStringLiteral("Скидка"));
        EXPECT_TRUE(mode->SetOptions(OptionsText(
            QStringLiteral("<Registrator>%1</Registrator><Terminal>%2</Terminal>").arg(registrar, terminal),
            global + QStringLiteral("<Discount Type=\"%1\" Apply=\"0\"/><Threshold Type=\"%2\"/><Discounts>%3</Discounts>"
                                    "<PaymentUse>2</PaymentUse>")
                         .arg(discType)
                         .arg(porog)
                         .arg(table))));
        return mode->GetTrPaymentInstance();
    }
    std::shared_ptr<TfrMDiscContainer> mode;
};

} // namespace

// The threshold is compared with the catalogue amount, so the discount stays at every event;
// each line's price is its catalogue price less the per cent, to kopecks, halves up.
TEST_F(DiscountShop, DiscountFromTheCatalogueAmount)
{
    const struct {
        const char* name;
        const char* table;
        int porog, discType;
        const char *price, *quantity;
        const char *expPrice, *expAmount, *expFull;
    } cases[] = {
        {"1000 at 10 %", "0=0\n1000=10", 0, 0, "100", "10", "90.00", "900.00", "1000.00"},
        {"a line at 12.35", "0=10", 0, 0, "12.35", "1", "11.12", "11.12", "12.35"},
        {"thresholds in litres", "0=10", 1, 0, "100", "10", "100.00", "1000.00", "1000.00"},
        {"money per litre", "0=10", 0, 1, "100", "10", "100.00", "1000.00", "1000.00"},
        {"surcharges never", "0=-5", 0, 0, "100", "10", "100.00", "1000.00", "1000.00"},
        {"no catalogue price", "0=10", 0, 0, "0", "3", "0.00", "0.00", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shop = Shop(QString::fromUtf8(c.table), QStringLiteral("<IsOnHand>1</IsOnHand>"), c.porog, c.discType);
        TTrOrderRec s = Sale({Line("Масло", c.price, c.quantity)});
        for (quint8 ev : {evTrChoise, evTrItems, evTrItems}) {
            ASSERT_TRUE(shop->OrderEvent(0, ev, s));
            EXPECT_EQ(s.Items[0].Price.toPlainString(2), QLatin1String(c.expPrice));
            EXPECT_EQ(s.Amount.toPlainString(2), QLatin1String(c.expAmount));
            EXPECT_EQ(s.FullAmount.toPlainString(2), QLatin1String(c.expFull));
            EXPECT_GE(s.Received, s.Amount);
        }
    }
    EXPECT_TRUE(responder->shown().isEmpty());
}

// Paying: the receipt is printed with the discount, the terminal charges through its shop
// interface, and the sale is registered; what cannot be charged or printed fails with a word.
TEST_F(DiscountShop, PaymentAndItsRefusals)
{
    auto terminal = std::make_shared<RecordingTerminal>();
    manager->AddTestInstance(terminal);
    const QString table = QStringLiteral("0=0\n1000=10");
    {
        auto shop = Shop(table, QStringLiteral("<IsOnHand>1</IsOnHand><PrintDiscount>-1</PrintDiscount>"), 0, 0, DemoFRID,
                         TerminalID);
        TTrOrderRec s = Sale({Line("Масло", "100", "10")});
        const int start = int(fr->Tape().size());
        ASSERT_TRUE(shop->OrderEvent(0, evTrPayment, s));
        EXPECT_EQ(terminal->calls, QStringList{QStringLiteral("DebitTrade 900.00")});
        EXPECT_EQ(s.Received, M("900"));
        const QString tape = TapeFrom(start).join(QLatin1Char('\n'));
        EXPECT_TRUE(tape.contains(QStringLiteral("900,00"))) << tape.toStdString();
        ASSERT_TRUE(shop->Registration(4001, s));
        EXPECT_EQ(CashAmount(5, 4001), M("900"));
    }
    {
        // A return with a terminal is refused.
        auto shop = Shop(table, QStringLiteral("<IsOnHand>0</IsOnHand>"), 0, 0, QStringLiteral("{}"), TerminalID);
        TTrOrderRec s = Sale({Line("Масло", "100", "1")});
        s.IsReturn = 1;
        responder->answer(QStringLiteral("Возможность возврата продажи недоступна."), Ok);
        EXPECT_FALSE(shop->OrderEvent(0, evTrPayment, s));
    }
    {
        // A terminal set but gone.
        auto shop = Shop(table, QStringLiteral("<IsOnHand>0</IsOnHand>"), 0, 0, QStringLiteral("{}"),
                         QStringLiteral("{0BADF00D-0000-4000-8000-000000000000}"));
        TTrOrderRec s = Sale({Line("Масло", "100", "1")});
        responder->answer(QStringLiteral("Не найден терминал оплаты"), Ok);
        EXPECT_FALSE(shop->OrderEvent(0, evTrPayment, s));
    }
    {
        // The terminal refuses.
        terminal->result = 5;
        auto shop = Shop(table, QStringLiteral("<IsOnHand>0</IsOnHand>"), 0, 0, QStringLiteral("{}"), TerminalID);
        TTrOrderRec s = Sale({Line("Масло", "100", "1")});
        responder->answer(QStringLiteral("не удалось выполнить операцию"), Ok);
        EXPECT_FALSE(shop->OrderEvent(0, evTrPayment, s));
        terminal->result = 0;
    }
    {
        // The registrar refuses the receipt (department 0): the payment fails after saying so.
        auto shop = Shop(table, QStringLiteral("<IsOnHand>1</IsOnHand>"), 0, 0, DemoFRID);
        TTrOrderRec s = Sale({Line("Масло", "100", "1")});
        s.Items[0].FRDepartment = 0;
        responder->answer(QStringLiteral("Чек не напечатан"), Ok);
        EXPECT_FALSE(shop->OrderEvent(0, evTrPayment, s));
        EXPECT_FALSE(fr->CheckOpened());
    }
    {
        // Non-cash with zero prices: the receipt shows every line at 0, the card pays the sale.
        terminal->calls.clear();
        auto shop = Shop(table, QStringLiteral("<IsOnHand>0</IsOnHand><PrintBeznal>1</PrintBeznal>"), 0, 0, DemoFRID,
                         TerminalID);
        TTrOrderRec s = Sale({Line("Масло", "100", "10")});
        ASSERT_TRUE(shop->OrderEvent(0, evTrPayment, s));
        EXPECT_EQ(terminal->calls, QStringList{QStringLiteral("DebitTrade 900.00")});
        EXPECT_EQ(s.Amount, M("900"));
    }
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// Lines with fractional quantities: each line is charged as the registrar rounds it, so for every
// shop kind, in cash and through the terminal, the tape's total, the terminal's debit and the
// registered cash row are one amount, and the non-cash receipt is accepted.
TEST_F(DiscountShop, FractionalLinesChargedAsTheRegistrarRoundsThem)
{
    auto terminal = std::make_shared<RecordingTerminal>();
    manager->AddTestInstance(terminal);
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const char*>> lines;   // price, quantity
        const char* amount;
    } sales[] = {
        {"0,125 x 10,01", {{"10.01", "0.125"}}, "1.25"},
        {"thirds", {{"51.83", "0.333"}, {"33.33", "0.333"}, {"7.77", "0.667"}}, "33.54"},   // 17.26 + 11.10 + 5.18
        {"halves going up", {{"33.33", "1.5"}, {"12.35", "0.777"}}, "59.60"},              // 50.00 + 9.60
    };
    const struct {
        const char* name;
        bool discountKind, cash;
    } kinds[] = {{"plain sale in cash", false, true},
                 {"plain sale by terminal", false, false},
                 {"discount in cash", true, true},
                 {"discount by terminal", true, false}};
    int doc = 4100;
    for (const auto& k : kinds)
        for (const auto& c : sales) {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            const QString global = k.cash ? QStringLiteral("<IsOnHand>1</IsOnHand><PayCategory>0</PayCategory>")
                                          : QStringLiteral("<IsOnHand>0</IsOnHand><PayCategory>1</PayCategory>");
            std::shared_ptr<ITrPayment> shop;
            std::shared_ptr<WODiscount::TfrContainer> plain;
            if (k.discountKind) {
                shop = Shop(QStringLiteral("0=0"), global, 0, 0, DemoFRID, k.cash ? QStringLiteral("{}") : TerminalID);
            } else {
                plain = std::make_shared<WODiscount::TfrContainer>();
                plain->SetName(QStringLiteral("Наличные"));
                ASSERT_TRUE(plain->SetOptions(OptionsText(QStringLiteral("<Registrator>%1</Registrator><Terminal>%2</Terminal>")
                                                              .arg(DemoFRID, k.cash ? QStringLiteral("{}") : TerminalID),
                                                          global + QStringLiteral("<PaymentUse>2</PaymentUse>"))));
                shop = plain->GetTrPaymentInstance();
            }
            ASSERT_TRUE(shop);
            TTrOrderRec s;
            s.ExtData = EmptyOrderData;
            for (const auto& [price, quantity] : c.lines) s.Items << Line("Товар", price, quantity);
            ASSERT_TRUE(shop->OrderEvent(0, evTrItems, s));
            EXPECT_EQ(s.Amount, M(c.amount));
            terminal->calls.clear();
            const int category = k.cash ? 0 : 1;
            const Currency before = fr->PaymentTotal(category);
            ASSERT_TRUE(shop->OrderEvent(0, evTrPayment, s));
            EXPECT_FALSE(fr->CheckOpened());
            EXPECT_EQ(fr->PaymentTotal(category) - before, M(c.amount));
            if (!k.cash) {
                EXPECT_EQ(terminal->calls, QStringList{QStringLiteral("DebitTrade ") + M(c.amount).toPlainString(2)});
            }
            EXPECT_EQ(s.Amount, M(c.amount));
            ASSERT_TRUE(shop->Registration(++doc, s));
            // Cash is booked in the cash register; a card payment of no agent books no cash.
            EXPECT_EQ(CashAmount(5, doc), k.cash ? M(c.amount) : Currency());
        }
    EXPECT_TRUE(responder->shown().isEmpty());
}

// The settings of the three kinds: discount and coupon keep the terminal's moment as the check
// box TermUseAfter (an older TermUseAt is honoured once), the cash choice is captioned as
// registration, " <Не выбран>" removes a registrar in every kind, and a payment object keeps
// the settings it was made with whatever the frame shows later.
TEST_F(DiscountShop, KindSettingsTerminalMomentNoDeviceAndTheCopyAPaymentKeeps)
{
    const auto global = [](const QString& extra) { return QStringLiteral("<IsOnHand>1</IsOnHand><PaymentUse>2</PaymentUse>") + extra; };
    auto plain = std::make_shared<WODiscount::TfrContainer>();
    auto discount = std::make_shared<TfrMDiscContainer>();
    auto coupon = std::make_shared<Coupon::TfrCouponContainer>();
    const struct {
        const char* name;
        WODiscount::TfrContainer* mode;
        bool afterBox;
    } kinds[] = {{"plain sale", plain.get(), false}, {"discount", discount.get(), true}, {"coupon", coupon.get(), true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        auto* box = k.mode->findChild<QCheckBox*>(QStringLiteral("cbTermUseAfter"));
        EXPECT_EQ(box != nullptr, k.afterBox);
        if (k.afterBox) {
            EXPECT_EQ(box->text(), QStringLiteral("Использовать платежный терминал после отпуска"));
            EXPECT_EQ(k.mode->findChild<QLabel*>(QStringLiteral("lbOnHand"))->text(), QStringLiteral("Регистрация в базе данных"));
            EXPECT_TRUE(box->isChecked());
            // An older text with the plain sale's element: "before the delivery" is kept.
            ASSERT_TRUE(k.mode->SetOptions(OptionsText(QStringLiteral("<Registrator>%1</Registrator>").arg(DemoFRID),
                                                       global(QStringLiteral("<TermUseAt>0</TermUseAt>")))));
            EXPECT_FALSE(k.mode->GetTermUseAfter());
            EXPECT_TRUE(k.mode->Options().contains(QStringLiteral("<TermUseAfter>0</TermUseAfter>")));
            EXPECT_FALSE(k.mode->Options().contains(QStringLiteral("TermUseAt>")));
            box->setChecked(true);
            EXPECT_TRUE(k.mode->GetTermUseAfter());
            EXPECT_TRUE(k.mode->Options().contains(QStringLiteral("<TermUseAfter>-1</TermUseAfter>")));
            ASSERT_TRUE(k.mode->SetOptions(OptionsText(QStringLiteral("<Registrator>%1</Registrator>").arg(DemoFRID),
                                                       global(QStringLiteral("<TermUseAfter>0</TermUseAfter>")))));
            EXPECT_FALSE(box->isChecked());
        } else {
            ASSERT_TRUE(k.mode->SetOptions(OptionsText(QStringLiteral("<Registrator>%1</Registrator>").arg(DemoFRID),
                                                       global(QStringLiteral("<TermUseAt>0</TermUseAt>")))));
            EXPECT_TRUE(k.mode->Options().contains(QStringLiteral("<TermUseAt>0</TermUseAt>")));
            EXPECT_FALSE(k.mode->Options().contains(QStringLiteral("TermUseAfter")));
        }
        // The registrar removed by choosing " <Не выбран>" from the keyboard.
        auto* reg = k.mode->findChild<QComboBox*>(QStringLiteral("RegComboBox"));
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg->currentIndex(), 1);
        reg->setFocus();
        QTest::keyClick(reg, Qt::Key_Up);
        EXPECT_EQ(reg->currentText(), QStringLiteral(" <Не выбран>"));
        EXPECT_EQ(k.mode->GetRegistrator(), QStringLiteral("{}"));
        EXPECT_TRUE(k.mode->Options().contains(QStringLiteral("<Registrator>{}</Registrator>")));
    }

    // A payment object keeps the settings it was made with.
    ASSERT_TRUE(plain->SetOptions(OptionsText(QStringLiteral("<Registrator>%1</Registrator>").arg(DemoFRID),
                                              global(QStringLiteral("<PayCategory>0</PayCategory>")))));
    auto pay = std::dynamic_pointer_cast<WODiscount::TPMTr>(plain->GetTrPaymentInstance());
    ASSERT_TRUE(pay);
    plain->findChild<QComboBox*>(QStringLiteral("cbOnHand"))->setCurrentIndex(0);
    plain->findChild<QComboBox*>(QStringLiteral("RegComboBox"))->setCurrentIndex(0);
    EXPECT_EQ(plain->GetIsOnHand(), 0);
    EXPECT_EQ(pay->Settings().IsOnHand, 1);
    EXPECT_EQ(pay->Settings().Registrator, DemoFRID);
    // Paid in cash on the registrar it was made with.
    TTrOrderRec s;
    s.ExtData = EmptyOrderData;
    s.Items << Line("Товар", "10", "1");
    const Currency before = fr->PaymentTotal(0);
    ASSERT_TRUE(pay->OrderEvent(0, evTrPayment, s));
    EXPECT_EQ(fr->PaymentTotal(0) - before, M("10"));

    auto disc = std::dynamic_pointer_cast<TPMTr>(discount->GetTrPaymentInstance());
    ASSERT_TRUE(disc);
    EXPECT_EQ(disc->Settings().KindName(), MultiDiscountName);
    EXPECT_FALSE(disc->Settings().TermUseAfter);
}
