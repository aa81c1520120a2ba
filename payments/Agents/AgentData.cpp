/*
 * Reads agents, partners, per-fuel exceptions and register sums through the caller's transaction,
 * and keeps holds, rows that reserve an amount for an order not yet recorded. Taking a hold adds
 * what the registers already show to what other orders hold, and refuses if the partner's credit
 * or the agent's limit would be passed. Recording the order then deletes its hold in the same
 * transaction, while an abandoned order has its hold dropped by key. The check and the recording
 * run under the same lock rows, so two workplaces cannot both spend the same remainder.
 */
#include "payments/Agents/AgentData.h"
#include "payments/PMOrderSteps.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Machine.h"

#include <QThread>

namespace Agents {

namespace {

// ReadAgent fetches these columns by name, so a column it reads must be listed here. Each query
// that uses the list has to give dcAgents the alias a.
const char* AgentColumns =
    R"(a."AgentID", a."PartnerID", a."AgentTypeID", a."Code", a."Name", a."Password", a."CarNumber", a."CarName",
       a."Enable", a."FinalAgentDate", a."VerifyFinalAgentDate", a."DiscountValue", a."DiscountType",
       a."DiscountThreshold", a."CachePeriod", a."Limit", a."LimitPeriod", a."LimitAction", a."UseLimitDefault",
       a."UseDiscountDefault")";

// A null or invalid QVariant converts to 0, so a column without a value reads as false.
bool Flag(const QVariant& V)
{
    return V.toInt() != 0;
}

// The query must already stand on a row: the callers run next() first and build a record only when
// it succeeds.
TAgentRecord ReadAgent(const Query& q)
{
    TAgentRecord a;
    a.AgentID = q.value("AgentID").toInt();
    a.PartnerID = q.value("PartnerID").toInt();
    a.AgentTypeID = q.value("AgentTypeID").toInt();
    a.Code = q.value("Code").toString();
    a.Name = q.value("Name").toString();
    a.Password = q.value("Password").toString();
    a.CarNumber = q.value("CarNumber").toString();
    a.CarName = q.value("CarName").toString();
    a.Enable = Flag(q.value("Enable"));
    a.FinalAgentDate = q.value("FinalAgentDate").toDateTime();
    a.VerifyFinalAgentDate = Flag(q.value("VerifyFinalAgentDate"));
    a.Discount.Value = q.currency("DiscountValue");
    a.Discount.Type = q.value("DiscountType").toInt();
    a.Discount.Threshold = q.currency("DiscountThreshold");
    a.Discount.CachePeriod = q.value("CachePeriod").toInt();
    a.Limit.Limit = q.currency("Limit");
    a.Limit.LimitPeriod = q.value("LimitPeriod").toInt();
    a.Limit.LimitAction = q.value("LimitAction").toInt();
    a.UseLimitDefault = Flag(q.value("UseLimitDefault"));
    a.UseDiscountDefault = Flag(q.value("UseDiscountDefault"));
    return a;
}

// The numbers are stored in the Kind column, so existing lock rows depend on them. They also keep
// the two ID ranges apart: agent 5 locks row (0, 5) and partner 5 locks row (1, 5).
enum TLockKind { lkAgent = 0, lkPartner = 1 };

// Deleting a key that has no row is not an error, so this can run before a first hold as well as
// after the last.
const QString DropHoldSql = QStringLiteral(R"(DELETE FROM "pmAgentHolds" WHERE "HoldKey" = :key)");

// The lock rows live apart from dcAgents and dcPartners, so an open edit on the agents page
// never blocks a sale and a sale never blocks the page.
void EnsureLockRow(Database* Db, int Kind, int ID)
{
    try {
        Query::executeOnce(Db,
                           QStringLiteral(R"(UPDATE OR INSERT INTO "pmAgentLocks" ("Kind", "ID") VALUES (:k, :i)
                                             MATCHING ("Kind", "ID"))"),
                           {{QStringLiteral("k"), Kind}, {QStringLiteral("i"), ID}});
    } catch (const DbError&) {
        // another workplace made it at the same moment
    }
}

// False when the lock row is not there yet.
bool Lock(Transaction& Tr, int Kind, int ID)
{
    // The update itself is the lock: the database keeps the changed row for this transaction until
    // commit or rollback, and another one updating it has to wait. The value of Touched is not
    // read here, only whether a row was hit.
    Query& q = *Tr.statement(QStringLiteral(R"(UPDATE "pmAgentLocks" SET "Touched" = "Touched" + 1 WHERE "Kind" = :k AND "ID" = :i)"));
    q.setParam(QStringLiteral("k"), Kind);
    q.setParam(QStringLiteral("i"), ID);
    q.execute();
    return q.rowsAffected() > 0;
}

// Runs Work in a short write transaction holding the agent's and the partner's lock rows
// (always in that order). A conflict with a transaction that held them starts over.
template <class F>
void UnderLock(Database* Db, int AgentID, int PartnerID, F Work)
{
    // Waiting lets a second sale queue behind the first instead of failing at once. Read committed
    // matters just as much: after the wait, the sums must include what the earlier holder has just
    // committed, which a snapshot taken at the start would not show.
    const TransactionParams params = TransactionParams().wait(true).recVersion(true).isolation(
        TransactionParams::Isolation::ReadCommitted);
    // Each pass uses a new transaction, and Work may run more than once; the rollback undoes its
    // database writes before the next pass.
    for (int attempt = 0;; ++attempt) {
        Transaction tr(Db, params);
        try {
            tr.start();
            // A first sale of the agent or partner makes its lock row, then starts over.
            if (!Lock(tr, lkAgent, AgentID)) {
                tr.rollback();
                EnsureLockRow(Db, lkAgent, AgentID);
                continue;
            }
            // A sale without a partner (ID 0 or less) takes the agent's lock alone.
            if (PartnerID > 0 && !Lock(tr, lkPartner, PartnerID)) {
                // This gives up the agent's lock too. The next pass takes it again first, so the
                // agent-then-partner order holds and two sales cannot wait for each other
                // crosswise.
                tr.rollback();
                EnsureLockRow(Db, lkPartner, PartnerID);
                continue;
            }
            Work(tr);
            tr.commit();
            return;
        } catch (const DbError& e) {
            if (tr.inTransaction()) tr.rollback();
            // Only lock conflicts are retried; other database errors go straight to the caller.
            // With 5 ms between tries, 200 retries add about one second of pauses before the
            // conflict is thrown.
            if (e.kind() != DbError::Kind::LockConflict || attempt >= 200) throw;
            QThread::msleep(5);
        }
    }
}

// Leaves out the order's own key, so an order that takes its hold again is not counted against
// itself. Where is appended after AND, so an OR inside it needs its own parentheses, and its
// parameters come in Params.
Currency HeldFor(Transaction& Tr, const QString& Key, const QString& Where, const QVariantMap& Params)
{
    QVariantMap p = Params;
    p.insert(QStringLiteral("key"), Key);
    return CurrencyFromVariant(
        Tr.statement(QStringLiteral(R"(SELECT SUM("Amount") FROM "pmAgentHolds" WHERE "HoldKey" <> :key AND )") + Where)->firstValue(p));
}

} // namespace

