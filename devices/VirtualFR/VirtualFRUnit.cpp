/*
 * Puts the emulated fiscal registrar behind the device interfaces. Each operation goes to
 * TVirtualFRState, which keeps the shift and composes the documents; the code here turns an
 * exception into a reported fault and -1, saves the state and shows the paper. Complete documents
 * come back through the sink set in the constructor to ShowDocument, which saves first and then
 * hands the lines to the presenter or to the receipt window. Opening, registration, payment and
 * closing of a receipt also save by themselves when they succeed. The control frame shows the
 * whole tape, copied in when the frame is placed.
 */
#include "VirtualFRUnit.h"

#include "core/GUIDInfo.h"
#include "devices/DeviceCallSwitch.h"
#include "devices/DriverManagerUnit.h"
#include "platform/sys/Clock.h"
#include "platform/ui/MessageBox.h"
#include "ui_CurentCheckFrm.h"
#include "ui_VirtualFRControlFrame.h"
#include "ui_VirtualFRSetupFrame.h"

#include <QKeyEvent>

namespace {

// One presenter shared by all devices of the class, empty until SetDocumentPresenter fills it.
// Being local to the function it is constructed on first use, so it may be set even during static
// initialization.
TDocumentPresenter& Presenter()
{
    static TDocumentPresenter presenter;
    return presenter;
}

} // namespace

// ---- windows ----

struct TVirtualFRControlFrame::Private {
    Ui::VirtualFRControlFrame ui;
};

TVirtualFRControlFrame::TVirtualFRControlFrame() : d(new Private)
{
    d->ui.setupUi(this);
}

// Defined here, where Private is complete: the header only declares it, and unique_ptr cannot
// delete an incomplete type.
TVirtualFRControlFrame::~TVirtualFRControlFrame() = default;

QPlainTextEdit* TVirtualFRControlFrame::Memo() const
{
    return d->ui.Memo;
}

struct TCurentCheckFrm::Private {
    Ui::CurentCheckFrm ui;
};

TCurentCheckFrm::TCurentCheckFrm() : d(new Private)
{
    d->ui.setupUi(this);
    // Read-only, yet walked by the keys: Ctrl+End to the end of a long tape, the arrows and the pages.
    d->ui.Memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    d->ui.Memo->installEventFilter(this);
    // Kept by the device; while it is shown it belongs to the window the document was printed
    // from, in front of it and centred on it (lovir::RunModalWidget).
}

TCurentCheckFrm::~TCurentCheckFrm() = default;

QPlainTextEdit* TCurentCheckFrm::Memo() const
{
    return d->ui.Memo;
}

bool TCurentCheckFrm::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Key_Return is the main Enter key, Key_Enter the one on the keypad. Returning true keeps
        // the key from Memo; other keys go on to it, so scrolling and selecting still work.
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

// ---- device ----

TVirtualFRSetupFrame::TVirtualFRSetupFrame(std::shared_ptr<IPublicDeviceManager> Manager)
    : TEmulatorDevice(std::move(Manager))
{
    // The lambda holds a bare this. That is enough because m_state is a member of the device and
    // its sink goes with it.
    m_state.SetDocumentSink([this](const QStringList& Lines) { ShowDocument(Lines); });
}

TVirtualFRSetupFrame::~TVirtualFRSetupFrame()
{
    m_connected = false;
}

TVirtualFRControlFrame* TVirtualFRSetupFrame::ControlFrame() const
{
    return m_control.get();
}

TCurentCheckFrm* TVirtualFRSetupFrame::CheckWindow() const
{
    return m_window.get();
}

TDeviceInfo TVirtualFRSetupFrame::Info()
{
    return MakeDriverInfo(QStringLiteral("Эмулятор фискального регистратора"), dtRegistrator,
                          QString::fromLatin1(DriversGUID[1]));
}

void TVirtualFRSetupFrame::SetDocumentPresenter(TDocumentPresenter P)
{
    Presenter() = std::move(P);
}

void TVirtualFRSetupFrame::Fault(const char* method, const char* code)
{
    // Init, for example, is reported as VirtualFRUnit.TVirtualFRSetupFrame.Init. The array is a
    // named local so that constData stays valid during the call.
    const QByteArray where = QByteArray("VirtualFRUnit.TVirtualFRSetupFrame.") + method;
    ReportDeviceFault(where.constData(), code);
}

