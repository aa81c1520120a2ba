/*
 * Drives the wallpaper and start windows through Qt and checks what they paint, show and write to
 * the journal. Most start form tests build the database fixture first, then the managers, then the
 * form, so that destruction runs the other way round. Creating the form journals the system
 * information, LoadModules reports its steps by signal and reveals the buttons, and after that
 * either the autologin timer or the Control button asks for a user through the global StartActions
 * hook. The last test runs the whole program through RunLovir, with a scripted answer to its modal
 * window.
 */
#include "app/BuiltInModules.h"
#include "app/LovirMain.h"
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/StartFrm.h"
#include "core/WallpaperFrm.h"
#include "payments/PMManagerUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Version.h"
#include "tests/support/CoreFixture.h"

#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace {
// Installs the global plug-in and payment managers for one test and takes them down in the
// opposite order. StartActions is global as well, so the destructor empties it: a UserQuery lambda
// holding references to one test's locals must not be left for the next test.
struct Managers {
    Managers()
    {
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CreatePMManager();
    }
    ~Managers()
    {
        ReleasePMManager();
        PluginManager.reset();
        StartActions = TStartActions{};
    }
};
} // namespace

// The wallpaper's window leaves its own background unfilled under the strips and the backdrop:
// together they cover it, and each paints its whole area itself.
TEST(Wallpaper, TheStripsAndTheBackdropPaintTheWholeWindow)
{
    TWallpaperForm wallpaper;
    wallpaper.show();
    // Let the show and the layout take effect before any geometry is read.
    QCoreApplication::processEvents();
    QRegion covered;
    for (const char* name : {"Panel1", "Image1", "Panel2"}) {
        SCOPED_TRACE(name);
        auto* part = wallpaper.findChild<QWidget*>(QLatin1String(name));
        ASSERT_TRUE(part);
        ASSERT_FALSE(part->size().isEmpty());
        covered += part->geometry();
        // Over a colour none of them paints: what is left of it was not painted.
        QImage shot(part->size(), QImage::Format_RGB32);
        shot.fill(Qt::magenta);
        // DrawChildren without DrawWindowBackground keeps render from filling the background
        // itself, so a pixel the part leaves out stays magenta.
        part->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int unpainted = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) unpainted += shot.pixel(x, y) == QColor(Qt::magenta).rgb();
        EXPECT_EQ(unpainted, 0);
    }
    // The union must equal the window's rectangle exactly: a gap between the parts fails, and so
    // does a part reaching outside. An overlap would pass.
    EXPECT_EQ(covered, QRegion(wallpaper.rect()));
}

