/*
 * Runs the start screen: construction prepares the controls, Create does the part that needs
 * services, LoadModules loads drivers, plug-ins and payment modes with progress on the form, and
 * exec keeps an event loop until done. The control and settings buttons hide the form through
 * AwayWhile for the login and the window that follows, then bring it back. The auto-login timer
 * takes the control button's path, told apart by the sender. DriverLoading and StartActions are
 * filled elsewhere, so their functions are tested before a call. A separate event filter swaps the
 * keypad's decimal key for the regional separator.
 */
#include "core/StartFrm.h"

#include "ui_StartFrm.h"

#include "core/ColorBtn.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PaymentSDKUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Machine.h"
#include "platform/ui/MessageBox.h"
#include "platform/sys/Paths.h"
#include "platform/sys/ScreenSaver.h"
#include "platform/sys/Version.h"
#include "platform/ui/Contrast.h"
#include "platform/xml/OwnXmlFile.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

using namespace lovir;

TDriverLoading DriverLoading;
TStartActions StartActions;

QString DeviceInstancesFile()
{
    return QStringLiteral("Instance.xml");
}

QString PaymentModeInstancesFile()
{
    return QStringLiteral("PaymentModes.xml");
}

void PrefetchInstanceFiles()
{
    PrefetchOwnXmlFiles({DeviceInstancesFile(), PaymentModeInstancesFile()});
}

namespace {
// The loading's steps, as the form shows them.
const QString kLoadingDrivers = QStringLiteral("Загрузка драйверов");
const QString kRestoringDevices = QStringLiteral("Восстановление экземпляров оборудования");
const QString kLoadingPlugins = QStringLiteral("Загрузка плагинов");
const QString kLoadingPaymentModes = QStringLiteral("Загрузка видов оплаты");
const QString kRestoringPaymentModes = QStringLiteral("Восстановление экземпляров видов оплаты");
} // namespace

TStartForm::TStartForm(QWidget* parent, Creation creation)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
    , m_ui(std::make_unique<Ui::TStartForm>())
{
    m_ui->setupUi(this);
    SetColors(this, Qt::white, QColor(0x00, 0x00, 0x80));
    SetColors(m_ui->ProgVers_lbl, Qt::white, QColor(0x00, 0x6A, 0xAF));
    SetColors(m_ui->VersionComment_lbl, Qt::red);
    TimerAutologin = new QTimer(this);
    TimerAutologin->setObjectName(QStringLiteral("TimerAutologin"));
    // 30000 ms: the operator has half a minute after ArmAutologin to press a button before the
    // first automatic login.
    TimerAutologin->setInterval(30000);
    TimerAutologin->setSingleShot(false);
    connect(TimerAutologin, &QTimer::timeout, this, [this] { TimerAutologinTimer(); });
    connect(m_ui->Control, &QPushButton::clicked, this, [this] { ControlClick(m_ui->Control); });
    connect(m_ui->Setting, &QPushButton::clicked, this, [this] { SettingClick(); });
    connect(m_ui->ColorBtn3, &QPushButton::clicked, this, [this] { ColorBtn3Click(); });
    for (TColorBtn* b : {m_ui->Control, m_ui->Setting, m_ui->ColorBtn3}) b->SetButtonColor(Qt::white);
    // ShowProgress handles events during the loading, so a visible button could be clicked before
    // the managers are ready. LoadModules shows the three at its end.
    m_ui->Control->hide();
    m_ui->Setting->hide();
    m_ui->ColorBtn3->hide();
    // The title's text is the form's own: centred once, with the controls.
    m_ui->Program_lbl->adjustSize();
    // Needs the size adjustSize has just set: a label 150 wide on a form 400 wide goes to x = 125.
    // The height on the form stays as designed.
    m_ui->Program_lbl->move((width() - m_ui->Program_lbl->width()) / 2, m_ui->Program_lbl->y());
    // Screen centre less the form's own centre gives the top left corner: on a 1920x1080 screen at
    // the origin a 400x300 form goes to (959 - 199, 539 - 149) = (760, 390).
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
    // Styles may change fonts, so the form and its labels are polished before the fonts are read
    // below.
    ensurePolished();
    {
        // The labels' glyphs and the loading's steps drawn once aside where the form is built
        // (while the database attaches): their rasterisation would otherwise come at the form's
        // first paints, during the loading.
        const auto aside = [](const QFont& font, const QString& text) {
            const QSize size = QFontMetrics(font).size(0, text);
            // A label without text gives an empty size, and an image of no size cannot be painted
            // on.
            if (size.isEmpty()) return;
            QImage image(size, QImage::Format_RGB32);
            QPainter p(&image);
            p.setFont(font);
            p.drawText(image.rect(), Qt::AlignCenter, text);
        };
        for (const QLabel* l : findChildren<QLabel*>()) aside(l->font(), l->text());
        // Drawn in Label2's font, as that is the label ShowProgress writes the steps to.
        for (const QString& step : {kLoadingDrivers, kRestoringDevices, kLoadingPlugins, kLoadingPaymentModes, kRestoringPaymentModes})
            aside(m_ui->Label2->font(), step);
    }
    if (creation == Creation::Whole) Create();
}

