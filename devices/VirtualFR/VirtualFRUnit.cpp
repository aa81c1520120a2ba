#include "VirtualFRUnit.h"

#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"
#include "ui_CurentCheckFrm.h"
#include "ui_VirtualFRControlFrame.h"
#include "ui_VirtualFRSetupFrame.h"

#include <QKeyEvent>
#include <QScreen>
#include <QGuiApplication>
#include <stdexcept>

namespace {

TDocumentPresenter& Presenter()
{
    static TDocumentPresenter presenter;
    return presenter;
}

const char* const KindTexts[4] = {"ПРОДАЖА", "ПОКУПКА", "ПРОДАЖА ВОЗВРАТ", "ПОКУПКА ВОЗВРАТ"};
const char* const PayTexts[4] = {"Наличными: ", "Безнал 1: ", "Безнал 2: ", "Безнал 3: "};
const char* const DptKindTexts[4] = {"Продажа", "Покупка", "Продажа возврат", "Покупка возврат"};

// Money in the option text: whole hundredths, halves away from zero.
qint64 ToHundredths(Currency c)
{
    const qint64 raw = c.raw();
    const qint64 q = raw / 100, r = raw % 100;
    if (r >= 50) return q + 1;
    if (r <= -50) return q - 1;
    return q;
}

Currency FromHundredths(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) return Currency();
    if (v > std::numeric_limits<qint64>::max() / 100 || v < std::numeric_limits<qint64>::min() / 100)
        throw std::overflow_error("money value out of range");
    return Currency::fromRaw(v * 100);
}

bool NeedsQuotes(const QString& line)
{
    for (QChar c : line)
        if (c == QLatin1Char(' ') || c == QLatin1Char('^') || c == QLatin1Char('"') || c.unicode() < 32) return true;
    return false;
}

QString JoinLines(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines) {
        if (NeedsQuotes(l)) {
            QString q = l;
            q.replace(QLatin1String("\""), QLatin1String("\"\""));
            out << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            out << l;
        }
    }
    return out.join(QLatin1Char('^'));
}

// A deposit or payout amount: a plain number, regional separator, no trailing zeros.
QString PlainNumber(Currency c)
{
    QString s = c.toPlainString(4);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    s.replace(QLatin1Char('.'), lovir::FormatSettings::current().decimalSeparator);
    return s;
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
    d->ui.Memo->installEventFilter(this);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.center() - rect().center());
    }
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
    const QByteArray where = QByteArray("VirtualFRUnit.TVirtualFRSetupFrame.") + method;
    ReportDeviceFault(where.constData(), code);
}

QString TVirtualFRSetupFrame::RightAligned(const QString& Left, const QString& Right)
{
    const int gap = LineWidth - int(Left.size()) - int(Right.size());
    return gap > 0 ? Left + QString(gap, QLatin1Char(' ')) + Right : Left + Right;
}

QString TVirtualFRSetupFrame::Money(Currency Value)
{
    lovir::FormatSettings fs = lovir::FormatSettings::current();
    fs.currencyDecimals = 2;
    return fs.formatCurrency(Value.toDouble());
}

void TVirtualFRSetupFrame::Print(const QString& Line)
{
    // A tape item is one line: a text with line breaks becomes several items.
    QString t = Line;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& l : t.split(QLatin1Char('\n'))) {
        m_current << l;
        m_tape << l;
    }
}

void TVirtualFRSetupFrame::PrintHeader(const QString& Title)
{
    Print(QString(LineWidth, QLatin1Char('-')));
    Print(QString());
    Print(QStringLiteral("          ООО \"ЛОВИР-ВЕСТАЙН\"           "));
    Print(QStringLiteral("           ДОБРО ПОЖАЛОВАТЬ!            "));
    Print(QStringLiteral("   ККМ 00012345     ИНН 123456789012    "));
    if (!Title.isEmpty()) Print(Title);
}

