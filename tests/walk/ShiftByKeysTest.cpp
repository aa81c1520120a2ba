// A whole shift by keys only, on a 1024×768 screen with a locale that is not Russian: the login
// that opens the shift, a fuel order by amount with the money received typed and the change
// shown, one by volume, a full tank with a deposit typed, a shop sale by the emulated scanner
// paid with change, a payout, a free receipt, the X report, the order journal, the close with a
// tank reading corrected in its grid, the Z report, the shift report exported to PDF, the exit.
// No mouse event is sent; every window the shift opens is checked for what the operator sees
// and its picture kept.
#include "app/LovirMain.h"
#include "core/CommonDMUnit.h"
#include "core/MainFrm.h"
#include "core/StartFrm.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpsFr.h"
#include "payments/FastTrade/FastTradeDMUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/FastTrade/fSelectTrPM.h"
#include "payments/CashOps/FreeCheckUnit.h"
#include "payments/CashOps/RegistrCashsUnit.h"
#include "payments/SelectPMFrm.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/Fonts.h"
#include "shifts/CloseSessionFrm.h"
#include "shifts/SesTankGridModel.h"
#include "tests/support/DailyReport.h"
#include "tests/support/Drive.h"
#include "tests/support/ScreenCheck.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "tests/walk/ShotWalk.h"
#include "ui_CloseSessionFrm.h"
#include "ui_RegistrCashsFrm.h"
#include "ui_StartFrm.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QDir>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using namespace lovir::test;

namespace keyshift {

const char* kShots = "LOVIR_SHIFT_BY_KEYS_SHOTS";

struct Walk : ShotWalk {
    QStringList changes;   // the change each payment screen and change window showed
    QString pdf;

    // At the main window: the order typed by keys, looked at, Enter: the payment screen comes.
    void Order(int pump, quint8 type, const QString& value, const QString& name)
    {
        d.window(QStringLiteral("TMainForm"), [this, pump, type, value, name](QWidget* win) {
            ASSERT_TRUE(OrderByKeys(pump, type, value));
            look(win, name);
            Key(Qt::Key_Return);
        });
    }