void TStartForm::Create()
{
    if (m_created) return;
    // Set before the work, so a FormCreate that threw halfway is not run a second time by a later
    // call.
    m_created = true;
    // EAbort ends the creation silently; everything else goes to the program's handler, and the
    // constructor or caller carries on with the form.
    try {
        FormCreate();
    } catch (const EAbort&) {
    } catch (...) {
        HandleUnhandled();
    }
}

TStartForm::~TStartForm() = default;

// Must be called from inside a catch block: elsewhere current_exception is null. Without an
// ExceptHandler the exception is dropped.
void TStartForm::HandleUnhandled()
{
    if (ExceptHandler) ExceptHandler->HandleException(std::current_exception());
}

void TStartForm::FormCreate()
{
    // The screen saver is held off while the program runs. Linux keeps no power-policy record
    // to read, so the two stand-by warnings never arise here.
    if (IniFile(QStringLiteral("ini\\LocalSetting.ini")).readBool(QStringLiteral("Common"), QStringLiteral("CheckPowerOff"), true))
        InhibitScreenSaver(QStringLiteral("Ловир-АЗС"), QStringLiteral("Рабочее место оператора АЗС"));
    // The device layer's own port list comes first; the system's serial ports stand in when it
    // offers none to call.
    const QStringList ports = DriverLoading.PortNames ? DriverLoading.PortNames() : SerialPortNames();
    QString portList;
    for (const QString& p : ports) portList += QLatin1Char(' ') + p.trimmed();
    const FileVersion v = ProgramFileVersion();
    QString versionText = VersionValue(QStringLiteral("FileVersion"));
    if (versionText.isEmpty()) versionText = QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
    const FormatSettings& fs = FormatSettings::current();
    if (EventLog)
        EventLog->ToLog(12, QStringLiteral("Версия программы: ") + versionText + QStringLiteral("\rОС: ") + SystemDescription()
                                + QStringLiteral("\rПамять свободно: ") + QString::number(AvailablePhysicalMemory())
                                + QStringLiteral("\rДиск текущий: свободно: ") + fs.formatNumber(double(DiskFreeBytes(ProgramDir())), 0)
                                + QStringLiteral("\rПорты: ") + portList);
    m_ui->ProgVers_lbl->setText(QStringLiteral("Версия %1.%2").arg(v.major).arg(v.minor));
    // A release number above 9 marks a debug build: release 10, build 7 shows "Отладочная версия:
    // 7", while release 9 leaves the label as it was designed.
    if (v.release > 9) m_ui->VersionComment_lbl->setText(QStringLiteral("Отладочная версия: %1").arg(v.build));
    ProgramVersion = QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
    const QString startJpg = ResolvePath(QStringLiteral("start.jpg"));
    if (QFileInfo::exists(startJpg)) {
        QPixmap pm;
        if (pm.load(startJpg)) m_ui->Image2->setPixmap(pm); // a picture that does not load is ignored
    }
}

void TStartForm::ShowProgress(const QString& Text)
{
    // The label and the signal follow every step, even one whose painting is skipped below, so a
    // listener misses none.
    m_ui->Label2->setText(Text);
    emit progress(Text);
    // Steps come faster than an eye reads them: the form is painted once a frame has passed
    // since the loading began, then at most once a frame; the loop that follows paints the last,
    // and alone a loading shorter than a frame.
    if (m_progressPainted.isValid() && m_progressPainted.elapsed() < ProgressFrameMs) return;
    // Timers and input are handled here too, in the middle of LoadModules, not only the painting.
    QCoreApplication::processEvents();
    // Restarted after the painting, so the 40 ms count from its end. With the clock started at 0,
    // steps at 10 and 30 ms only set the label, and one at 45 ms paints.
    m_progressPainted.start();
}