void TVirtualFRSetupFrame::PrintFooter()
{
    const QDateTime now = lovir::Clock::now();
    const lovir::FormatSettings& fs = lovir::FormatSettings::current();
    Print(QString());
    Print(RightAligned(fs.formatDate(now.date()), fs.formatTime(now.time())));
    Print(QStringLiteral("============== ЧЕК ЗАКРЫТ =============="));
}

void TVirtualFRSetupFrame::PrintHeading(const QString& Heading)
{
    Print(QString(LineWidth, QLatin1Char(' ')));
    Print(Heading.leftJustified(LineWidth, QLatin1Char(' ')));
}

void TVirtualFRSetupFrame::ShowDocument()
{
    const QStringList lines = m_current;
    m_current.clear();
    m_documents << lines;
    // Saved before the operator sees it: the window may stay open for long, and a crash
    // then must not lose what is booked already.
    Persist();
    if (Presenter()) {
        Presenter()(m_deviceName, lines);
        return;
    }
    if (m_window && m_window.get()->isVisible()) {
        for (const QString& l : lines) m_window.get()->Memo()->appendPlainText(l);
        return;
    }
    if (!m_window) m_window.set(new TCurentCheckFrm);
    TCurentCheckFrm* w = m_window.get();
    w->Memo()->clear();
    w->Memo()->setPlainText(lines.join(QLatin1Char('\n')));
    w->setWindowTitle(m_deviceName);
    lovir::RunModalWidget(w);
}

void TVirtualFRSetupFrame::Persist()
{
    // The shift's state goes to the instance file at once: a crash loses no receipt and a
    // daily report is never counted twice.
    auto manager = std::dynamic_pointer_cast<IDeviceManager>(m_manager.lock());
    if (manager && manager->FindInstance(m_instanceID)) manager->SaveInstance(QStringLiteral("Instance.xml"));
}

void TVirtualFRSetupFrame::ResetState()
{
    m_sessionStarted = false;
    m_checkOpened = false;
    m_tape.clear();
    m_current.clear();
    m_checkKind = 0;
    m_payKind = -1;
    m_checkTotal = m_paid = Currency();
    m_dptCheck.fill(Currency());
    m_amount.fill(Currency());
    for (auto& d : m_dptAmount) d.fill(Currency());
}

// ---- IDevice ----

int TVirtualFRSetupFrame::DeviceInit()
{
    try {
        if (!m_connected) Connect();
        return 0;
    } catch (...) {
        Fault("Init", "D6D50001");
    }
    return -1;
}

int TVirtualFRSetupFrame::Lock()
{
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
    return TDeviceCallBack();
}

QWidget* TVirtualFRSetupFrame::Setup()
{
    try {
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
        QStringList l;
        auto b = [](bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); };
        l << QStringLiteral("SessionStarted=") + b(m_sessionStarted);
        l << QStringLiteral("CheckOpened=") + b(m_checkOpened);
        if (!m_tape.isEmpty()) l << QStringLiteral("Checks=") + JoinLines(m_tape);
        if (!m_current.isEmpty()) l << QStringLiteral("CurentCheck=") + JoinLines(m_current);
        for (int k = 0; k < 4; ++k) l << QStringLiteral("Amount%1=%2").arg(k).arg(ToHundredths(m_amount[k]));
        for (int d = 0; d < Departments; ++d)
            l << QStringLiteral("DptCheckAmount%1=%2").arg(d).arg(ToHundredths(m_dptCheck[d]));
        for (int d = 0; d < Departments; ++d)
            for (int k = 0; k < 4; ++k)
                l << QStringLiteral("DptAmount%1%2=%3").arg(k).arg(d).arg(ToHundredths(m_dptAmount[d][k]));
        // An open receipt survives a restart whole.
        l << QStringLiteral("CheckKind=%1").arg(m_checkKind);
        l << QStringLiteral("PaymentKind=%1").arg(m_payKind);
        l << QStringLiteral("CheckAmount=%1").arg(ToHundredths(m_checkTotal));
        l << QStringLiteral("Paid=%1").arg(ToHundredths(m_paid));
        m_options = l.join(QStringLiteral("\r\n"));
        return m_options;
    } catch (...) {
        Fault("Options", "D6D50003");
    }
    return QString();
}

