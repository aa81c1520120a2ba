#pragma once
// The agents plug-in: one registry for the whole run that offers the card dialog, the agent
// dialog, the period reports and the listener of discount changes.
#include "core/AgentSDKUnit.h"
#include "core/PluginSDKUnit.h"
#include "payments/Agents/AgentRules.h"

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
class QTableWidget;
class IUniversalIdentifier;
class Transaction;

namespace Agents {

void RegisterAgentPlugin();
// The registry of the run (created on first use).
std::shared_ptr<class TAgentRegistry> AgentRegistry();

// What a dialog computes for an account: its effective figures, the permission check's verdict
// and message. The listener of discount changes is told first and may change the order.
struct TAccountCheck {
    bool Found = false;
    TAgentRecord Agent;
    TPartnerRecord Partner;
    TEffectiveParams Params;
    Currency Realization;
    Currency DebtSum;
    Currency Available;
    quint8 Verdict = vdNoAccount;
    QString Message;
};
void renewTransaction(Transaction*& Tr, QObject* Owner);
TAccountCheck CheckAccount(Transaction* Tr, const std::optional<TAgentRecord>& Account, int FuelID,
                           Currency& OrderVolume, Currency& OrderAmount, IAgentRegistryPrivate* Listener);

// "Авторизация": waits for a card on the agents' card reader.
class TfChoiceCard : public QDialog {
    Q_OBJECT
public:
    explicit TfChoiceCard(IAgentRegistryPrivate* Registry);
    ~TfChoiceCard() override;
    int FuelID = 0;
    Currency OrderVolume, OrderAmount;
    quint8 Verdict = vdNoAccount;
    void Notify();
    void CardRead(const QString& Code);
    QString Message() const;
    QString KindCaption() const;
    QString Value(int Row) const;   // the nine rows of the value list

protected:
    void keyPressEvent(QKeyEvent* E) override;

private:
    void release();
    IAgentRegistryPrivate* m_registry;
    std::shared_ptr<IUniversalIdentifier> m_ident;
    bool m_cancel = false;
    QLabel* m_message;
    QLineEdit* m_code;
    QLabel* m_kind;
    QTableWidget* m_values;
    Transaction* m_tr = nullptr;
};

// "Выбор счета": a partner and one of its pay-sheet drivers.
class TfChoiceAgent : public QDialog {
    Q_OBJECT
public:
    explicit TfChoiceAgent(IAgentRegistryPrivate* Registry);
    int FuelID = 0;
    Currency OrderVolume, OrderAmount;
    quint8 Verdict = vdNoAccount;
    void Open();
    void Close();
    bool SelectPartner(int PartnerID);
    bool SelectAgent(int AgentID);
    QString Message() const;
    bool MessageShown() const;
    QString LabelText(const char* Name) const;

protected:
    void keyPressEvent(QKeyEvent* E) override;
    void closeEvent(QCloseEvent* E) override;

private:
    void partnerChanged();
    void agentChanged();
    bool canClose() const;
    IAgentRegistryPrivate* m_registry;
    bool m_cancel = false;
    QTableWidget* m_partners;
    QTableWidget* m_agents;
    QLabel* m_message;
    Transaction* m_tr = nullptr;
    TAccountCheck m_check;
};

class TfAgentReport;

class TAgentRegistry : public IAgentRegistryPrivate,
                       public IAgentRegistry,
                       public ISettingPlugin,
                       public IFrame {
public:
    TAgentRegistry();
    ~TAgentRegistry() override;

    void IntChangeDiscount(quint8 DiscountType, int AgentID, Currency DiscountValue, int CachePeriod,
                           Currency DiscountThreshold, Currency& OrderVolume, Currency& OrderAmount,
                           Currency Available) override;
    bool ShowAgentDialog(QRect& Rect, int FuelID) override;
    bool ShowCardDialog(QRect& Rect, int FuelID) override;
    void ShowCustomReport(quint8 Kind) override;
    TChangeDiscountEvent SetOnChangeDiscount(TChangeDiscountEvent Handler) override;

    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return GetConfigFrame(); }
    QWidget* Frame() override { return GetConfigFrame(); }
    // The agents page for the current user: none without the read right.
    QWidget* GetConfigFrame();
    TPluginInfo GetInfo() override;
    std::shared_ptr<IPluginManager> GetManager() override { return nullptr; }
    bool GetFreeOnRelease() override { return true; }

    TfChoiceCard* CardDialog() { return m_card.get(); }
    TfChoiceAgent* AgentDialog() { return m_agent.get(); }
    TfAgentReport* ReportDialog() { return m_report.get(); }
    class TfrAgentConfig2* ConfigFrame() { return m_config.get(); }

private:
    TChangeDiscountEvent m_handler;
    std::unique_ptr<TfChoiceCard> m_card;
    std::unique_ptr<TfChoiceAgent> m_agent;
    std::unique_ptr<TfAgentReport> m_report;
    std::unique_ptr<class TfrAgentConfig2> m_config;
};

} // namespace Agents