void TVirtualFRSetupFrame::ShowDocument(const QStringList& Lines)
{
    // Saved before the operator sees it: the window may stay open for long, and a crash
    // then must not lose what is booked already.
    Persist();
    // With a presenter set, the receipt window is neither created nor touched, so a document does
    // not wait for an operator.
    if (Presenter()) {
        Presenter()(m_deviceName, Lines);
        return;
    }
    // A document that comes while the window is still open is added below the one on show. This
    // avoids a second modal run of the same window and keeps the earlier lines readable.
    if (m_window && m_window.get()->isVisible()) {
        for (const QString& l : Lines) m_window.get()->Memo()->appendPlainText(l);
        return;
    }
    // The window is created with the first document that needs it and reused afterwards, so its
    // old text has to be replaced.
    if (!m_window) m_window.set(new TCurentCheckFrm);
    TCurentCheckFrm* w = m_window.get();
    w->Memo()->clear();
    w->Memo()->setPlainText(Lines.join(QLatin1Char('\n')));
    w->setWindowTitle(m_deviceName);
    lovir::RunModalWidget(w);
}

void TVirtualFRSetupFrame::Persist()
{
    // The shift's state goes to the instance file at once: a crash loses no receipt and a
    // daily report is never counted twice. It is saved after every receipt step, so the
    // journal hears only of a failure.
    auto manager = std::dynamic_pointer_cast<TDriverManager>(m_manager.lock());
    // Nothing is saved when the manager is gone, is not a TDriverManager, or does not know this
    // instance. The last case keeps a device that is not registered with the manager from causing
    // a rewrite of the file.
    if (manager && manager->FindInstance(m_instanceID)) manager->SaveInstanceSilently(QStringLiteral("Instance.xml"));
}

// ---- IDevice ----

int TVirtualFRSetupFrame::DeviceInit()
{
    try {
        // Initializing a connected device again does nothing and still answers 0.
        if (!m_connected) Connect();
        return 0;
    } catch (...) {
        Fault("Init", "D6D50001");
    }
    return -1;
}

int TVirtualFRSetupFrame::Lock()
{
    // This device has no lock: Lock and Unlock both answer -1 and Locked stays false, so callers
    // must not wait for a lock here.
    return -1;
}

bool TVirtualFRSetupFrame::Locked()
{
    return false;
}

int TVirtualFRSetupFrame::Unlock()
{
    return -1;
}

TDeviceCallBack TVirtualFRSetupFrame::SetCallBack(TDeviceCallBack)
{
    // No callback is kept, and the empty one returned says that none was set before.
    return TDeviceCallBack();
}

QWidget* TVirtualFRSetupFrame::Setup()
{
    try {
        // The frame is built on the first request, and later requests return the same widget. The
        // ui object may be a local, since it only holds pointers to widgets that belong to w.
        if (!m_setup) {
            auto* w = new QWidget;
            Ui::VirtualFRSetupFrame ui;
            ui.setupUi(w);
            ui.DriverDescription_lbl->setText(lovir::DisplayText(Info().Description));
            m_setup.set(w);
        }
        return m_setup.get();
    } catch (...) {
        Fault("Setup", "D6D50002");
    }
    return nullptr;
}

TDeviceInfo TVirtualFRSetupFrame::DeviceInfo()
{
    return Info();
}

QString TVirtualFRSetupFrame::Options()
{
    try {
        // The text is composed anew from the state on each call, and m_options keeps the copy made
        // last. If composing fails, the caller gets a null string.
        m_options = m_state.Options();
        return m_options;
    } catch (...) {
        Fault("Options", "D6D50003");
    }
    return QString();
}

int TVirtualFRSetupFrame::SetOptions(const QString& Options)
{
    try {
        // A null text leaves m_options as it was, but it is still passed to the state, which takes
        // it as a full reset.
        if (!Options.isNull()) m_options = Options;
        m_state.SetOptions(Options);
        return 0;
    } catch (...) {
        Fault("SetOptions", "D6D50004");
    }
    return -1;
}

// ---- IRegistrator ----

