#pragma once
// The shop payment screen: the operator chooses how a shop sale is paid and, when paying,
// types the money received and sees the change. A form plug-in answering ISelectTrPM.
#include "core/PaymentSDKUnit.h"
#include "core/PluginSDKUnit.h"

#include <QDialog>
#include <QPointer>
#include <memory>

namespace Ui {
class TfTrMain;
}

namespace FastTrade {

class TfTrMain : public QDialog, public IForm, public ISelectTrPM, public ITrPMInfoPanel {
    Q_OBJECT
public:
    enum TState { stInit = 0, stConfirm = 1, stChoose = 2, stFrame = 4, stOK = 6, stCancel = 7 };

    explicit TfTrMain(std::shared_ptr<IPluginManager> Manager);
    ~TfTrMain() override;

    static TPluginInfo Info();

    // IPlugin, IForm
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return true; }
    QWidget* Form() override { return this; }

    // ISelectTrPM
    bool SelectPM(TTrOrderRec& Order, quint8 Mode) override;
    // ITrPMInfoPanel
    void SetAmount(Currency Amount) override;

    // Seen by tests.
    int State() const { return FState; }
    int Mode() const { return FMode; }
    const TTrOrderRec& WorkOrder() const { return FWork; }
    Currency ShownAmount() const { return FShown; }
    QWidget* Widget(const char* Name) const;
    QString Text(const char* Name) const;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void reject() override;

private:
    void FillList();
    int Step(int Number);
    void Highlight();
    void Confirm();
    bool ReceivedShort();
    void ShowFrame();
    void RemoveFrame();
    void DropPayment();
    void Cancel();
    void Close(bool OK);
    bool HandleKey(int Key, Qt::KeyboardModifiers Shift);
    void ReceivedEdited(const QString& Text);
    void ShowChange(Currency Change);
    void PlaceWindow();

    std::unique_ptr<Ui::TfTrMain> ui;
    std::shared_ptr<IPluginManager> FManager;
    std::shared_ptr<ITrPMInfoPanel> FPanel;      // what payment objects hold; forwards here while the window lives
    QVector<std::shared_ptr<IPaymentMode>> FModes;
    TTrOrderRec FWork;
    int FMode = 0;
    int FState = stInit;
    std::shared_ptr<ITrPayment> FFramePayment;
    QPointer<QWidget> FFrame;
    Currency FShown;
    bool FModal = false;
    bool FReceivedRefused = false;   // the typed money received is outside its range
    bool FReceivedTyped = false;     // the operator typed the money received on this screen
};

// Fills the plug-in table's row of the shop payment screen.
void RegisterSelectTrPMPlugin();

} // namespace FastTrade
