// The wait window and the colour button.
#include "core/ColorBtn.h"
#include "core/UniversalFrm.h"
#include "platform/sys/Clock.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qdrawutil.h>

namespace {
// Destroys the objects waiting on deleteLater. Outside a running event loop processEvents alone
// does not deliver those deletions, so they are sent explicitly, for every object, as the receiver
// is null.
void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
} // namespace

TEST(WaitWindow, OneAtATimeAndClosedByItsTimer)
{
    lovir::test::Responder responder;
    EXPECT_EQ(PopupWindow(), nullptr);
    ClosePopupMessage();   // nothing shown: nothing happens

    ShowWaitPopup();
    // The guarded pointer turns null when the window is destroyed, which lets the test tell a
    // closed window from a deleted one.
    QPointer<TUniversalForm> wait = PopupWindow();
    ASSERT_TRUE(wait);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->Label->text(), "ОЖИДАЙТЕ...");
    EXPECT_EQ(wait->Label->palette().color(QPalette::WindowText), QColor(255, 95, 15));
    EXPECT_TRUE(wait->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(wait->Timer->interval(), 1000);   // its own second
    EXPECT_TRUE(wait->Timer->isActive());

    // A shift message while waiting shows nothing new.
    ShowNewShiftPopup();
    EXPECT_EQ(PopupWindow(), wait.data());
    EXPECT_EQ(wait->Label->text(), "ОЖИДАЙТЕ...");

    // Fires the timer directly, so the test does not have to sit out the second.
    ASSERT_TRUE(lovir::FireTimer(wait->Timer));
    // The window stops being the current popup at once, but the object itself goes only with the
    // deferred deletion after this.
    EXPECT_EQ(PopupWindow(), nullptr);
    FlushDeletes();
    EXPECT_FALSE(wait);

    ShowContinueShiftPopup();
    QPointer<TUniversalForm> shift = PopupWindow();
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->Label->text(), "Продолжаем смену");
    EXPECT_EQ(shift->Label->palette().color(QPalette::WindowText), QColor(0, 240, 0));
    EXPECT_EQ(shift->Timer->interval(), 3000);
    EXPECT_TRUE(shift->windowFlags() & Qt::WindowStaysOnTopHint);
    ClosePopupMessage();
    FlushDeletes();
    EXPECT_FALSE(shift);

    ShowNewShiftPopup();
    ASSERT_NE(PopupWindow(), nullptr);
    EXPECT_EQ(PopupWindow()->Label->palette().color(QPalette::WindowText), QColor(160, 208, 255));
    ClosePopupMessage();
    FlushDeletes();
}

TEST(WaitWindow, ScaledByTheMonitorAndRefusesANegativeInterval)
{
    EXPECT_DOUBLE_EQ(PopupScaleFor(1600), 2.0);
    EXPECT_DOUBLE_EQ(PopupScaleFor(800), 1.0);
    ShowWaitPopup();
    TUniversalForm* form = PopupWindow();
    ASSERT_NE(form, nullptr);
    const double scale = PopupScaleFor(QGuiApplication::primaryScreen()->geometry().width());
    // Sizes grow with the scale: at 2.0 the form is 500 by 130 and the label's font 32 points.
    EXPECT_EQ(form->width(), qRound(250 * scale));
    EXPECT_EQ(form->height(), qRound(65 * scale));
    EXPECT_DOUBLE_EQ(form->Label->font().pointSizeF(), 16 * scale);
    EXPECT_TRUE(form->Label->font().bold() && form->Label->font().italic());
    ClosePopupMessage();
    FlushDeletes();

    lovir::test::Responder responder;
    responder.answer("UniversalFrm.ShowPopupMessage", lovir::Ok);
    // The interval of -5 is refused with a message that names the function, and no window is left
    // behind.
    ShowPopupMessage("x", 0, -5, HWND_TOP);
    EXPECT_EQ(PopupWindow(), nullptr);
}

namespace {
// The columns and rows that hold caption pixels (dark on the face).
QRect CaptionBox(const QImage& img, const QColor& face)
{
    QRect box;
    for (int y = 4; y < img.height() - 4; ++y)
        for (int x = 4; x < img.width() - 4; ++x) {
            const QColor c = img.pixelColor(x, y);
            // The three channel differences are added up. On a white face black gives 765 and
            // counts, while a grey of 205 gives exactly 150 and does not.
            if (qAbs(c.red() - face.red()) + qAbs(c.green() - face.green()) + qAbs(c.blue() - face.blue()) > 150)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the button, so counting does not stop the painting.
        return false;
    }
};
} // namespace

