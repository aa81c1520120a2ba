// Pictures of the import and export windows, taken on an Xvfb display (the last test runs the
// first there and checks them).
#include "ExchangeFixture.h"

#include "backoffice/Exchange/ExportDocFrm.h"
#include "platform/sys/Clock.h"

#include "ui_ExportDocFrm.h"

#include <QCheckBox>
#include <QImage>
#include <QTest>

using namespace exchange::test;

namespace {

// Paints the widget itself into an image, so nothing lying over the window gets in. The folder is
// made when absent, and the result of the save is not looked at here: the parent run loads the
// picture back and fails on a null image.
void Save(QWidget* W, const QString& Name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    W->grab().toImage().save(dir + QLatin1Char('/') + Name);
}

class ExchangeScreens : public ExchangeTest {
protected:
    void TearDown() override
    {
        // The fixed clock is shared state, so it goes back to real time before the base tears
        // down.
        lovir::Clock::reset();
        ExchangeTest::TearDown();
    }
};

TEST_F(ExchangeScreens, WindowsOnTheDisplay)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "runs on the Xvfb display only";
    lovir::Clock::setFixed(QDateTime(QDate(2026, 12, 5), QTime(10, 20, 30)));
    // Two files give the list two entries; Choose needs an exact match on "bills", so the second
    // one does not disturb it.
    PutFile("bills.xml", DataFile("bills.xml"));
    PutFile("Doc261201090000.xml", DataFile("bills.xml"));
    {
        // one transfer loaded earlier: its row is yellow
        TImportDocLoader loader(CommonDM->Database);
        // The load stamps the transfer in bills.xml with its load date, which is what the window
        // shows in yellow. The flag list holds one tick for the one transfer.
        ASSERT_EQ(loader.Load(importDir + "bills.xml", "trMoveItemH", {true}, false), TImportDocLoader::Result::Loaded);
    }
    // The responder runs this in place of the modal loop, and what it returns becomes the window's
    // result.
    modal = [&](QWidget* w) {
        auto* f = w->findChild<TImportDocFrame*>();
        EXPECT_TRUE(f);
        if (!f) return 0;
        Choose(*f, "bills", "trMoveItemH");
        f->ui()->ItemsChc->setChecked(true);
        // A grab before the window is exposed could miss its final layout.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        Save(w, "import-window.png");
        return 0;
    };
    std::dynamic_pointer_cast<IModalForm>(PluginManager->PluginByID(ImportDocPluginGUID, true))->ShowModal();
    modal = [&](QWidget* w) {
        auto* f = w->findChild<TExportDocFrame*>();
        EXPECT_TRUE(f);
        if (!f) return 0;
        f->ui()->AllItemsChc->setChecked(true);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        QApplication::processEvents();
        Save(w, "export-window.png");
        return 0;
    };
    std::dynamic_pointer_cast<IModalForm>(PluginManager->PluginByID(ExportDocPluginGUID, true))->ShowModal();
}

TEST(ExchangeScreensRun, PicturesAreTakenOnXvfb)
{
    // The filter below matches "ExchangeScreens." with the dot, so this suite's longer name stays
    // out of the child; the check also covers an unfiltered run with the variable set.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("exchange-screens"));
    // Old pictures are removed first, or they could pass for those of this run.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("ExchangeScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // A skipped test still ends with exit code 0, so the output is searched for the skip mark as
    // well.
    EXPECT_FALSE(run.output.contains(QStringLiteral("SKIPPED ]"))) << run.output.toStdString();
    for (const char* name : {"import-window.png", "export-window.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 400);
    }
}

} // namespace
