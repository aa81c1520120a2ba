#pragma once
// The "Ведомость/Карты" payment object of one shop sale: the sale's lines repriced with the
// agent's discount, the partner's credit and the agent's limit verified and held, the shop
// receipt and a quittance printed, the sale registered and its header given the agent.
#include "core/PaymentSDKUnit.h"
#include "payments/Agents/AgentRules.h"
#include "payments/Agents/PaysheetSetup.h"

#include <QFrame>
#include <QVector>
#include <memory>

class QComboBox;
class QLabel;
class QTableWidget;
class IUniversalIdentifier;
class IRegistrator;
class Transaction;

namespace Agents {

class TPaysheetTrFrame : public QFrame, public ITrPayment {
    Q_OBJECT
public:
    explicit TPaysheetTrFrame(const TPaysheetOptions& Options);
    ~TPaysheetTrFrame() override;

    QWidget* GetFrame() override { return this; }
    QString PaymentModeName() override { return m_opt.Name; }
    bool OrderEvent(quint8 Stage, quint8 Event, TTrOrderRec& Order) override;
    bool ConfirmChoisePM(TTrOrderRec& Order, bool HasFrame) override;
    int PaymentModeID() override { return m_opt.PaymentModeID; }
    bool Registration(int DocID, TTrOrderRec& Order) override;
    void SetInfoPanel(std::shared_ptr<ITrPMInfoPanel> Panel) override { m_panel = std::move(Panel); }
    bool PayKeyDown(int& Key, Qt::KeyboardModifiers Shift) override;

    QString Conclusion() const;
    int AgentID() const { return m_agent.AgentID; }
    bool SelectAgent(int AgentID);
    void CardPresented(const QString& Code);
    void ConclusionTxtClick();

protected:
    bool event(QEvent* E) override;

private:
    void attach();
    void openLists();
    void closeLists();
    void partnerChanged();
    void agentChanged(int Row);
    void show(const QString& Text);
    void reprice(TTrOrderRec& Sale);
    bool primary();
    bool fullVerification(const TTrOrderRec& Sale);
    bool takeHold(const TTrOrderRec& Sale);
    std::shared_ptr<IRegistrator> registrar();
    void printQuittance(const TTrOrderRec& Sale);
    Currency agentRealiz();

    TPaysheetOptions m_opt;
    std::shared_ptr<ITrPMInfoPanel> m_panel;
    TTrOrderRec m_work;
    TAgentRecord m_agent;
    TPartnerRecord m_partner;
    TEffectiveParams m_params;
    QVector<TAgentRecord> m_agents;
    std::shared_ptr<IUniversalIdentifier> m_ident;
    Transaction* m_tr = nullptr;
    QString m_holdKey;
    bool m_held = false;
    bool m_selecting = false;
    QComboBox* m_partnerBox;
    QTableWidget* m_grid;
    QLabel* m_conclusion;
};

} // namespace Agents
