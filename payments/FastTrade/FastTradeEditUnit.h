#pragma once
// The quick sale: the cash desk's screen for selling shop goods or taking them back without a
// goods document editor. Goods come from the list or from the goods identifier, the chosen
// payment mode takes the sale through its stages, and the sale is stored as one quick-sale
// document. The document is stored and committed, marked pending for this workplace, before
// the receipt is printed; registering it clears the mark.
#include "core/PaymentSDKUnit.h"
#include "core/PluginSDKUnit.h"
#include "payments/FastTrade/FastTradeDMUnit.h"

#include <QDialog>
#include <functional>
#include <memory>

class IDevice;
class IUniversalIdentifier;
class QTimer;
class DataSetModel;
namespace Ui {
class TFastTradeEditForm;
}

namespace FastTrade {

inline const QString FastTradePluginID = QStringLiteral("{155A2388-47BF-4685-8F82-5241D04FEB0E}");
inline const QString HandPickLawID = QStringLiteral("{8EFAD92B-3E11-42C0-A897-5940152CBDB5}");

// Where a sale's payment may be cut short (tests stop the process there).
enum class TCommitPoint { Stored, Printed, Registered, Line };
std::function<void(TCommitPoint)>& CommitPointHook();

class TFastTradeEditForm : public QDialog, public IForm {
    Q_OBJECT
public:
    enum TState { stOrder, stSelect, stCancel };

    TFastTradeEditForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TFastTradeEditForm() override;

    static TPluginInfo Info();
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    QWidget* Form() override;

    void StartOrder();
    void RollbackOrder();
    void CommitOrder();
    void AddItem() { AddItemCount(1000); }
    void AddItemCount(int Count);
    void ItemIdentifierCallBack(std::shared_ptr<IDevice> Device);
    void SelectOrderType();
    void SelectPaymentMode();
    void SetState(TState State);
    bool CallOrderEvent(quint8 Stage, quint8 Event);
    // Grid handlers of the quantity and price columns; Handled false leaves the edit to the grid.
    void QuantityUpdateData(const QString& Text, bool& Handled);
    void PriceUpdateData(const QString& Text, bool& Handled);
    // Reads the stock rest of the goods list's current row now (the list's timer does it later).
    void RefreshRest();

    // Seen by tests and the bench.
    TFastTradeDM* DM() const { return FDM.get(); }
    TState State() const { return FState; }
    TTrOrderRec& Record() { return FRecord; }
    bool HandPick() const { return FHandPick; }
    QWidget* Widget(const char* Name) const;
    QString Text(const char* Name) const;
    QTimer* RestTimer() const { return FRestTimer; }
    std::shared_ptr<IUniversalIdentifier> Identifier() const { return FIdent; }
    // A sale stored and not yet finished (its receipt printed or not): the document's key.
    int PendingDocID() const { return FPendingDocID; }

protected:
    void showEvent(QShowEvent* Event) override;
    void hideEvent(QHideEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void reject() override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void FormShow();
    void FormHide();
    void BuildRecord();
    void SyncLines();
    void DropLines();
    bool WriteBack();
    void RefreshCaptions();
    void SetHintText();
    bool PositionGoods(int ItemID);
    bool LocateLine(int ItemID);
    int LineIndexOf(int ItemID);
    Currency GrossPrice(Currency Price, int NdsID) const;
    bool IsService() const;
    bool CheckRests() const;
    bool HandleKey(int Key, Qt::KeyboardModifiers Shift, QWidget* Target);
    std::shared_ptr<ISelectTrPM> PaymentScreen();
    bool Persist();
    bool Pay();
    bool Register();
    void DropStored();
    void Guard(const char* Method, const std::function<void()>& Work);
    void SaveLayout();
    void RestoreLayout();
    QString IniPath() const;
    void ApplyShowCode();
    void HeaderRefused();

    std::unique_ptr<Ui::TFastTradeEditForm> ui;
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease = true;
    std::unique_ptr<TFastTradeDM> FDM;
    DataSetModel* FItemModel = nullptr;
    DataSetModel* FOrderModel = nullptr;
    QTimer* FRestTimer = nullptr;
    std::shared_ptr<IUniversalIdentifier> FIdent;
    TState FState = stSelect;
    TTrOrderRec FRecord;
    int LastUpdatedItemId = 0;
    QString FBag;                  // the sale's bag naming LastUpdatedItemId, as last built
    int FBagItemID = 0;
    int FRestItemID = -1;          // the goods the rest was last read for
    QVariant FRest;
    bool FHandPick = true;
    bool FShown = false;
    bool FEvents = true;           // write-back after payment events
    bool FCommitting = false;
    const QEvent* FEditorKey = nullptr;   // the key press a cell editor had first
    bool FKeyForEditor = false;
    int FPendingDocID = 0;         // stored with its mark, not yet registered
    bool FPrinted = false;         // its receipt is printed
    QVector<TBillItem> FWritten;   // the lines as last written to the data set
    // The record's lines as the data set holds them; a row is read again only when it changed,
    // so an event on a long sale does not re-read every line.
    QVector<TBillItem> FLines;
    QVector<Currency> FLineTotals;
    QVector<bool> FLineRead;
    int FItemPanelWidth = 0;       // the goods panel's width as stored, set once the window is laid out
    int FHintReturn = -1;          // the state's colour as last set (1: a return)
};

// The sales this workplace stored and did not finish: each is shown with its number and amount
// and registered or deleted as the operator answers. Used at start-up and by the quick sale.
void FinishPendingSales();

// Fills the plug-in table's rows of the quick sale and the shop payment screen.
void RegisterFastTradePlugins();

} // namespace FastTrade
