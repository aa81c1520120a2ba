#pragma once
// The "Ведомость/Карты" payment object of one fuel order: a frame on the payment screen where
// the operator picks the partner and a pay-sheet driver, or a card picks the agent. It prices
// the order for the agent, verifies it, holds the amount until registration, prints the
// receipt and the quittance, writes the card history and registers the order.
#include "core/FuelPriceRule.h"
#include "core/PaymentSDKUnit.h"
#include "core/StoredOrderPayment.h"
#include "payments/Agents/PaysheetChooser.h"

namespace Agents {

std::shared_ptr<IPayment> MakePaysheetPayment(const TPaysheetOptions& Options);

class TPaysheetFrame : public TPaysheetChooser, public IPayment, public IStoredOrderPayment, public IFuelPriceRule {
    Q_OBJECT
public:
    explicit TPaysheetFrame(const TPaysheetOptions& Options);
    ~TPaysheetFrame() override;

    QWidget* GetFrame() override { return this; }
    QString PaymentModeName() override { return m_opt.Name; }
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) override;
    bool ConfirmChoisePM(TOrderRec& Order, bool HasFrame) override;
    int PaymentModeID() override { return m_opt.PaymentModeID; }
    bool Registration(TOrderRec& Order) override;
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel> Panel) override { m_panel = std::move(Panel); }
    bool IsCash() override { return m_opt.AgentType == akDiscountCard; }
    bool PayKeyDown(int& Key, Qt::KeyboardModifiers Shift) override;
    // A delivery that ends short is charged what was poured at the agent's price, by the agent's
    // terms read when the agent was chosen.
    TOrderRec Priced(const TOrderRec& Ordered, const TOrderRec& Poured) const override;

    // A stored order (this object fresh at a start after a crash): the return printed for the
    // agent kept with it; no terminal takes this kind's money, so no credit can be made (the
    // return stays due); the drop releases the hold on the agent's limit kept with it.
    bool ReturnsWhole(const TOrderRec& Sold, const TOrderRec& O) override;
    bool ReturnToTape(const TOrderRec& Sold, const TOrderRec& O, Currency Amount) override;
    bool SellToTape(const TOrderRec& Sold, const TOrderRec& O) override;
    bool ReturnToCard(const TOrderRec& O, Currency Amount) override;
    bool DropStored(const TOrderRec& O) override;
    // The agent's card is no bank card: nothing is charged to it on a terminal.
    bool DebitToCard(const TOrderRec&, Currency) override { return false; }
    void BookedStored(const TOrderRec& Sold, TOrderRec& Booked) override;

    // What the frame shows (tests and the screen's pictures read these).
    const TEffectiveParams& Params() const { return m_params; }
    void ConclusionTxtClick();
    // The waybill of a delivered order from the instance's template, numbered when it opens.
    void ShowWaybill(const TOrderRec& O);
    int WaybillNum() const { return m_waybillNum; }

protected:
    bool event(QEvent* E) override;
    bool eventFilter(QObject* Watched, QEvent* E) override;

    void identifierEvent(const QString& Code);
    virtual void carIdentifierEvent(const QString&) {}
    virtual bool perHose() const { return false; }

    TOrderRec m_work;
    QString m_cardCode;
    bool m_authorized = false;

private:
    void attach();
    void hookIdentifier();
    void unhookIdentifier(bool Disconnect);
    void openLists();
    void partnerChanged() override;
    void agentChanged(int Row) override;
    void refreshPanel(const TOrderRec& O);
    void showAgent();
    // The agent's sums, each read once for the agent chosen.
    void readSums();
    // Sums is false where only the preliminary and primary checks run: they need no sums,
    // and the sums are read when the order is calculated and its money tested.
    TFuelContext context(const TOrderRec& O, bool Sums = true);
    // The same from the sums already read (none read: 0).
    TFuelContext contextOf(const TOrderRec& O, bool Sums) const;
    bool sumsRead() const;
    Currency partnerAmount();
    Currency agentRealiz();
    // What the agent took in the discount's cache period.
    Currency discountSpent();
    bool discountPasses(const TOrderRec& O) const;
    bool fullVerification(const TOrderRec& O);
    bool takeHold(const TOrderRec& O);
    bool printCheck(const TOrderRec& O, int Kind);
    void printQuittance(const TOrderRec& O);
    bool writeCardHistory(bool Reregistration, const TOrderRec& O);
    void afterDelivery(TOrderRec& O);
    void receiptsAfter(const TOrderRec& O);
    // A fresh object handed a stored order at a start after a crash: the agent kept with it and
    // the order as it was confirmed (its receipts' settings), as the confirmation leaves them.
    void takeStoredOrder(const TOrderRec& O);
    // Whether the quittance of the delivered order O follows its booking.
    bool quittanceAfter(const TOrderRec& O) const;
    void afterRegistration(TOrderRec& O);
    // The holds on the agent's limit released: this object's, and the one kept with O's row.
    void releaseHolds(const TOrderRec& O);

    std::shared_ptr<IPMInfoPanel> m_panel;
    TOrderRec m_confirmed;
    bool m_confirmedSet = false;
    Currency m_basePrice;
    int m_fuelID = 0;
    int m_section = 1;
    int m_receiptInstant = 0;
    int m_quittanceInstant = 0;
    bool m_historyDeferred = false;
    bool m_receiptFailed = false;
    bool m_receiptBefore = false;   // a sale receipt for the whole order is on the tape
    bool m_historyTaken = false;    // the card's history holds the whole order taken
    bool m_afterPrinted = false;    // the receipts after the delivery are out
    bool m_discountLinesOff = false;
    std::optional<Currency> m_partnerAmount, m_agentRealiz, m_discountSpent;
    QString m_volumeUnit, m_fullTankText;
    int m_waybillNum = 0;

    QLabel *m_lbPassword, *m_lbEnd, *m_lbLimit, *m_lbDiscount, *m_lbAction, *m_lbType, *m_lbPeriod, *m_lbThreshold,
        *m_lbStatus, *m_lbCachePeriod;
};

} // namespace Agents
