#pragma once
// The fiscal registrar emulator "Эмулятор фискального регистратора": every document is
// composed as 40-character lines, appended to the paper tape and shown to the operator; the
// shift's money totals and the tape live in the option text, saved after every booked
// document, report and shift change.
#include "devices/EmulatorDeviceUnit.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <array>

class TVirtualFRControlFrame;
class TCurentCheckFrm;

// Shows one complete document: caption and lines. Replaced by tests; by default the modal
// receipt window.
using TDocumentPresenter = std::function<void(const QString& Caption, const QStringList& Lines)>;

class TVirtualFRSetupFrame : public TEmulatorDevice,
                             public IRegistrator,
                             public IDeviceSession,
                             public TEmulatorPanelGroup,
                             public IControlPanel,
                             public std::enable_shared_from_this<TVirtualFRSetupFrame> {
public:
    static constexpr int LineWidth = 40;
    static constexpr int Departments = 16;

    explicit TVirtualFRSetupFrame(std::shared_ptr<IPublicDeviceManager> Manager);
    ~TVirtualFRSetupFrame() override;

    // IDevice
    int DeviceInit() override;
    int Lock() override;
    bool Locked() override;
    int Unlock() override;
    QString Options() override;
    int SetOptions(const QString& Options) override;
    TDeviceCallBack SetCallBack(TDeviceCallBack CallBack) override;
    QWidget* Setup() override;
    TDeviceInfo DeviceInfo() override;

    // IRegistrator
    int Beep() override;
    int CancelCheck() override;
    int CashIncome(Currency Amount) override;
    int CashOutcome(Currency Amount) override;
    int CloseCheck(const QString& Text) override;
    int CutCheck(int Mode) override;
    int GetDate(QDateTime& Value) override;
    int GetTime(QDateTime& Value) override;
    int OpenCheck(int Kind, int Reserved) override;
    int PrintDocumentTitle(const QString& Title, int Font) override;
    int PrintReport(int Kind) override;
    int PrintString(const QString& Text, int Font) override;
    int Registration(double Quantity, Currency Price, const QString& Name, int Department) override;
    QString ReportName(int Kind) override;
    int SetTotal(Currency Amount, int PaymentKind) override;
    bool SessionClosed() override;
    int LineLength(int Font) override;
    int PrintDocument(const QString& Title, const QString& Text, int Param, int CutMode) override;

    // IDeviceSession
    int OpenSession(int SessionNum, const QString& UserName, const QString& UserPassword) override;
    int CloseSession() override;
    int RestoreSession(int SessionNum, const QString& UserName, const QString& UserPassword) override;
    int PrintSessionReport(int Kind) override;

    // IControlPanelGroup
    bool GroupInit() override { return true; }

    // IControlPanel
    void KeyDown(int& Key, Qt::KeyboardModifiers Shift) override;
    void SetParent(QWidget* Parent) override;
    void SetInfoEvent(TInfoEvent) override {}
    QString GetCaption() override;
    QMenu* GetPopupMenu() override { return nullptr; }

    // What tests and the control panel read.
    const QStringList& Tape() const { return m_tape; }
    const QList<QStringList>& Documents() const { return m_documents; }
    bool SessionStarted() const { return m_sessionStarted; }
    bool CheckOpened() const { return m_checkOpened; }
    Currency PaymentTotal(int Kind) const { return m_amount.at(Kind); }
    Currency DepartmentTotal(int Department, int Kind) const { return m_dptAmount.at(Department - 1).at(Kind); }
    Currency CheckTotal() const { return m_checkTotal; }
    Currency Paid() const { return m_paid; }
    int CheckKind() const { return m_checkKind; }
    int PaymentKind() const { return m_payKind; }
    TVirtualFRControlFrame* ControlFrame() const;
    TCurentCheckFrm* CheckWindow() const;

    static TDeviceInfo Info();
    static void SetDocumentPresenter(TDocumentPresenter Presenter);   // empty: the window
    // Line helpers of the layout.
    static QString RightAligned(const QString& Left, const QString& Right);
    static QString Money(Currency Value);

private:
    void Print(const QString& Line);
    void PrintHeader(const QString& Title);
    void PrintFooter();
    void PrintHeading(const QString& Heading);
    // Files the current document, saves the state and shows the document.
    void ShowDocument();
    void CashDocument(const QString& Caption, Currency Amount);
    // Opens the shift with a document of one line.
    void SessionDocument(const QString& Line);
    void ResetState();
    void Persist();
    int CancelCheckInternal();
    void Fault(const char* method, const char* code);

    bool m_sessionStarted = false;
    bool m_checkOpened = false;
    QStringList m_tape;
    QStringList m_current;
    QList<QStringList> m_documents;
    int m_checkKind = 0;
    int m_payKind = -1;
    Currency m_checkTotal, m_paid;
    std::array<Currency, Departments> m_dptCheck{};
    std::array<Currency, 4> m_amount{};
    std::array<std::array<Currency, 4>, Departments> m_dptAmount{};
    TOwnedWidget<QWidget> m_setup;
    TOwnedWidget<TVirtualFRControlFrame> m_control;
    TOwnedWidget<TCurentCheckFrm> m_window;
};

// The tape in the main window.
class TVirtualFRControlFrame : public QWidget {
    Q_OBJECT
public:
    TVirtualFRControlFrame();
    ~TVirtualFRControlFrame() override;
    QPlainTextEdit* Memo() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The receipt window: the document just printed; Esc or Enter closes it.
class TCurentCheckFrm : public QDialog {
    Q_OBJECT
public:
    TCurentCheckFrm();
    ~TCurentCheckFrm() override;
    QPlainTextEdit* Memo() const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

namespace VirtualFRUnit {
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager);
void PluginInfo(TDeviceInfo* Info);
} // namespace VirtualFRUnit
