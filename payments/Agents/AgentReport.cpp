/*
 * Shows a window with a period, a partner table and an agent table, and builds a fuel report from
 * whatever is chosen there. Open must come first: it obtains the transaction that every query here
 * uses, fills the partners and selects the first, which in turn loads that partner's agents. The
 * kind decides whether Prepare reports on the partner or on the agent. Prepare reads the choice
 * from the tables and the period editors at the moment it runs, so nothing has to be stored
 * between a selection and a report. Close empties both tables and ends the transaction.
 */
#include "payments/Agents/AgentReport.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "payments/Agents/AgentRegistry.h"
#include "payments/Agents/KeyedRows.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"

#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Agents {

namespace {

// The text ends in AND on purpose: Prepare appends the partner or agent condition and the sort
// order. The joins are inner, so a fuel row without a matching session, limit, fuel or agent row
// does not reach the report. BETWEEN includes both ends, so a row stamped exactly at the end
// instant still counts.
const char* LinesFrom = R"( FROM "rgFuels" f
  JOIN "sysSessions" s ON s."SessionID" = f."SessionID"
  JOIN "rgLimits" l ON l."DocID" = f."DocID" AND l."DocTypeID" = f."DocTypeID"
  JOIN "dcFuels" d ON d."FuelID" = f."FuelID"
  JOIN "dcAgents" a ON a."AgentID" = l."AgentID"
  WHERE f."Instant" BETWEEN :BeginPeriod AND :EndPeriod AND )";

// Gives an empty string while CommonDM is not set, so a report can be prepared without the
// station's name and code.
QString ProgConfig(const QString& Name)
{
    return CommonDM ? CommonDM->GetProgConfig(Name, true).toString() : QString();
}

} // namespace

TfAgentReport::TfAgentReport()
{
    setObjectName(QStringLiteral("TfAgentReport"));
    setMinimumSize(510, 390);
    auto* top = new QVBoxLayout(this);
    auto* period = new QGroupBox(QStringLiteral("Период"), this);
    auto* pl = new QHBoxLayout(period);
    pl->addWidget(new QLabel(QStringLiteral("С:"), period));
    m_begin = new QDateTimeEdit(period);
    m_begin->setObjectName(QStringLiteral("edBegin"));
    pl->addWidget(m_begin);
    pl->addWidget(new QLabel(QStringLiteral("По:"), period));
    m_end = new QDateTimeEdit(period);
    m_end->setObjectName(QStringLiteral("edEnd"));
    pl->addWidget(m_end);
    auto* show = new QPushButton(QStringLiteral("Показать"), period);
    show->setObjectName(QStringLiteral("btShow"));
    // Enter in the period shows the report; Esc closes the window.
    show->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), period);
    close->setObjectName(QStringLiteral("btClose"));
    pl->addWidget(show);
    pl->addWidget(close);
    top->addWidget(period);
    auto* lists = new QHBoxLayout;
    auto* pbox = new QGroupBox(QStringLiteral("Контрагенты"), this);
    auto* pbl = new QVBoxLayout(pbox);
    m_partners = new QTableWidget(0, 1, pbox);
    m_partners->setObjectName(QStringLiteral("grPartners"));
    m_partners->horizontalHeader()->setVisible(false);
    pbl->addWidget(m_partners);
    m_agentBox = new QGroupBox(QStringLiteral("Представители"), this);
    auto* abl = new QVBoxLayout(m_agentBox);
    m_agents = new QTableWidget(0, 3, m_agentBox);
    m_agents->setObjectName(QStringLiteral("grAgents"));
    m_agents->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Ф.И.О."), QStringLiteral("Номер АМ")});
    abl->addWidget(m_agents);
    for (QTableWidget* g : {m_partners, m_agents}) {
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->horizontalHeader()->setStretchLastSection(true);
    }
    lists->addWidget(pbox);
    lists->addWidget(m_agentBox);
    top->addLayout(lists);
    // The end is the start of tomorrow, the start seven days before it.
    const QDateTime end(lovir::Clock::today().addDays(1), QTime(0, 0));
    // On the 10th this gives the 4th at 00:00 up to the 11th at 00:00, which covers the whole of
    // today.
    SetPeriod(end.addDays(-7), end);
    connect(show, &QPushButton::clicked, this, [this] { ShowReport(); });
    connect(close, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_partners, &QTableWidget::currentCellChanged, this, [this] { partnerChanged(); });
}

