// The demo discount and coupon instances end to end: the dispenser on the emulated controller,
// the real payment screen, the delivery, the registrar's tape and the registers.
#include "tests/payflow/PayFlowFixture.h"

#include "payments/Coupon/frCouponPaymentEnt.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "payments/Discount/frDiscountMain.h"
#include "tests/payments/PaymentsTestUtil.h"
#include "platform/ui/Contrast.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

using lovir::Currency;

namespace {

const QString CouponInstID = QStringLiteral("{9D3F6C28-5A1B-4E7C-8B4F-2C8D3E0F5A32}");
const QString ReaderID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000B2}");

// A code reader that reports a code through the callback the payment set.
class Reader : public TestDevice, public IUniversalIdentifier {
public:
    Reader() : TestDevice(ReaderID, QStringLiteral("Считыватель талонов")) {}
    QString code;
    TDeviceCallBack callBack;
    QString GetIdentifier() override { return code; }
    TDeviceCallBack SetCallBack(TDeviceCallBack CallBack) override
    {
        TDeviceCallBack old = callBack;
        callBack = std::move(CallBack);
        return old;
    }
};

QString LabelText(TfMain* f, const char* name)
{
    auto* l = f->findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QString();
}

} // namespace

class DiscountFlow : public PayFlow {
protected:
    void SetUp() override
    {
        PayFlow::SetUp();
        Discount::RegisterDiscountKinds();
        Coupon::RegisterCouponKind();
        controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    }
    // The demo discount mode (F2) on the payment screen: the litres, the money, Enter.
    void PayWithDiscount(int litres, const QString& received, const QString& picture = QString())
    {
        PayWithKey(Qt::Key_F2, QStringLiteral("Скидка"), litres, received, [=, this](TfMain* f) {
            shownPrice = LabelText(f, "lbFPrice");
            shownAmount = LabelText(f, "lbAmount");
            if (!picture.isEmpty()) SavePicture(f, picture);
        });
    }
    // Fires the controller until at least Litres are poured, then stops the dispenser; the
    // operator cancels the rest and confirms the change window.
    Currency StopAt(TPump* p, const char* Litres, const QString& picture = QString())
    {
        p->DirectStart();
        while (Emul(p)->Poured() < M(Litres) && lovir::FireTimer(Emul(p)->Timer())) {
        }
        p->StartStop();
        const Currency poured = Emul(p)->Poured();
        responder->answer(QStringLiteral("Отменить дальнейшее выполнение заказа?"), lovir::Ok);
        ConfirmChange(picture);
        p->Cancel();
        return poured;
    }
    QString Tape(int from) const { return TapeFrom(from).join(QLatin1Char('\n')); }
    QString shownPrice, shownAmount;
};

// 20 l of АИ-92 with 1000 roubles: the screen shows the discounted price and amount, the
// receipt before the pour carries the discount lines, the order is registered at its discount
// with the discount's row as its mark.
TEST_F(DiscountFlow, DiscountOrder)
{
    RestoreCash(QString());
    TPump* p = Dispenser();
    PayWithDiscount(20, QStringLiteral("1000"), QStringLiteral("discount-screen.png"));
    const int tape = int(fr->Tape().size());
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    EXPECT_EQ(shownPrice, QStringLiteral("49,78 р."));
    EXPECT_EQ(shownAmount, QStringLiteral("995,60 р."));
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    const QStringList before = ReceiptsFrom(tape).value(0);
    EXPECT_EQ(before.mid(2, 3), (QStringList{QStringLiteral("20,00 X 49,78р.                 995,60р."),
                                             QStringLiteral("Скидка 5,00%"), QStringLiteral("Сумма скидки: 52,40 руб.")}))
        << Tape(tape).toStdString();
    const QString printed = Tape(tape);
    EXPECT_TRUE(printed.contains(QStringLiteral("ИТОГ:                           995,60р."))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Наличными:                    1\u00A0000,00р."))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Сдача:                            4,40р."))) << printed.toStdString();
    const int poured = int(fr->Tape().size());
    p->DirectStart();
    Pour(p);
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_TRUE(ReceiptsFrom(poured).isEmpty()) << "delivered in full: nothing more printed";
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), L("995.60"));
    EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Remark" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}).toString(),
              QStringLiteral("3"));
    EXPECT_EQ(CashRows(id), 1);
    EXPECT_EQ(CashAmount(id), L("995.60"));
    EXPECT_FALSE(fr->CheckOpened());
    EXPECT_TRUE(responder->shown().isEmpty());
}

