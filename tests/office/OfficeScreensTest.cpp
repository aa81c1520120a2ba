// Pictures of the two export windows, the report setup page, the order journal and its payment
// dialog, taken on an Xvfb display (the last test runs the first there and checks them).
#include "ShiftFixture.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "forecourt/OrdersFrm.h"
#include "forecourt/PaymentSelectFrm.h"
#include "platform/db/DataSet.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "shifts/ReportSetupFr.h"
#include "shifts/XMLExportFrm.h"
#include "shifts/XmlExport1CFrm.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The result of save() is dropped here. A picture that could not be written is noticed later, when
// PicturesAreTakenOnXvfb loads the file and gets a null image.
void Save(QWidget* W, const QString& Name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    W->grab().toImage().save(dir + QLatin1Char('/') + Name);
}

class OfficeScreens : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CurrentUserID = 0;
        auto exec = [this](const QString& sql) { Exec(sql); };
        office::test::AddStation(this, exec);
        office::test::AddShift(exec);
        Exec(R"(INSERT INTO "ipRemitPackets" ("Priority", "Packet") VALUES (9, 'a'))");
        // Pins lovir::Clock to the evening of the day the export period below covers, so whatever
        // is read from it is the same on every run.
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(21, 0, 0)));
    }
    // The plugin manager goes before the base class takes its own set-up down. The clock is set
    // through a static call, so without the reset the fixed time would stay for later tests in the
    // same process.
    void TearDown() override
    {
        PluginManager.reset();
        lovir::Clock::reset();
        CoreTest::TearDown();
    }
};

TEST_F(OfficeScreens, WindowsOnTheDisplay)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "runs on the Xvfb display only";
    {
        auto plugin = PluginManager->PluginByID(XMLExportPluginGUID, true);
        auto* w = dynamic_cast<TXMLExportForm*>(plugin.get());
        w->SetPeriod(QDate(2026, 3, 1), QDate(2026, 3, 1));
        w->LoadLists();
        w->show();
        // The grab waits until the window system has exposed the window. On a timeout the ASSERT
        // ends the test, the child run exits non-zero, and the parent test fails on its exit code.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        Save(w, "export-window.png");
    }
    {
        auto plugin = PluginManager->PluginByID(XmlExport1CPluginGUID, true);
        auto* w = dynamic_cast<TfrXmlExport*>(plugin.get());
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        Save(w, "shift-export-window.png");
    }
    {
        const QString shift = "ReportPatterns/Sessions/Сменные/";
        // The names have to agree: Tanks under [Content] is the base name of the .fr3 file, and
        // SelectForm below is given the base name of the ini file.
        dir->writeFile(shift + "Tanks.fr3", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report name=\"Резервуары\"><description>Остатки в резервуарах</description></report>\n");
        dir->writeFile(shift + "Стандартный.ini", "[Content]\r\nTanks=Резервуары\r\n");
        QWidget host;
        auto* page = static_cast<TReportSetupFrame*>(CreateReportSetupFrame(&host));
        // Host and page are sized by hand to the same 660 by 480, because no layout is set here
        // that would stretch the page to its host.
        host.resize(660, 480);
        page->resize(660, 480);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        page->SelectForm("Стандартный");
        page->SelectComposition(0);
        QApplication::processEvents();
        Save(&host, "report-setup-page.png");
    }
    {
        auto orders = CreateOrdersForm();
        auto* f = dynamic_cast<TOrdersForm*>(orders.get());
        f->SetSession(10, 7);
        f->resize(900, 420);
        f->ShowOrders();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
        // Rows count from zero, so this is the third order, the row on which the journal tests
        // find both a partner and an agent name.
        f->Orders()->moveTo(2);
        QApplication::processEvents();
        Save(f, "order-journal.png");
        // Queued before ChangePayment, because the dialog is up only while that call runs. The
        // lambda returns int, so it can use EXPECT but not ASSERT, whose bare return would not
        // compile. Rejected closes the dialog without a choice.
        responder->modal([](QWidget* w) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
            Save(w, "payment-dialog.png");
            return int(QDialog::Rejected);
        });
        f->ChangePayment();
    }
}

// Starts this same binary again with the variable set. The filter has a dot right after
// OfficeScreens, so it does not match OfficeScreensRun, and the skip below is a second guard
// against a child starting a child.
TEST(OfficeScreensRun, PicturesAreTakenOnXvfb)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("office-screens"));
    // Old pictures go first, or one left by an earlier run would pass for a new one.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("OfficeScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // A googletest run whose tests were skipped still exits with 0, so only the output tells that
    // the pictures were not taken.
    EXPECT_FALSE(run.output.contains(QStringLiteral("SKIPPED ]"))) << run.output.toStdString();
    for (const char* name : {"export-window.png", "shift-export-window.png", "report-setup-page.png", "order-journal.png",
                             "payment-dialog.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 200);
    }
}

} // namespace
