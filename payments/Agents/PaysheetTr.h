#pragma once
// The "Ведомость/Карты" payment object of one shop sale: the sale's lines repriced with the
// agent's discount, the partner's credit and the agent's limit verified and held, the shop
// receipt and a quittance printed, the sale registered and its header given the agent.
#include "core/PaymentSDKUnit.h"
#include "payments/Agents/PaysheetChooser.h"
#include "payments/ShopSaleParty.h"

namespace Agents {

class TPaysheetTrFrame : public TPaysheetChooser, public ITrPayment, public ITrSaleParty {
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
    int SaleAgentID() override { return m_agent.AgentID; }
    int SalePartnerID() override { return m_agent.PartnerID; }
    void RestoreSaleParty(int AgentID, int PartnerID) override;

    void CardPresented(const QString& Code);
    void ConclusionTxtClick();

protected:
    bool event(QEvent* E) override;

private:
    void attach();
    void openLists();
    void partnerChanged() override;
    void agentChanged(int Row) override;
    void reprice(TTrOrderRec& Sale);
    bool primary();
    bool fullVerification(const TTrOrderRec& Sale);
    bool takeHold(const TTrOrderRec& Sale);
    void printQuittance(const TTrOrderRec& Sale);
    Currency agentRealiz();

    std::shared_ptr<ITrPMInfoPanel> m_panel;
    TTrOrderRec m_work;
};

} // namespace Agents