int TVirtualFRSetupFrame::SetOptions(const QString& Options)
{
    try {
        ResetState();
        if (Options.isNull()) return 0;
        m_options = Options;
        QMap<QString, QString> v;
        QString t = Options;
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString& line : t.split(QLatin1Char('\n'))) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq > 0) v.insert(line.left(eq), line.mid(eq + 1));
        }
        m_sessionStarted = v.value(QStringLiteral("SessionStarted")) == QLatin1String("True");
        m_checkOpened = v.value(QStringLiteral("CheckOpened")) == QLatin1String("True");
        m_tape = SplitQuotedItems(v.value(QStringLiteral("Checks")), QLatin1Char('^'));
        m_current = SplitQuotedItems(v.value(QStringLiteral("CurentCheck")), QLatin1Char('^'));
        for (int k = 0; k < 4; ++k) m_amount[k] = FromHundredths(v.value(QStringLiteral("Amount%1").arg(k)));
        for (int d = 0; d < Departments; ++d)
            m_dptCheck[d] = FromHundredths(v.value(QStringLiteral("DptCheckAmount%1").arg(d)));
        for (int d = 0; d < Departments; ++d)
            for (int k = 0; k < 4; ++k)
                m_dptAmount[d][k] = FromHundredths(v.value(QStringLiteral("DptAmount%1%2").arg(k).arg(d)));
        bool ok = false;
        const int kind = v.value(QStringLiteral("CheckKind")).toInt(&ok);
        m_checkKind = ok && kind >= 0 && kind <= 3 ? kind : 0;
        const int pay = v.value(QStringLiteral("PaymentKind")).toInt(&ok);
        m_payKind = ok && pay >= -1 && pay <= 3 ? pay : -1;
        m_checkTotal = FromHundredths(v.value(QStringLiteral("CheckAmount")));
        m_paid = FromHundredths(v.value(QStringLiteral("Paid")));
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

int TVirtualFRSetupFrame::CancelCheckInternal()
{
    if (!m_checkOpened) return 1;
    m_checkOpened = false;
    Print(QString());
    Print(QStringLiteral("============ ЧЕК ОТМЕНЕН!!! ============"));
    Print(QString());
    m_checkTotal = m_paid = Currency();
    m_dptCheck.fill(Currency());
    ShowDocument();
    return 0;
}

int TVirtualFRSetupFrame::CancelCheck()
{
    try {
        return CancelCheckInternal();
    } catch (...) {
        Fault("CancelCheck", "D6D50005");
    }
    return -1;
}

int TVirtualFRSetupFrame::OpenCheck(int Kind, int)
{
    try {
        if (m_checkOpened) CancelCheckInternal();
        if (Kind < 0 || Kind > 3) return 1;
        PrintHeader(QString());
        Print(QString::fromUtf8(KindTexts[Kind]));
        m_checkKind = Kind;
        m_payKind = -1;
        m_checkOpened = true;
        m_checkTotal = m_paid = Currency();
        m_dptCheck.fill(Currency());
        Persist();
        return 0;
    } catch (...) {
        Fault("OpenCheck", "D6D50006");
    }
    return -1;
}

int TVirtualFRSetupFrame::Registration(double Quantity, Currency Price, const QString& Name, int Department)
{
    try {
        if (!m_checkOpened || Department < 1 || Department > Departments) return 1;
        const Currency sum = Currency::fromDouble(
            RoundToDigits(lovir::FormatSettings::current().currencyDecimals, Quantity * Price.toDouble()));
        m_checkTotal += sum;
        m_dptCheck[Department - 1] += sum;
        Print(RightAligned(Name.left(35), QString::number(Department)));
        QString left;
        if (Quantity != 1.0)
            left = lovir::FormatSettings::current().formatFloat(Quantity, 2) + QStringLiteral(" X ") + Money(Price);
        Print(RightAligned(left, Money(sum)));
        Persist();
        return 0;
    } catch (...) {
        Fault("Registration", "D6D50007");
    }
    return -1;
}