TEST(ColorButton, FaceCaptionAndPress)
{
    TColorBtn btn("Выход");
    btn.resize(121, 33);
    QFont f("Arial", 16);
    f.setBold(true);
    btn.setFont(f);
    EXPECT_EQ(btn.ButtonColor(), btn.palette().color(QPalette::Button));
    EXPECT_FALSE(btn.Frame3D());
    btn.SetButtonColor(Qt::white);
    btn.show();
    QCoreApplication::processEvents();

    const QImage up = btn.grab().toImage();
    // Column 60, row 5 lies on the face, inside the bevel and above the caption.
    EXPECT_EQ(up.pixelColor(btn.width() / 2, 5), QColor(Qt::white));
    const QRect upBox = CaptionBox(up, Qt::white);
    ASSERT_FALSE(upBox.isEmpty());

    btn.setDown(true);
    const QImage down = btn.grab().toImage();
    const QRect downBox = CaptionBox(down, Qt::white);
    if (qEnvironmentVariableIsSet("LOVIR_SAVE_SHOTS")) {
        up.save("/tmp/colorbtn_up.png");
        down.save("/tmp/colorbtn_down.png");
    }
    // Pressing moves the caption one pixel right and down.
    EXPECT_EQ(downBox.topLeft(), upBox.topLeft() + QPoint(1, 1));
    btn.setDown(false);

    // Disabled: embossed in the shadow colour, the face stays white.
    btn.setEnabled(false);
    const QImage off = btn.grab().toImage();
    const QColor shadow = btn.palette().color(QPalette::Dark);
    bool sawShadow = false;
    // The search stays within the caption's box, so a shadow-coloured pixel of the bevel cannot
    // satisfy it.
    for (int y = upBox.top(); y <= upBox.bottom(); ++y)
        for (int x = upBox.left(); x <= upBox.right(); ++x)
            sawShadow |= off.pixelColor(x, y) == shadow;
    EXPECT_TRUE(sawShadow);
    EXPECT_EQ(off.pixelColor(btn.width() / 2, 5), QColor(Qt::white));
    btn.setEnabled(true);

    // Setting the colour it already has paints nothing; a new colour repaints.
    PaintCounter counter;
    btn.installEventFilter(&counter);
    // Paints still waiting from the earlier steps are worked off before the counter is set to
    // zero.
    QCoreApplication::processEvents();
    counter.paints = 0;
    btn.SetButtonColor(Qt::white);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    btn.SetButtonColor(Qt::yellow);
    QCoreApplication::processEvents();
    // More than zero is enough, because the number of paint events for one change is not fixed.
    EXPECT_GT(counter.paints, 0);
}

// The bevel, raised and (with the 3D frame) pressed, is the classic button's to the pixel, at
// every size a form may give it.
TEST(ColorButton, BevelIsTheClassicButtons)
{
    TColorBtn btn;
    btn.SetButtonColor(Qt::white);
    // Each role gets a colour of its own, so an edge drawn with the wrong role shows up as a wrong
    // pixel.
    QPalette pal = btn.palette();
    pal.setColor(QPalette::Light, Qt::red);
    pal.setColor(QPalette::Shadow, Qt::green);
    pal.setColor(QPalette::Button, Qt::blue);
    pal.setColor(QPalette::Dark, Qt::yellow);
    btn.setPalette(pal);
    btn.SetFrame3D(true);
    // Without focus there is no focus frame to disturb the edge pixels.
    btn.setFocusPolicy(Qt::NoFocus);
    btn.show();
    for (const QSize size : {QSize(121, 33), QSize(7, 7), QSize(6, 5), QSize(5, 9), QSize(4, 4), QSize(3, 12), QSize(40, 2)}) {
        btn.resize(size);
        for (const bool down : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(down ? "down" : "up").toStdString());
            btn.setDown(down);
            const QImage shot = btn.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shot.size(), size);
            // The expected image starts as a copy of the shot and gets the classic bevel drawn
            // over it, so a difference can come only from pixels that the drawing touches.
            QImage want = shot.copy();
            QRect r(QPoint(0, 0), size);
            {
                QPainter p(&want);
                if (down) {
                    p.setPen(pal.color(QPalette::Dark));
                    // An outline covers one pixel more than its rectangle's width and height,
                    // hence the -1: for 121 by 33 it is drawn as 120 by 32. The classic button
                    // then goes one pixel further in, at 119 by 31.
                    p.drawRect(r.adjusted(0, 0, -1, -1));
                    r.adjust(1, 1, -1, -1);
                }
                qDrawWinButton(&p, r, pal, down);
            }
            // The bevel's two rings; inside them is the face, painted over after it.
            const QRect face = r.adjusted(2, 2, -2, -2);
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x)
                    if (!face.contains(x, y)) ASSERT_EQ(shot.pixel(x, y), want.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST(ColorButton, DoubleClickIsASecondPress)
{
    TColorBtn btn("Управление");
    btn.resize(121, 33);
    btn.show();
    int clicks = 0;
    QObject::connect(&btn, &QPushButton::clicked, [&] { ++clicks; });
    // What a quick double click delivers: press, release, press, double click, release.
    const QPointF at(10, 10);
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        // The buttons argument is the state after the event, so a release passes none while the
        // left button is still named as the one that changed.
        QMouseEvent e(type, at, btn.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&btn, &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    // The second release has to count as a click of its own; otherwise fast repeated pressing
    // would lose every other one.
    EXPECT_EQ(clicks, 2);
}
