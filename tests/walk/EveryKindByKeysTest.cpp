// A whole shift on the demo station by keys only, paid once by every kind the demo has: cash
// with change, the cash discount, a fuel coupon typed by the code the key help gives, the
// debit card on the card reader, the bank card on the emulated payment terminal (a full tank
// stopped early) and technical pumping. At the close the registrar's totals, kind by kind,
// are what the database booked, and its cash is the cash the database holds.
#include "app/LovirMain.h"
#include "core/CommonDMUnit.h"
#include "core/MainFrm.h"
#include "core/MainHelpFrm.h"
#include "core/StartFrm.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualTerminal/VirtualTerminalUnit.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/Agents/PaysheetPM.h"
#include "payments/SelectPMFrm.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"
#include "shifts/CloseSessionFrm.h"
#include "tests/support/DailyReport.h"
#include "tests/support/Drive.h"
#include "tests/support/ScreenCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "tests/walk/ShotWalk.h"
#include "ui_StartFrm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>
#include <array>
#include <map>
#include <optional>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using namespace lovir::test;

namespace everykind {

const char* kShots = "LOVIR_EVERY_KIND_SHOTS";
const QString kRegistrar = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");
const QString kTerminal = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A06}");

struct Walk : ShotWalk {
    QStringList kinds;   // the kind each payment screen was confirmed with
    QStringList workarounds;

    // At the main window: the order typed by keys, Enter: the payment screen comes.
    void Order(int pump, quint8 type, const QString& value)
    {
        d.window(QStringLiteral("TMainForm"), [pump, type, value](QWidget*) {
            ASSERT_TRUE(OrderByKeys(pump, type, value));
            Key(Qt::Key_Return);
        });
    }

    // On the payment screen: the kind by its F key as the list names it; then what the kind
    // asks for, and Enter.
    void Pay(const QString& kind, const std::function<void(TfMain*)>& fill)
    {
        d.window(QStringLiteral("Выбор вида оплаты"), [this, kind, fill](QWidget* w) {
            auto* f = static_cast<TfMain*>(w);
            auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
            ASSERT_TRUE(list);
            const auto found = list->findItems(kind, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << kind.toStdString() << " is offered";
            Key(Qt::Key(Qt::Key_F1 + list->row(found.first())));
            ASSERT_EQ(list->currentItem() ? list->currentItem()->text() : QString(), kind);
            if (fill) fill(f);
            // The card kind's frame is checked by the screen walks; here its picture is kept.
            const QString name = QStringLiteral("payment_") + QString::number(list->row(found.first()) + 1);
            if (f->findChild<Agents::TPaysheetFrame*>()) shot(name);
            else look(f, name);
            kinds << kind;
            Key(Qt::Key_Return);
            if (f->isVisible()) {
                ADD_FAILURE() << "Enter does not confirm the payment by " << kind.toStdString();
                f->PressButton("sbEnter");
            }
        });
    }

    // At the main window: the loaded dispenser poured by keys, or stopped after some ticks.
    void Pour(int pump, int stopAfter)
    {
        d.window(QStringLiteral("TMainForm"), [pump, stopAfter](QWidget*) {
            TPump* p = PumpPanel() ? PumpPanel()->CurrentPump() : nullptr;
            ASSERT_TRUE(p && p->Num() == pump);
            PourByKeys(p, stopAfter);
        });
    }
};

} // namespace everykind

