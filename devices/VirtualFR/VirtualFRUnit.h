#pragma once
// The fiscal registrar emulator "Эмулятор фискального регистратора" as a device: its state
// (TVirtualFRState) is saved to the instance file after every receipt step and every complete
// document, and each document is shown to the operator in the receipt window.
#include "VirtualFRState.h"
#include "devices/EmulatorDeviceUnit.h"

#include <QDialog>
#include <QPlainTextEdit>

class TVirtualFRControlFrame;
class TCurentCheckFrm;

// Shows one complete document: caption and lines. Replaced by tests; by default the modal
// receipt window.
using TDocumentPresenter = std::function<void(const QString& Caption, const QStringList& Lines)>;

class TVirtualFRSetupFrame : public TEmulatorDevice,
                             public IRegistrator,
                             public IDeviceSession,
                             public IDeviceJournal,
                             public TEmulatorPanelGroup,
                             public TEmulatorPanel,
                             public std::enable_shared_from_this<TVirtualFRSetupFrame> {
public:
    static constexpr int LineWidth = TVirtualFRState::LineWidth;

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

    // IDeviceJournal: its documents.
    int LastNumber() override { return m_state.LastNumber(); }
    bool Entry(int Number, int& Kind, Currency& Sum, Currency& Quantity) override { return m_state.Entry(Number, Kind, Sum, Quantity); }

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
    QString GetCaption() override;

    // What tests and the control panel read.
    const TVirtualFRState& State() const { return m_state; }
    const QStringList& Tape() const { return m_state.Tape(); }
    const QList<QStringList>& Documents() const { return m_state.Documents(); }
    bool SessionStarted() const { return m_state.SessionStarted(); }
    bool CheckOpened() const { return m_state.CheckOpened(); }
    Currency PaymentTotal(int Kind) const { return m_state.PaymentTotal(Kind); }
    Currency DepartmentTotal(int Department, int Kind) const { return m_state.DepartmentTotal(Department, Kind); }
    Currency CheckTotal() const { return m_state.CheckTotal(); }
    Currency Paid() const { return m_state.Paid(); }
    int CheckKind() const { return m_state.CheckKind(); }
    int PaymentKind() const { return m_state.PaymentKind(); }
    TVirtualFRControlFrame* ControlFrame() const;
    TCurentCheckFrm* CheckWindow() const;

    static TDeviceInfo Info();
    static void SetDocumentPresenter(TDocumentPresenter Presenter);   // empty: the window

private:
    // Saves the state and shows a complete document.
    void ShowDocument(const QStringList& Lines);
    // Saves the state to the instance file, without journalling a success.
    void Persist();
    void Fault(const char* method, const char* code);

    TVirtualFRState m_state;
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