int TVirtualFRSetupFrame::PrintString(const QString& Text, int)
{
    try {
        Print(Text);
        return 0;
    } catch (...) {
        Fault("PrintString", "D6D50008");
    }
    return -1;
}

int TVirtualFRSetupFrame::SetTotal(Currency Amount, int PaymentKind)
{
    try {
        if (m_payKind != -1 && m_payKind != PaymentKind) return 1;
        m_paid += Amount;
        m_payKind = PaymentKind;
        Persist();
        return 0;
    } catch (...) {
        Fault("SetTotal", "D6D50009");
    }
    return -1;
}

int TVirtualFRSetupFrame::CloseCheck(const QString& Text)
{
    try {
        if (!m_checkOpened) return 1;
        if (m_payKind != 0 && m_paid != m_checkTotal) return 1;
        // The payment kind is checked before anything is printed: a refused close leaves the
        // tape as it was.
        if (m_payKind < 0 || m_payKind > 3) return 1;
        Print(Text);
        Print(RightAligned(QStringLiteral("ИТОГ: "), Money(m_checkTotal)));
        Print(RightAligned(QString::fromUtf8(PayTexts[m_payKind]), Money(m_paid)));
        if (m_payKind == 0) Print(RightAligned(QStringLiteral("Сдача: "), Money(m_paid - m_checkTotal)));
        if (m_checkKind == 0 || m_checkKind == 3)
            m_amount[m_payKind] += m_checkTotal;
        else
            m_amount[m_payKind] -= m_checkTotal;
        PrintFooter();
        m_checkOpened = false;
        m_checkTotal = m_paid = Currency();
        for (int d = 0; d < Departments; ++d) m_dptAmount[d][m_checkKind] += m_dptCheck[d];
        m_dptCheck.fill(Currency());
        ShowDocument();
        return 0;
    } catch (...) {
        Fault("CloseCheck", "D6D5000A");
    }
    return -1;
}

int TVirtualFRSetupFrame::CutCheck(int)
{
    try {
        Print(QStringLiteral("--- О Т Р Е З К А ---- О Т Р Е З К А ---"));
        ShowDocument();
        return 0;
    } catch (...) {
        Fault("CutCheck", "D6D5000B");
    }
    return -1;
}

int TVirtualFRSetupFrame::GetDate(QDateTime& Value)
{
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
    try {
        if (m_checkOpened) CancelCheckInternal();
        PrintHeader(Title);
        return 0;
    } catch (...) {
        Fault("PrintDocumentTitle", "D6D5000C");
    }
    return -1;
}

int TVirtualFRSetupFrame::PrintDocument(const QString& Title, const QString& Text, int Param, int CutMode)
{
    try {
        if (m_checkOpened) CancelCheckInternal();
        const int r = PrintDocumentTitle(Title, Param);
        if (r != 0) return r;
        Print(Text);
        ShowDocument();
        return CutCheck(CutMode);
    } catch (...) {
        Fault("PrintDocument", "D6D5000D");
    }
    return -1;
}

int TVirtualFRSetupFrame::CashIncome(Currency Amount)
{
    try {
        CashDocument(QStringLiteral("Внесение:"), Amount);
        return 0;
    } catch (...) {
        Fault("CashIncome", "D6D5000E");
    }
    return -1;
}

int TVirtualFRSetupFrame::CashOutcome(Currency Amount)
{
    try {
        CashDocument(QStringLiteral("Выплата: "), Amount);
        return 0;
    } catch (...) {
        Fault("CashOutcome", "D6D5000F");
    }
    return -1;
}

void TVirtualFRSetupFrame::CashDocument(const QString& Caption, Currency Amount)
{
    // The shift's totals do not change: the money is counted by the shift, not here.
    if (m_checkOpened) CancelCheckInternal();
    PrintHeader(QString());
    Print(RightAligned(Caption, PlainNumber(Amount)));
    Print(QString());
    PrintFooter();
    ShowDocument();
}