QDateTime TfAgentReport::BeginPeriod() const
{
    return m_begin->dateTime();
}

QDateTime TfAgentReport::EndPeriod() const
{
    return m_end->dateTime();
}

void TfAgentReport::SetPeriod(const QDateTime& Begin, const QDateTime& End)
{
    m_begin->setDateTime(Begin);
    m_end->setDateTime(End);
}

// A value other than 0 or 1 is ignored and leaves the kind, title and table state as they were.
// For kind 0 the agent table is only disabled, not emptied: it still follows the partner but has
// no effect on the report.
void TfAgentReport::SetKind(int Kind)
{
    if (Kind == 0) {
        m_kind = 0;
        setWindowTitle(QStringLiteral("Отчет за период - Контрагенты"));
        m_agents->setEnabled(false);
    } else if (Kind == 1) {
        m_kind = 1;
        setWindowTitle(QStringLiteral("Отчет за период - Представители"));
        m_agents->setEnabled(true);
    }
}

bool TfAgentReport::AgentsEnabled() const
{
    return m_agents->isEnabled();
}

// The transaction has to be renewed before the first query. Moving to the first row fires the
// partner table's signal, and partnerChanged then fills the agents; with no partners the agent
// table is not loaded from here.
void TfAgentReport::Open()
{
    renewTransaction(m_tr, this);
    FillPartners(m_partners, m_tr);
    if (m_partners->rowCount() > 0) m_partners->setCurrentCell(0, 0);
}

void TfAgentReport::Close()
{
    // Without the blockers, clearing the partners could fire partnerChanged and run a query while
    // the window is being closed.
    QSignalBlocker a(m_agents), p(m_partners);
    m_partners->setRowCount(0);
    m_agents->setRowCount(0);
    // The pointer is used without a null test, so Close may only follow an Open.
    if (m_tr->inTransaction()) m_tr->commit();
}

