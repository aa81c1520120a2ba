// A whole shift on a real display, by the keyboard: the demo station from "Управление" on, the
// login, a new shift on the emulated registrar, three fuel orders (by volume, by amount, a full
// tank stopped early) paid in cash with change, a quick shop sale of several goods, a cash
// deposit and a payout, the preliminary report, and the shift close with its Z report and the
// shift report exported to PDF. At the end the database, the registrar and the shift report
// must tell the same sums to the kopeck.
#include "core/CommonDMUnit.h"
#include "core/GlobalUnit.h"
#include "core/MainFrm.h"
#include "core/PMSDKUnit.h"
#include "core/PasswordFrm.h"
#include "core/StartFrm.h"
#include "core/UniversalFrm.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualTRK/VirtualTRKPumpUnit.h"
#include "forecourt/Hose.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/FastTrade/fSelectTrPM.h"
#include "payments/CashOps/RegistrCashsUnit.h"
#include "payments/SelectPMFrm.h"
#include "platform/db/Query.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "shifts/CloseSessionFrm.h"
#include "tests/support/DailyReport.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_CloseSessionFrm.h"
#include "ui_PasswordFrm.h"
#include "ui_RegistrCashsFrm.h"
#include "ui_StartFrm.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using test::TypeKey;
using test::PumpPanel;

namespace {

const char* kShots = "LOVIR_WHOLESHIFT_SHOTS";
const QString kRegistrar = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");

Currency Money(const QVariant& v) { return CurrencyFromVariant(v); }

// The amount of money in a text such as "1 234,56" or "1234.56 р.": the last one on the line.
std::optional<Currency> LastMoney(const QString& line)
{
    static const QRegularExpression re(QStringLiteral("(\\d[\\d \\x{00A0}\\x{202F}]*[.,]\\d\\d)(?!\\d)"));
    QString last;
    for (auto it = re.globalMatch(line); it.hasNext();) last = it.next().captured(1);
    if (last.isEmpty()) return std::nullopt;
    last.remove(QRegularExpression(QStringLiteral("[ \\x{00A0}\\x{202F}]"))).replace(QLatin1Char(','), QLatin1Char('.'));
    return Currency::fromString(last);
}

struct Walk {
    Walk(test::WholeProgram& w, std::shared_ptr<TVirtualFRSetupFrame> f) : wp(w), fr(std::move(f)) {}
    test::WholeProgram& wp;
    std::shared_ptr<TVirtualFRSetupFrame> fr;
    // The money the customer hands over at the next payment screens, in order.
    QStringList received;
    QStringList changes;     // the change each payment screen showed
    QStringList changeWindows;   // and each change window after a delivery
    int payScreens = 0;
    QList<int> orders;
    int shopDoc = 0;
    Currency registrarBeforeZ;
    QString pdf;
    QString previewTotals;   // the report's fuel total as the preview holds it

    void shot(const QString& n) const { wp.shot(n); }

    // One fuel order from the keyboard: the dispenser's number, Enter, the order's kind and
    // value, Enter (the payment screen), the start; stopEarlyAfter > 0 stops the pouring with
    // Space after that many ticks and ends the order with Enter.
    void FuelOrder(TMainForm* m, int pump, quint8 type, const QString& value, int stopEarlyAfter, const QString& step)
    {
        TPumpsFrame* panel = PumpPanel(m);
        ASSERT_TRUE(panel);
        m->activateWindow();
        (void)QTest::qWaitForWindowActive(m);
        QTest::qWait(600);   // the dispenser number typed before is complete
        TypeKey(m, Qt::Key_Down);
        TypeKey(m, Qt::Key(Qt::Key_0 + pump));
        TPump* p = panel->CurrentPump();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->Num(), pump);
        TypeKey(m, Qt::Key_Return);
        ASSERT_EQ(p->State(), TPump::psEntering) << "dispenser " << pump;
        // Ctrl or Shift tapped alone, as the display sends them: the press carries its own
        // modifier, the release none.
        if (type != otByVolume) {
            const Qt::Key k = type == otByAmount ? Qt::Key_Control : Qt::Key_Shift;
            QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : m;
            QTest::keyPress(w, k, type == otByAmount ? Qt::ControlModifier : Qt::ShiftModifier);
            QTest::keyRelease(w, k, Qt::NoModifier);
        }
        ASSERT_EQ(p->Order().OrderType, type) << "dispenser " << pump;
        for (QChar c : value) TypeKey(m, Qt::Key(Qt::Key_0 + c.digitValue()));
        shot(step + QStringLiteral("a_entered"));
        const int screens = payScreens;
        TypeKey(m, Qt::Key_Return);
        ASSERT_EQ(payScreens, screens + 1) << "the payment screen";
        ASSERT_EQ(p->State(), TPump::psActive);
        const int id = p->OrderID();
        ASSERT_GT(id, 0);
        orders << id;