    // The fuel payment screen: cash by F1; the money received (or the deposit) typed after Tab.
    void Pay(const QString& received, const QString& name)
    {
        d.window(QStringLiteral("Выбор вида оплаты"), [this, received, name](QWidget* w) {
            auto* f = static_cast<TfMain*>(w);
            Key(Qt::Key_F1);
            auto* list = qobject_cast<QListWidget*>(f->Widget("LB"));
            EXPECT_EQ(list && list->currentItem() ? list->currentItem()->text() : QString(), QStringLiteral("Наличные"));
            if (!received.isEmpty()) {
                EXPECT_TRUE(TabTo(f->Widget("editEncashedAmount"))) << "the money received by Tab";
                TypeText(received);
            }
            // The amount becomes what the litres it buys cost: the change is counted from it.
            if (!received.isEmpty()) {
                QString due = f->Text("lbAmount");
                due.remove(QStringLiteral(" р.")).remove(QChar(0x00A0)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
                EXPECT_EQ(f->Text("editSdacha"),
                          FormatSettings::current().formatNumber((Currency::fromString(received) - Currency::fromString(due)).toDouble(), 2))
                    << "to pay: " << f->Text("lbAmount").toStdString();
            }
            EXPECT_EQ(f->WorkOrder().Received, received.isEmpty() ? f->WorkOrder().Amount : Currency::fromString(received));
            changes << f->Text("editSdacha");
            look(f, name);
            Key(Qt::Key_Return);
        });
    }

    // At the main window: the loaded dispenser, its order registered, started by Space alone and
    // poured to the end, or stopped after some ticks.
    void Pour(int pump, int stopAfter, const std::function<void()>& next)
    {
        d.window(QStringLiteral("TMainForm"), [pump, stopAfter, next](QWidget*) {
            TPump* p = PumpPanel() ? PumpPanel()->CurrentPump() : nullptr;
            ASSERT_TRUE(p && p->Num() == pump);
            EXPECT_GT(p->OrderID(), 0) << "the order is registered before the start";
            EXPECT_TRUE(PourByKeys(p, stopAfter)) << "Space does not start the loaded dispenser " << pump << "; Ctrl+Space does";
            if (next) next();
        });
    }
};

} // namespace keyshift

TEST(ShiftByKeys, AWholeShiftOnASmallScreenUnderXvfb)
{
    if (!WholeProgram::inside(keyshift::kShots)) {
        // A locale with no Russian in it: the program brings its own conventions.
        ScopedEnv lang("LANG", "C.UTF-8");
        ScopedEnv all("LC_ALL", QByteArray());
        WholeProgram::RunUnderXvfb(QStringLiteral("ShiftByKeys.AWholeShiftOnASmallScreenUnderXvfb"), keyshift::kShots,
                                   QStringLiteral("shift_by_keys_shots"), {"01_start", "02_login"}, 300000 * SlowDown(), true);
        return;
    }
    WalkStation setup;
    ASSERT_TRUE(setup.ready());
    // As the program's main routine does before the start form: Qt's own texts in Russian.
    EXPECT_TRUE(InstallQtTranslation());

    keyshift::Walk w;
    w.shots = qEnvironmentVariable(keyshift::kShots);
    w.pdf = QDir(w.shots).filePath(QStringLiteral("shift_report.pdf"));
    w.d.onMessage = [](const MessageRequest& m) { return (m.buttons & Yes) ? Yes : Ok; };
    w.d.onSaveFile = [&](const QString&, const QString& filter) {
        EXPECT_TRUE(filter.contains(QStringLiteral("pdf"), Qt::CaseInsensitive)) << filter.toStdString();
        return w.pdf;
    };
    // Windows that come of themselves: each printed document, the change after a delivery.
    int documents = 0;
    w.d.whenever(QStringLiteral("TCurentCheckFrm"), [&](QWidget* win) {
        if (documents++ < 3) w.look(win, QStringLiteral("registrar_document"));
        Key(Qt::Key_Escape);
    });
    w.d.whenever(QStringLiteral("Калькуляция сдачи"), [&](QWidget* win) {
        auto* f = static_cast<TfMain*>(win);
        w.changes << QStringLiteral("после отпуска: ") + f->Text("editSdacha");
        w.look(f, QStringLiteral("change_after_delivery"));
        Key(Qt::Key_Return);
    });
    // The report previews: the X report's looked at and closed; the shift report's exported to PDF.
    int previews = 0;
    w.d.whenever(QStringLiteral("lovir::report::ReportPreview"), [&](QWidget* win) {
        const bool shift = previews++ > 0;   // the X report's preview comes first
        w.look(win, shift ? QStringLiteral("shift_report") : QStringLiteral("report_preview"));
        if (shift) {
            // The export menu by its key, PDF chosen by the arrows.
            Key(Qt::Key_E, Qt::ControlModifier);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                ADD_FAILURE() << "no export menu by keys in the report preview";
            } else {
                for (int i = 0; i < 12 && (!menu->activeAction() || !menu->activeAction()->text().contains(QStringLiteral("PDF"))); ++i)
                    QTest::keyClick(menu, Qt::Key_Down);
                QTest::keyClick(menu, Qt::Key_Return);
                QCoreApplication::processEvents();
            }
            EXPECT_TRUE(QFile::exists(w.pdf)) << "the shift report exported to PDF";
            // No window manager here: the program gives the activation back itself.
            EXPECT_TRUE(QTest::qWaitForWindowActive(win, 3000)) << "the preview active again after the file dialog";
        }
        Key(Qt::Key_Escape);
        EXPECT_FALSE(win->isVisible()) << "Esc closes the preview";
    });

