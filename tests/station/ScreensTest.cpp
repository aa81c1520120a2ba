// Every station page and window on the demo station, pictured. Pictures are written to
// $LOVIRAZS_SCREENSHOT_DIR when it is set; the last test runs the others on an Xvfb display
// with that set and looks at the pictures.
#include "StationFixture.h"

#include "core/AZSInfoFr.h"
#include "core/ColorSetupFrm.h"
#include "core/DescriptionUnit.h"
#include "core/EventsFrm.h"
#include "core/ViewSettingFr.h"
#include "forecourt/CalibTablesSettingFr.h"
#include "forecourt/FuelsSettingFr.h"
#include "forecourt/GetFuelFrm.h"
#include "forecourt/PumpsSettingFr.h"
#include "forecourt/Tank.h"
#include "forecourt/TanksFrm.h"
#include "forecourt/TanksSettingFr.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QTreeWidgetItem>

namespace {

// The child run must leave every one of these files behind. The names repeat those given to
// Picture, Page and the dispenser table below, so a new page is looked at on Xvfb only when its
// name is added here as well.
const char* const Pictures[] = {
    "station.png", "colours.png", "view.png", "description.png", "journal.png", "journal-filter.png",
    "journal-retention.png", "fuels.png", "tanks.png", "calibration.png", "dispensers.png", "hoses.png",
    "dispenser-options.png", "fuel-receipt.png",
};

class StationScreens : public StationTest {
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        LoadDemoStation();
        // After the demo rows are in, the generators step on by 100, so that a key drawn from them
        // later does not meet one loaded with the rows.
        SkipKeys();
        // Even numbers go in with 24 and odd ones with 21, twenty of each, so the journal's
        // picture has a mixed list to show.
        for (int i = 0; i < 40; ++i)
            EventLog->ToLog(i % 2 ? 21 : 24, QStringLiteral("Событие демонстрационной станции №%1").arg(i));
    }
    // Shows a page in a host as the settings window does and keeps its picture.
    void Picture(QWidget* w, const char* name, QSize size = QSize(900, 560))
    {
        w->resize(size);
        w->show();
        // A window that is not yet exposed may have nothing painted. The wait and the round of
        // events after it let layout and painting finish before the grab.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        QCoreApplication::processEvents();
        const QImage image = w->grab().toImage();
        EXPECT_FALSE(image.isNull()) << name;
        // Without the folder the page is still shown, grabbed and checked for a null image; only
        // the saving is left out.
        const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        EXPECT_TRUE(image.save(dir + QLatin1Char('/') + QString::fromLatin1(name))) << name;
    }
    // A failed ASSERT here leaves this helper, not the test that called it, so the pages after a
    // broken one are still pictured.
    void Page(const char* guid, const char* name)
    {
        auto plugin = Plugin<ISettingPlugin>(guid);
        ASSERT_TRUE(plugin) << name;
        QWidget host;
        QWidget* page = plugin->Frame(nullptr);
        ASSERT_NE(page, nullptr) << name;
        page->setParent(&host);
        page->resize(900, 560);
        Picture(&host, name);
        // The host dies at the end of this call and would delete a page that is still its child,
        // so the page is taken out while the plug-in may still use it.
        page->setParent(nullptr);
        std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true);
    }
};

