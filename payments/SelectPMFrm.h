#pragma once
// The fuel payment screen: the operator chooses how an order is paid, types the money
// received, and after the delivery sees the change. A form plug-in answering ISelectPM.
#include "core/PaymentSDKUnit.h"
#include "core/PluginSDKUnit.h"
#include "platform/sys/FieldRange.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>
#include <memory>

namespace Ui {
class TfMain;
class TfrContainer;
}
class QListWidgetItem;
class QAbstractButton;

// The frame that holds a payment's own frame inside the screen.
class TfrContainer : public QFrame {
    Q_OBJECT
public:
    explicit TfrContainer(QWidget* Parent = nullptr);
    ~TfrContainer() override;
    void Embed(QWidget* Frame);
    // Gives the embedded frame back to its owner (no parent), so the payment may free it.
    void Release();
    QWidget* Embedded() const { return FFrame; }

private:
    std::unique_ptr<Ui::TfrContainer> ui;
    QPointer<QWidget> FFrame;
};

class TfMain : public QDialog, public IPlugin, public ISelectPM, public IPMInfoPanel {
    Q_OBJECT
public:
    enum TState { stInit = 0, stConfirm = 1, stChoose = 2, stChange = 3, stFrame = 4, stCancel = 5, stOK = 6, stClose = 7 };

    TfMain(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TfMain() override;

    static TPluginInfo Info();

    // IPlugin
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }

    // ISelectPM
    bool SelectPM(TOrderRec& Order, quint8 Mode, const QString& InstID) override;

    // IPMInfoPanel
    void SetVolume(Currency Volume) override;
    void SetAmount(Currency Amount) override;
    void SetPrice(Currency Price, const QString& Data) override;
    void SetFuelName(const QString& Name) override;
    void SetPumpNum(quint8 Num) override;

    // Seen by tests and by the operator.
    int State() const { return FState; }
    const TOrderRec& WorkOrder() const { return FWork; }
    QWidget* Widget(const char* Name) const;
    QString Text(const char* Name) const;
    void PressButton(const char* Name);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void reject() override;

private:
    void FillList();
    void ChooseDialog();
    bool AutoChoice(const QString& InstID);
    void ChangeWindow();
    void HandOutChange();
    static void PutChangeGiven(QString& Bag, Currency Given);
    void Prepare();
    void SetState(int NewState);
    void Choose();
    void Confirm(int From);
    void DropPayment();
    void TakePanel();
    void ApplyColor();
    void ShowFrame(QWidget* Frame);
    void RemoveFrame();
    void FitScreen();
    QRect ScreenRoom() const;
    void Finish(bool OK);
    bool HandleKey(int Key, Qt::KeyboardModifiers Shift);
    void SendKey(int Key);
    void Highlight(int Row);
    void PressOrderType(quint8 Type);

    void SetReceived(Currency Value);
    void SetOrderAmount(Currency Value);
    void SetOrderVolume(Currency Value);
    void Recalc();
    void UpdateChange();
    Currency KeypadValue() const;
    void SetKeypadValue(Currency Value);

    void DigitClick(const QString& Digits);
    void BackClick();
    void ClearClick();
    void SummClick(int Tag);
    void VolClick(int Tag);
    void pbOverClick(int Tag);

    std::unique_ptr<Ui::TfMain> ui;
    TfrContainer* FContainer = nullptr;
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease = true;
    std::shared_ptr<IPMInfoPanel> FPanel;        // what payment objects hold: forwards here while the window lives
    TOrderRec FWork;
    TOrderRec FRestore;
    int FMode = 0;
    int FState = stInit;
    bool FModal = false;                         // shown; otherwise a choice made without the window
    bool FResultOK = false;
    Currency FPayAmount;                         // as the payment object last reported it
    Currency FChange;                            // as shown
    Currency FMaxReceived;
    Currency FBackupAmount;
    Currency FBackupVolume;
    bool FRecalcing = false;
    bool FFilling = false;
    bool FReceivedEdited = false;
    std::optional<Currency> FHandedOut;          // the order's change so far, the window's paid
    // The typed money received (or deposit) is outside its field's range: the text stays as
    // typed, the order keeps the last good value and Enter says so instead of going on.
    bool FReceivedRefused = false;
    bool ReceivedRefused();
    lovir::FieldRange ReceivedRange() const;
    bool FCalcBeforeFrame = false;               // the keypad was shown when a payment's frame came
    QObject* FReleaseFilter = nullptr;          // the application-wide button release of the change window
};

// Fills the plug-in table's row of the fuel payment screen.
void RegisterSelectPMPlugin();
