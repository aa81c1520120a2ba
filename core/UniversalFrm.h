#pragma once
// The wait window: a small borderless timed message over everything ("ОЖИДАЙТЕ...",
// "НОВАЯ СМЕНА", "Продолжаем смену"). At most one exists; a request while one is shown is
// ignored. It closes itself when its timer fires (1000 ms unless the caller gives another
// interval), or when ClosePopupMessage is called.
#include <QColor>
#include <QWidget>

class QLabel;
class QTimer;

class TUniversalForm : public QWidget {
    Q_OBJECT
public:
    explicit TUniversalForm(QWidget* parent = nullptr);
    ~TUniversalForm() override;

    QLabel* Label = nullptr;
    QTimer* Timer = nullptr;

private slots:
    void TimerTimer();
};

// Z order of the window: after the given window, on top (0) or topmost (-1).
inline constexpr qintptr HWND_TOP = 0;
inline constexpr qintptr HWND_TOPMOST = -1;

// FontColor is a colour value with red in the lowest byte. IntervalMs 0 keeps the window's
// own 1000 ms; a negative interval is refused as an error.
void ShowPopupMessage(const QString& Text, quint32 FontColor, int IntervalMs, qintptr InsertAfter);
void ShowWaitPopup();
void ShowContinueShiftPopup();
void ShowNewShiftPopup();
void ClosePopupMessage();

// The window shown now, or nullptr.
TUniversalForm* PopupWindow();
// The factor by which the window and its font grow on a monitor of the given width.
double PopupScaleFor(int ScreenWidth);