        auto* e = dynamic_cast<TVirtualTRKPump*>(p->Driver().get());
        ASSERT_TRUE(e);
        // The emulated dispenser has no nozzle: the direct start (Ctrl+Space) begins the pouring.
        TypeKey(m, Qt::Key_Space);
        if (e->State() != 3 && e->State() != 4) TypeKey(m, Qt::Key_Space, Qt::ControlModifier);
        ASSERT_TRUE(e->State() == 3 || e->State() == 4) << "pouring, state " << e->State();
        if (stopEarlyAfter > 0) {
            for (int i = 0; i < stopEarlyAfter; ++i) FireTimer(e->Timer());
            shot(step + QStringLiteral("b_pouring"));
            TypeKey(m, Qt::Key_Space);
            ASSERT_FALSE(e->State() == 3 || e->State() == 4) << "stopped, state " << e->State();
            shot(step + QStringLiteral("c_stopped"));
            // A full tank paid with a deposit pours as a dose of its money: stopped, it is ended
            // with Esc and the confirmation, and the poured part is registered. A plain stopped
            // full tank ends with Enter. The controller answers on its next ticks.
            if (e->State() == 1) {
                const int asked = wp.boxes.size();
                TypeKey(m, Qt::Key_Escape);
                EXPECT_TRUE(wp.boxes.mid(asked).join('|').contains("Отменить дальнейшее выполнение заказа?")) << wp.boxes.mid(asked).join('|').toStdString();
            } else {
                TypeKey(m, Qt::Key_Return);
            }
            for (int n = 0; p->State() != TPump::psIdle && n < 100 && FireTimer(e->Timer()); ++n) QCoreApplication::processEvents();
        } else {
            for (int i = 0; i < 3; ++i) FireTimer(e->Timer());
            shot(step + QStringLiteral("b_pouring"));
            for (int n = 0; (e->State() == 3 || e->State() == 4) && n < 10000 && FireTimer(e->Timer()); ++n) {}
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(p->State(), TPump::psIdle) << "dispenser " << pump;
        shot(step + QStringLiteral("d_done"));
    }

    // The cash deposit and the payout in the window of F2, by keys.
    int CashWindow(QWidget* w)
    {
        auto* f = static_cast<TRegistrCashsForm*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        const auto operation = [&](const QString& amount, QRadioButton* kind, const QString& picture) {
            f->ui()->AmountEdit->setFocus();
            f->ui()->AmountEdit->selectAll();
            test::TypeDigits(f->ui()->AmountEdit, amount);
            TypeKey(f, Qt::Key_Tab);
            kind->setFocus();
            QTest::keyClick(kind, Qt::Key_Space);
            EXPECT_TRUE(kind->isChecked());
            shot(picture);
            f->ui()->ExecuteButton->setFocus();
            QTest::keyClick(f->ui()->ExecuteButton, Qt::Key_Space);
        };
        operation(QStringLiteral("1000"), f->ui()->InCashRadioButton, QStringLiteral("08_cash_deposit"));
        operation(QStringLiteral("300"), f->ui()->OutCashRadioButton, QStringLiteral("09_cash_payout"));
        TypeKey(f, Qt::Key_Escape);
        EXPECT_FALSE(f->isVisible()) << "Esc closes the window";
        return f->result();
    }
};

} // namespace