std::optional<TAgentRecord> TAgentData::AgentByCode(const QString& Code, bool CardsOnly)
{
    const QString code = LookupCode(Code);
    // A code that LookupCode reduces to nothing matches no agent, so no query is run.
    if (code.isEmpty()) return std::nullopt;
    Query q(m_tr, QStringLiteral("SELECT ") + QLatin1String(AgentColumns) +
                      QStringLiteral(R"( FROM "dcAgents" a WHERE a."Code" = :code)") +
                      (CardsOnly ? QStringLiteral(R"( AND a."AgentTypeID" > 0)") : QString()));
    q.setParam(QStringLiteral("code"), code);
    q.execute();
    if (!q.next()) return std::nullopt;
    return ReadAgent(q);
}

// An agent's and a partner's rows and sums are read again at every step of an order: prepared once.
Query& TAgentData::kept(const QString& Sql)
{
    // Checked here because the next line dereferences the transaction.
    if (!m_tr) throw DbError(DbError::Kind::General, QStringLiteral("Запросу не назначена транзакция"));
    return *m_tr->statement(Sql);
}

std::optional<TAgentRecord> TAgentData::AgentByID(int AgentID)
{
    static const QString sql =
        QStringLiteral("SELECT ") + QLatin1String(AgentColumns) + QStringLiteral(R"( FROM "dcAgents" a WHERE a."AgentID" = :id)");
    Query& q = kept(sql);
    q.setParam(QStringLiteral("id"), AgentID);
    q.execute();
    std::optional<TAgentRecord> a;
    if (q.next()) a = ReadAgent(q);
    // The statement is kept for the next call, so its cursor is closed once the row has been
    // copied into the record.
    q.close();
    return a;
}