// The backdrop: a grey gradient from top to bottom with the program's name, faint, in the
// middle, as drawing them straight onto it gives; on the screen as rendered, and again after the
// window's size changes.
TEST(Wallpaper, TheBackdropIsTheGradientWithTheNameInTheMiddle)
{
    TWallpaperForm wallpaper;
    wallpaper.show();
    QCoreApplication::processEvents();
    auto* backdrop = wallpaper.findChild<QWidget*>(QStringLiteral("Image1"));
    ASSERT_TRUE(backdrop);
    // Paints a reference picture of the same size and compares it with the shot pixel by pixel. It
    // is called for the rendered widget and for the screen content, at each size.
    const auto expectBackdrop = [](const QImage& shot) {
        QImage want(shot.size(), QImage::Format_RGB32);
        {
            // The inner block ends the painter before the reference's pixels are read.
            QPainter p(&want);
            QLinearGradient g(0, 0, 0, want.height());
            g.setColorAt(0, QColor(0x90, 0x90, 0x90));
            g.setColorAt(1, QColor(0x60, 0x60, 0x60));
            p.fillRect(want.rect(), g);
            p.setPen(QColor(255, 255, 255, 60));
            p.setFont(QFont(QStringLiteral("Arial"), 48, QFont::Bold));
            p.drawText(want.rect(), Qt::AlignCenter, QStringLiteral("Ловир-АЗС"));
        }
        int off = 0, lit = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb a = shot.pixel(x, y), b = want.pixel(x, y);
                // The largest difference among the three channels; up to 2 is let through as
                // rounding.
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                off += d > 2;
                // The gradient is vertical, so column 0 of the same row is plain background.
                // Halfway down the grey is about 120, and white at alpha 60 lifts it to about 152,
                // well over the margin of 8. Without this count, a name missing from both pictures
                // would go unnoticed, since they would still match.
                lit += qRed(a) > qRed(shot.pixel(0, y)) + 8;
            }
        EXPECT_EQ(off, 0);
        EXPECT_GT(lit, 500) << "the name is not drawn";
    };
    // What the window shows: its backing store, where its paints went.
    const auto onScreen = [&] {
        // The backing store belongs to the whole window, so the backdrop's rectangle is mapped to
        // window coordinates before it is cut out. A store that is neither pixmap nor image gives
        // a null image, which the size assertion in the loop catches.
        const QRect r(backdrop->mapTo(&wallpaper, QPoint()), backdrop->size());
        QPaintDevice* store = wallpaper.backingStore()->paintDevice();
        if (store->devType() == QInternal::Pixmap) return static_cast<QPixmap*>(store)->toImage().copy(r);
        if (store->devType() == QInternal::Image) return static_cast<QImage*>(store)->copy(r);
        return QImage();
    };
    // The default QSize is invalid (-1 by -1), so the first round checks the window as it opened;
    // the others resize it first.
    for (const QSize size : {QSize(), QSize(700, 500), QSize(640, 420)}) {
        SCOPED_TRACE(size.width());
        if (size.isValid()) {
            wallpaper.resize(size);
            // The window system answers the new size in its own time.
            QElapsedTimer waited;
            waited.start();
            while (backdrop->width() != size.width() && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_EQ(backdrop->width(), size.width());
            // Painted whole at the new size (the offscreen window system asks no paint for it).
            wallpaper.repaint();
            ASSERT_EQ(wallpaper.size(), size);
        }
        QImage shot(backdrop->size(), QImage::Format_RGB32);
        backdrop->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        expectBackdrop(shot);
        const QImage screen = onScreen();
        ASSERT_EQ(screen.size(), backdrop->size());
        expectBackdrop(screen);
    }
}

TEST(StartForm, LoadsModulesWithProgressThenShowsButtons)
{
    CoreFixture core;
    Managers managers;
    TStartForm form;
    QStringList texts;
    // Connected before LoadModules runs, so that the first step is caught too.
    QObject::connect(&form, &TStartForm::progress, [&](const QString& t) { texts << t; });
    // isHidden tells the button's own state. isVisible would be false for every child here,
    // because the form is not shown yet.
    EXPECT_TRUE(form.findChild<QPushButton*>("Control")->isHidden());
    // The system information event of the form's creation.
    const QStringList info = core.scalar(QStringLiteral("SELECT \"EventString\" FROM \"sysEvents\" WHERE \"EventCategoryID\" = 12"))
                                 .toString().split(QLatin1Char('\r'));
    ASSERT_EQ(info.size(), 5);
    EXPECT_EQ(info[0], QStringLiteral("Версия программы: ") + ProgramFileVersionString());
    EXPECT_TRUE(info[1].startsWith(QStringLiteral("ОС: Linux ")));
    EXPECT_TRUE(info[2].startsWith(QStringLiteral("Память свободно: ")));
    // The label "Память свободно: " is 17 characters long, so mid(17) starts at the number. Text
    // that does not parse gives 0 and fails as well.
    EXPECT_GT(info[2].mid(17).toULongLong(), 0u);
    EXPECT_TRUE(info[3].startsWith(QStringLiteral("Диск текущий: свободно: ")));
    EXPECT_TRUE(info[4].startsWith(QStringLiteral("Порты: ")));
    form.show();
    form.LoadModules();
    // The whole list is compared, so a missing, repeated or reordered step fails.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Загрузка драйверов"), QStringLiteral("Восстановление экземпляров оборудования"),
                                  QStringLiteral("Загрузка плагинов"), QStringLiteral("Загрузка видов оплаты"),
                                  QStringLiteral("Восстановление экземпляров видов оплаты")}));
    EXPECT_FALSE(form.findChild<QPushButton*>("Control")->isHidden());
    EXPECT_FALSE(form.findChild<QPushButton*>("Setting")->isHidden());
    EXPECT_FALSE(form.findChild<QPushButton*>("ColorBtn3")->isHidden());
    EXPECT_TRUE(form.findChild<QLabel*>("Label1")->text().isEmpty());
    EXPECT_TRUE(form.findChild<QLabel*>("Label2")->text().isEmpty());
    EXPECT_FALSE(form.TimerAutologin->isActive());
    // Without the login module "Управление" comes back to the start form.
    form.findChild<QPushButton*>("Control")->click();
    EXPECT_TRUE(form.isVisible());
}

