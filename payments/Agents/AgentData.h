#pragma once
// The one reader of an agent's figures in the database (its row and partner, the exception
// for a fuel, the partner's debt, spending over a period, the per-fuel rests) and the holds
// that keep two workplaces from spending the same rest: a confirmed card or pay-sheet order
// holds its amount until it is registered or dropped.
#include "payments/Agents/AgentRules.h"

#include <QDateTime>
#include <QVariantMap>
#include <functional>
#include <optional>

class Transaction;
class Query;
class Database;

namespace Agents {

class TAgentData {
public:
    // Reads through the given transaction (a read-committed one sees other workplaces' commits).
    explicit TAgentData(Transaction* Tr) : m_tr(Tr) {}

    // The agent with that card code; CardsOnly leaves pay-sheet accounts out. An empty or
    // too long code finds nothing.
    std::optional<TAgentRecord> AgentByCode(const QString& Code, bool CardsOnly);
    std::optional<TAgentRecord> AgentByID(int AgentID);
    // The agents of the type, by name: the partner's only when OfPartner, and agent 0 (no agent)
    // for every type but the pay sheet.
    QVector<TAgentRecord> AgentList(int PartnerID, bool OfPartner, int AgentType);
    std::optional<TPartnerRecord> Partner(int PartnerID);
    TExceptionRecord Exception(int AgentID, int FuelID);
    Currency DebtSum(int PartnerID);
    // rgLimits of the agent with Date in [From, To]; FuelID 0 counts every fuel.
    Currency Realization(int AgentID, const QDateTime& From, const QDateTime& To, int FuelID);
    // The per-fuel rests of the agent's exceptions with a limit action.
    QVector<TFuelRest> FuelRests(int AgentID, const QDate& Today, const QDateTime& Now);

private:
    Query& kept(const QString& Sql);
    Transaction* m_tr;
};

// What a hold must know to retest an order just before the goods leave.
struct THoldRequest {
    QString Key;             // the order's own key
    int AgentID = 0;
    int PartnerID = 0;
    int AgentType = akPaySheet;
    int FuelID = 0;          // the exception's fuel, 0 over all fuels
    Currency Amount;
    TLimitParams Limit;
    QDateTime PeriodStart;
    Currency SaleDebt;
};

// Retests the balance and a refusing limit against committed spending plus other orders'
// holds, serialised per agent and per partner, and records this order's hold. False with
// Message when the order would overdraw. Discount cards take no hold (answer True).
bool TakeHold(Database* Db, const THoldRequest& R, QString& Message);
// Drops this order's hold (an aborted or cancelled order).
void DropHold(Database* Db, const QString& Key);
// Runs pmDoOrder under the same lock and drops the hold with it, in one transaction; Also
// writes what belongs to the same registration in that transaction.
void RegisterWithHold(Database* Db, const QString& Key, int AgentID, int PartnerID, const QVariantMap& Params,
                      const std::function<void(Transaction&)>& Also = {});
// Holds this workplace left behind when it stopped.
void DropOwnStaleHolds(Database* Db);

} // namespace Agents