TEST(EveryKindByKeys, AShiftPaidByEveryDemoKindUnderXvfb)
{
    if (!WholeProgram::inside(everykind::kShots)) {
        ScopedEnv lang("LANG", "C.UTF-8");
        ScopedEnv all("LC_ALL", QByteArray());
        WholeProgram::RunUnderXvfb(QStringLiteral("EveryKindByKeys.AShiftPaidByEveryDemoKindUnderXvfb"), everykind::kShots,
                                   QStringLiteral("every_kind_shots"), {"01_start", "02_login"}, 300000 * SlowDown(), true);
        return;
    }
    WalkStation setup;
    ASSERT_TRUE(setup.ready());
    EXPECT_TRUE(InstallQtTranslation());

    everykind::Walk w;
    w.shots = qEnvironmentVariable(everykind::kShots);
    w.d.onMessage = [](const MessageRequest& m) { return (m.buttons & Yes) ? Yes : Ok; };
    // Windows that come of themselves: the registrar's documents, the change after a delivery,
    // the report previews, the terminal's card choice (the card that holds enough).
    w.d.whenever(QStringLiteral("TCurentCheckFrm"), [&](QWidget*) { Key(Qt::Key_Escape); });
    w.d.whenever(QStringLiteral("Калькуляция сдачи"), [&](QWidget*) { Key(Qt::Key_Return); });
    w.d.whenever(QStringLiteral("lovir::report::ReportPreview"), [&](QWidget*) { Key(Qt::Key_Escape); });
    int cardChoices = 0;
    w.d.whenever(QStringLiteral("TSelectVirtualTerminalCardFrm"), [&](QWidget* win) {
        auto* f = static_cast<TSelectVirtualTerminalCardFrm*>(win);
        if (cardChoices++ == 0) w.shot(QStringLiteral("terminal_card"));
        EXPECT_EQ(QApplication::focusWidget(), f->Grid) << "the card list has the focus";
        Key(Qt::Key_Down);
        EXPECT_EQ(f->Chosen(), 1);
        Key(Qt::Key_Return);
        EXPECT_FALSE(f->isVisible()) << "Enter takes the card";
    });

    w.Login();
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* win) {
        w.look(win, QStringLiteral("main_window"));
        Key(Qt::Key_F1);
    });
    // The key help gives a coupon code the demo's coupons take: the walk pays with it.
    QString coupon;
    w.d.window(QStringLiteral("THelpMainForm"), [&](QWidget* win) {
        auto* help = static_cast<THelpMainForm*>(win);
        ASSERT_TRUE(help->PaymentLabel());
        coupon = QRegularExpression(QStringLiteral("\\b\\d{13}\\b")).match(help->PaymentLabel()->text()).captured(0);
        EXPECT_FALSE(coupon.isEmpty()) << help->PaymentLabel()->text().toStdString();
        w.shot(QStringLiteral("key_help"));   // the keys' own names are Latin
        Key(Qt::Key_Escape);
    });

    // Cash: 10 litres, 1000 handed over.
    w.Order(1, otByVolume, QStringLiteral("10"));
    w.Pay(QStringLiteral("Наличные"), [](TfMain* f) {
        EXPECT_TRUE(TabTo(f->Widget("editEncashedAmount"))) << "the money received by Tab";
        TypeText(QStringLiteral("1000"));
    });
    w.Pour(1, 0);
    // The cash discount: 600 roubles.
    w.Order(2, otByAmount, QStringLiteral("600"));
    w.Pay(QStringLiteral("Скидка"), nullptr);
    w.Pour(2, 0);
    // Coupons: two of АИ-92 typed by their codes; the order becomes their litres.
    w.Order(1, otByVolume, QStringLiteral("5"));
    w.Pay(QStringLiteral("Талоны"), [&](TfMain* f) {
        Key(Qt::Key_Return);   // the coupons are asked for
        auto* code = f->findChild<QLineEdit*>(QStringLiteral("edCode"));
        ASSERT_TRUE(code);
        if (QApplication::focusWidget() != code) {
            w.workarounds << QStringLiteral("the coupon code field reached by Tab");
            ASSERT_TRUE(TabTo(code));
        }
        TypeText(coupon);
        QCoreApplication::processEvents();
        auto* list = f->findChild<QListWidget*>(QStringLiteral("lbCoupons"));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->count(), 1) << f->Text("lbMessage").toStdString();
    });
    w.Pour(1, 0);
    // The debit card, read by the card reader while the payment screen waits.
    w.Order(3, otByVolume, QStringLiteral("15"));
    w.Pay(QStringLiteral("Ведомость/Карты"), [&](TfMain* f) {
        Key(Qt::Key_Return);   // the card is asked for
        Key(Qt::Key_P, Qt::ControlModifier);
        QTest::qWait(800);
        auto* frame = f->findChild<Agents::TPaysheetFrame*>();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->AgentID(), 13) << frame->Conclusion().toStdString();
    });
    w.d.window(QStringLiteral("TPopUpForm"), [](QWidget* win) { PresentIdentifierByKeys(win, QStringLiteral("Смирнов О., карта")); });
    w.Pour(3, 0);
    // The bank card on the payment terminal: a full tank, stopped early.
    w.Order(4, otFullTank, QString());
    w.Pay(QStringLiteral("Пластиковая карта"), nullptr);
    w.Pour(4, 12);
    // Technical pumping: 5 litres back into the tank, no money.
    w.Order(2, otByVolume, QStringLiteral("5"));
    w.Pay(QStringLiteral("Прокачка в емкость"), nullptr);
    w.Pour(2, 0);

    // The registrar's totals by payment category just before the close; then F10 and Enter.
    std::array<Currency, 4> registrar{};
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* win) {
        w.look(win, QStringLiteral("before_close"));
        auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->InstanceByID(everykind::kRegistrar));
        ASSERT_TRUE(fr);
        for (int k = 0; k < 4; ++k) registrar[size_t(k)] = fr->PaymentTotal(k);
        Key(Qt::Key_F10);
    });
    QStringList zReport;
    w.d.window(QStringLiteral("TCloseSessionForm"), [&](QWidget* win) {
        w.look(win, QStringLiteral("close_window"));
        Key(Qt::Key_Return);
    });
    QString cards;
    w.d.when(QStringLiteral("the start form (exit)"), StartFormReady, [&] {
        auto t = DriverManager->InstanceByID(everykind::kTerminal);
        if (t) cards = t->Options();
        auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->InstanceByID(everykind::kRegistrar));
        if (fr)
            for (const QStringList& doc : fr->State().Documents())
                if (doc.join(QLatin1Char('\n')).contains(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"))) zReport = doc;
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        EXPECT_TRUE(Activate(start));
        ASSERT_TRUE(TabTo(start->ui()->ColorBtn3));
        Key(Qt::Key_Return);
    });

    int code = -1;
    w.d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);
    std::cout << "windows: " << w.d.windows.join(QStringLiteral(" → ")).toStdString() << "\nboxes: "
              << w.d.boxes.join(QStringLiteral(" | ")).replace(QLatin1Char('\r'), QLatin1Char(' ')).toStdString()
              << "\nkinds: " << w.kinds.join(QStringLiteral(", ")).toStdString()
              << "\nworked around: " << w.workarounds.join(QStringLiteral("; ")).toStdString() << "\n";

    ::Database db;
    db.open(setup.dir().databasePath(), DatabaseUserName(), DatabasePassword());
    const int session = Query::scalarOnce(&db, QStringLiteral(R"(SELECT MAX("SessionID") FROM "sysSessions")")).toInt();
    EXPECT_TRUE(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)")).toInt() == 0)
        << "the shift is closed";
    const auto money = [&](const QString& sql, int mode = -1) {
        QVariantMap params{{"s", session}};
        if (mode >= 0) params.insert(QStringLiteral("m"), mode);
        return CurrencyFromVariant(Query::scalarOnce(&db, sql, params));
    };
    const QString byKind = QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "SessionID" = :s AND "PaymentModeID" = :m)");
    const auto kindOrders = [&](int mode) {
        return Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "SessionID" = :s AND "PaymentModeID" = :m)"),
                                 {{"s", session}, {"m", mode}}).toInt();
    };
    // Every kind of the demo served one order.
    for (int mode = 1; mode <= 6; ++mode) EXPECT_EQ(kindOrders(mode), 1) << "payment mode " << mode;
    const Currency cash = money(byKind, 1), discount = money(byKind, 2), coupons = money(byKind, 3), card = money(byKind, 4),
                   bank = money(byKind, 5), tech = money(byKind, 6);
    const Currency drawer = money(QStringLiteral(R"(SELECT COALESCE(SUM(c."Amount"), 0) FROM "rgCashes" c JOIN "flOrders" o ON o."OrderID" = c."DocID"
                                                  WHERE c."DocTypeID" = 6 AND o."SessionID" = :s)"));
    std::cout << "database: cash " << cash.toPlainString(2).toStdString() << ", discount " << discount.toPlainString(2).toStdString()
              << ", coupons " << coupons.toPlainString(2).toStdString() << ", debit card " << card.toPlainString(2).toStdString()
              << ", bank card " << bank.toPlainString(2).toStdString() << ", technical " << tech.toPlainString(2).toStdString()
              << "; in the drawer " << drawer.toPlainString(2).toStdString() << "\nregistrar:";
    for (const Currency& c : registrar) std::cout << " " << c.toPlainString(2).toStdString();
    std::cout << "\ncards: " << QString(cards).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).toStdString() << "\n";

    for (const Currency& c : {cash, discount, coupons, card, bank}) EXPECT_GT(c, Currency());
    // The registrar's categories: cash, the debit cards, the coupons, the bank card.
    EXPECT_EQ(registrar[0], cash + discount) << "the registrar's cash";
    EXPECT_EQ(drawer, cash + discount) << "the database's cash";
    EXPECT_EQ(registrar[1], card);
    EXPECT_EQ(registrar[2], coupons);
    EXPECT_EQ(registrar[3], bank);
    EXPECT_EQ(CurrencyFromVariant(Query::scalarOnce(&db, QStringLiteral(R"(SELECT "Volume" FROM "flOrders" WHERE "SessionID" = :s AND "PaymentModeID" = 3)"),
                                                    {{"s", session}})),
              Currency::fromInt(10))
        << "the coupon's litres poured";
    // Technical pumping: no money, no receipt; the fuel went back into its tank.
    EXPECT_EQ(tech, Currency());
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "flTechReturns" WHERE "SessionID" = :s)"), {{"s", session}}).toInt(), 1);
    // The bank card paid what the order took.
    EXPECT_TRUE(cards.contains(QStringLiteral("Amount2=") + (Currency::fromInt(20000) - bank).toPlainString(2)) ||
                cards.contains(QStringLiteral("Amount2=") + (Currency::fromInt(20000) - bank).toPlainString(0)))
        << cards.toStdString();
    // The Z report prints the same, kind by kind, and every figure of its sections: the demo books
    // every kind and every fuel to section 1, so the sales of section 1 and of the total are all
    // the receipts; nothing else was bought or returned.
    const DailyFigures z = ReadDailyReport(zReport);
    ASSERT_EQ(z.size(), 17u * 4u + 4u) << zReport.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "dcFuels" WHERE "RegSection" <> 1)")).toInt(), 0);
    const std::map<QString, Currency> kinds{{QStringLiteral("Наличными:"), cash + discount}, {QStringLiteral("Безнал 1:"), card},
                                            {QStringLiteral("Безнал 2:"), coupons}, {QStringLiteral("Безнал 3:"), bank}};
    for (const auto& [key, sum] : z) {
        const auto kind = kinds.find(key.second);
        ASSERT_TRUE(key.first >= 0 || kind != kinds.end()) << key.second.toStdString();
        const Currency expected = key.first < 0 ? kind->second
                                  : key.first <= 1 && key.second == QStringLiteral("Продажа") ? cash + discount + card + coupons + bank
                                                                                               : Currency();
        EXPECT_EQ(sum, expected) << "block " << key.first << " " << key.second.toStdString();
    }
}
