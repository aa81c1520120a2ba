#pragma once
// The demo station paying for fuel: the dispenser fixture's demo database and emulated
// controller, with the demo registrar, the demo cash instance restored from PaymentModes.xml
// and the real payment screen. Receipts land on the emulated registrar's tape.
#include "tests/payments/PaymentsTestUtil.h"
#include "tests/pump/PumpFixture.h"

#include "core/GUIDInfo.h"
#include "core/OrderBagUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualTerminal/VirtualTerminalUnit.h"
#include "payments/Coupon/frCouponPaymentMain.h"
#include "payments/Discount/frDiscountMain.h"
#include "payments/PMManagerUnit.h"
#include "payments/SelectPMFrm.h"
#include "payments/TechPumping/frTechBleedingMain.h"
#include "payments/WODiscount/frWODiscountMain.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <vector>

inline const QString DemoFRID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");
inline const QString DemoCashID = QStringLiteral("{6D1F4A0E-3C52-4B8E-9E61-2A7D5C0B9F11}");
inline const QString RegistrarDriver = QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}");
inline const QString DemoTerminalID = QStringLiteral("{6A0B6D8A-0000-4000-8000-0000000000A1}");

// How a kind is paid on the screen and what it moves.
// Paysheet: charged to an agent's partner.
enum class Pay { Cash, Card, Coupons, Nothing, Paysheet };
// A payment kind an order can be paid with on the demo station.
struct PayKind {
    const char* name;
    const char* caption;   // on the payment screen
    const char* full;      // what 20 l come to; none: nothing is sold
    Pay pay;
    QString id{}, pmid{}, options{};   // a kind the demo does not have, created for the test
};

// Writes a picture when the run was given a folder for them (the run under Xvfb).
inline void SavePicture(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    if (dir.isEmpty() || !w) return;
    QDir().mkpath(dir);
    w->grab().toImage().save(dir + QLatin1Char('/') + name);
}

class PayFlow : public DemoStation {
protected:
    void SetUp() override
    {
        DemoStation::SetUp();
        lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
        CreateDriverManager();
        manager = std::dynamic_pointer_cast<TDriverManager>(DriverManager);
        fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(
            manager->CreateNewInstance(RegistrarDriver, QStringLiteral("ФР-эмулятор"), DemoFRID, QString()));
        ASSERT_TRUE(fr);
        TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
        ASSERT_EQ(fr->OpenSession(1, QStringLiteral("Иванов"), QString()), 0);
        WODiscount::RegisterWODiscountKind();
        RegisterSelectPMPlugin();
        PluginManager = std::make_shared<TPluginManager>();
    }

    void TearDown() override
    {
        pumps.clear();
        if (PMManager) PMManager->FreeAllInstances();
        PMManager.reset();
        PluginManager.reset();
        TVirtualFRSetupFrame::SetDocumentPresenter(nullptr);
        fr.reset();
        manager.reset();
        ReleaseDriverManager();
        lovir::Clock::reset();
        DemoStation::TearDown();
    }

    // The demo's cash instance as the workplace restores it (again: the same instance modified): its Local part from the program's
    // PaymentModes.xml, its Global part from the demo row.
    void RestoreCash(const QString& global)
    {
        QFile demo(lovir::test::SourceDir() + QStringLiteral("/data/PaymentModes.xml"));
        ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
        dir->writeFile(QStringLiteral("PaymentModes.xml"), demo.readAll());
        Exec(QStringLiteral(R"(UPDATE "dcPaymentModes" SET "Config" = :c WHERE "InstID" = :i)"),
             {{"c", QStringLiteral("<Global>%1</Global>").arg(global)}, {"i", DemoCashID}});
        if (!PMManager) PMManager = std::make_shared<TPMManager>();
        ASSERT_FALSE(PMManager->RestoreInstance(QStringLiteral("PaymentModes.xml")));
        ASSERT_TRUE(PMManager->InstanceByID(DemoCashID));
    }

    // Dispenser 1, hose 1, with the first litre typed: the payment screen gets the rest.
    TPump* Dispenser()
    {
        TPump* p = MakePump(1);
        p->SetCursor(0);
        p->CursorToHoseNum(1);
        QTest::keyClicks(p->OrderEdit(), QStringLiteral("1"));
        return p;
    }

