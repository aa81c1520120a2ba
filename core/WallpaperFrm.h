#pragma once
// The wallpaper window: the full-screen background that is the application's main window for
// the whole working day. Its first activation shows the start form, loads the modules and runs
// the start form modally; when the operator chooses "Выход" the window closes.
#include <QImage>
#include <QWidget>
#include <memory>

class QTimer;
class TStartForm;
namespace Ui { class TWallpaperForm; }

class TWallpaperForm : public QWidget {
    Q_OBJECT
public:
    explicit TWallpaperForm(QWidget* parent = nullptr);
    ~TWallpaperForm() override;

    void setStartForm(TStartForm* form) { m_start = form; }
    // The whole working day; runs once, on the first activation.
    void FormActivate();
    // Runs FormActivate unless the first activation already did.
    void startWorkday();
    Ui::TWallpaperForm* ui() const { return m_ui.get(); }

signals:
    void workdayFinished();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void tickClocks();
    void applyScale();
    void renderBackdrop();
    std::unique_ptr<Ui::TWallpaperForm> m_ui;
    TStartForm* m_start = nullptr;
    QTimer* m_clockTimer = nullptr;
    bool m_activated = false;
    // The backdrop as painted at its present size; its paint is a copy of it.
    QImage m_backdrop;
};