QString TVirtualFRSetupFrame::ReportName(int Kind)
{
    if (Kind == 0) return QStringLiteral("Z-отчет");
    if (Kind == 1) return QStringLiteral("X-отчет");
    return QString();
}

bool TVirtualFRSetupFrame::SessionClosed()
{
    return !m_sessionStarted;
}

int TVirtualFRSetupFrame::LineLength(int)
{
    return LineWidth;
}

int TVirtualFRSetupFrame::PrintReport(int Kind)
{
    try {
        if (Kind != 0 && Kind != 1) return 1;
        if (m_checkOpened) CancelCheckInternal();
        const int start = int(m_current.size());
        PrintHeader(Kind == 0 ? QStringLiteral("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ") : QStringLiteral("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ"));
        PrintHeading(QStringLiteral("ОТЧЕТ ПО СЕКЦИЯМ:"));
        std::array<Currency, 4> sums{};
        for (int d = 0; d < Departments; ++d) {
            Print(QStringLiteral("     СЕКЦИЯ %1").arg(d + 1));
            for (int k = 0; k < 4; ++k) {
                Print(RightAligned(QString::fromUtf8(DptKindTexts[k]), Money(m_dptAmount[d][k])));
                sums[k] += m_dptAmount[d][k];
            }
        }
        PrintHeading(QStringLiteral("ИТОГ ПО СЕКЦИЯМ:"));
        for (int k = 0; k < 4; ++k) Print(RightAligned(QString::fromUtf8(DptKindTexts[k]), Money(sums[k])));
        PrintHeading(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ:"));
        for (int k = 0; k < 4; ++k) Print(RightAligned(QString::fromUtf8(PayTexts[k]), Money(m_amount[k])));
        Print(QString());
        const QDateTime now = lovir::Clock::now();
        const lovir::FormatSettings& fs = lovir::FormatSettings::current();
        Print(RightAligned(fs.formatDate(now.date()), fs.formatTime(now.time())));
        Print(Kind == 0 ? QStringLiteral("************ СМЕНА ЗАКРЫТА *************") : QString(LineWidth, QLatin1Char('*')));
        if (Kind == 0) {
            m_sessionStarted = false;
            m_checkTotal = Currency();
            m_amount.fill(Currency());
            for (auto& d : m_dptAmount) d.fill(Currency());
            m_tape = m_current.mid(start);
        }
        ShowDocument();
        return 0;
    } catch (...) {
        Fault("PrintReport", "D6D50010");
    }
    return -1;
}

// ---- IDeviceSession ----

int TVirtualFRSetupFrame::OpenSession(int SessionNum, const QString& UserName, const QString& UserPassword)
{
    try {
        if (m_sessionStarted) return RestoreSession(SessionNum, UserName, UserPassword);
        SessionDocument(QStringLiteral("Открытие смены"));
        return 0;
    } catch (...) {
        Fault("OpenSession", "D6D50011");
    }
    return -1;
}

int TVirtualFRSetupFrame::RestoreSession(int, const QString&, const QString&)
{
    try {
        SessionDocument(QStringLiteral("Продолжение смены"));
        return 0;
    } catch (...) {
        Fault("RestoreSession", "D6D50012");
    }
    return -1;
}

void TVirtualFRSetupFrame::SessionDocument(const QString& Line)
{
    PrintHeader(QString());
    Print(Line);
    PrintFooter();
    m_sessionStarted = true;
    ShowDocument();
}

int TVirtualFRSetupFrame::CloseSession()
{
    try {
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
        PlaceFilling(f, nullptr);
        f->Memo()->setPlainText(m_tape.join(QLatin1Char('\n')));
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
    try {
        *Device = std::make_shared<TVirtualFRSetupFrame>(Manager ? *Manager : nullptr);
    } catch (...) {
        *Device = nullptr;
        ReportDeviceFault("VirtualFRUnit.PluginInterface", "D6D50016");
    }
}

void PluginInfo(TDeviceInfo* Info)
{
    *Info = TVirtualFRSetupFrame::Info();
}

} // namespace VirtualFRUnit