    // The operator on the payment screen: the litres on the keypad (after clearing what the
    // order came with), the instance by its F key (the first, cash, by default), the money
    // received typed, Enter.
    void PayOnScreen(int litres, const QString& received, const QString& picture = QString(),
                     const QString& kind = QStringLiteral("Наличные"))
    {
        responder->modal([=, this](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            EXPECT_TRUE(f);
            if (!f) return 0;
            PayOn(f, litres, received, kind, [&] {
                screenVolume = f->Text("editVolume");
                screenAmount = f->Text("editAmount");
                screenChange = f->Text("editSdacha");
                if (!picture.isEmpty()) SavePicture(f, picture);
            });
            EXPECT_FALSE(f->isVisible());
            return f->result();
        });
    }
    // The same on the screen f, shown; Before sees it just ahead of Enter. A screen that refuses
    // the payment stays open.
    static void PayOn(TfMain* f, int litres, const QString& received, const QString& kind, const std::function<void()>& before = {})
    {
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        f->PressButton("sbClear");
        for (const QChar c : QString::number(litres)) f->PressButton(QStringLiteral("sb%1").arg(c).toLatin1().constData());
        const auto found = list->findItems(kind, Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1) << kind.toStdString();
        if (!found.isEmpty()) QTest::keyClick(list, Qt::Key(Qt::Key_F1 + list->row(found.first())));
        EXPECT_EQ(list->currentItem() ? list->currentItem()->text() : QString(), kind);
        if (!received.isEmpty()) {
            auto* money = qobject_cast<QLineEdit*>(f->Widget("editEncashedAmount"));
            money->clear();
            QTest::keyClicks(money, received);
        }
        if (before) before();
        f->PressButton("sbEnter");
    }

    // The payment screen as the next modal window: Act works it as the operator does.
    void OnPaymentScreen(std::function<void(TfMain*)> Act)
    {
        responder->modal([=](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            EXPECT_TRUE(f);
            if (!f) return 0;
            Act(f);
            return f->result();
        });
    }
    // Chooses the kind by its key on the screen's list (named as the list shows it).
    static void ChooseKind(TfMain* f, Qt::Key key, const QString& kind)
    {
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        QTest::keyClick(list, key);
        EXPECT_EQ(list->currentItem() ? list->currentItem()->text() : QString(), kind);
    }

    // The operator on the payment screen choosing the kind by its key: the litres on the keypad,
    // the kind, the money received typed; Before sees the screen just ahead of Enter.
    void PayWithKey(Qt::Key key, const QString& kind, int litres, const QString& received,
                    std::function<void(TfMain*)> Before = {})
    {
        OnPaymentScreen([=](TfMain* f) {
            f->PressButton("sbClear");
            for (const QChar c : QString::number(litres)) f->PressButton(QStringLiteral("sb%1").arg(c).toLatin1().constData());
            ChooseKind(f, key, kind);
            auto* money = qobject_cast<QLineEdit*>(f->Widget("editEncashedAmount"));
            money->clear();
            QTest::keyClicks(money, received);
            if (Before) Before(f);
            f->PressButton("sbEnter");
            EXPECT_FALSE(f->isVisible());
        });
    }

    // The change window after the delivery, confirmed by a click outside it.
    void ConfirmChange(const QString& picture = QString())
    {
        responder->modal([=, this](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            EXPECT_TRUE(f);
            if (!f) return 0;
            EXPECT_EQ(f->windowTitle(), QStringLiteral("Калькуляция сдачи"));
            changeShown = f->Text("editSdacha");
            if (!picture.isEmpty()) SavePicture(f, picture);
            QWidget elsewhere;
            elsewhere.resize(40, 40);
            elsewhere.show();
            QTest::mouseClick(&elsewhere, Qt::LeftButton);
            EXPECT_FALSE(f->isVisible());
            return f->result();
        });
    }