QVector<TAgentRecord> TAgentData::AgentList(int PartnerID, bool OfPartner, int AgentType)
{
    // With OfPartner false, :up is 0 and the partner test passes for all rows. Agent 0 is added to
    // the list of any type but 0: type 3 with partner 7 gives that partner's type 3 agents plus
    // agent 0.
    static const QString sql = QStringLiteral("SELECT ") + QLatin1String(AgentColumns) + QStringLiteral(R"( FROM "dcAgents" a WHERE
        ((a."PartnerID" = :p OR :up <> 1) AND a."AgentTypeID" = :t) OR (a."AgentID" = 0 AND :t <> 0) ORDER BY a."Name")");
    Query& q = kept(sql);
    q.setParam(QStringLiteral("p"), PartnerID);
    q.setParam(QStringLiteral("up"), OfPartner ? 1 : 0);
    q.setParam(QStringLiteral("t"), AgentType);
    q.execute();
    QVector<TAgentRecord> out;
    while (q.next()) out << ReadAgent(q);
    q.close();
    return out;
}

std::optional<TPartnerRecord> TAgentData::Partner(int PartnerID)
{
    // Quoted names must match the table's own spelling exactly, so DiscoutValue has to stay as
    // written.
    Query& q = kept(QStringLiteral(R"(SELECT "PartnerID", "Name", "FullName", "SaleDebt", "Limit", "LimitAction",
        "LimitPeriod", "DiscoutValue", "DiscountType", "DiscountThreshold", "CachePeriod"
        FROM "dcPartners" WHERE "PartnerID" = :id)"));
    q.setParam(QStringLiteral("id"), PartnerID);
    q.execute();
    if (!q.next()) {
        q.close();
        return std::nullopt;
    }
    TPartnerRecord p;
    p.PartnerID = q.value("PartnerID").toInt();
    p.Name = q.value("Name").toString();
    p.FullName = q.value("FullName").toString();
    p.SaleDebt = q.currency("SaleDebt");
    p.Limit.Limit = q.currency("Limit");
    p.Limit.LimitAction = q.value("LimitAction").toInt();
    p.Limit.LimitPeriod = q.value("LimitPeriod").toInt();
    p.Discount.Value = q.currency("DiscoutValue");
    p.Discount.Type = q.value("DiscountType").toInt();
    p.Discount.Threshold = q.currency("DiscountThreshold");
    p.Discount.CachePeriod = q.value("CachePeriod").toInt();
    q.close();
    return p;
}

TExceptionRecord TAgentData::Exception(int AgentID, int FuelID)
{
    TExceptionRecord e;
    // Without a fuel there can be no exception, and the default record is returned unqueried.
    // Exists is set only once a row has been found.
    if (FuelID <= 0) return e;
    Query& q = kept(QStringLiteral(R"(SELECT "FuelID", "DiscountValue", "DiscountTypeID", "Limit", "LimitPeriod",
        "LimiAction", "CachePeriod", "DiscountThreshold" FROM "dcAgentExclusions"
        WHERE "AgentID" = :a AND "FuelID" = :f)"));
    q.setParam(QStringLiteral("a"), AgentID);
    q.setParam(QStringLiteral("f"), FuelID);
    q.execute();
    if (!q.next()) {
        q.close();
        return e;
    }
    e.Exists = true;
    e.FuelID = q.value("FuelID").toInt();
    e.Discount.Value = q.currency("DiscountValue");
    e.Discount.Type = q.value("DiscountTypeID").toInt();
    e.Discount.CachePeriod = q.value("CachePeriod").toInt();
    e.Discount.Threshold = q.currency("DiscountThreshold");
    e.Limit.Limit = q.currency("Limit");
    e.Limit.LimitPeriod = q.value("LimitPeriod").toInt();
    e.Limit.LimitAction = q.value("LimiAction").toInt();
    q.close();
    return e;
}

Currency TAgentData::DebtSum(int PartnerID)
{
    return CurrencyFromVariant(kept(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgDebts" WHERE "PartnerID" = :p)"))
                                   .firstValue({{QStringLiteral("p"), PartnerID}}));
}

Currency TAgentData::Realization(int AgentID, const QDateTime& From, const QDateTime& To, int FuelID)
{
    // BETWEEN includes both ends of the period. FuelID 0 switches the fuel test off and sums the
    // agent's rows for all fuels.
    return CurrencyFromVariant(kept(QStringLiteral(R"(SELECT SUM("Amount") FROM "rgLimits" WHERE "AgentID" = :a AND "Date" BETWEEN :f AND :t
                                                     AND ("GroupID" = :fuel OR :fuel = 0))"))
                                   .firstValue({{QStringLiteral("a"), AgentID}, {QStringLiteral("f"), From}, {QStringLiteral("t"), To},
                                                {QStringLiteral("fuel"), FuelID}}));
}

QVector<TFuelRest> TAgentData::FuelRests(int AgentID, const QDate& Today, const QDateTime& Now)
{
    // The period counts today as its first day: LimitPeriod 1 starts at today's midnight, and 7
    // starts six days earlier. COALESCE turns the null sum of a fuel with no sales into 0, so
    // Remains is then the full limit rather than null.
    Query q(m_tr, QStringLiteral(R"(SELECT f."Name", f."Price", e."Limit", e."DiscountValue", e."DiscountTypeID",
        e."Limit" - COALESCE((SELECT SUM(l."Amount") FROM "rgLimits" l JOIN "flOrders" o ON o."OrderID" = l."DocID"
            WHERE l."AgentID" = e."AgentID" AND l."DocTypeID" IN (6, 10) AND o."FuelID" = e."FuelID"
              AND l."Date" BETWEEN DATEADD(1 - e."LimitPeriod" DAY TO CAST(:d AS TIMESTAMP)) AND :n), 0) AS "Remains"
        FROM "dcAgentExclusions" e JOIN "dcFuels" f ON f."FuelID" = e."FuelID"
        WHERE e."AgentID" = :a AND e."LimiAction" > 0 AND f."Deleted" = 0 ORDER BY f."Name")"));
    q.setParam(QStringLiteral("a"), AgentID);
    q.setParam(QStringLiteral("d"), QDateTime(Today, QTime(0, 0)));
    q.setParam(QStringLiteral("n"), Now);
    q.execute();
    QVector<TFuelRest> rows;
    while (q.next()) {
        TFuelRest r;
        r.FuelName = q.value("Name").toString();
        r.Price = q.currency("Price");
        r.Limit = q.currency("Limit");
        r.DiscountValue = q.currency("DiscountValue");
        r.DiscountType = q.value("DiscountTypeID").toInt();
        r.Remains = q.currency("Remains");
        rows << r;
    }
    return rows;
}

bool TakeHold(Database* Db, const THoldRequest& R, QString& Message)
{
    // Discount cards and orders without an agent reserve nothing: the answer is yes and no row is
    // written.
    if (R.AgentType == akDiscountCard || R.AgentID <= 0) return true;
    bool ok = true;
    UnderLock(Db, R.AgentID, R.PartnerID, [&](Transaction& tr) {
        TAgentData data(&tr);
        const QDateTime now = lovir::Clock::now();
        if (R.PartnerID > 0) {
            const Currency debt = data.DebtSum(R.PartnerID);
            const Currency held = HeldFor(tr, R.Key, QStringLiteral(R"("PartnerID" = :p)"), {{QStringLiteral("p"), R.PartnerID}});
            // With SaleDebt 1000, recorded debt 300 and 200 held by other orders, 500 is free. An
            // amount of 600 is refused and the message shows -100, while exactly 500 passes.
            const Currency free = R.SaleDebt - debt - held;
            if (free < R.Amount) {
                Message = QStringLiteral("Недостаток средств контагента: ") +
                          lovir::FormatSettings::current().formatNumber(free - R.Amount, 2) +
                          lovir::FormatSettings::current().currencyString;
                ok = false;
                return;
            }
        }
        // Only action 2 refuses here. With a limit of 1000, 700 spent, 200 held and 150 asked, the
        // total is 1050 and the message gives an excess of 50.
        if (R.Limit.LimitAction == 2) {
            const Currency spent = data.Realization(R.AgentID, R.PeriodStart, now, R.FuelID);
            const Currency held = HeldFor(tr, R.Key, QStringLiteral(R"("AgentID" = :a AND ("FuelID" = :f OR :f = 0))"),
                                          {{QStringLiteral("a"), R.AgentID}, {QStringLiteral("f"), R.FuelID}});
            if (R.Limit.Limit < spent + held + R.Amount) {
                Message = QStringLiteral("Превышение ограничения на: ") +
                          lovir::FormatSettings::current().formatNumber(spent + held + R.Amount - R.Limit.Limit, 2) +
                          lovir::FormatSettings::current().currencyString;
                ok = false;
                return;
            }
        }
        // Replaces this order's earlier hold, so a changed amount does not add up with the old
        // one. A refusal returns before this point and leaves the earlier hold as it was.
        tr.statement(DropHoldSql)->firstValue({{QStringLiteral("key"), R.Key}});
        tr.statement(QStringLiteral(R"(INSERT INTO "pmAgentHolds" ("HoldKey", "AgentID", "PartnerID", "FuelID", "Amount",
                                       "Workplace", "Created") VALUES (:key, :a, :p, :f, :amount, :w, :c))"))
            ->firstValue({{QStringLiteral("key"), R.Key},
                          {QStringLiteral("a"), R.AgentID},
                          {QStringLiteral("p"), R.PartnerID > 0 ? QVariant(R.PartnerID) : QVariant()},
                          {QStringLiteral("f"), R.FuelID},
                          {QStringLiteral("amount"), QVariant::fromValue(R.Amount)},
                          {QStringLiteral("w"), lovir::ComputerName()},
                          {QStringLiteral("c"), now}});
    });
    return ok;
}

void DropHold(Database* Db, const QString& Key)
{
    if (Key.isEmpty()) return;
    // Takes no lock rows, since removing a hold can only free an amount and has no sum to check.
    Query::executeOnce(Db, DropHoldSql, {{QStringLiteral("key"), Key}});
}

void RegisterWithHold(Database* Db, const QString& Key, int AgentID, int PartnerID, const QVariantMap& Params,
                      const std::function<void(Transaction&)>& Also)
{
    // The order, the removal of its hold and the writes of Also commit together, so other
    // workplaces see either the hold or the order's writes, not both and not neither. After a lock
    // conflict all of it runs again, Also included.
    const auto work = [&](Transaction& tr) {
        Query& q = *tr.statement(PMSteps::DoOrderSql);
        for (auto it = Params.begin(); it != Params.end(); ++it) q.setParam(it.key(), it.value());
        q.execute();
        q.close();
        tr.statement(DropHoldSql)->firstValue({{QStringLiteral("key"), Key}});
        if (Also) Also(tr);
    };
    if (AgentID > 0) {
        UnderLock(Db, AgentID, PartnerID, work);
        return;
    }
    // With no agent there is no lock row to take, so this runs once and any error goes to the
    // caller.
    Transaction tr(Db, TransactionParams::readCommittedWrite());
    tr.start();
    work(tr);
    tr.commit();
}

void DropOwnStaleHolds(Database* Db)
{
    // Matches the computer name that TakeHold stored, not age or key, so a hold still in use on
    // this machine would go too. Call it before this workplace begins an order.
    Query::executeOnce(Db, QStringLiteral(R"(DELETE FROM "pmAgentHolds" WHERE "Workplace" = :w)"),
                       {{QStringLiteral("w"), lovir::ComputerName()}});
}

} // namespace Agents