// The pictures are taken in the order of Pictures. The blocks in braces end the life of their
// windows and plug-ins before the next page is opened.
TEST_F(StationScreens, EveryPageAndWindow)
{
    Page(AZSInfoPluginGUID, "station.png");
    Page(ColorSetupPluginGUID, "colours.png");
    Page(ViewSettingPluginGUID, "view.png");
    {
        auto d = Plugin<IDescriptionForm>(DescriptionPluginGUID);
        Picture(d->Form(TanksDescriptionID), "description.png", QSize(600, 420));
    }
    {
        // A few events of categories that have colours of their own.
        for (int category : {22, 31, 72, 92})
            Exec(R"(INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
                    VALUES (CURRENT_TIMESTAMP, :c, 'Событие с цветом своей категории', 'KASSA2'))", {{"c", category}});
        // The form is asked for after the coloured rows are stored, so they are already in the
        // table when the journal is shown.
        auto events = std::dynamic_pointer_cast<TEventsPlugin>(PluginManager->PluginByID(EventsPluginGUID, true));
        TEventsForm* journal = events->Form();
        Picture(journal, "journal.png", QSize(1000, 600));
        TFilterEventForm* filter = journal->FilterForm();
        // One category and one text condition are switched on so that the picture shows the filter
        // in use, not blank.
        filter->Categor_chk[0]->setChecked(true);
        filter->SubStr_chk[0]->setChecked(true);
        filter->SubStr_cmb[0]->setEditText(QStringLiteral("смен"));
        Picture(filter, "journal-filter.png", filter->sizeHint());
        filter->hide();
        TEventSettingForm retention(journal);
        // The window's own size is used unless it is too small: a hint of 300 by 150 would give
        // 420 by 150.
        Picture(&retention, "journal-retention.png", retention.sizeHint().expandedTo(QSize(420, 100)));
    }
    Page(FuelsSettingPluginGUID, "fuels.png");
    Page(TanksSettingPluginGUID, "tanks.png");
    Page(CalibTablesPluginGUID, "calibration.png");
    {
        auto settings = NewPumpsSettingPlugin();
        QTreeWidgetItem root(QStringList{QStringLiteral("ТРК")});
        // The nodes have to hang under the root before the table below reads them. A missing child
        // comes back as null, and null asks for the dispensers page, so the same page would be
        // pictured under another name.
        settings->AssignNode(&root);
        const struct { QTreeWidgetItem* node; const char* name; } pages[] = {
            {nullptr, "dispensers.png"}, {root.child(0), "hoses.png"}, {root.child(2), "dispenser-options.png"}};
        for (const auto& p : pages) {
            QWidget host;
            QWidget* page = settings->Frame(p.node);
            page->setParent(&host);
            page->resize(900, 560);
            Picture(&host, p.name);
            page->setParent(nullptr);
        }
    }
    {
        // The session's row is stored first and CurrentSessionID then names it, so the number in
        // use has a row behind it.
        Exec(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime") VALUES (3, 3, 'test', CURRENT_TIMESTAMP))");
        CurrentSessionID = 3;
        // The receipt is built on the tanks window and declared after it, so it is destroyed
        // first.
        TTanksForm tanks;
        TGetFuelForm receipt(&tanks);
        receipt.show();
        ASSERT_NE(receipt.CurrentTank(), nullptr);
        receipt.GagingClick();
        receipt.DocVolume_edt->setText(QStringLiteral("5000"));
        Picture(&receipt, "fuel-receipt.png", QSize(900, 520));
        // The answer is queued before ResetClick because the question about the measurement begun
        // by GagingClick comes up inside that call.
        responder->answer(QStringLiteral("отменить измерение"), lovir::Ok);
        receipt.ResetClick();
        receipt.reject();
    }
}

// The pictures above taken on a real X display (Xvfb) and looked at.
TEST(StationScreensXvfb, PicturesOfEveryPage)
{
    // The child's filter does not match this suite, whose name runs on before the dot. The check
    // matters when the variable is set for the whole run: the other test then saves its pictures
    // there and no child is started.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("station-screens"));
    // Pictures of an earlier run are removed, or an old file could pass for one that was not taken
    // this time.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("StationScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* name : Pictures) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(image.isNull());
        // A picture with something on it: more than a handful of colours.
        QSet<QRgb> colours;
        // Every third pixel both ways is enough: a 900 by 560 page gives 300 by 187 samples. An
        // evenly filled page yields one colour, and five are the least that pass.
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 4);
    }
}

} // namespace
