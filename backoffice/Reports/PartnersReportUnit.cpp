/*
 * Builds the report of fuel taken by partners and their agents over a period. Fill registers five
 * data sets on the build's transaction: the partners, the agents of a partner, the fuel figures of
 * each of the two levels, and the fuel list for the heads. The two figure sets come from one query
 * text, FuelsSql, that differs just in its condition. The window has no lookup list, so its
 * constructor reads nothing from the database.
 */
#include "backoffice/Reports/PartnersReportUnit.h"

#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/sys/Clock.h"
#include "ui_PartnersReportForm.h"

namespace {

// A partner may have many rgLimits rows in the period; DISTINCT reduces them to one line.
const char* PartnersSql = R"(
SELECT DISTINCT p."PartnerID", p."Name", p."FullName"
  FROM "rgLimits" l JOIN "dcPartners" p ON p."PartnerID" = l."PartnerID"
 WHERE l."Date" >= :Date1 AND l."Date" <= :Date2
 ORDER BY p."FullName", p."PartnerID")";

// EXISTS tests for a row in the period without joining, so an agent with many rows is still listed
// once. Agents whose key is not positive get no line, though their fuel still counts in the
// partner's figures.
const char* AgentsSql = R"(
SELECT a."AgentID", a."Name"
  FROM "dcAgents" a
 WHERE a."PartnerID" = :PartnerID AND a."AgentID" > 0
   AND EXISTS (SELECT 1 FROM "rgLimits" l WHERE l."AgentID" = a."AgentID" AND l."Date" >= :Date1 AND l."Date" <= :Date2)
 ORDER BY a."Name", a."AgentID")";

// Every live fuel in the order of its key, with zeros where nothing was taken: the partner's
// and the agents' columns stand under the same heads.
QString FuelsSql(const char* Whose)
{
    // The period and the %1 condition sit inside the joined subquery; moved to the outer WHERE,
    // they would drop the fuels with no rows. Volume is negated, so register rows of -40 and -10.5
    // give an OrderVolume of 50.5. The condition is pasted in as SQL and may use the aliases l, a
    // and g.
    return QStringLiteral(R"(
SELECT f."FuelID", f."Name", COALESCE(SUM(-x."Volume"), 0) AS "OrderVolume", COALESCE(SUM(x."Amount"), 0) AS "OrderSum"
  FROM "dcFuels" f
  LEFT JOIN (SELECT g."FuelID", g."Volume", l."Amount"
               FROM "rgLimits" l
               JOIN "dcAgents" a ON a."AgentID" = l."AgentID"
               JOIN "rgFuels" g ON g."DocTypeID" = l."DocTypeID" AND g."DocID" = l."DocID"
              WHERE %1 AND g."Instant" >= :Date1 AND g."Instant" <= :Date2) x ON x."FuelID" = f."FuelID"
 WHERE f."Deleted" = 0
 GROUP BY f."FuelID", f."Name"
 ORDER BY f."FuelID")").arg(QLatin1String(Whose));
}

} // namespace

TPartnersReportForm::TPartnersReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TBackofficeReportForm(std::move(Manager), FreeOnRelease), FUi(std::make_unique<Ui::TPartnersReportForm>())
{
    FUi->setupUi(this);
    // The 30 days up to the end of today.
    const QDateTime to(lovir::Clock::today().addDays(1), QTime(0, 0));
    // On 31 March this proposes 2 March 00:00 to 1 April 00:00. The queries include both ends.
    SetPeriod(to.addDays(-30), to);
    connect(FUi->BitBtn1, &QPushButton::clicked, this, [this] { BuildReport(); });
    connect(FUi->BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

TPartnersReportForm::~TPartnersReportForm() = default;

TPluginInfo TPartnersReportForm::Info()
{
    return {QStringLiteral("PartnersReport form plugin"), QString::fromLatin1(PartnersReportGUID), QStringLiteral("1.0a"),
            QStringLiteral("Модуль отчета."), QStringLiteral("PartnersReport.bpl")};
}

QDateTime TPartnersReportForm::Date1() const { return FUi->dtpDate1->dateTime(); }
QDateTime TPartnersReportForm::Date2() const { return FUi->dtpDate2->dateTime(); }

void TPartnersReportForm::SetPeriod(const QDateTime& From, const QDateTime& To)
{
    FUi->dtpDate1->setDateTime(From);
    FUi->dtpDate2->setDateTime(To);
}

bool TPartnersReportForm::Fill(lovir::report::Report& Report, Transaction* Tr)
{
    using lovir::report::DbReportDataSet;
    const QVariantMap period{{QStringLiteral("Date1"), Date1()}, {QStringLiteral("Date2"), Date2()}};
    // Dated is false for a query without :Date1 and :Date2. The dated ones get just these two
    // values here; :PartnerID and :AgentID are not set by this method.
    auto add = [&](const QString& Name, const QString& Sql, bool Dated) {
        auto ds = std::make_shared<DbReportDataSet>(Tr, Sql);
        if (Dated) ds->setParameters(period);
        Report.addDataSet(Name, ds);
    };
    add(QStringLiteral("Partners"), QString::fromLatin1(PartnersSql), true);
    add(QStringLiteral("Agents"), QString::fromLatin1(AgentsSql), true);
    add(QStringLiteral("PartnerFuels"), FuelsSql(R"(a."PartnerID" = :PartnerID)"), true);
    add(QStringLiteral("AgentFuels"), FuelsSql(R"(l."AgentID" = :AgentID)"), true);
    // The filter and the order must match those in FuelsSql; otherwise the figures would no longer
    // stand under their own fuel's head.
    add(QStringLiteral("Fuels"), QStringLiteral(R"(SELECT "FuelID", "Name" FROM "dcFuels" WHERE "Deleted" = 0 ORDER BY "FuelID")"), false);
    Report.setVariable(QStringLiteral("Date1"), Date1());
    Report.setVariable(QStringLiteral("Date2"), Date2());
    Report.loadFromFile(TemplatePath(QStringLiteral("Реализация по контрагентам.fr3")));
    return true;
}
