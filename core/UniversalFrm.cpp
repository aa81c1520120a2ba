/*
 * Puts up a small framed message window in the middle of the monitor and takes it down again by
 * timer. ShowPopupMessage builds, scales, fills and paints the window; the form's timer then
 * reaches ClosePopupMessage through TimerTimer. Both functions work on one guarded pointer,
 * UniversalForm: while it is set, further messages are dropped, and closing clears it. The three
 * ready-made messages differ in text, colour, interval and z order.
 */
#include "core/UniversalFrm.h"

#include "platform/ui/ColorRef.h"

#include "core/ErrorUnit.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

namespace {
// A guarded pointer falls back to null if the form is destroyed by any other route, so a dead
// window cannot block the next message.
QPointer<TUniversalForm> UniversalForm;

QScreen* MainScreen()
{
    // The monitor of the main window; the primary one when no window is up yet.
    if (QWidget* w = QApplication::activeWindow())
        if (w->screen())
            return w->screen();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != UniversalForm && w->screen())
            return w->screen();
    return QGuiApplication::primaryScreen();
}
} // namespace

TUniversalForm::TUniversalForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool)
{
    setObjectName(QStringLiteral("UniversalForm"));
    // The message must not take the keyboard focus from the window the operator is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));   // clGray
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bevel = new QFrame(this);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    layout->addWidget(bevel);
    // The label stays out of the layout; ShowPopupMessage places it by hand and raises it over the
    // bevel.
    Label = new QLabel(this);
    Label->setAlignment(Qt::AlignCenter);
    Label->setAttribute(Qt::WA_TranslucentBackground);
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TUniversalForm::TimerTimer);
    Timer->start();
}

TUniversalForm::~TUniversalForm() = default;

void TUniversalForm::TimerTimer()
{
    try {
        ClosePopupMessage();
    } catch (...) {
        ShowError(ErrorMsg("TUniversalForm.TimerTimer", "0A17F001"));
    }
}

double PopupScaleFor(int ScreenWidth)
{
    return ScreenWidth / 800.0;
}

TUniversalForm* PopupWindow()
{
    return UniversalForm.data();
}

void ShowPopupMessage(const QString& Text, quint32 FontColor, int IntervalMs, qintptr InsertAfter)
{
    try {
        if (UniversalForm)
            return;
        // Thrown inside the try block, so a negative interval ends in ShowError and no exception
        // reaches the caller.
        if (IntervalMs < 0)
            throw std::invalid_argument("ShowPopupMessage: negative interval");
        QScreen* screen = MainScreen();
        const double scale = screen ? PopupScaleFor(screen->geometry().width()) : 1.0;
        auto* form = new TUniversalForm;
        UniversalForm = form;
        const int width = qRound(250 * scale), height = qRound(65 * scale);
        form->setFixedSize(width, height);
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(16 * scale);
        font.setBold(true);
        font.setItalic(true);
        form->Label->setFont(font);
        QPalette pal = form->Label->palette();
        pal.setColor(QPalette::WindowText, lovir::ColorFromRef(FontColor));
        form->Label->setPalette(pal);
        form->Label->setGeometry(0, qRound(22 * scale), width, qRound(25 * scale));
        form->Label->setText(Text);
        form->Label->raise();
        // Starting the running timer again restarts its count with the new interval; with 0 the
        // constructor's start stands.
        if (IntervalMs != 0) {
            form->Timer->setInterval(IntervalMs);
            form->Timer->start();
        }
        // Set before show(), because changing window flags hides a widget that is already visible.
        if (InsertAfter == HWND_TOPMOST)
            form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (screen) {
            form->setScreen(screen);
            const QRect g = screen->geometry();
            form->move(g.x() + (g.width() - width) / 2, g.y() + (g.height() - height) / 2);
        }
        form->show();
        form->raise();
        // Drawn now: the caller keeps the thread busy right after.
        form->repaint();
    } catch (...) {
        ShowError(ErrorMsg("UniversalFrm.ShowPopupMessage", "0A17F002"));
    }
}

void ShowWaitPopup()
{
    // Red is the lowest byte: 0x0F5FFF is red FF, green 5F, blue 0F, an orange.
    ShowPopupMessage(QStringLiteral("ОЖИДАЙТЕ..."), 0x0F5FFF, 0, HWND_TOP);
}

void ShowContinueShiftPopup()
{
    ShowPopupMessage(QStringLiteral("Продолжаем смену"), 0x00F000, 3000, HWND_TOPMOST);
}

void ShowNewShiftPopup()
{
    ShowPopupMessage(QStringLiteral("НОВАЯ СМЕНА"), 0xFFD0A0, 3000, HWND_TOPMOST);
}

void ClosePopupMessage()
{
    try {
        if (!UniversalForm)
            return;
        TUniversalForm* form = UniversalForm.data();
        // Cleared before the form is gone, so a new message can be shown at once. The form itself
        // goes by deleteLater, since this call may come from its own timer's slot.
        UniversalForm.clear();
        form->Timer->stop();
        form->close();
        form->deleteLater();
    } catch (...) {
        ShowError(ErrorMsg("UniversalFrm.ClosePopupMessage", "0A17F003"));
    }
}
