// A shop sale on a real display, by the keyboard alone: the demo station from the login on,
// F4, two goods by arrows and Enter, one barcode presented twice through the identifier's hot
// key, Tab, a quantity typed, Enter, the payment screen, the money, Enter; then a sale thrown
// away with Esc and Enter. A picture of the screen is kept at each step.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/MainFrm.h"
#include "core/PasswordFrm.h"
#include "core/PluginManagerUnit.h"
#include "core/StartFrm.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualIdent/VirtualIdentifierUnit.h"
#include "payments/FastTrade/FastTradeEditUnit.h"
#include "payments/FastTrade/fSelectTrPM.h"
#include "payments/PMManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/TestSupport.h"
#include "ui_PasswordFrm.h"
#include "ui_StartFrm.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;

namespace {

const char* kShots = "LOVIR_FASTSALE_SHOTS";

void Shot(const QString& name)
{
    QCoreApplication::processEvents();
    QTest::qWait(150);
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(img.save(QDir(qEnvironmentVariable(kShots)).filePath(name + ".png"))) << name.toStdString();
}

QVariant Scalar(const QString& sql, const QVariantMap& params = {}) { return Query::scalarOnce(CommonDM->Database, sql, params); }

// A key typed where the operator's focus is.
void Type(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* w = QApplication::focusWidget();
    QTest::keyClick(w ? w : fallback, key, mods);
}

} // namespace