// Built while the database attaches, the form has its controls only; what it does on creation
// (the system information journalled, the version shown) comes with Create, once.
TEST(StartForm, MadeControlsOnlyItDoesItsCreationOnceWhenCreated)
{
    CoreFixture core;
    Managers managers;
    const QString events = QStringLiteral("SELECT COUNT(*) FROM \"sysEvents\" WHERE \"EventCategoryID\" = 12");
    // The fixture may have journalled such events already, so the checks count from this baseline.
    const int before = core.scalar(events).toInt();
    TStartForm form(nullptr, TStartForm::Creation::ControlsOnly);
    auto* version = form.findChild<QLabel*>(QStringLiteral("ProgVers_lbl"));
    ASSERT_TRUE(version);
    const QString designed = version->text();
    EXPECT_EQ(core.scalar(events).toInt(), before);
    // The second call must add nothing: the count below rises by one, not two.
    form.Create();
    form.Create();
    EXPECT_EQ(core.scalar(events).toInt(), before + 1);
    EXPECT_NE(version->text(), designed);
    EXPECT_TRUE(version->text().startsWith(QStringLiteral("Версия "))) << version->text().toStdString();
}

TEST(StartForm, AutologinFiresAfterThirtySeconds)
{
    CoreFixture core;
    // Written before the form is made and its modules load, so that the setting is there whichever
    // of them reads it.
    core.dir().writeFile(QStringLiteral("Ini/autologin.ini"), "[General]\nDBConnectDelay=0\n");
    Managers managers;
    QList<QPair<int, bool>> asked;
    // Records each request instead of opening a login window. The list is captured by reference
    // and is read after each trigger.
    StartActions.UserQuery = [&](int mode, bool automatic) {
        asked.append({mode, automatic});
        return 0;
    };
    TStartForm form;
    form.show();
    form.LoadModules();
    ASSERT_TRUE(form.TimerAutologin->isActive());
    // The interval is checked as a number and the timer is fired through the helper, so the test
    // does not wait thirty seconds.
    EXPECT_EQ(form.TimerAutologin->interval(), 30000);
    ASSERT_TRUE(FireTimer(form.TimerAutologin));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], qMakePair(1, true));
    // One shot only: after firing, the timer must not ask again.
    EXPECT_FALSE(form.TimerAutologin->isActive());
    EXPECT_EQ(core.scalar(QStringLiteral("SELECT \"EventString\" FROM \"sysEvents\" WHERE \"EventCategoryID\" = 14")).toString(),
              QStringLiteral("Событие автовхода"));

    // Pressing "Управление" before the timer stops it and asks without the automatic flag.
    form.ArmAutologin();
    form.findChild<QPushButton*>("Control")->click();
    EXPECT_FALSE(form.TimerAutologin->isActive());
    // If the click asked nothing, the last entry would still be the timer's (1, true) and this
    // would fail.
    EXPECT_EQ(asked.last(), qMakePair(1, false));
}

TEST(StartForm, ExitSavesPaymentModesAndEndsWithZero)
{
    TempProgramDir dir;
    QTemporaryDir locks;
    // Set before the program starts. The variable is declared after the directory it names, so it
    // is restored before that directory is removed.
    ScopedEnv lockDir("LOVIRAZS_LOCK_DIR", locks.path().toUtf8());
    Responder r;
    r.modal([](QWidget* w) {
        auto* start = qobject_cast<TStartForm*>(w);
        // The lambda returns a value, and gtest's ASSERT macros work only in void functions; hence
        // an EXPECT followed by a null check.
        EXPECT_NE(start, nullptr);
        if (start) {
            EXPECT_FALSE(start->findChild<QPushButton*>("ColorBtn3")->isHidden());
            start->findChild<QPushButton*>("ColorBtn3")->click();
        }
        return 1;
    });
    // The responder has to be in place by now, because the start window is answered from inside
    // this call.
    EXPECT_EQ(RunLovir(), 0);
    EXPECT_TRUE(dir.exists(QStringLiteral("PaymentModes.xml")));
    EXPECT_TRUE(dir.exists(QStringLiteral("Instance.xml")));
}