    int CashRows(int OrderID)
    {
        return Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = :id)"),
                      {{"id", OrderID}}).toInt();
    }
    lovir::Currency CashAmount(int OrderID)
    {
        return Money(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = :id)"),
                     {{"id", OrderID}});
    }
    // The tape's net total since the given line: the sales' totals less the returns'; sales
    // counts the sales.
    lovir::Currency TapeNet(int start, int* sales = nullptr) const
    {
        lovir::Currency net;
        for (const QStringList& r : ReceiptsFrom(start)) {
            lovir::Currency total;
            for (QString l : r)
                if (l.startsWith(QStringLiteral("ИТОГ:"))) {
                    l = l.mid(l.indexOf(QLatin1Char(':')) + 1);
                    l.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).remove(QStringLiteral("р."));
                    total = lovir::Currency::fromString(l.replace(QLatin1Char(','), QLatin1Char('.')));
                }
            const bool sale = r.first() == QStringLiteral("ПРОДАЖА");
            if (sale && sales) ++*sales;
            net = sale ? net + total : net - total;
        }
        return net;
    }

    // Every kind an order is paid with, its receipt before the delivery: the demo's cash, a
    // plain sale on the emulated terminal, the demo's discount and coupons, technical pumping.
    static std::vector<PayKind> PayKinds()
    {
        const QString card = QStringLiteral(
            "<?xml version=\"1.0\"?><Options><Local><Registrator>%1</Registrator><Terminal>%2</Terminal><Queue>4</Queue></Local>"
            "<Global><IsOnHand>0</IsOnHand><TermUseAt>0</TermUseAt><PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn>"
            "<PrintReturn>-1</PrintReturn><FullReturn>-1</FullReturn><Section><FromFuel>-1</FromFuel><Section>1</Section></Section>"
            "</Global></Options>").arg(DemoFRID, DemoTerminalID);
        // registered at no money, the fuel counted as poured
        const QString tech = QStringLiteral("<?xml version=\"1.0\"?><Options><Local><Queue>5</Queue></Local><Global>"
                                            "<FuelReturn>0</FuelReturn><cbRegZeroAmount>-1</cbRegZeroAmount></Global></Options>");
        return {
            {"plain sale in cash", "Наличные", "1048", Pay::Cash},
            {"plain sale with the terminal", "Банковская карта", "1048", Pay::Card,
             QStringLiteral("{3C8F5D2A-9E4B-4A7F-B2D6-8E0F1C4A7B35}"), WODiscount::WODiscountPMID, card},
            {"discount", "Скидка", "995.60", Pay::Cash},
            {"coupon", "Талоны", "1048", Pay::Coupons},
            {"technical pumping", "Тех. прокачка", nullptr, Pay::Nothing, QStringLiteral("{2B7E4C19-8D3A-4F6E-A1C5-7D9E0B3F6A24}"),
             TechPumping::TechPumpingPMID, tech},
        };
    }
    // The kinds registered, the coupons' receipt before the delivery as the others' is (unless
    // the kinds stay as shipped), and the emulated terminal with one card of 100 000.
    std::shared_ptr<TVirtualTerminalSetupFrame> UsePayKinds(bool asShipped = false)
    {
        Discount::RegisterDiscountKinds();
        Coupon::RegisterCouponKind();
        TechPumping::RegisterTechPumpingKind();
        if (!asShipped)
            Exec(QStringLiteral(R"(UPDATE "dcPaymentModes" SET "Config" = REPLACE("Config", '<PrintBefore>1</PrintBefore>', '<PrintBefore>0</PrintBefore>'))"));
        return std::dynamic_pointer_cast<TVirtualTerminalSetupFrame>(manager->CreateNewInstance(
            QString::fromLatin1(DriversGUID[4]), QStringLiteral("Терминал-эмулятор"), DemoTerminalID,
            QStringLiteral("RowCount=2\r\nName1=Карта 1\r\nAmount1=100000\r\n")));
    }
    static lovir::Currency CardBalance(TVirtualTerminalSetupFrame& terminal)
    {
        QString text = terminal.Cards().at(0).Amount;
        return lovir::Currency::fromString(text.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.')));
    }
    // After RestoreCash: a kind the demo does not have is created, or given its settings again
    // (the demo's file, restored, has no workplace part for it).
    void UseKind(const PayKind& k)
    {
        if (k.id.isEmpty()) return;
        if (PMManager->FindInstance(k.id)) {
            ASSERT_TRUE(PMManager->ModifyInstance(QString::fromUtf8(k.caption), k.id, k.options));
            return;
        }
        ASSERT_TRUE(PMManager->CreateNewInstance(k.pmid, QString::fromUtf8(k.caption), k.id, k.options));
        ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
        PMManager->ReInitInstace();
    }
    // 20 l paid with the kind on the screen (coupon number n of 20 l for the coupons); the
    // terminal's debit before the delivery answered.
    void PayFor(const PayKind& k, int n)
    {
        if (k.pay == Pay::Coupons)
            PayWithCoupon(QStringLiteral("922031122030%1").arg(n));
        else
            PayOnScreen(20, QStringLiteral("1100"), QString(), QString::fromUtf8(k.caption));
        if (k.pay == Pay::Card) {
            responder->answer(QStringLiteral("Приготовьте карту клиента"), lovir::Ok);
            ChooseCard();
        }
    }
    // The coupons on the screen's panel: the code typed by hand, Enter.
    void PayWithCoupon(const QString& code)
    {
        OnPaymentScreen([=](TfMain* f) { PayOnWithCoupon(f, code); });
    }
    static void PayOnWithCoupon(TfMain* f, const QString& code)
    {
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        const auto found = list->findItems(QStringLiteral("Талоны"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        ChooseKind(f, Qt::Key(Qt::Key_F1 + list->row(found.first())), QStringLiteral("Талоны"));
        f->PressButton("sbEnter");
        auto* edit = f->findChild<QLineEdit*>(QStringLiteral("edCode"));
        ASSERT_TRUE(edit);
        edit->setText(code);
        QCoreApplication::processEvents();
        f->PressButton("sbEnter");
        EXPECT_FALSE(f->isVisible());
    }
    // The first card chosen on the terminal's card window.
    void ChooseCard() { responder->modal(FirstTerminalCard()); }

    // How an order paid on the screen ends after Enter.
    struct Ending {
        const char* name;
        std::function<void(TPump*)> end;   // none: the order ends when it is entered
        int poured;                        // 0 nothing, 1 a part, 2 all
        const char* refusal = "";          // the message that refuses it at Enter
        std::function<void()> cause = [] {};
    };
    // Poured in full, stopped halfway (afterStop answers what the kind shows then), dropped by
    // a total cancel and by the dispenser's check, refused by the registrar midway.
    std::vector<Ending> Endings(std::function<void()> afterStop)
    {
        return {
            {"poured in full", [this](TPump* p) { p->DirectStart(); Pour(p); }, 2},
            {"stopped halfway",
             [this, afterStop](TPump* p) {
                 p->DirectStart();
                 for (int i = 0; i < 12; ++i) lovir::FireTimer(Emul(p)->Timer());
                 p->StartStop();
                 responder->answer(QStringLiteral("Отменить дальнейшее выполнение заказа?"), lovir::Ok);
                 afterStop();
                 p->Cancel();
             },
             1},
            {"dropped by a total cancel",
             [this](TPump* p) {
                 responder->answer(QStringLiteral("Сбросить занятость колонки?"), lovir::Ok);
                 p->TotalCancel();
             },
             0},
            {"dropped by the dispenser's check", nullptr, 0, "с неправильной точностью",
             [this] { Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Discrete" = 3 WHERE "PumpID" = 1)")); }},
            {"refused by the registrar midway", nullptr, 0, "не выполнил операцию Registration",
             [this] { Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "RegSection" = 0)")); }},
        };
    }
    // Enters the order on the dispenser and ends it so; the cause is put right after.
    void EndOrder(TPump* p, const Ending& e)
    {
        if (e.end) {
            QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
            ASSERT_EQ(p->State(), TPump::psActive);
            e.end(p);
            EXPECT_EQ(p->State(), TPump::psIdle);
        } else {
            responder->answer(QString::fromUtf8(e.refusal), lovir::Ok);
            QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
            EXPECT_EQ(p->State(), TPump::psEntering);
            p->Cancel();
            Exec(QStringLiteral(R"(UPDATE "dcHoses" SET "Discrete" = 0.01 WHERE "PumpID" = 1)"));
            Exec(QStringLiteral(R"(UPDATE "dcFuels" SET "RegSection" = 1)"));
        }
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }

    // What the registrar's shift report lists as taken, over all payment kinds.
    lovir::Currency ShiftTotal() const
    {
        lovir::Currency t;
        for (int k = 0; k < 4; ++k) t += fr->PaymentTotal(k);
        return t;
    }
    // The tape's lines from the given line on.
    QStringList TapeFrom(int start) const { return fr->Tape().mid(start); }
    // The receipts printed since the given tape line, each from its kind's line to its last
    // line (the closing mark or the cut), without the registrar's header.
    QList<QStringList> ReceiptsFrom(int start) const
    {
        static const QStringList kinds = {QStringLiteral("ПРОДАЖА"), QStringLiteral("ПРОДАЖА ВОЗВРАТ"),
                                          QStringLiteral("ЗАЛОГОВЫЙ ЧЕК")};
        QList<QStringList> r;
        bool in = false;
        for (const QString& l : TapeFrom(start)) {
            if (kinds.contains(l)) {
                r.append(QStringList());
                in = true;
            }
            if (!in) continue;
            r.last() << l;
            if (l.contains(QStringLiteral("ЧЕК ЗАКРЫТ")) || l.contains(QStringLiteral("ЧЕК ОТМЕНЕН")) ||
                l.contains(QStringLiteral("О Т Р Е З К А")))
                in = false;
        }
        return r;
    }

    std::shared_ptr<TDriverManager> manager;
    std::shared_ptr<TVirtualFRSetupFrame> fr;
    QString screenVolume, screenAmount, screenChange, changeShown;
};