void TStartForm::LoadModules()
{
    // Holds a bare pointer to this form. Each manager therefore has it only for its own phase and
    // gets an empty callback afterwards, so that later work does not call into the form.
    const TSplashEvent progress = [this](const QString& t) { ShowProgress(t); };
    // A manager without the progress interface is skipped silently.
    auto setSplash = [](const std::shared_ptr<ISplashProvider>& p, const TSplashEvent& e) {
        try {
            if (p) p->SetSplashEvent(e);
        } catch (...) {
        }
    };
    auto driverSplash = [] { return DriverLoading.Splash ? DriverLoading.Splash() : nullptr; };
    // The cast gives null both for a missing manager and for one without ISplashProvider;
    // setSplash passes over null.
    auto pluginSplash = [] { return std::dynamic_pointer_cast<ISplashProvider>(PluginManager); };
    auto pmSplash = [] { return std::dynamic_pointer_cast<ISplashProvider>(PMManager); };
    m_progressPainted.start();
    try {
        setSplash(driverSplash(), progress);
        ShowProgress(kLoadingDrivers);
        if (DriverLoading.LoadPackets) DriverLoading.LoadPackets(QStringLiteral(".\\Drivers"));
        ShowProgress(kRestoringDevices);
        // The packets are loaded before the instances are restored. Without the file the step is
        // only announced, and the loading goes on.
        if (DriverLoading.RestoreInstance && QFileInfo::exists(ResolvePath(DeviceInstancesFile())))
            DriverLoading.RestoreInstance(DeviceInstancesFile());
        setSplash(driverSplash(), {});
        setSplash(pluginSplash(), progress);
        ShowProgress(kLoadingPlugins);
        if (PluginManager) PluginManager->LoadPlugins();
        setSplash(pluginSplash(), {});
        setSplash(pmSplash(), progress);
        ShowProgress(kLoadingPaymentModes);
        if (PMManager) PMManager->LoadPackets(QStringLiteral(".\\PModes"));
        ShowProgress(kRestoringPaymentModes);
        if (PMManager && QFileInfo::exists(ResolvePath(PaymentModeInstancesFile())))
            PMManager->RestoreInstance(PaymentModeInstancesFile());
        setSplash(pmSplash(), {});
        m_ui->Label1->clear();
        m_ui->Label2->clear();
        m_ui->Control->show();
        m_ui->Setting->show();
        m_ui->ColorBtn3->show();
        m_ui->Control->setFocus();
        // Armed last, so the half minute runs from the moment the buttons can be used and not
        // through the loading.
        ArmAutologin();
    } catch (...) {
        ShowError(ErrorMsg("TStartForm.LoadModules", "2F6B8C10"));
    }
}

// The file's mere presence decides; its contents are not read here. Calling this again with the
// file present starts the countdown over.
void TStartForm::ArmAutologin()
{
    m_autologin = QFileInfo::exists(ResolvePath(QStringLiteral("Ini\\autologin.ini")));
    if (m_autologin) TimerAutologin->start();
    else TimerAutologin->stop();
}

int TStartForm::exec()
{
    setResult(0);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    // A loop of the form's own: QDialog::exec ends at the first hide().
    QEventLoop loop;
    // Gives done a way to the loop. Cleared after the loop ends, because the loop is a local and a
    // later done must not reach it.
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    return result();
}

// The result is stored first, since exec returns it as soon as the loop has ended. QDialog::done
// only hides the form; the loop needs its own exit.
void TStartForm::done(int r)
{
    QDialog::done(r);
    if (m_loop) m_loop->exit();
}

void TStartForm::AwayWhile(const std::function<void()>& f)
{
    hide();
    // A destructor, so the form also comes back while an exception from f unwinds to the button's
    // handler. It uses the form, so f must not delete it.
    struct Back {
        TStartForm* form;
        ~Back()
        {
            form->show();
            form->raise();
            form->activateWindow();
        }
    } back{this};
    f();
}