// The same order stopped at 8.04 l: the discount is found again for what was delivered (2 %),
// the rest of the first receipt goes back as one unit, and the delivered part is registered.
TEST_F(DiscountFlow, DiscountOrderStopped)
{
    RestoreCash(QString());
    TPump* p = Dispenser();
    PayWithDiscount(20, QStringLiteral("1000"));
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    const int tape = int(fr->Tape().size());
    ASSERT_EQ(StopAt(p, "8.04", QStringLiteral("discount-stopped-change.png")), L("8.04"));
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 1) << Tape(tape).toStdString();
    EXPECT_EQ(receipts[0].first(), QStringLiteral("ПРОДАЖА ВОЗВРАТ"));
    EXPECT_TRUE(receipts[0].join(QLatin1Char('\n')).contains(QStringLiteral("ИТОГ:                           582,75р.")))
        << Tape(tape).toStdString();
    // 8.04 l at 52.40 is 421.30: 2 %, 51.35 a litre, 412.85.
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", id}}), L("412.85"));
    EXPECT_EQ(CashAmount(id), L("412.85"));
    EXPECT_EQ(CashRows(id), 1);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// Coupons on the payment screen's panel, one read by the code reader; the order is the sum of
// the accepted nominals; stopped at 25.02 l the receipt follows the delivery and each coupon is
// registered with the litres it paid for.
TEST_F(DiscountFlow, CouponOrder)
{
    auto reader = std::make_shared<Reader>();
    manager->AddTestInstance(reader);
    RestoreCash(QString());
    auto coupons = PMManager->InstanceByID(CouponInstID);
    ASSERT_TRUE(coupons);
    ASSERT_TRUE(coupons->SetOptions(QStringLiteral("<?xml version=\"1.0\"?><Options><Local><Registrator>%1</Registrator>"
                                                   "<Identifier>%2</Identifier></Local></Options>")
                                        .arg(DemoFRID, ReaderID)));
    TPump* p = Dispenser();
    QString refusedStyle, acceptedStyle, total;
    int listed = 0;
    OnPaymentScreen([&, this](TfMain* f) {
        ChooseKind(f, Qt::Key_F3, QStringLiteral("Талоны"));
        f->PressButton("sbEnter");   // the coupon panel opens inside the screen
        auto* code = f->findChild<QLineEdit*>(QStringLiteral("edCode"));
        auto* message = f->findChild<QLabel*>(QStringLiteral("lbMessage"));
        ASSERT_TRUE(code && message);
        const auto type = [&](const QString& c) {
            code->setText(c);
            QCoreApplication::processEvents();
        };
        type(QStringLiteral("9510311220301"));   // АИ-95 for an order of АИ-92
        refusedStyle = message->styleSheet();
        reader->code = QStringLiteral("9220311220302");
        reader->callBack(reader);
        QCoreApplication::processEvents();
        acceptedStyle = message->styleSheet();
        type(QStringLiteral("9210311220301"));
        type(QStringLiteral("9220311220302"));   // presented again: ignored
        type(QStringLiteral("9210311220303"));
        listed = f->findChild<QListWidget*>(QStringLiteral("lbCoupons"))->count();
        total = f->findChild<QLabel*>(QStringLiteral("lbTotal"))->text();
        SavePicture(f, QStringLiteral("coupon-screen.png"));
        f->PressButton("sbEnter");
        EXPECT_FALSE(f->isVisible());
    });
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    EXPECT_TRUE(refusedStyle.contains(QStringLiteral("maroon")));
    EXPECT_TRUE(acceptedStyle.contains(QStringLiteral("navy")));
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(total, QStringLiteral("40,00  "));
    ASSERT_EQ(p->State(), TPump::psActive);
    const int id = p->OrderID();
    const int tape = int(fr->Tape().size());
    ASSERT_EQ(StopAt(p, "25.02"), L("25.02"));
    const QList<QStringList> receipts = ReceiptsFrom(tape);
    ASSERT_EQ(receipts.size(), 1) << Tape(tape).toStdString();
    EXPECT_EQ(receipts[0].first(), QStringLiteral("ПРОДАЖА"));
    EXPECT_EQ(receipts[0].value(2), QStringLiteral("25,02 X 52,40р.               1\u00A0311,05р."));
    const QVariant rows = Scalar(QStringLiteral(
        "SELECT LIST(r, '|') FROM (SELECT \"CouponCode\" || ' ' || \"VolumeFact\" || ' ' || \"CouponFuelCode\" || ' ' || "
        "\"CouponFuelName\" || ' ' || \"CouponNomCode\" || ' ' || \"CouponVolume\" || ' ' || "
        "CAST(\"CouponExpDate\" AS DATE) || ' ' || \"SessionID\" || ' ' || \"Volume\" || ' ' || \"Amount\" || ' ' || "
        "IIF(\"Date\" IS NULL, 'none', 'date') r FROM \"rgCoupons\" WHERE \"DocID\" = :id ORDER BY \"CouponID\")"),
        {{"id", id}});
    EXPECT_EQ(rows.toString(), QStringLiteral("9220311220302 20.00 92 АИ-92 20 20 2030-12-31 1 25.02 1311.05 date|"
                                              "9210311220301 5.02 92 АИ-92 10 10 2030-12-31 1 25.02 1311.05 date|"
                                              "9210311220303 0.00 92 АИ-92 10 10 2030-12-31 1 25.02 1311.05 date"));
    EXPECT_EQ(CashRows(id), 0) << "non-cash: nothing in the cash register";
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST(DiscountFlowXvfb, PicturesOfTheScreens)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("discount-screens"));
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("DiscountFlow.DiscountOrder:DiscountFlow.DiscountOrderStopped:DiscountFlow.CouponOrder"),
        {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* name : {"discount-screen.png", "discount-stopped-change.png", "coupon-screen.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 200);
    }
}