    // The export's file dialog: the file's path typed over the name offered, Enter.
    w.d.whenever(QStringLiteral("QFileDialog"), [&](QWidget* win) {
        w.look(win, QStringLiteral("export_file_dialog"));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(w.pdf);
        Key(Qt::Key_Return);
        EXPECT_FALSE(win->isVisible()) << "Enter takes the file name";
    });

    // The start form, the login that opens the shift.
    w.Login();
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget* win) {
        w.look(win, QStringLiteral("main_window"));
        Key(Qt::Key_Down);
    });

    // Fuel: by amount with the money received, by volume, a full tank on a deposit.
    w.Order(1, otByAmount, QStringLiteral("500"), QStringLiteral("order_by_amount"));
    w.Pay(QStringLiteral("1000"), QStringLiteral("payment_cash_change"));
    w.Pour(1, 0, nullptr);
    w.Order(2, otByVolume, QStringLiteral("20"), QStringLiteral("order_by_volume"));
    w.Pay(QString(), QStringLiteral("payment_by_volume"));
    w.Pour(2, 0, nullptr);
    w.Order(3, otFullTank, QString(), QStringLiteral("order_full_tank"));
    w.d.window(QStringLiteral("Выбор вида оплаты"), [&](QWidget* win) {
        auto* f = static_cast<TfMain*>(win);
        Key(Qt::Key_F1);
        EXPECT_EQ(f->Text("lbZalog"), QStringLiteral("Залог:"));
        EXPECT_TRUE(TabTo(f->Widget("editEncashedAmount"))) << "the deposit by Tab";
        TypeText(QStringLiteral("3000"));
        EXPECT_EQ(f->WorkOrder().Received, Currency::fromInt(3000));
        w.look(f, QStringLiteral("payment_full_tank_deposit"));
        Key(Qt::Key_Return);
    });
    // Stopped early, then the shop: F4.
    w.Pour(3, 12, [] { Key(Qt::Key_F4); });

    // The shop sale: the goods by the scanner's key, then Enter on the sale to pay it.
    w.d.window(QStringLiteral("FastTrade::TFastTradeEditForm"), [&](QWidget* win) {
        w.look(win, QStringLiteral("quick_sale"));
        Key(Qt::Key_B, Qt::ControlModifier);
    });
    w.d.window(QStringLiteral("TPopUpForm"), [&](QWidget* win) {
        w.look(win, QStringLiteral("scanner"));
        auto* list = win->findChild<QListWidget*>();
        ASSERT_TRUE(list);
        EXPECT_EQ(QApplication::focusWidget(), list) << "the scanner's list has the focus";
        ASSERT_TRUE(TabTo(list));
        // The highlighted entry chosen by Space, presented by Enter.
        if (!list->currentItem() || !list->currentItem()->isSelected()) Key(Qt::Key_Space);
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("FastTrade::TFastTradeEditForm"), [&](QWidget* win) {
        auto* f = static_cast<FastTrade::TFastTradeEditForm*>(win);
        EXPECT_EQ(f->DM()->DDataSet.recordCount(), 1) << "the scanned goods in the sale";
        w.look(f, QStringLiteral("quick_sale_scanned"));
        EXPECT_TRUE(TabTo(f->Widget("OrderGrid")));
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("FastTrade::TfTrMain"), [&](QWidget* win) {
        auto* s = static_cast<FastTrade::TfTrMain*>(win);
        auto* list = s->findChild<QListWidget*>(QStringLiteral("LB"));
        std::cout << "the shop sale is paid by: " << (list && list->currentItem() ? list->currentItem()->text().toStdString() : "?") << "\n";
        EXPECT_TRUE(TabTo(s->Widget("editReceived"))) << "the money received by Tab";
        TypeText(QStringLiteral("5000"));
        w.changes << QStringLiteral("магазин: ") + s->Text("editChange");
        w.look(s, QStringLiteral("shop_payment"));
        Key(Qt::Key_Return);
        if (s->isVisible()) Key(Qt::Key_Return);
        EXPECT_FALSE(s->isVisible()) << "Enter pays the shop sale";
    });
    w.d.window(QStringLiteral("FastTrade::TFastTradeEditForm"), [&](QWidget* win) {
        Key(Qt::Key_Escape);
        EXPECT_FALSE(win->isVisible()) << "Esc leaves the quick sale";
    });

    // The payout (F2).
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget*) { Key(Qt::Key_F2); });
    w.d.window(QStringLiteral("TRegistrCashsForm"), [&](QWidget* win) {
        auto* f = static_cast<TRegistrCashsForm*>(win);
        ASSERT_TRUE(TabTo(f->ui()->AmountEdit));
        TypeText(QStringLiteral("300"));
        // The kinds are one group: Tab reaches it, the arrows choose.
        const auto inKinds = [f] {
            QWidget* w = QApplication::focusWidget();
            return w == f->ui()->InCashRadioButton || w == f->ui()->OutCashRadioButton;
        };
        for (int i = 0; i < 8 && !inKinds(); ++i) Key(Qt::Key_Tab);
        ASSERT_TRUE(inKinds()) << "the kind of operation by Tab";
        for (int i = 0; i < 4 && !f->ui()->OutCashRadioButton->isChecked(); ++i) Key(Qt::Key_Down);
        ASSERT_TRUE(f->ui()->OutCashRadioButton->isChecked()) << "the payout chosen by the arrows";
        w.look(f, QStringLiteral("payout"));
        ASSERT_TRUE(TabTo(f->ui()->ExecuteButton));
        const auto payouts = [] { return Query::scalarOnce(CommonDM->Database, QStringLiteral(R"(SELECT COUNT(*) FROM "cmCashOut")")).toInt(); };
        const int before = payouts();
        Key(Qt::Key_Return);
        if (payouts() == before) {
            ADD_FAILURE() << "Enter on \"Выполнить\" does not run the payout; Space does";
            Key(Qt::Key_Space);
        }
        EXPECT_EQ(payouts(), before + 1) << "the payout is booked";
    });
    w.d.window(QStringLiteral("TRegistrCashsForm"), [&](QWidget* win) { Key(Qt::Key_Escape); EXPECT_FALSE(win->isVisible()); });

    // A free receipt (F3): the price, the quantity, the section and the category typed, "Печать чека".
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget*) { Key(Qt::Key_F3); });
    w.d.window(QStringLiteral("TFreeCheckForm"), [&](QWidget* win) {
        auto* f = static_cast<TFreeCheckForm*>(win);
        auto* ui = f->findChild<QLineEdit*>(QStringLiteral("ArticlePriceEdt"));
        ASSERT_TRUE(ui);
        ASSERT_TRUE(TabTo(ui));
        TypeText(QStringLiteral("150"));
        // One piece, section 1, paid in cash (category 0).
        for (auto [name, text] : {std::pair{"Quantity_crnEdt", "1"}, {"SectionEdt", "1"}, {"PaymentTypeEdt", "0"}}) {
            auto* edit = f->findChild<QLineEdit*>(QString::fromLatin1(name));
            ASSERT_TRUE(edit) << name;
            ASSERT_TRUE(TabTo(edit)) << name;
            TypeText(QString::fromLatin1(text));
        }
        w.look(f, QStringLiteral("free_receipt"));
        ASSERT_TRUE(TabTo(f->findChild<QPushButton*>(QStringLiteral("PrintCheck_btn"))));
        Key(Qt::Key_Return);
    });
    w.d.window(QStringLiteral("TFreeCheckForm"), [&](QWidget* win) { Key(Qt::Key_Escape); EXPECT_FALSE(win->isVisible()); });

    // The X report (F9): the window accepted as it stands.
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget*) { Key(Qt::Key_F9); });
    w.d.window(QStringLiteral("TCloseSessionForm"), [&](QWidget* win) {
        w.look(win, QStringLiteral("x_report_window"));
        Key(Qt::Key_Return);
    });
    // The order journal (F8).
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget*) { Key(Qt::Key_F8); });
    w.d.when(QStringLiteral("the order journal"), [] { return FindWindow(QStringLiteral("TOrdersForm")) != nullptr; }, [&] {
        QWidget* win = FindWindow(QStringLiteral("TOrdersForm"));
        const bool active = Activate(win);
        w.look(win, QStringLiteral("order_journal"));
        if (active) {
            Key(Qt::Key_Escape);
        } else {
            // Keys typed now would reach the dispenser panel behind it.
            ADD_FAILURE() << "the order journal never becomes the active window: no key reaches it";
            win->close();
        }
        EXPECT_FALSE(win->isVisible()) << "Esc closes the order journal";
    });

    // The close (F10): a tank's measured volume corrected in the grid, Enter ends the edit and
    // keeps the window; Tab to "Ок", Enter closes the shift.
    // Taken as it comes, not activated by the drive: the desk's F-keys need the window active
    // again once the journal is gone, and no window manager here gives it back.
    w.d.when(QStringLiteral("the main window after the journal"),
             [] {
                 QWidget* modal = QApplication::activeModalWidget();
                 return !FindWindow(QStringLiteral("TOrdersForm")) && (!modal || modal == FindWindow(QStringLiteral("TMainForm")));
             }, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(FindWindow(QStringLiteral("TMainForm")), 3000))
            << "the main window active again after the order journal";
        QTest::qWait(300);
        Key(Qt::Key_F10);
    });
    w.d.window(QStringLiteral("TCloseSessionForm"), [&](QWidget* win) {
        auto* f = static_cast<TCloseSessionForm*>(win);
        QAbstractItemView* grid = f->ui()->SesTankGrid;
        ASSERT_TRUE(TabTo(grid)) << "the tank grid by Tab";
        int column = -1;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString().startsWith(QStringLiteral("Объем"))) column = c;
        ASSERT_GE(column, 0);
        if (!grid->currentIndex().isValid()) Key(Qt::Key_Down);
        ASSERT_TRUE(ArrowTo(grid, 0));
        ASSERT_TRUE(ArrowToColumn(grid, column));
        TypeText(QStringLiteral("1234"));
        w.look(f, QStringLiteral("close_reading_typed"));
        Key(Qt::Key_Return);
        ASSERT_TRUE(f->isVisible()) << "Enter in the grid ends the edit, not the shift";
        // Typed over the reading, not after it.
        QString typed = grid->model()->index(0, column).data(Qt::EditRole).toString();
        typed.remove(QChar(0x00A0)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
        EXPECT_EQ(Currency::fromString(typed), Currency::fromInt(1234)) << typed.toStdString();
        // Back on the cell its editor opens again; Down leaves the reading as typed and goes on.
        const QString next = grid->model()->index(1, column).data(Qt::EditRole).toString();
        ASSERT_TRUE(ArrowToColumn(grid, column - 1));
        ASSERT_TRUE(ArrowToColumn(grid, column));
        Key(Qt::Key_Down);
        EXPECT_EQ(grid->currentIndex().row(), 1) << "Down goes to the next tank";
        QString kept = grid->model()->index(0, column).data(Qt::EditRole).toString();
        kept.remove(QChar(0x00A0)).remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
        EXPECT_EQ(Currency::fromString(kept), Currency::fromInt(1234)) << "the reading stepped by an arrow: " << kept.toStdString();
        EXPECT_EQ(grid->model()->index(1, column).data(Qt::EditRole).toString(), next);
        w.look(f, QStringLiteral("close_window"));
        ASSERT_TRUE(TabTo(f->ui()->OkBtn));
        Key(Qt::Key_Return);
    });
    QStringList xReport, zReport;
    w.d.when(QStringLiteral("the start form (exit)"), StartFormReady, [&] {
        if (auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->InstanceByID(DemoRegistrarID)))
            for (const QStringList& doc : fr->State().Documents()) {
                const QString text = doc.join(QLatin1Char('\n'));
                if (text.contains(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ"))) xReport = doc;
                if (text.contains(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ"))) zReport = doc;
            }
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
              << "\nchanges: " << w.changes.join(QStringLiteral(" | ")).toStdString() << "\n";

    ::Database db;
    db.open(setup.dir().databasePath(), DatabaseUserName(), DatabasePassword());
    const auto scalar = [&](const char* sql) { return Query::scalarOnce(&db, QString::fromUtf8(sql)); };
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)").toInt(), 0) << "the shift is closed";
    const int session = scalar(R"(SELECT MAX("SessionID") FROM "sysSessions")").toInt();
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "SessionID" = :s)"), {{"s", session}}).toInt(), 3);
    EXPECT_EQ(CurrencyFromVariant(Query::scalarOnce(&db, QStringLiteral(R"(SELECT SUM("Amount") FROM "cmCashOut" WHERE "SessionID" = :s)"),
                                                    {{"s", session}})),
              Currency::fromInt(300));
    EXPECT_TRUE(QFile::exists(w.pdf)) << "the shift report exported to PDF";

    // Every figure of the X report and of the Z report, which nothing was sold between: the
    // fuel in section 1 (the demo's cash kind books it there), each good in its own section, the
    // free receipt in the section its journal entry names; all paid in cash, nothing returned.
    const auto money = [&](const QString& sql, const QVariantMap& params) { return CurrencyFromVariant(Query::scalarOnce(&db, sql, params)); };
    std::map<int, Currency> bySection;
    bySection[1] += money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "SessionID" = :s)"), {{"s", session}});
    for (int d = 1; d <= 16; ++d)
        bySection[d] += money(QStringLiteral(R"(SELECT COALESCE(SUM(d."Total"), 0) FROM "trFastTradeD" d
            JOIN "trFastTradeH" h ON h."FastTradeHID" = d."FastTradeHID" JOIN "dcItems" i ON i."ItemID" = d."ItemID"
            WHERE h."SessionID" = :s AND i."FRDepartment" = :d)"), {{"s", session}, {"d", d}});
    Transaction read(&db, TransactionParams::concurrencyRead());
    Query free(&read, QStringLiteral(R"(SELECT "EventString" FROM "sysEvents" WHERE "EventCategoryID" = 102)"));
    free.execute();
    int freeReceipts = 0;
    static const QRegularExpression freeSum(QStringLiteral("на сумму: ([\\d \\x{00A0}]+,\\d\\d).*Секция регистратора: (\\d+)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    while (free.next()) {
        const auto m = freeSum.match(free.value(0).toString());
        ASSERT_TRUE(m.hasMatch()) << free.value(0).toString().toStdString();
        QString sum = m.captured(1);
        sum.remove(QRegularExpression(QStringLiteral("[ \\x{00A0}]"))).replace(QLatin1Char(','), QLatin1Char('.'));
        bySection[m.captured(2).toInt()] += Currency::fromString(sum);
        ++freeReceipts;
    }
    EXPECT_EQ(freeReceipts, 1);
    Currency sold;
    for (const auto& [d, sum] : bySection) sold += sum;
    for (const QStringList* report : {&xReport, &zReport}) {
        SCOPED_TRACE(report == &xReport ? "X report" : "Z report");
        const DailyFigures figures = ReadDailyReport(*report);
        EXPECT_EQ(figures.size(), 17u * 4u + 4u) << report->join(QLatin1Char('\n')).toStdString();
        for (const auto& [key, sum] : figures) {
            Currency expected;
            if (key.first < 0) expected = key.second == QStringLiteral("Наличными:") ? sold : Currency();
            else if (key.second == QStringLiteral("Продажа")) expected = key.first == 0 ? sold : bySection[key.first];
            EXPECT_EQ(sum, expected) << "block " << key.first << " " << key.second.toStdString();
        }
    }
}
