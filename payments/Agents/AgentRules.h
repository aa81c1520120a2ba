#pragma once
// The rules of agents and their cards, apart from any window or table: which limit and
// discount bind an agent, whether an order may pass, how an order and a shop sale are priced
// for the agent, and the texts the registrar prints for it. All money is exact Currency.
#include "core/PaymentSDKUnit.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Agents {

using lovir::Currency;

// Agent kinds (dcAgents.AgentTypeID).
enum TAgentKind : int { akPaySheet = 0, akDiscountCard = 1, akDebitCard = 2 };

// Verdicts of the permission check.
enum TVerdict : quint8 { vdNoAccount = 0, vdRefused = 1, vdWarned = 2, vdAllowed = 3 };

struct TLimitParams {
    Currency Limit;
    int LimitAction = 0;   // 0 pass, 1 warn, 2 refuse
    int LimitPeriod = 30;  // days
};

struct TDiscountParams {
    Currency Value;
    int Type = 0;          // 0 none, 1 per cent, 2 money per unit, 3 fixed price
    int CachePeriod = 0;   // days
    Currency Threshold;
};

struct TPartnerRecord {
    int PartnerID = 0;
    QString Name, FullName;
    Currency SaleDebt;
    TLimitParams Limit;
    TDiscountParams Discount;
};

struct TAgentRecord {
    int AgentID = 0;
    int PartnerID = 0;
    int AgentTypeID = 0;
    QString Code, Name, Password, CarNumber, CarName;
    bool Enable = true;
    QDateTime FinalAgentDate;
    bool VerifyFinalAgentDate = false;
    TLimitParams Limit;
    TDiscountParams Discount;
    bool UseLimitDefault = true;
    bool UseDiscountDefault = true;
};

struct TExceptionRecord {
    bool Exists = false;
    int FuelID = 0;
    TLimitParams Limit;
    TDiscountParams Discount;
};

struct TEffectiveParams {
    TLimitParams Limit;
    TDiscountParams Discount;
    bool FromException = false;   // realization then counts the exception's fuel only
};

// An exception row for the fuel beats both default flags; otherwise each flag picks the
// partner's or the agent's own values.
TEffectiveParams EffectiveParams(const TAgentRecord& Agent, const TPartnerRecord& Partner,
                                 const TExceptionRecord& Exception);

// Credit not yet used, never below 0.
Currency PartnerRest(Currency SaleDebt, Currency DebtSum);
// What the agent may still spend: the partner's rest, and with a refusing limit action also
// no more than the limit's rest.
Currency Available(Currency SaleDebt, Currency DebtSum, Currency Limit, Currency Realization, int LimitAction);

// The start of a spending window of Days days: the dialogs and the shop count back from now;
// the fuel object from 00:00 of today + 1 - Days.
QDateTime RollingPeriodStart(const QDateTime& Now, int Days);
QDateTime CalendarPeriodStart(const QDate& Today, int Days);

// The permission check; Verdict is set by the caller (0) and changed only by a rule that fires.
void CheckPermission(int AgentType, int LimitAction, int LimitPeriod, Currency OrderAmount, Currency OrderVolume,
                     Currency SaleDebt, Currency Realization, Currency DebtSum, Currency Limit, Currency DiscountValue,
                     int DiscountType, const QDateTime& FinalDate, bool VerifyFinalDate, bool Enable, QString& Message,
                     quint8& Verdict);

// A validity ending on FinalDate holds until the end of that day (the payment objects' rule).
bool ExpiredForPayment(const TAgentRecord& Agent, const QDateTime& Now);

// Price after the discount, rounded to kopecks; type 0 is the price itself.
Currency DiscountedPrice(Currency Price, int Type, Currency Value);
// The accumulation test: Spent over the accumulation period plus Amount reaches the threshold.
bool DiscountApplies(Currency Spent, Currency Amount, Currency Threshold);

// ---- fuel order ----

// What the fuel object knows when it prices and verifies an order.
struct TFuelContext {
    int AgentType = akPaySheet;
    int FullTankType = 0;      // 0 forbid, 1 emulate, 2 allow
    int AmountType = 0;        // 0 real, 1 zero, 2 paid in
    int PayCategory = 0;
    TAgentRecord Agent;
    TEffectiveParams Params;
    Currency SaleDebt;
    Currency PartnerAmount;    // minus the partner's debt sum
    Currency AgentRealiz;
    Currency BasePrice;        // the hose's undiscounted price
    bool DiscountPasses = false;
    QString FullTankText = QStringLiteral("Полн.бак");
};

bool PreliminaryVerification(const TOrderRec& Order, const TFuelContext& C, QString& Message);
bool PrimaryVerification(const TOrderRec& Order, const TFuelContext& C, const QDateTime& Now, QString& Message);

// The money tests of the full verification.
enum TMoneyTest { mtPass, mtAsk, mtFail };
TMoneyTest BalanceAndLimitTest(Currency Amount, bool BalanceBinds, Currency SaleDebt, Currency PartnerAmount,
                               int LimitAction, Currency Limit, Currency AgentRealiz, QString& Message);

// Prices the order for the agent. A hose step of 0 raises EPMArithmetic. Answers False when a
// required field was missing (the caller reports it; pricing went on).
struct TCalcEffects {
    bool FullTank = false;     // receipt, quittance and card history move after the delivery
};
bool CalculateOrder(TOrderRec& Order, const TFuelContext& C, TCalcEffects& Effects);

// ---- shop sale ----

struct TShopContext {
    TDiscountParams Discount;
    Currency Spent;            // rgLimits over the accumulation period
};
// Reprices every line and rebuilds the sums; the discount test looks at the undiscounted sum.
void CalculateSale(TTrOrderRec& Sale, const TShopContext& C);

// ---- printed texts ----

// One row of the fuel rests block.
struct TFuelRest {
    QString FuelName;
    Currency Price;
    Currency Limit;
    Currency DiscountValue;
    int DiscountType = 0;
    Currency Remains;
};
QStringList RestsBlock(const QVector<TFuelRest>& Rows, const QString& VolumeUnit, bool PrintLimits);
QString CardNumberLine(const QString& Code, int Position, int Size);
QString TruncatedAgentName(const QString& Name, int Truncate);
// The discount lines of the fuel receipt, "." as the decimal point; none for other types.
QStringList DiscountLines(int Type, Currency Value, Currency Price, Currency Volume, Currency Amount,
                          const QString& VolumeUnit);
QString FuelQuittanceText(const TOrderRec& Order, int AmountType, const QString& PartnerName,
                          const QString& AgentName, const QString& VolumeUnit);
QStringList ShopQuittanceLines(const QString& PartnerName, const QString& AgentName, Currency Amount);

// A card history line; Taking: the volume is taken from the card ("-" for a positive volume).
QString HistoryLine(const QDateTime& When, const QString& FuelName, Currency Volume, Currency Amount, bool Taking);
// A number by a two-section picture such as "-#000; +#000".
QString FormatSigned(qint64 Value, const QString& Picture);

// The card code as the look-up takes it; empty when no card can have it.
QString LookupCode(const QString& Code);

} // namespace Agents