int TVirtualFRSetupFrame::Beep()
{
    return 0;
}

int TVirtualFRSetupFrame::CancelCheck()
{
    // The registrar calls share this pattern: 0 is done, 1 is a refusal by the state, and -1 means
    // an exception was caught and reported under the code given. A refusal is therefore not
    // reported as a fault.
    const TDeviceCall call("FR.CancelCheck");
    try {
        return m_state.CancelCheck();
    } catch (...) {
        Fault("CancelCheck", "D6D50005");
    }
    return -1;
}

int TVirtualFRSetupFrame::OpenCheck(int Kind, int)
{
    const TDeviceCall call("FR.OpenCheck");
    try {
        const int r = m_state.OpenCheck(Kind);
        // A refused step is not saved. A successful one is saved here because an open receipt is
        // not yet a complete document, and only complete documents reach ShowDocument and its own
        // save.
        if (r == 0) Persist();
        return r;
    } catch (...) {
        Fault("OpenCheck", "D6D50006");
    }
    return -1;
}

int TVirtualFRSetupFrame::Registration(double Quantity, Currency Price, const QString& Name, int Department)
{
    const TDeviceCall call("FR.Registration");
    try {
        const int r = m_state.Registration(Quantity, Price, Name, Department);
        // Each registered line is saved at once, so a crash in the middle of a receipt keeps the
        // lines entered before it.
        if (r == 0) Persist();
        return r;
    } catch (...) {
        Fault("Registration", "D6D50007");
    }
    return -1;
}

int TVirtualFRSetupFrame::PrintString(const QString& Text, int)
{
    const TDeviceCall call("FR.PrintString");
    try {
        return m_state.PrintString(Text);
    } catch (...) {
        Fault("PrintString", "D6D50008");
    }
    return -1;
}

int TVirtualFRSetupFrame::SetTotal(Currency Amount, int PaymentKind)
{
    const TDeviceCall call("FR.SetTotal");
    try {
        const int r = m_state.SetTotal(Amount, PaymentKind);
        if (r == 0) Persist();
        return r;
    } catch (...) {
        Fault("SetTotal", "D6D50009");
    }
    return -1;
}

int TVirtualFRSetupFrame::CloseCheck(const QString& Text)
{
    const TDeviceCall call("FR.CloseCheck");
    try {
        // the closed receipt is in the journal the next start reads, whether shown or not
        const int r = m_state.CloseCheck(Text);
        if (r == 0) Persist();
        return r;
    } catch (...) {
        Fault("CloseCheck", "D6D5000A");
    }
    return -1;
}

int TVirtualFRSetupFrame::CutCheck(int)
{
    const TDeviceCall call("FR.CutCheck");
    try {
        return m_state.CutCheck();
    } catch (...) {
        Fault("CutCheck", "D6D5000B");
    }
    return -1;
}

int TVirtualFRSetupFrame::GetDate(QDateTime& Value)
{
    // GetDate and GetTime both give the full date and time of lovir::Clock; the caller takes the
    // part it needs.
    Value = lovir::Clock::now();
    return 0;
}

int TVirtualFRSetupFrame::GetTime(QDateTime& Value)
{
    Value = lovir::Clock::now();
    return 0;
}

int TVirtualFRSetupFrame::PrintDocumentTitle(const QString& Title, int)
{
    const TDeviceCall call("FR.PrintDocumentTitle");
    try {
        return m_state.PrintDocumentTitle(Title);
    } catch (...) {
        Fault("PrintDocumentTitle", "D6D5000C");
    }
    return -1;
}

int TVirtualFRSetupFrame::PrintDocument(const QString& Title, const QString& Text, int, int)
{
    const TDeviceCall call("FR.PrintDocument");
    try {
        return m_state.PrintDocument(Title, Text);
    } catch (...) {
        Fault("PrintDocument", "D6D5000D");
    }
    return -1;
}

int TVirtualFRSetupFrame::CashIncome(Currency Amount)
{
    const TDeviceCall call("FR.CashIncome");
    try {
        return m_state.CashIncome(Amount);
    } catch (...) {
        Fault("CashIncome", "D6D5000E");
    }
    return -1;
}

