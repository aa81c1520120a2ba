// Pictures of the four report dialogs on the demo station. With LOVIRAZS_SCREENSHOT_DIR set
// they are written there; the last test runs the first on an Xvfb display and looks at them.
#include "tests/boreports/BoReportsFixture.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

namespace {

// A suite name of its own lets the child run below pick these pictures by the filter
// "BoReportsScreens.*". The dot after the name keeps the suite BoReportsScreensRun out of that
// filter.
class BoReportsScreens : public BoReports {};

} // namespace

TEST_F(BoReportsScreens, TheFourDialogs)
{
    struct Case { const char* guid; const char* picture; };
    const Case cases[] = {{ItemMovementReportGUID, "item-movement"},
                          {RestsReportGUID, "rests"},
                          {DebtsReportGUID, "debts"},
                          {PartnersReportGUID, "partners"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        QWidget* w = Open<QWidget>(c.guid);
        ASSERT_TRUE(w);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        lovir::test::ExpectPicture(w, QString::fromLatin1(c.picture));
        for (QWidget* child : w->findChildren<QWidget*>()) {
            // geometry() is relative to the parent, so it can be compared with the window's rect()
            // only for direct children of the window; deeper and hidden widgets are passed over.
            if (!child->isVisibleTo(w) || !child->parentWidget() || child->parentWidget()->isWindow() == false) continue;
            EXPECT_TRUE(w->rect().contains(child->geometry())) << child->objectName().toStdString() << " is cut off";
        }
        w->hide();
        // The window goes with its plug-in, so w must not be used after this line.
        plugin.reset();
    }
}

TEST(BoReportsScreensRun, UnderXvfb)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("boreports-screens"));
    // Pictures of an earlier run are removed first, so an image found below was written by this
    // one.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("BoReportsScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Skipped tests leave the exit code at 0, so the output is searched for them as well.
    EXPECT_FALSE(run.output.contains(QStringLiteral("SKIPPED ]"))) << run.output.toStdString();
    for (const char* name : {"item-movement", "rests", "debts", "partners"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 200);
    }
}