void TStartForm::ControlClick(QObject* Sender)
{
    try {
        const bool byTimer = Sender == TimerAutologin;
        // A click by hand ends the countdown, so no automatic login fires while the login is open.
        if (!byTimer) TimerAutologin->stop();
        AwayWhile([&] {
            // Lives until the end of the lambda, so it is gone before AwayWhile shows the form
            // again.
            const lovir::OwnerWhileAway owner(this);
            int user = -1;
            // Automatic only if the timer sent the call and ArmAutologin found its file; a click
            // always asks the operator.
            if (StartActions.UserQuery) user = StartActions.UserQuery(1, m_autologin && byTimer);
            // The timer repeats, so it is stopped before the main window opens; otherwise it would
            // fire again during the work there.
            if (m_autologin) TimerAutologin->stop();
            // Needs a real user: both -1 (cancelled) and 0 (none) lead back to this form.
            // SettingClick is laxer and turns back only on -1.
            if (user > 0 && StartActions.ShowMainForm) StartActions.ShowMainForm();
        });
    } catch (...) {
        ShowError(ErrorMsg("TStartForm.ControlClick", "2F6B8C11"));
    }
}

void TStartForm::SettingClick()
{
    try {
        TimerAutologin->stop();
        AwayWhile([this] {
            const lovir::OwnerWhileAway owner(this);
            int user = -1;
            if (StartActions.UserQuery) user = StartActions.UserQuery(0, false);
            if (user != -1 && StartActions.ShowSettings) StartActions.ShowSettings(CurrentSessionID == 0, QStringLiteral("TreeView_demo.xml"));
        });
    } catch (...) {
        ShowError(ErrorMsg("TStartForm.SettingClick", "2F6B8C12"));
    }
}

// Accepted becomes exec's return value once done has ended the loop. The timer is stopped first,
// so no login starts on the way out.
void TStartForm::ColorBtn3Click()
{
    try {
        TimerAutologin->stop();
        done(QDialog::Accepted);
        hide();
    } catch (...) {
        ShowError(ErrorMsg("TStartForm.ColorBtn3Click", "2F6B8C13"));
    }
}

void TStartForm::TimerAutologinTimer()
{
    try {
        // Nothing happens for a call that comes after the timer was stopped.
        if (!TimerAutologin->isActive()) return;
        if (EventLog) EventLog->ToLog(14, QStringLiteral("Событие автовхода"));
        ControlClick(TimerAutologin);
    } catch (...) {
        ShowError(ErrorMsg("TStartForm.TimerAutologinTimer", "2F6B8C14"));
    }
}

// QDialog answers Escape with reject, which would reach done and end the loop of the working day.
// Other keys keep their usual handling.
void TStartForm::keyPressEvent(QKeyEvent* e)
{
    // The form closes only through "Выход".
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}

namespace {
// A counter and not a flag: if one resend leads to another, it stays above zero until the
// outermost is finished.
int KeypadResending = 0;
}

bool TKeypadDecimalFilter::Resending()
{
    return KeypadResending > 0;
}

bool TKeypadDecimalFilter::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(ev);
        if ((k->modifiers() & Qt::KeypadModifier) && (k->key() == Qt::Key_Period || k->key() == Qt::Key_Comma)) {
            const QString sep(FormatSettings::current().decimalSeparator);
            // This also ends the recursion: the replacement keeps the keypad modifier and passes
            // this filter again, but its text already equals the separator. With a comma as
            // separator, a keypad "." is resent as "," and the "," goes through.
            if (k->text() != sep && !k->text().isEmpty()) {
                QKeyEvent replacement(QEvent::KeyPress, sep == QLatin1String(",") ? Qt::Key_Comma : Qt::Key_Period,
                                      k->modifiers(), sep);
                replacement.setTimestamp(k->timestamp());
                struct Mark {
                    Mark() { ++KeypadResending; }
                    ~Mark() { --KeypadResending; }
                } mark;
                // sendEvent returns only after delivery, so Resending() is true throughout it. The
                // original key press is then swallowed, whether or not the receiver took the
                // replacement.
                QCoreApplication::sendEvent(obj, &replacement);
                return true;
            }
        }
    }
    return QObject::eventFilter(obj, ev);
}
