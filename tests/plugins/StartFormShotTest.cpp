// The start form as an X server shows it, with the faces the program maps its fonts onto.
#include "app/BuiltInModules.h"
#include "core/ColorBtn.h"
#include "core/PluginManagerUnit.h"
#include "core/StartFrm.h"
#include "payments/PMManagerUnit.h"
#include "platform/ui/Fonts.h"
#include "tests/support/CoreFixture.h"

#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

bool IsWhite(QRgb c) { return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245; }

// Every shown caption of a window fits its control, measured with the control's own font.
void CheckCaptionsFit(QWidget* window)
{
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            SCOPED_TRACE(b->objectName().toStdString() + " " + b->text().toStdString());
            const QSize text = fm.size(Qt::TextShowMnemonic, b->text());
            // Inside the two-pixel bevel of each side.
            EXPECT_LE(text.width(), b->width() - 4);
            EXPECT_LE(fm.height(), b->height() - 4);
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (l->text().isEmpty() || l->wordWrap()) continue;
            SCOPED_TRACE(l->objectName().toStdString() + " " + l->text().toStdString());
            EXPECT_LE(fm.horizontalAdvance(l->text()), l->contentsRect().width());
            EXPECT_LE(fm.height(), l->contentsRect().height());
        }
    }
}

// Checks one button on the picture of the screen: a white face with a dark caption centred on
// it, whole inside the face (a caption wider than the face is drawn over the bevel).
void CheckButton(const QImage& screen, TColorBtn* btn)
{
    SCOPED_TRACE(btn->text().toStdString());
    EXPECT_TRUE(btn->isVisible());
    EXPECT_EQ(btn->ButtonColor(), QColor(Qt::white));
    const QRect r(btn->mapToGlobal(QPoint(0, 0)), btn->size());
    // Inside the focus frame and the two-pixel bevel.
    const QRect face = r.adjusted(3, 3, -3, -3);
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
    EXPECT_GT(caption.left(), face.left()) << "caption cut on the left";
    EXPECT_LT(caption.right(), face.right()) << "caption cut on the right";
    EXPECT_LE(qAbs((caption.left() - r.left()) - (r.right() - caption.right())), 3) << "caption not centred";
    EXPECT_LE(qAbs((caption.top() - r.top()) - (r.bottom() - caption.bottom())), 4) << "caption not centred";
}

} // namespace

// Run twice: the test starts Xvfb at the station's 1280 x 1024 and runs itself on that display,
// where the child loads the program's font map, shows the start form and checks it; the picture
// of the screen is kept beside the test as start_form.png.
TEST(StartFormScreen, EveryCaptionFitsUnderXvfb)
{
    const QString shot = qEnvironmentVariable("LOVIR_START_SHOT");
    if (!shot.isEmpty()) {
        ASSERT_TRUE(lovir::LoadFontMap(QDir(lovir::test::SourceDir()).filePath(QStringLiteral("data/fonts.conf"))));
        // The faces the forms name reach their metric twins, not a wider fallback.
        const std::pair<const char*, const char*> faces[] = {
            {"Arial", "Liberation Sans"}, {"Courier New", "Liberation Mono"}, {"Tahoma", "Tahoma"}, {"MS Sans Serif", "Tahoma"}};
        for (const auto& [asked, face] : faces) {
            QFont f(QString::fromLatin1(asked), 16);
            f.setBold(true);
            const QFontInfo info(f);
            EXPECT_EQ(info.family().toStdString(), face) << asked;
            EXPECT_TRUE(info.bold()) << asked;
        }

        lovir::test::CoreFixture core;
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CreatePMManager();
        {
            TStartForm form;
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            {
                SCOPED_TRACE("loading");
                CheckCaptionsFit(&form);
            }
            form.LoadModules();
            QTest::qWait(300);   // no window manager: let the first paint settle
            EXPECT_EQ(form.size(), QSize(417, 237));
            EXPECT_EQ(form.screen()->size(), QSize(1280, 1024));
            const QImage screen = form.screen()->grabWindow(0).toImage();
            ASSERT_TRUE(screen.save(shot));
            CheckCaptionsFit(&form);
            for (const char* name : {"Control", "Setting", "ColorBtn3"}) {
                auto* btn = form.findChild<TColorBtn*>(name);
                ASSERT_NE(btn, nullptr) << name;
                CheckButton(screen, btn);
            }
            // The form's colours: navy behind white captions, the version on its blue strip.
            auto pixelAt = [&](QWidget* w, int x, int y) {
                return w ? QColor(screen.pixel(w->mapToGlobal(QPoint(x, y)))) : QColor();
            };
            EXPECT_EQ(pixelAt(&form, 2, 100), QColor(0x00, 0x00, 0x80));
            EXPECT_EQ(pixelAt(form.findChild<QLabel*>("ProgVers_lbl"), 116, 16), QColor(0x00, 0x6A, 0xAF));
            auto* title = form.findChild<QLabel*>("Program_lbl");
            ASSERT_NE(title, nullptr);
            // The title fits its text and stands in the middle of the form.
            EXPECT_EQ(title->size(), title->sizeHint());
            EXPECT_LE(std::abs(2 * title->x() + title->width() - form.width()), 1);
            int whiteInTitle = 0;
            for (int y = 0; y < title->height(); ++y)
                for (int x = 0; x < title->width(); ++x)
                    whiteInTitle += IsWhite(screen.pixel(title->mapToGlobal(QPoint(x, y))));
            EXPECT_GT(whiteInTitle, 50) << "the title is not white";
            EXPECT_EQ(form.findChild<TColorBtn*>("Control")->text(), "Управление");
            EXPECT_EQ(form.findChild<TColorBtn*>("Setting")->text(), "Настройки");
            EXPECT_EQ(form.findChild<TColorBtn*>("ColorBtn3")->text(), "Выход");
        }
        ReleasePMManager();
        PluginManager.reset();
        return;
    }
    const QString out = lovir::test::PicturePath(QStringLiteral("start_form.png"));
    QFile::remove(out);
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("StartFormScreen.EveryCaptionFitsUnderXvfb"), {{QStringLiteral("LOVIR_START_SHOT"), out}},
        QStringLiteral("1280x1024x24"), 60000);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(QImage(out).isNull());
}