// The coupon kind on the payment screen in the screen's own loop, as a kind never given a colour
// (a new one): every caption of the kind's panel reads on it, and the frame opens with the
// code's field taking the keys, so the coupon's number is typed straight in.
TEST_F(DiscountFlow, ANewKindsPanelReadsAndTheCouponCodeTakesTheKeys)
{
    RestoreCash(QString());
    auto coupons = PMManager->InstanceByID(CouponInstID);
    ASSERT_TRUE(coupons);
    ASSERT_TRUE(coupons->SetOptions(QStringLiteral("<?xml version=\"1.0\"?><Options><Local><Registrator>%1</Registrator></Local></Options>")
                                        .arg(DemoFRID)));
    Exec(QStringLiteral(R"(UPDATE "dcPaymentModes" SET "Color" = NULL WHERE "InstID" = :i)"), {{"i", CouponInstID}});
    TPump* p = Dispenser();
    lovir::test::Drive d;
    int listed = -1;
    QStringList unreadable;
    d.on<TfMain>(QStringLiteral("the payment screen"), [&](TfMain* f) {
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        ASSERT_TRUE(list);
        ASSERT_TRUE(lovir::test::TabTo(list));
        lovir::test::Key(Qt::Key_F3);
        ASSERT_TRUE(list->currentItem());
        ASSERT_EQ(list->currentItem()->text(), QStringLiteral("Талоны"));
        auto* panel = f->findChild<QFrame*>(QStringLiteral("Panel1"));
        ASSERT_TRUE(panel);
        const QColor back = panel->palette().color(QPalette::Window);
        for (QLabel* l : panel->findChildren<QLabel*>())
            if (l->isVisible() && lovir::ContrastRatio(l->palette().color(QPalette::WindowText), back) < lovir::ReadableContrast)
                unreadable << l->text();
        lovir::test::Key(Qt::Key_Return);   // the coupon frame opens inside the screen
        auto* code = f->findChild<QLineEdit*>(QStringLiteral("edCode"));
        ASSERT_TRUE(code && code->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), code) << "the code's field has the focus";
        lovir::test::TypeText(QStringLiteral("9210311220301"));
        listed = f->findChild<QListWidget*>(QStringLiteral("lbCoupons"))->count();
        for (int i = 0; i < 3 && f->isVisible(); ++i) lovir::test::Key(Qt::Key_Escape);
        if (f->isVisible()) f->close();
    });
    d.run([&] { QTest::keyClick(p->OrderEdit(), Qt::Key_Return); });
    EXPECT_EQ(unreadable, QStringList()) << "captions that do not read on the kind's colour";
    EXPECT_EQ(listed, 1) << "the code typed went in";
    EXPECT_NE(p->State(), TPump::psActive) << "no order started";
}
