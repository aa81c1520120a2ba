// The change window after a delivery, over the real main window: a click on the main window,
// which the change window stands in front of, confirms it. The change window runs its own loop.
#include "tests/desk/DeskFixture.h"

#include "core/GUIDInfo.h"
#include "core/OrderBagUnit.h"
#include "payments/PMManagerUnit.h"
#include "payments/PMUtilsUnit.h"
#include "payments/SelectPMFrm.h"
#include "payments/WODiscount/frWODiscountMain.h"
#include "tests/support/Drive.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

class ChangeWindow : public DeskTest {
protected:
    // The demo's plain cash kind, and an order of 20 l for 910,00 paid by it, 1000,00 received.
    TOrderRec CashOrder()
    {
        WODiscount::RegisterWODiscountKind();
        PMManager = std::make_shared<TPMManager>();
        auto cash = PMManager->CreateNewInstance(WODiscount::WODiscountPMID, QStringLiteral("Наличные"),
                                                 QStringLiteral("{5C0E7A11-0000-4000-8000-000000000001}"),
                                                 QStringLiteral("<Options><Global><PaymentUse>2</PaymentUse></Global></Options>"));
        TOrderRec o;
        InitOrderRec(o);
        o.OrderType = otByVolume;
        o.PumpNum = 1;
        o.FuelName = QStringLiteral("АИ-95");
        o.Price = lovir::Currency::fromString(QStringLiteral("45.50"));
        o.Volume = lovir::Currency::fromInt(20);
        o.Amount = lovir::Currency::fromInt(910);
        o.Received = lovir::Currency::fromInt(1000);
        o.Discrete = lovir::Currency::fromString(QStringLiteral("0.01"));
        o.MaxVolume = lovir::Currency::fromInt(1000);
        o.MaxAmount = lovir::Currency::fromInt(45500);
        if (cash) o.Payment = cash->GetPaymentInstance();
        return o;
    }
    void TearDown() override
    {
        if (PMManager) PMManager->FreeAllInstances();
        PMManager.reset();
        DeskTest::TearDown();
    }
};

} // namespace

TEST_F(ChangeWindow, AClickOnTheMainWindowConfirmsIt)
{
    auto main = std::make_unique<TMainForm>();
    main->resize(1024, 700);
    main->show();
    QCoreApplication::processEvents();

    TOrderRec o = CashOrder();
    ASSERT_TRUE(o.Payment);

    lovir::test::NoBoxesExpected([](QWidget* w) { return qobject_cast<TfMain*>(w) != nullptr; });

    // From inside the change window's loop: once it is up, the operator clicks the main window.
    bool clicked = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* f = qobject_cast<TfMain*>(QApplication::activeModalWidget());
        if (f && f->isVisible() && f->State() == TfMain::stChange) {
            poll.stop();
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Калькуляция сдачи"));
            clicked = true;
            // Through the window system, as a real click comes: a window Qt blocks never gets it.
            ASSERT_TRUE(main->windowHandle());
            QTest::mouseClick(main->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(500, 350));
            // The change window confirmed; when it did not, it is closed so the test ends.
            if (f->isVisible()) {
                ADD_FAILURE() << "the click on the main window did not confirm the change window";
                f->done(QDialog::Rejected);
            }
        } else if (waited.elapsed() > 20000) {
            poll.stop();
            ADD_FAILURE() << "the change window never came";
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        }
    });
    poll.start(10);

    auto screen = std::dynamic_pointer_cast<ISelectPM>(PluginManager->PluginByID(SelectPMPluginID, true));
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->SelectPM(o, 1, QString()));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(o.Received, lovir::Currency::fromInt(1000));
    // The main window is usable again: the filter went with the change window.
    EXPECT_TRUE(main->isVisible());
    o.Payment.reset();
}

// The money typed after the delivery must cover the order: short, it is refused with a message
// and the window stays; enough, it is taken.
TEST_F(ChangeWindow, ShortMoneyTypedIsRefused)
{
    TOrderRec o = CashOrder();
    ASSERT_TRUE(o.Payment);
    lovir::test::Drive d;
    d.on<TfMain>(QStringLiteral("the change window"), [&](TfMain* f) {
        auto* money = qobject_cast<QLineEdit*>(f->Widget("editEncashedAmount"));
        ASSERT_TRUE(money && money->isEnabled());
        ASSERT_TRUE(lovir::test::TabTo(money));
        lovir::test::Key(Qt::Key_A, Qt::ControlModifier);
        lovir::test::TypeText(QStringLiteral("900"));
        lovir::test::Key(Qt::Key_Return);
        EXPECT_EQ(d.boxes, QStringList{ReceivedShortText});
        EXPECT_TRUE(f->isVisible());
        lovir::test::Key(Qt::Key_A, Qt::ControlModifier);
        lovir::test::TypeText(QStringLiteral("950"));
        lovir::test::Key(Qt::Key_Return);
    });
    bool confirmed = false;
    d.run([&] {
        auto screen = std::dynamic_pointer_cast<ISelectPM>(PluginManager->PluginByID(SelectPMPluginID, true));
        ASSERT_TRUE(screen);
        confirmed = screen->SelectPM(o, 2, QString());
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(o.Received, lovir::Currency::fromInt(950));
    o.Payment.reset();
}
