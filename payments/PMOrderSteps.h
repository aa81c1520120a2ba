#pragma once
// Small steps the fuel payment objects share: the operator's texts around the card terminal,
// the scenario of an instance's settings, the change window, and the plain order tests. Which
// step a scenario takes is PMScenarios' alone.
#include "core/PMSDKUnit.h"
#include "core/PaymentSDKUnit.h"

#include <QDateTime>
#include <QVariantMap>

namespace PMSteps {

extern const QString FrInitError;
extern const QString DebitText;
extern const QString CheckText;
extern const QString RefundText;

bool Given(const TOrderRec& O, TOrderField F);
Currency Abs(Currency X);
bool Delivered(const TOrderRec& O);
bool FullTank(const TOrderRec& O);
// The order with no money in it: the zero-price receipt's order.
TOrderRec ZeroCopy(const TOrderRec& O);
void ErrorBox(const QString& Text);
void Warn(const QString& Text);

// The processing scenario of the instance's settings; Before is the receipt-before setting
// (or, for the terminal step, "not after").
quint8 InstanceScenario(IPaymentModeInternal& Inst, bool Before);

// The payment screen again, showing the delivered order, in Mode 1 (change) or 2 (full tank).
void ShowChangeWindow(TOrderRec& O, quint8 Mode);

// The order's keys that its booking needs (RegistrationOf): its row, document type and fuel, and
// the instant when InstantRequired. Throws, naming the first key missing.
TRegistrationKeys RegistrationKeys(const TOrderRec& O, bool InstantRequired);

// pmDoOrder with its parameters: the order's own keys, and the agent, partner and cash of the
// payment object (a null QVariant for none).
extern const QString DoOrderSql;
QVariantMap DoOrderParams(const TRegistrationKeys& Keys, const QVariant& AgentID, int IsCash,
                          const QVariant& PartnerID, Currency Amount, const QVariant& CashID);

// Charges a shop sale on the terminal; a return, a missing terminal or one that takes no shop
// sales is refused with its message.
bool TermDebitTrade(const QString& TerminalID, TTrOrderRec& Sale);

} // namespace PMSteps