TEST(FastSaleScreen, ASaleByKeyboardUnderXvfb)
{
    if (qEnvironmentVariableIsSet(kShots)) {
        test::TempProgramDir dir(false);
        QProcess build;
        build.start(test::SourceDir() + "/database/build-db.sh", {dir.databasePath(), "--demo", "--async"});
        ASSERT_TRUE(build.waitForFinished(120000));
        ASSERT_EQ(build.exitCode(), 0) << build.readAllStandardError().toStdString();
        for (const char* f : {"Instance.xml", "PaymentModes.xml", "Alias.ini"}) {
            QFile src(test::SourceDir() + "/data/" + f);
            ASSERT_TRUE(src.open(QIODevice::ReadOnly));
            dir.writeFile(QString::fromLatin1(f), src.readAll());
        }
        LoadFontMap(test::SourceDir() + "/data/fonts.conf");

        QStringList boxes, modals;
        std::map<QString, std::function<int(QWidget*)>> drivers;
        UiResponder r;
        r.message = [&](const MessageRequest& m) {
            boxes << m.text;
            return MsgButton::Ok;
        };
        r.modal = [&](QWidget* w) {
            const QString cls = QString::fromLatin1(w->metaObject()->className());
            modals << cls;
            auto it = drivers.find(cls);
            return it == drivers.end() ? 0 : it->second(w);
        };
        SetUiResponder(r);

        CommonDM = new TCommonDM();
        EventLog = new TEventLog();
        RegisterBuiltInModules();
        CreateDriverManager();
        PluginManager = std::make_shared<TPluginManager>();
        CreatePMManager();
        ConnectBuiltInModules();
        {
            TStartForm start;
            start.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
            start.LoadModules();
            auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->InstanceByID("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}"));
            ASSERT_TRUE(fr);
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

            int tapeStart = 0, doc = 0;
            QString screenTotal;
            // The identifier's window: the washer's entry chosen and presented.
            drivers["TPopUpForm"] = [&](QWidget* w) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
                auto* panel = w->findChild<TVirtualIdentifierControlFrame*>();
                EXPECT_TRUE(panel);
                if (!panel) return 0;
                panel->ListBox1->setCurrentRow(1);
                panel->ListBox1->currentItem()->setSelected(true);
                Shot("04_identifier");
                QTest::mouseClick(panel->SpeedButton1, Qt::LeftButton);
                lovir::FireTimer(&panel->tWait);
                return 1;
            };
            drivers["FastTrade::TfTrMain"] = [&](QWidget* w) {
                auto* s = static_cast<FastTrade::TfTrMain*>(w);
                EXPECT_TRUE(QTest::qWaitForWindowExposed(s));
                EXPECT_EQ(s->Mode(), 1);
                auto* money = qobject_cast<QLineEdit*>(s->Widget("editReceived"));
                money->setFocus();
                money->selectAll();
                QTest::keyClicks(money, QStringLiteral("5000"));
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
                // Two goods by arrows and Enter: the list stops, its rest catches up, Enter adds.
                for (int n = 0; n < 2; ++n) {
                    Type(items, Qt::Key_Down);
                    QTest::qWait(450);
                    Type(items, Qt::Key_Return);
                }
                EXPECT_EQ(f->DM()->DDataSet.recordCount(), 2);
                Shot("03_two_goods");
                // One barcode twice by the identifier's hot key.
                for (int n = 0; n < 2; ++n) Type(items, Qt::Key_B, Qt::ControlModifier);
                EXPECT_EQ(f->DM()->DDataSet.recordCount(), 3);
                Shot("05_barcode_twice");
                Type(items, Qt::Key_Tab);
                EXPECT_EQ(f->State(), FastTrade::TFastTradeEditForm::stOrder);
                Type(f->Widget("OrderGrid"), Qt::Key_3);
                Type(f->Widget("OrderGrid"), Qt::Key_Return);
                QTest::qWait(100);
                Shot("06_quantity_typed");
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
                const int dropped = f->DM()->HeaderID();
                Type(items, Qt::Key_Escape);
                Shot("09_cancel");
                Type(items, Qt::Key_Return);
                EXPECT_EQ(f->DM()->DDataSet.recordCount(), 0);
                EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "FastTradeHID" = :d)", {{"d", dropped}}).toInt(), 0);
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
            QTest::mouseClick(start.ui()->Control, Qt::LeftButton);
            EXPECT_EQ(modals.count("FastTrade::TFastTradeEditForm"), 1) << modals.join(',').toStdString();
            EXPECT_EQ(modals.count("TPopUpForm"), 2);
            EXPECT_EQ(modals.count("FastTrade::TfTrMain"), 1);
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

            // The tape, line by line.
            const QStringList tape = fr->Tape().mid(tapeStart);
            for (const QString& l : tape) std::cout << "tape| " << l.toStdString() << "\n";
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
            EXPECT_EQ(Scalar(R"(SELECT SUM(-r."Quantity") FROM "rgItemRests" r WHERE r."DocTypeID" = 5 AND r."DocID" = :d)", {{"d", doc}}).toInt(),
                      Scalar(R"(SELECT SUM(d."Quantity") FROM "trFastTradeD" d JOIN "dcItems" i ON i."ItemID" = d."ItemID"
                                 WHERE d."FastTradeHID" = :d AND i."IsService" = 0)", {{"d", doc}}).toInt());
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)", {{"d", doc}}).toInt(), 1);
            EXPECT_EQ(money(Scalar(R"(SELECT "Amount" FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)", {{"d", doc}})), total);
            EXPECT_EQ(screenTotal, FormatSettings::current().formatNumber(total, 2));
            EXPECT_TRUE(tape.join('\n').contains(FormatSettings::current().formatNumber(total, 2))) << tape.join('\n').toStdString();
        }
        ClearUiResponder();
        ReleasePMManager();
        PluginManager.reset();
        ReleaseDriverManager();
        delete EventLog;
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = nullptr;
        return;
    }
    const QString shots = QFileInfo(test::PicturePath("fastsale_shots")).absoluteFilePath();
    QTemporaryDir fresh(shots + QStringLiteral(".XXXXXX"));
    ASSERT_TRUE(fresh.isValid());
    const test::ChildRun run = test::RunSelfUnderXvfb(QStringLiteral("FastSaleScreen.ASaleByKeyboardUnderXvfb"),
                                                      {{QString::fromLatin1(kShots), fresh.path()}}, QStringLiteral("1024x768x24"), 120000);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    std::cout << run.output.toStdString();
    for (const char* name : {"01_login", "02_quick_sale", "03_two_goods", "04_identifier", "05_barcode_twice", "06_quantity_typed",
                             "07_payment_screen", "08_new_sale", "09_cancel"})
        EXPECT_FALSE(QImage(QDir(fresh.path()).filePath(QString::fromLatin1(name) + ".png")).isNull()) << name;
    QDir(shots).removeRecursively();
    if (QDir().rename(fresh.path(), shots)) fresh.setAutoRemove(false);
}
