// A shop sale on a real display, by the keyboard alone: the demo station from the login on,
// F4, two goods by arrows and Enter, one barcode presented twice through the identifier's hot
// key, Tab, a quantity typed, Enter, the payment screen, the money, Enter; then a sale thrown
// away with Esc and Enter. A picture of the screen is kept at each step.
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/MainFrm.h"
#include "core/PasswordFrm.h"
#include "core/StartFrm.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualIdent/VirtualIdentifierUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/FastTrade/fSelectTrPM.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_PasswordFrm.h"
#include "ui_StartFrm.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;

namespace {

// Plays one whole shop sale through the program's windows, then compares the tape, the payment
// screen and the database with each other. Called plainly, the test hands its own name to
// RunUnderXvfb; only when WholeProgram finds itself inside, by this variable, does it play the
// scenario. Drivers keyed by window class act on each window as it opens, and what they return
// stands for its result. One click on the start form sets off the whole chain, so the drivers have
// to be registered before it. They pass the document number, tape position and displayed total out
// through locals of the test.
const char* kShots = "LOVIR_FASTSALE_SHOTS";

void Shot(const QString& name) { test::ShotScreen(qEnvironmentVariable(kShots), name); }

// Runs one query on the program's own connection, with named parameters. A NULL answer becomes 0
// through toInt(), so a missing row can look like a real zero; the checks of the document number
// and of its line count guard against that.
QVariant Scalar(const QString& sql, const QVariantMap& params = {}) { return Query::scalarOnce(CommonDM->Database, sql, params); }

// A key typed where the operator's focus is.
void Type(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { test::TypeKey(fallback, key, mods); }

} // namespace

TEST(FastSaleScreen, ASaleByKeyboardUnderXvfb)
{
    // The inner run ends with its own return, so it never reaches RunUnderXvfb below and cannot
    // start a further run of itself.
    if (test::WholeProgram::inside(kShots)) {
        test::WholeProgram wp(kShots);
        ASSERT_TRUE(wp.ready());
        TStartForm& start = wp.start();
        // These are references, not copies: the lists fill up while the click on the start form is
        // running and are read after it.
        QStringList& boxes = wp.boxes;
        QStringList& modals = wp.modals;
        auto& drivers = wp.drivers;
        {
            // Holding the registrar by shared pointer keeps its tape readable after the windows
            // are gone.
            auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->InstanceByID("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}"));
            ASSERT_TRUE(fr);
            // The drivers return a value, so they use EXPECT; a failing ASSERT needs a function
            // returning void. The result is read after Enter, once the form has set it.
            drivers["TPasswordForm"] = [&](QWidget* w) {
                auto* f = static_cast<TPasswordForm*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
                EXPECT_TRUE(f->SelectLogin("Иванов И.И."));
                for (Qt::Key k : {Qt::Key_1, Qt::Key_1}) QTest::keyClick(f->ui()->Password_Edit, k);
                Shot("01_login");
                QTest::keyClick(f->ui()->Password_Edit, Qt::Key_Return);
                return f->result();
            };
            drivers["TCurentCheckFrm"] = [&](QWidget*) { return 0; };

            // Declared outside the drivers and captured by reference, because the quick sale and
            // payment drivers write them and the checks after the click read them. The zero in doc
            // also marks a sale that never got as far as payment.
            int tapeStart = 0, doc = 0;
            QString screenTotal;
            // The identifier's window: the washer's entry chosen and presented.
            drivers["TPopUpForm"] = [&](QWidget* w) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
                auto* panel = w->findChild<TVirtualIdentifierControlFrame*>();
                EXPECT_TRUE(panel);
                if (!panel) return 0;
                // Row 1 is the second entry of the list. It is made both current and selected
                // before the button is pressed.
                panel->ListBox1->setCurrentRow(1);
                panel->ListBox1->currentItem()->setSelected(true);
                Shot("04_identifier");
                QTest::mouseClick(panel->SpeedButton1, Qt::LeftButton);
                // Firing the panel's wait timer by hand lets the driver go on without waiting for
                // the interval to pass.
                lovir::FireTimer(&panel->tWait);
                return 1;
            };
            drivers["FastTrade::TfTrMain"] = [&](QWidget* w) {
                auto* s = static_cast<FastTrade::TfTrMain*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(s));
                // The sale is being paid here, so the screen is expected in mode 1;
                // FastSaleTest.cpp sees mode 0 when F3 merely chooses the kind in advance.
                EXPECT_EQ(s->Mode(), 1);
                auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
                money->setFocus();
                // Selecting the whole field makes the typed 5000 replace any amount already there.
                // Otherwise the digits would be mixed with it and the change would be wrong.
                money->selectAll();
                QTest::keyClicks(money, QStringLiteral("5000"));
                // The amount is taken before Enter, while the screen still shows this sale, and is
                // compared with the stored total at the end.
                screenTotal = s->Text("editAmount");
                Shot("07_payment_screen");
                QTest::keyClick(money, Qt::Key_Return);
                return s->result();
            };
            drivers["FastTrade::TFastTradeEditForm"] = [&](QWidget* w) {
                auto* f = static_cast<FastTrade::TFastTradeEditForm*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(f));
                f->activateWindow();
                (void)QTest::qWaitForWindowActive(f);
                Shot("02_quick_sale");
                QWidget* items = f->Widget("ItemGrid");
                // Two goods by arrows and Enter at once, before the list's rest caught up: each adds.
                for (int n = 0; n < 2; ++n) {
                    Type(items, Qt::Key_Down);
                    Type(items, Qt::Key_Return);
                }
                EXPECT_EQ(f->DM()->DDataSet.recordCount(), 2);
                Shot("03_two_goods");
                // One barcode twice by the identifier's hot key.
                // (the pop-up opens once the key press is handled)
                for (int n = 0; n < 2; ++n) {
                    Type(items, Qt::Key_B, Qt::ControlModifier);
                    QCoreApplication::processEvents();
                }
                // The two picks gave two lines. The first presentation of the barcode adds a
                // third, and the second raises that line's quantity instead of adding a fourth.
                EXPECT_EQ(f->DM()->DDataSet.recordCount(), 3);
                Shot("05_barcode_twice");
                Type(items, Qt::Key_Tab);
                EXPECT_EQ(f->State(), FastTrade::TFastTradeEditForm::stOrder);
                Type(f->Widget("OrderGrid"), Qt::Key_3);
                // This Enter only closes the cell editor and stores the 3. Payment starts with the
                // next Enter on the grid, after the document number and the tape length have been
                // noted.
                Type(f->Widget("OrderGrid"), Qt::Key_Return);
                QTest::qWait(100);
                Shot("06_quantity_typed");
                // Both values have to be noted before payment, since a paid sale is replaced at
                // once by a new one with another HeaderID, and the tape already holds earlier
                // lines.
                doc = f->DM()->HeaderID();
                tapeStart = fr->Tape().size();
                Type(f->Widget("OrderGrid"), Qt::Key_Return);
                Shot("08_new_sale");
                EXPECT_EQ(f->DM()->DDataSet.recordCount(), 0);
                EXPECT_NE(f->DM()->HeaderID(), doc);
                // A sale thrown away: Esc, Enter.
                Type(items, Qt::Key_Down);
                QTest::qWait(450);
                Type(items, Qt::Key_Return);
                // The number is kept before Esc and Enter, so that the query below can look for
                // the header of the very sale thrown away.
                const int dropped = f->DM()->HeaderID();
                Type(items, Qt::Key_Escape);
                Shot("09_cancel");
                Type(items, Qt::Key_Return);
                EXPECT_EQ(f->DM()->DDataSet.recordCount(), 0);
                EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "FastTradeHID" = :d)", {{"d", dropped}}).toInt(), 0);
                // With no lines left, Esc closes the window instead of asking to cancel, which
                // ends this modal driver and lets the main window go on to its exit action.
                Type(items, Qt::Key_Escape);
                EXPECT_FALSE(f->isVisible());
                return 0;
            };
            drivers["TMainForm"] = [&](QWidget* w) {
                auto* m = static_cast<TMainForm*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(m));
                m->activateWindow();
                (void)QTest::qWaitForWindowActive(m);
                Type(m, Qt::Key_F4);
                m->Action("ExitAct")->trigger();
                return 0;
            };
            // The click comes back only when login, main window and the sales inside it have all
            // ended, so everything below looks at a finished run.
            QTest::mouseClick(start.ui()->Control, Qt::LeftButton);
            // The window counts show the path taken: one quick sale, one identifier pop-up for
            // each of the two hot keys, and one payment screen, with no message box in between.
            EXPECT_EQ(modals.count("FastTrade::TFastTradeEditForm"), 1) << modals.join(',').toStdString();
            EXPECT_EQ(modals.count("TPopUpForm"), 2);
            EXPECT_EQ(modals.count("FastTrade::TfTrMain"), 1);
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

            // The tape, line by line.
            const QStringList tape = fr->Tape().mid(tapeStart);
            for (const QString& l : tape) std::cout << "tape| " << l.toStdString() << "\n";
            // If the quick sale driver never ran, doc is still 0 and the queries would compare
            // empty results with each other, so the test stops here.
            ASSERT_GT(doc, 0);
            const auto money = [](const QVariant& v) { return CurrencyFromVariant(v); };
            const Currency total = money(Scalar(R"(SELECT SUM("Total") FROM "trFastTradeD" WHERE "FastTradeHID" = :d)", {{"d", doc}}));
            std::cout << "document " << doc << " total " << total.toPlainString(2).toStdString() << "\n";
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trFastTradeD" WHERE "FastTradeHID" = :d)", {{"d", doc}}).toInt(), 3);
            EXPECT_EQ(Scalar(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)", {{"d", doc}}).toInt(), 0);
            EXPECT_EQ(Scalar(R"(SELECT "SessionID" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)", {{"d", doc}}).toInt(),
                      Scalar(R"(SELECT MAX("SessionID") FROM "sysSessions")").toInt());
            EXPECT_GT(Scalar(R"(SELECT "PaymentModeID" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)", {{"d", doc}}).toInt(), 0);
            // One stock row per line of goods; a service moves none.
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "DocID" = :d)", {{"d", doc}}).toInt(),
                      Scalar(R"(SELECT COUNT(*) FROM "trFastTradeD" d JOIN "dcItems" i ON i."ItemID" = d."ItemID"
                                 WHERE d."FastTradeHID" = :d AND i."IsService" = 0)", {{"d", doc}}).toInt());
            // A sale's stock rows carry negative quantities, so the sign is turned before
            // comparing with the document. The row count above would not notice a wrong quantity,
            // such as 1 booked for a line of 3.
            EXPECT_EQ(Scalar(R"(SELECT SUM(-r."Quantity") FROM "rgItemRests" r WHERE r."DocTypeID" = 5 AND r."DocID" = :d)", {{"d", doc}}).toInt(),
                      Scalar(R"(SELECT SUM(d."Quantity") FROM "trFastTradeD" d JOIN "dcItems" i ON i."ItemID" = d."ItemID"
                                 WHERE d."FastTradeHID" = :d AND i."IsService" = 0)", {{"d", doc}}).toInt());
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)", {{"d", doc}}).toInt(), 1);
            EXPECT_EQ(money(Scalar(R"(SELECT "Amount" FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)", {{"d", doc}})), total);
            EXPECT_EQ(screenTotal, FormatSettings::current().formatNumber(total, 2));
            EXPECT_TRUE(tape.join('\n').contains(FormatSettings::current().formatNumber(total, 2))) << tape.join('\n').toStdString();
        }
        return;
    }
    // The list repeats the names given to Shot in the scenario, so a picture added or renamed
    // there has to be changed here as well.
    test::WholeProgram::RunUnderXvfb(QStringLiteral("FastSaleScreen.ASaleByKeyboardUnderXvfb"), kShots, QStringLiteral("fastsale_shots"),
                                     {"01_login", "02_quick_sale", "03_two_goods", "04_identifier", "05_barcode_twice",
                                      "06_quantity_typed", "07_payment_screen", "08_new_sale", "09_cancel"},
                                     120000, true);
}