TEST(WholeShift, AShiftByKeyboardUnderXvfb)
{
    if (!test::WholeProgram::inside(kShots)) {
        test::WholeProgram::RunUnderXvfb(
            QStringLiteral("WholeShift.AShiftByKeyboardUnderXvfb"), kShots, QStringLiteral("wholeshift_shots"),
            {"01_start", "02_login", "03_registrar_shift_open", "04_main_window", "05a_entered", "05_payment_screen", "05b_pouring",
             "05d_done", "06_payment_screen", "07_payment_screen", "06a_entered", "06b_pouring", "06d_done", "07a_entered", "07b_pouring", "07c_stopped",
             "07d_done", "08_cash_deposit", "09_cash_payout", "10_quick_sale", "10_shop_payment", "11_preliminary_window",
             "11_preliminary_report", "12_close_window", "12_shift_report", "13_closed"},
            240000, true);
        return;
    }
    test::WholeProgram wp(kShots);
    ASSERT_TRUE(wp.ready());
    Walk walk{wp, std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->InstanceByID(kRegistrar))};
    ASSERT_TRUE(walk.fr);
    wp.shot("01_start");
    const QString pdfPath = QDir(wp.shotsDir()).filePath(QStringLiteral("shift_report.pdf"));
    QFile::remove(pdfPath);

    wp.drivers["TPasswordForm"] = [&](QWidget* w) {
        auto* f = static_cast<TPasswordForm*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        EXPECT_TRUE(f->SelectLogin("Иванов И.И."));
        test::TypeDigits(f->ui()->Password_Edit, QStringLiteral("11"));
        wp.shot("02_login");
        QTest::keyClick(f->ui()->Password_Edit, Qt::Key_Return);
        return f->result();
    };
    int documents = 0;
    wp.drivers["TCurentCheckFrm"] = [&](QWidget* w) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        if (documents++ == 0) {
            if (PopupWindow()) PopupWindow()->raise();
            wp.shot("03_registrar_shift_open");
        }
        return 0;
    };
    // The fuel payment screen: cash (F1), the money handed over typed, Enter; the change window
    // after the delivery closed by a click elsewhere.
    wp.drivers["TfMain"] = [&](QWidget* w) {
        auto* f = static_cast<TfMain*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        if (f->windowTitle() == "Калькуляция сдачи") {
            walk.changeWindows << f->Text("editSdacha");
            if (walk.changeWindows.size() == 1) wp.shot("07_change");
            QWidget elsewhere;
            elsewhere.resize(40, 40);
            elsewhere.show();
            QTest::mouseClick(&elsewhere, Qt::LeftButton);
            return f->result();
        }
        ++walk.payScreens;
        auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
        EXPECT_TRUE(list);
        if (!list) return 0;
        QTest::keyClick(list, Qt::Key_F1);
        EXPECT_EQ(list->currentItem() ? list->currentItem()->text() : QString(), "Наличные");
        auto* money = qobject_cast<QLineEdit*>(f->Widget("editEncashedAmount"));
        EXPECT_TRUE(money);
        if (money && !walk.received.isEmpty()) {
            money->setFocus();
            money->selectAll();
            QTest::keyClicks(money, walk.received.takeFirst());
        }
        walk.changes << f->Text("editSdacha");
        wp.shot(QStringLiteral("%1_payment_screen").arg(walk.payScreens + 4, 2, 10, QLatin1Char('0')));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f, Qt::Key_Return);
        if (f->isVisible()) {
            ADD_FAILURE() << "Enter does not confirm the payment screen";
            f->PressButton("sbEnter");
        }
        return f->result();
    };

    // The quick sale: three goods by arrows and Enter, Tab, a quantity, Enter, the money, Enter.
    QString shopScreenTotal;
    wp.drivers["FastTrade::TfTrMain"] = [&](QWidget* w) {
        auto* s = static_cast<FastTrade::TfTrMain*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(s));
        auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
        money->setFocus();
        money->selectAll();
        QTest::keyClicks(money, QStringLiteral("5000"));
        shopScreenTotal = s->Text("editAmount");
        wp.shot("10_shop_payment");
        QTest::keyClick(money, Qt::Key_Return);
        return s->result();
    };
    wp.drivers["FastTrade::TFastTradeEditForm"] = [&](QWidget* w) {
        auto* f = static_cast<FastTrade::TFastTradeEditForm*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        f->activateWindow();
        (void)QTest::qWaitForWindowActive(f);
        QWidget* items = f->Widget("ItemGrid");
        for (int n = 0; n < 3; ++n) {
            TypeKey(items, Qt::Key_Down);
            QTest::qWait(450);
            TypeKey(items, Qt::Key_Return);
        }
        EXPECT_EQ(f->DM()->DDataSet.recordCount(), 3);
        TypeKey(items, Qt::Key_Tab);
        TypeKey(f->Widget("OrderGrid"), Qt::Key_2);
        TypeKey(f->Widget("OrderGrid"), Qt::Key_Return);
        QTest::qWait(100);
        wp.shot("10_quick_sale");
        walk.shopDoc = f->DM()->HeaderID();
        TypeKey(f->Widget("OrderGrid"), Qt::Key_Return);
        EXPECT_EQ(f->DM()->DDataSet.recordCount(), 0) << "a new sale after the payment";
        TypeKey(items, Qt::Key_Escape);
        EXPECT_FALSE(f->isVisible());
        return 0;
    };
    wp.drivers["TRegistrCashsForm"] = [&](QWidget* w) { return walk.CashWindow(w); };

    // The shift window (F9 and F10): Enter accepts it as it stands.
    int shiftWindows = 0;
    wp.drivers["TCloseSessionForm"] = [&](QWidget* w) {
        auto* f = static_cast<TCloseSessionForm*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
        const bool close = shiftWindows++ > 0;
        if (close) {
            EXPECT_TRUE(f->ui()->CloseCommonSesCheckBox->isChecked());
        }
        wp.shot(close ? "12_close_window" : "11_preliminary_window");
        TypeKey(f, Qt::Key_Return);
        if (f->isVisible()) {
            ADD_FAILURE() << "Enter does not accept the shift window";
            f->ui()->OkBtn->click();
        }
        return f->result();
    };
    // The report preview: the preliminary one looked at and closed with Esc; the closed shift's
    // report exported to PDF through the export menu's file dialog.
    int previews = 0;
    wp.drivers["lovir::report::ReportPreview"] = [&](QWidget* w) {
        auto* v = static_cast<report::ReportPreview*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(v));
        EXPECT_GT(v->pageCount(), 0);
        const bool closed = previews++ > 0;
        wp.shot(closed ? "12_shift_report" : "11_preliminary_report");
        if (closed) {
            for (const auto& page : v->report().pages)
                for (size_t i = 0; i < page.objects.size(); ++i)
                    if (page.objects[i].text.contains("ВСЕГО ЗА СМЕНУ"))
                        for (const auto& o : page.objects)
                            if (qAbs(o.rect.top() - page.objects[i].rect.top()) < 0.5 && &o != &page.objects[i])
                                walk.previewTotals += o.text + QLatin1Char('|');
            QAction* a = v->action(report::ReportPreview::ExportActionName(report::ExportFormat::Pdf));
            EXPECT_TRUE(a);
            if (a) a->trigger();
        }
        // The file dialog gave the focus away; a window manager would hand it back.
        v->activateWindow();
        (void)QTest::qWaitForWindowActive(v);
        TypeKey(v, Qt::Key_Escape);
        EXPECT_FALSE(v->isVisible()) << "Esc closes the preview";
        if (v->isVisible()) v->close();
        return 0;
    };
    QString exportProposed;
    wp.drivers["QFileDialog"] = [&](QWidget* w) {
        auto* d = static_cast<QFileDialog*>(w);
        // The folder chosen, the file's name typed over the one proposed, Enter.
        d->setDirectory(QFileInfo(pdfPath).absolutePath());
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        EXPECT_TRUE(name);
        if (!name) return 0;
        exportProposed = name->text();
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QFileInfo(pdfPath).fileName());
        QTest::keyClick(name, Qt::Key_Return);
        return d->result();
    };

    wp.drivers["TMainForm"] = [&](QWidget* w) {
        auto* m = static_cast<TMainForm*>(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m));
        m->activateWindow();
        (void)QTest::qWaitForWindowActive(m);
        wp.shot("04_main_window");
        // By volume: 20 litres, 2000 handed over; by amount: 500, 1000 handed over; a full tank
        // with 3000 handed over, stopped early.
        walk.received = {QStringLiteral("2000"), QStringLiteral("1000"), QStringLiteral("3000")};
        walk.FuelOrder(m, 1, otByVolume, QStringLiteral("20"), 0, QStringLiteral("05"));
        walk.FuelOrder(m, 2, otByAmount, QStringLiteral("500"), 0, QStringLiteral("06"));
        walk.FuelOrder(m, 3, otFullTank, QString(), 12, QStringLiteral("07"));
        // Without a window manager the main window is made active again by hand after each
        // window closes, as a window manager would.
        const auto key = [m](Qt::Key k) {
            m->activateWindow();
            (void)QTest::qWaitForWindowActive(m);
            TypeKey(m, k);
        };
        // F2: the deposit and the payout; F4: the quick sale.
        key(Qt::Key_F2);
        key(Qt::Key_F4);
        // F9: the preliminary report; F10: the close.
        key(Qt::Key_F9);
        walk.registrarBeforeZ = Currency();
        for (int k = 0; k < 4; ++k) walk.registrarBeforeZ += walk.fr->PaymentTotal(k);
        key(Qt::Key_F10);
        EXPECT_FALSE(m->isVisible()) << "the close leaves the main window";
        return 0;
    };

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wp.start()));
    QTest::mouseClick(wp.start().ui()->Control, Qt::LeftButton);
    wp.shot("13_closed");
    std::cout << "boxes:\n";
    for (const QString& b : wp.boxes) std::cout << "  " << QString(b).replace('\r', ' ').toStdString() << "\n";
    std::cout << "modal windows: " << wp.modals.join(QStringLiteral(", ")).toStdString() << "\n";

    // What the walk did, in the database.
    ASSERT_EQ(walk.orders.size(), 3);
    const int session = wp.scalar(R"(SELECT MAX("SessionID") FROM "sysSessions")").toInt();
    EXPECT_FALSE(wp.scalar(R"(SELECT "EndDateTime" FROM "sysSessions" WHERE "SessionID" = :s)", {{"s", session}}).isNull())
        << "the shift is closed";
    for (int id : walk.orders)
        EXPECT_EQ(wp.scalar(R"(SELECT "SessionID" FROM "flOrders" WHERE "OrderID" = :id)", {{"id", id}}).toInt(), session);
    const Currency fuel = Money(wp.scalar(R"(SELECT SUM("Amount") FROM "flOrders" WHERE "SessionID" = :s)", {{"s", session}}));
    const Currency fuelCash = Money(wp.scalar(R"(SELECT SUM(c."Amount") FROM "rgCashes" c JOIN "flOrders" o ON o."OrderID" = c."DocID"
                                                 WHERE c."DocTypeID" = 6 AND o."SessionID" = :s)", {{"s", session}}));
    ASSERT_GT(walk.shopDoc, 0);
    EXPECT_EQ(wp.scalar(R"(SELECT "SessionID" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)", {{"d", walk.shopDoc}}).toInt(), session);
    const Currency shop = Money(wp.scalar(R"(SELECT SUM(d."Total") FROM "trFastTradeD" d JOIN "trFastTradeH" h ON h."FastTradeHID" = d."FastTradeHID"
                                             WHERE h."SessionID" = :s)", {{"s", session}}));
    const Currency shopCash = Money(wp.scalar(R"(SELECT SUM(c."Amount") FROM "rgCashes" c JOIN "trFastTradeH" h ON h."FastTradeHID" = c."DocID"
                                                 WHERE c."DocTypeID" = 5 AND h."SessionID" = :s)", {{"s", session}}));
    const Currency deposits = Money(wp.scalar(R"(SELECT SUM("Amount") FROM "cmCashReceipt" WHERE "SessionID" = :s)", {{"s", session}}));
    const Currency payouts = Money(wp.scalar(R"(SELECT SUM("Amount") FROM "cmCashOut" WHERE "SessionID" = :s)", {{"s", session}}));
    EXPECT_EQ(deposits, Currency::fromInt(1000));
    EXPECT_EQ(payouts, Currency::fromInt(300));
    EXPECT_EQ(walk.changes.size(), 3) << walk.changes.join('|').toStdString();
    EXPECT_EQ(walk.changes.value(0), "952,00") << "2000 for 20 litres at 52,40";
    EXPECT_EQ(shopScreenTotal, FormatSettings::current().formatNumber(shop, 2));

    // The registrar: its totals before the Z report and the Z report's own lines.
    QStringList z;
    for (const QStringList& d : walk.fr->State().Documents())
        if (d.join('\n').contains("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ")) z = d;
    ASSERT_FALSE(z.isEmpty()) << "the Z report is on the tape";
    std::optional<Currency> zCash;
    bool daily = false;
    for (const QString& l : z) {
        if (l.contains("СУТОЧНЫЙ ОТЧЕТ:")) daily = true;
        else if (daily && l.startsWith("Наличными:")) zCash = LastMoney(l);
    }
    ASSERT_TRUE(zCash) << z.join('\n').toStdString();
    EXPECT_FALSE(walk.fr->State().SessionStarted()) << "the Z report closed the registrar's shift";

    // The shift report: its PDF's text.
    ASSERT_TRUE(QFile::exists(pdfPath)) << "the shift report was exported";
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString pdfText = QString::fromUtf8(text.readAllStandardOutput());
    std::optional<Currency> reportFuel;
    for (const QString& l : pdfText.split('\n'))
        if (l.contains("ВСЕГО ЗА СМЕНУ")) reportFuel = LastMoney(l);
    ASSERT_TRUE(reportFuel) << pdfText.toStdString();

    std::cout << "database: fuel " << fuel.toPlainString(2).toStdString() << " + shop " << shop.toPlainString(2).toStdString()
              << " = " << (fuel + shop).toPlainString(2).toStdString() << "; deposits " << deposits.toPlainString(2).toStdString()
              << ", payouts " << payouts.toPlainString(2).toStdString() << "\n"
              << "registrar: totals " << walk.registrarBeforeZ.toPlainString(2).toStdString() << ", Z report cash "
              << zCash->toPlainString(2).toStdString() << "\n"
              << "shift report: fuel " << reportFuel->toPlainString(2).toStdString() << " (preview: "
              << walk.previewTotals.toStdString() << ")\n"
              << "changes: " << walk.changes.join(QStringLiteral(" | ")).toStdString() << "; after the delivery: "
              << walk.changeWindows.join(QStringLiteral(" | ")).toStdString() << "\n"
              << "pdf: " << pdfPath.toStdString() << " (proposed name: " << exportProposed.toStdString() << ")\n";
    // Fuel and shop: what the database booked, what the money rows say, what the registrar took,
    // what the Z report printed and what the shift report shows.
    EXPECT_EQ(fuelCash, fuel);
    EXPECT_EQ(shopCash, shop);
    EXPECT_EQ(walk.registrarBeforeZ, fuel + shop);
    EXPECT_EQ(*zCash, fuel + shop);
    // Every figure of the Z report: the demo's cash kind books fuel to section 1, each good goes
    // to its own section; all was sold for cash, nothing bought or returned.
    const test::DailyFigures zFigures = test::ReadDailyReport(z);
    EXPECT_EQ(zFigures.size(), 17u * 4u + 4u) << z.join('\n').toStdString();
    for (const auto& [key, sum] : zFigures) {
        Currency expected;
        if (key.first < 0) expected = key.second == QStringLiteral("Наличными:") ? fuel + shop : Currency();
        else if (key.second == QStringLiteral("Продажа") && key.first == 0) expected = fuel + shop;
        else if (key.second == QStringLiteral("Продажа"))
            expected = (key.first == 1 ? fuel : Currency())
                       + Money(wp.scalar(R"(SELECT COALESCE(SUM(d."Total"), 0) FROM "trFastTradeD" d
                                            JOIN "trFastTradeH" h ON h."FastTradeHID" = d."FastTradeHID"
                                            JOIN "dcItems" i ON i."ItemID" = d."ItemID" WHERE h."SessionID" = :s AND i."FRDepartment" = :d)",
                                         {{"s", session}, {"d", key.first}}));
        EXPECT_EQ(sum, expected) << "block " << key.first << " " << key.second.toStdString();
    }
    EXPECT_EQ(*reportFuel, fuel);
    EXPECT_GT(fuel, Currency());
    EXPECT_GT(shop, Currency());
}
