#pragma once
// The start form: a small borderless panel in the middle of the screen that shows the loading
// progress of the three managers and then offers "Управление", "Настройки" and "Выход".
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <memory>

class QEventLoop;
class QTimer;
namespace Ui { class TStartForm; }

// The driver manager as the start form drives it; filled by the start-up (the driver manager
// lives in the device layer). An empty function means "not available".
struct TDriverLoading {
    std::function<std::shared_ptr<ISplashProvider>()> Splash;
    std::function<void(const QString& Folder)> LoadPackets;
    std::function<void(const QString& FileName)> RestoreInstance;
    std::function<QStringList()> PortNames;
};
extern TDriverLoading DriverLoading;

// The later steps of a working day, filled in by the units that provide them. Empty: the
// module is not available and the start form simply comes back.
struct TStartActions {
    // UserQuery(Mode, Automatic): the logged-in user's id; -1 cancelled, 0 none.
    std::function<int(int Mode, bool Automatic)> UserQuery;
    // Opens the main window; returns when the operator leaves it.
    std::function<void()> ShowMainForm;
    // Opens the settings window (NoShift, tree file); returns when it closes.
    std::function<void(bool NoShift, const QString& TreeFile)> ShowSettings;
};
extern TStartActions StartActions;

// The files LoadModules restores the device and the payment-mode instances from.
QString DeviceInstancesFile();
QString PaymentModeInstancesFile();
// Starts reading both while the start does other work (the database's attach), for LoadModules.
void PrefetchInstanceFiles();

class TStartForm : public QDialog {
    Q_OBJECT
public:
    // ControlsOnly: the form's controls, which need no service, and not what the form does on
    // creation (the journal's system information, the version, the picture): the start builds
    // it while the database attaches and calls Create once the services are there.
    enum class Creation { Whole, ControlsOnly };
    explicit TStartForm(QWidget* parent = nullptr, Creation creation = Creation::Whole);
    ~TStartForm() override;

    // What the form does on creation; once, however often it is called.
    void Create();

    // The loop the working day lives in: the windows the form opens hide it for their time
    // without ending it; only "Выход" (done) ends it.
    int exec() override;
    void done(int r) override;

    void LoadModules();
    void ShowProgress(const QString& Text);
    void ArmAutologin();

    void ControlClick(QObject* Sender);
    void SettingClick();
    void ColorBtn3Click();
    void TimerAutologinTimer();

    QTimer* TimerAutologin = nullptr;
    bool autologinAvailable() const { return m_autologin; }
    Ui::TStartForm* ui() const { return m_ui.get(); }

signals:
    // Each progress text as it is shown.
    void progress(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FormCreate();
    void HandleUnhandled();
    bool m_created = false;
    // Hides the form while f runs and shows it again afterwards, whatever f did.
    void AwayWhile(const std::function<void()>& f);
    QEventLoop* m_loop = nullptr;
    std::unique_ptr<Ui::TStartForm> m_ui;
    bool m_autologin = false;
    static constexpr int ProgressFrameMs = 40;
    QElapsedTimer m_progressPainted;
};

// Turns the numeric keypad's decimal key into the regional decimal separator everywhere.
class TKeypadDecimalFilter : public QObject {
    // Its own meta-object: the start looks for an installed one by type.
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* ev) override;
    // True while the separator is being sent in place of the key: a window that routed the key
    // itself must not route it a second time.
    static bool Resending();
};