// Reloads the agents for the current partner. The old rows go first, so agents of the previous
// partner never remain beside the new ones, and the first agent is selected so that a kind 1
// report has a choice at once.
void TfAgentReport::partnerChanged()
{
    const int partner = CurrentKey(m_partners);
    m_agents->setRowCount(0);
    Query q(m_tr, QStringLiteral(R"(SELECT "AgentID", "Code", "Name", "CarNumber" FROM "dcAgents"
                                    WHERE "PartnerID" = :p ORDER BY "Name")"));
    q.setParam(QStringLiteral("p"), partner);
    q.execute();
    AppendKeyedRows(m_agents, q);
    if (m_agents->rowCount() > 0) m_agents->setCurrentCell(0, 0);
}

// Call this before SelectAgent, because a change of partner refills the agent table and moves its
// selection to the first row.
bool TfAgentReport::SelectPartner(int PartnerID)
{
    return SelectKey(m_partners, PartnerID);
}

bool TfAgentReport::SelectAgent(int AgentID)
{
    return SelectKey(m_agents, AgentID);
}

// Builds a master query for the chosen partner or agent and a second query for its fuel lines,
// binds both to the template under the names it expects, and returns the prepared result. Faults
// are passed on to the caller; ShowReport is the one that catches them.
lovir::report::PreparedReport TfAgentReport::Prepare()
{
    using namespace lovir::report;
    const int partner = CurrentKey(m_partners);
    const int agent = CurrentKey(m_agents);
    Report report;
    // Answers the template's variables without regard to case. Returning false tells the report
    // that the name is not one of these four.
    report.setVariableProvider([this](const QString& Name, QVariant& Value) {
        const QString n = Name.toUpper();
        if (n == QLatin1String("BEGINPERIOD")) Value = BeginPeriod();
        else if (n == QLatin1String("ENDPERIOD")) Value = EndPeriod();
        else if (n == QLatin1String("AZSNAME")) Value = ProgConfig(QStringLiteral("AZSName"));
        else if (n == QLatin1String("AZSCODE")) Value = ProgConfig(QStringLiteral("AZSCode"));
        else return false;
        return true;
    });
    // The volume's sign is turned for the report. %1 is the alias of the agent's name, which
    // differs by kind: "AgentName" under a partner, plain "Name" for a single agent.
    const QString columns = QStringLiteral(R"(SELECT s."SessionNum", s."UserName", -f."Volume" AS "Volume",
        l."Amount", d."Name" AS "FuelName", a."AgentID", a."Name" AS %1, a."PartnerID", f."Instant" AS "DateTime")");
    auto master = std::make_unique<Query>(m_tr);
    auto lines = std::make_unique<Query>(m_tr);
    QString file;
    if (m_kind == 0) {
        master->setSql(QStringLiteral(R"(SELECT "PartnerID", "FullName" FROM "dcPartners" WHERE "PartnerID" = :PartnerID AND "PartnerID" > 0)"));
        master->setParam(QStringLiteral("PartnerID"), partner);
        lines->setSql(columns.arg(QStringLiteral("\"AgentName\"")) + QLatin1String(LinesFrom) +
                      QStringLiteral(R"(a."PartnerID" = :MAS_PartnerID ORDER BY f."Instant")"));
        // The detail parameter is set directly from the chosen key, the same one that filters the
        // master query, so both describe the same partner.
        lines->setParam(QStringLiteral("MAS_PartnerID"), partner);
        file = QStringLiteral("ReportPatterns\\AgentPlugin\\Контрагенты.fr3");
    } else {
        // The agent must also belong to the chosen partner; a mismatched pair yields no master
        // row.
        master->setSql(QStringLiteral(R"(SELECT a."AgentID", a."Code", a."PartnerID", a."AgentTypeID", a."Name", a."CarNumber",
            p."FullName" FROM "dcAgents" a JOIN "dcPartners" p ON p."PartnerID" = a."PartnerID"
            WHERE a."AgentID" = :AgentID AND a."PartnerID" = :PartnerID)"));
        master->setParam(QStringLiteral("AgentID"), agent);
        master->setParam(QStringLiteral("PartnerID"), partner);
        lines->setSql(columns.arg(QStringLiteral("\"Name\"")) + QLatin1String(LinesFrom) +
                      QStringLiteral(R"(a."AgentID" = :MAS_AgentID ORDER BY f."Instant")"));
        lines->setParam(QStringLiteral("MAS_AgentID"), agent);
        file = QStringLiteral("ReportPatterns\\AgentPlugin\\Представители.fr3");
    }
    lines->setParam(QStringLiteral("BeginPeriod"), BeginPeriod());
    lines->setParam(QStringLiteral("EndPeriod"), EndPeriod());
    // The data sets get bare pointers, while the queries stay owned by this method. Both queries
    // must therefore live until the report has let go of its sets.
    auto masterSet = std::make_shared<DbReportDataSet>(master.get());
    auto linesSet = std::make_shared<DbReportDataSet>(lines.get());
    report.addDataSet(m_kind == 0 ? QStringLiteral("frPartnerMasterDS") : QStringLiteral("frAgentMasterDS"), masterSet);
    report.addDataSet(m_kind == 0 ? QStringLiteral("frPartnerDetailDS") : QStringLiteral("frAgentDetailDS"), linesSet);
    report.setQueryFactory([this](const QString& Sql) { return std::make_shared<DbReportDataSet>(m_tr, Sql); });
    // Found from the program's folder; the current folder is never changed.
    report.loadFromFile(lovir::ResolvePath(file));
    report.prepare();
    lovir::report::PreparedReport prepared = report.prepared();
    // The result is taken first, then the sets are detached, since the queries they point to are
    // destroyed when this method returns.
    report.removeDataSets();
    return prepared;
}

// Runs from the button's click, and an exception must not escape through Qt's event loop, so every
// fault ends here as an error message.
void TfAgentReport::ShowReport()
{
    try {
        lovir::report::ShowReportPreview(Prepare());
    } catch (...) {
        ShowError(ErrorMsg("TfAgentReport.ShowReport", "6D1B2F93"));
    }
}

} // namespace Agents
