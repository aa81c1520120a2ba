#pragma once
// The payment terminal emulator "Эмулятор терминала": a table of cards with their balances;
// every debit, credit or check asks the operator which card is used.
#include "devices/EmulatorDeviceUnit.h"

#include <QDialog>

class QPushButton;
#include <QTableWidget>
class TVirtualTerminalSetupFrame;

// One card: its name and its balance as the table shows it (regional separator; may be
// empty or wrong while the operator types).
struct TTerminalCard {
    QString Name;
    QString Amount;
};

// "Укажите карту для выполнения операции".
class TSelectVirtualTerminalCardFrm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectVirtualTerminalCardFrm(QWidget* parent = nullptr);
    void Fill(const QList<TTerminalCard>& Cards);
    // The chosen card's index, -1 when none.
    int Chosen() const;
    QTableWidget* Grid = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// The settings frame: the editable card table.
class TVirtualTerminalSetup : public QWidget {
    Q_OBJECT
public:
    explicit TVirtualTerminalSetup(TVirtualTerminalSetupFrame* Device);
    void Refresh();
    void AddCard();
    void DeleteCard();
    // Leaving the table: balances cut to the currency's decimals.
    void TableExit();
    QTableWidget* sgCards = nullptr;
    QWidget* sbDelete = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Store();
    TVirtualTerminalSetupFrame* m_device;
    bool m_loading = false;
};

class TVirtualTerminalSetupFrame : public TEmulatorDevice,
                                   public IPaymentTerminal,
                                   public IDeviceJournal,
                                   public TEmulatorPanelGroup,
                                   public TEmulatorPanel,
                                   public std::enable_shared_from_this<TVirtualTerminalSetupFrame> {
public:
    explicit TVirtualTerminalSetupFrame(std::shared_ptr<IPublicDeviceManager> Manager);
    ~TVirtualTerminalSetupFrame() override;

    // IDevice
    int Disconnect() override;
    int DeviceInit() override;
    int Lock() override { return -1; }
    bool Locked() override { return false; }
    int Unlock() override { return -1; }
    TDeviceCallBack SetCallBack(TDeviceCallBack) override { return {}; }
    QString Options() override;
    int SetOptions(const QString& Options) override;
    QWidget* Setup() override;
    TDeviceInfo DeviceInfo() override { return Info(); }

    // IPaymentTerminal
    int Debit(const QString& GoodsName, Currency Quantity, Currency Amount) override;
    int Credit(const QString& GoodsName, Currency Quantity, Currency Amount) override;
    int CanDebit(const QString& GoodsName, Currency Quantity, Currency Amount) override;
    int CanCredit(const QString&, Currency, Currency) override { return 0; }

    // IDeviceJournal: its debits and credits.
    int LastNumber() override { return m_lastNumber; }
    bool Entry(int Number, int& Kind, Currency& Sum, Currency& Quantity) override;

    // IControlPanelGroup
    bool GroupInit() override { return true; }
    // IControlPanel
    void SetParent(QWidget* Parent) override;
    QString GetCaption() override { return m_deviceName; }

    static TDeviceInfo Info();

    QList<TTerminalCard>& Cards() { return m_cards; }
    QTableWidget* PanelGrid() const { return m_panel.get(); }
    TVirtualTerminalSetup* SetupFrame() const { return m_setup.get(); }
    TSelectVirtualTerminalCardFrm* Dialog() const { return m_dialog.get(); }

private:
    enum class Op { Debit, Credit, CanDebit };
    int Operation(Op Kind, Currency Quantity, Currency Amount, const char* Method);
    // The card chosen by the operator, -1 when cancelled; Balance read from its cell.
    int SelectCard(Currency& Balance);
    void CopyToPanel();
    void Persist();

    QList<TTerminalCard> m_cards;
    using TJournalEntry = IDeviceJournal::TEntry;
    static constexpr int KeptOperations = 20;
    QList<TJournalEntry> m_journal;   // the latest KeptOperations
    int m_lastNumber = 0;
    TOwnedWidget<QTableWidget> m_panel;
    TOwnedWidget<TVirtualTerminalSetup> m_setup;
    TOwnedWidget<TSelectVirtualTerminalCardFrm> m_dialog;
};

namespace VirtualTeminalUnit {
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager);
void PluginInfo(TDeviceInfo* Info);
}
