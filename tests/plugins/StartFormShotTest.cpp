// The start form's colour buttons as an X server shows them.
#include "app/BuiltInModules.h"
#include "core/ColorBtn.h"
#include "core/PluginManagerUnit.h"
#include "core/StartFrm.h"
#include "payments/PMManagerUnit.h"
#include "tests/support/CoreFixture.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool IsWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

// Checks one button on the picture of the screen: a white face with a dark caption centred on it.
void CheckButton(const QImage& screen, TColorBtn* btn)
{
    SCOPED_TRACE(btn->text().toStdString());
    EXPECT_TRUE(btn->isVisible());
    EXPECT_EQ(btn->ButtonColor(), QColor(Qt::white));
    const QRect r(btn->mapToGlobal(QPoint(0, 0)), btn->size());
    const QRect face = r.adjusted(4, 4, -4, -4);
    int white = 0, all = 0;
    QRect caption;
    for (int y = face.top(); y <= face.bottom(); ++y)
        for (int x = face.left(); x <= face.right(); ++x) {
            const QRgb c = screen.pixel(x, y);
            ++all;
            if (IsWhite(c))
                ++white;
            else if (qGray(c) < 100)
                caption |= QRect(x, y, 1, 1);
        }
    EXPECT_GT(white, all / 2) << "the face is not white";
    ASSERT_FALSE(caption.isEmpty()) << "no caption drawn";
    EXPECT_LE(qAbs((caption.left() - r.left()) - (r.right() - caption.right())), 3) << "caption not centred";
    EXPECT_LE(qAbs((caption.top() - r.top()) - (r.bottom() - caption.bottom())), 4) << "caption not centred";
}

} // namespace

// Run twice: the test starts Xvfb and runs itself on that display, where the child shows the
// start form after loading and checks the picture of the screen.
TEST(StartFormScreen, ColourButtonsUnderXvfb)
{
    const QString shot = qEnvironmentVariable("LOVIR_START_SHOT");
    if (!shot.isEmpty()) {
        lovir::test::CoreFixture core;
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CreatePMManager();
        {
            TStartForm form;
            form.show();
            form.LoadModules();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            QTest::qWait(300);   // no window manager: let the first paint settle
            EXPECT_EQ(form.size(), QSize(417, 237));
            const QImage screen = form.screen()->grabWindow(0).toImage();
            ASSERT_TRUE(screen.save(shot));
            for (const char* name : {"Control", "Setting", "ColorBtn3"}) {
                auto* btn = form.findChild<TColorBtn*>(name);
                ASSERT_NE(btn, nullptr) << name;
                CheckButton(screen, btn);
            }
            EXPECT_EQ(form.findChild<TColorBtn*>("Control")->text(), "Управление");
            EXPECT_EQ(form.findChild<TColorBtn*>("Setting")->text(), "Настройки");
            EXPECT_EQ(form.findChild<TColorBtn*>("ColorBtn3")->text(), "Выход");
        }
        ReleasePMManager();
        PluginManager.reset();
        return;
    }
    const QString out = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("start_form.png"));
    QFile::remove(out);
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("StartFormScreen.ColourButtonsUnderXvfb"), {{QStringLiteral("LOVIR_START_SHOT"), out}},
        QStringLiteral("800x600x24"), 60000);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(QImage(out).isNull());
}