int TVirtualFRSetupFrame::CashOutcome(Currency Amount)
{
    const TDeviceCall call("FR.CashOutcome");
    try {
        return m_state.CashOutcome(Amount);
    } catch (...) {
        Fault("CashOutcome", "D6D5000F");
    }
    return -1;
}

QString TVirtualFRSetupFrame::ReportName(int Kind)
{
    if (Kind == 0) return QStringLiteral("Z-отчет");
    if (Kind == 1) return QStringLiteral("X-отчет");
    // Other kinds have no name and give a null string.
    return QString();
}

bool TVirtualFRSetupFrame::SessionClosed()
{
    return !m_state.SessionStarted();
}

int TVirtualFRSetupFrame::LineLength(int)
{
    // The font does not matter: documents are composed in lines of 40 characters whatever font is
    // asked for.
    return LineWidth;
}

int TVirtualFRSetupFrame::PrintReport(int Kind)
{
    const TDeviceCall call("FR.PrintReport");
    try {
        return m_state.PrintReport(Kind);
    } catch (...) {
        Fault("PrintReport", "D6D50010");
    }
    return -1;
}

// ---- IDeviceSession ----

int TVirtualFRSetupFrame::OpenSession(int SessionNum, const QString& UserName, const QString& UserPassword)
{
    try {
        // Decided before a TDeviceCall is made, so continuing an open shift makes only the
        // FR.RestoreSession one. The number, user and password are passed along, though
        // RestoreSession does not use them.
        if (m_state.SessionStarted()) return RestoreSession(SessionNum, UserName, UserPassword);
        const TDeviceCall call("FR.OpenSession");
        return m_state.OpenSession();
    } catch (...) {
        Fault("OpenSession", "D6D50011");
    }
    return -1;
}

int TVirtualFRSetupFrame::RestoreSession(int, const QString&, const QString&)
{
    const TDeviceCall call("FR.RestoreSession");
    try {
        return m_state.RestoreSession();
    } catch (...) {
        Fault("RestoreSession", "D6D50012");
    }
    return -1;
}

int TVirtualFRSetupFrame::CloseSession()
{
    try {
        // The shift is closed by the report with clearing, kind 0. PrintReport catches its own
        // exceptions, so a failure there is reported under its code and arrives here as -1.
        return PrintReport(0);
    } catch (...) {
        Fault("CloseSession", "D6D50013");
    }
    return -1;
}

int TVirtualFRSetupFrame::PrintSessionReport(int Kind)
{
    try {
        return PrintReport(Kind);
    } catch (...) {
        Fault("PrintSessionReport", "D6D50014");
    }
    return -1;
}

// ---- IControlPanel ----

void TVirtualFRSetupFrame::KeyDown(int&, Qt::KeyboardModifiers) {}

void TVirtualFRSetupFrame::SetParent(QWidget* Parent)
{
    try {
        if (!m_control) m_control.set(new TVirtualFRControlFrame);
        TVirtualFRControlFrame* f = m_control.get();
        // The frame is placed with no parent while its text is replaced, and goes to Parent only
        // when filled. The tape is a copy made at this moment; the cursor at the end brings the
        // latest lines into view.
        PlaceFilling(f, nullptr);
        f->Memo()->setPlainText(m_state.Tape().join(QLatin1Char('\n')));
        f->Memo()->moveCursor(QTextCursor::End);
        PlaceFilling(f, Parent);
    } catch (...) {
        Fault("SetControlFrameParent", "D6D50015");
    }
}

QString TVirtualFRSetupFrame::GetCaption()
{
    return m_deviceName;
}

namespace VirtualFRUnit {

void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager)
{
    // Device must point to a valid shared_ptr; Manager may be null, and the device is then made
    // without a manager and Persist saves nothing. On failure *Device is null, which the caller
    // has to check.
    try {
        *Device = std::make_shared<TVirtualFRSetupFrame>(Manager ? *Manager : nullptr);
    } catch (...) {
        *Device = nullptr;
        ReportDeviceFault("VirtualFRUnit.PluginInterface", "D6D50016");
    }
}

// Gives the driver's description without creating a device.
void PluginInfo(TDeviceInfo* Info)
{
    *Info = TVirtualFRSetupFrame::Info();
}

} // namespace VirtualFRUnit
