/*
 * Lets the operator or a card pick a partner and an agent, and keeps the picked records for the
 * frame built on top. The partner box leads to partnerChanged and the grid to agentChanged, both
 * supplied by the derived frame, which calls loadAgents and takeAgent in turn. The flag
 * m_selecting mutes both signals while code moves the selection itself. fillPartners has to run
 * before loadAgents, because it opens the read transaction that loadAgents uses. A hold on the
 * agent's money is tracked by m_held under one key per object.
 */
#include "payments/Agents/PaysheetChooser.h"

#include "core/CommonDMUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/PMCheckPrinting.h"
#include "payments/Agents/AgentData.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ui/MessageBox.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace Agents {

TPaysheetChooser::TPaysheetChooser(const TPaysheetOptions& Options, const QString& ObjectName, bool CarColumn)
    : m_opt(Options)
{
    setObjectName(ObjectName);
    // One key serves this object for its whole life: holdAmount takes the hold under it and
    // dropHold releases it by the same key.
    m_holdKey = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    m_top = new QVBoxLayout(this);
    m_top->addWidget(new QLabel(QStringLiteral("Контрагент:"), this));
    m_partnerBox = new QComboBox(this);
    m_partnerBox->setObjectName(QStringLiteral("cbPartner"));
    m_top->addWidget(m_partnerBox);
    m_top->addWidget(new QLabel(QStringLiteral("Представитель:"), this));
    m_grid = new QTreeWidget(this);
    m_grid->setObjectName(QStringLiteral("grAgents"));
    m_grid->setColumnCount(CarColumn ? 2 : 1);
    m_grid->setHeaderLabels(CarColumn ? QStringList{QStringLiteral("Ф.И.О."), QStringLiteral("Авто.")}
                                      : QStringList{QStringLiteral("Ф.И.О.")});
    m_grid->setRootIsDecorated(false);
    m_grid->setItemsExpandable(false);
    m_grid->setUniformRowHeights(true);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->header()->setStretchLastSection(true);
    // The name whole ("Нет представителя" included); the car's number takes what is left.
    if (CarColumn) m_grid->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_top->addWidget(m_grid, 1);
    m_conclusion = new QLabel(this);
    m_conclusion->setObjectName(QStringLiteral("ConclusionTxt"));
    m_top->addWidget(m_conclusion);
    connect(m_partnerBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (!m_selecting) partnerChanged();
    });
    connect(m_grid, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Current) {
        if (!m_selecting) agentChanged(m_grid->indexOfTopLevelItem(Current));
    });
}

TPaysheetChooser::~TPaysheetChooser()
{
    // An exception must not leave a destructor, so a failure to release the hold is swallowed
    // here.
    try {
        dropHold();
    } catch (...) {
    }
}

QString TPaysheetChooser::Conclusion() const
{
    return m_conclusion->text();
}

void TPaysheetChooser::show(const QString& Text)
{
    m_conclusion->setText(Text);
}

Transaction* TPaysheetChooser::readTr()
{
    if (!m_tr) m_tr = new Transaction(CommonDM->Database, TransactionParams::readCommittedRead(), this);
    return m_tr;
}

void TPaysheetChooser::fillPartners()
{
    readTr();
    // The former value is put back at the end, on success and on failure, so a caller that had
    // already muted the signals keeps them muted.
    const bool was = m_selecting;
    m_selecting = true;
    m_partnerBox->clear();
    try {
        Query& q = *m_tr->statement(QStringLiteral(R"(SELECT "PartnerID", "Name" FROM "dcPartners" WHERE "PartnerID" <> 0 ORDER BY "Name")"));
        q.execute();
        while (q.next()) m_partnerBox->addItem(q.value(1).toString(), q.value(0).toInt());
        q.close();
    } catch (...) {
        m_selecting = was;
        throw;
    }
    m_selecting = was;
}

void TPaysheetChooser::loadAgents()
{
    m_selecting = true;
    try {
        m_agents = TAgentData(m_tr).AgentList(m_partnerBox->currentData().toInt(), m_opt.AgentType == akPaySheet, m_opt.AgentType);
        // Set right after the read: the next takeAgent then uses the row as it is and clears the
        // flag, and later ones read the agent again by its ID.
        m_rowsFresh = true;
        m_grid->clear();
        QList<QTreeWidgetItem*> rows;
        rows.reserve(m_agents.size());
        for (const TAgentRecord& a : std::as_const(m_agents))
            rows << new QTreeWidgetItem(m_grid->columnCount() > 1 ? QStringList{a.Name, a.CarNumber} : QStringList{a.Name});
        m_grid->addTopLevelItems(rows);
    } catch (...) {
        m_selecting = false;
        throw;
    }
    m_selecting = false;
}

void TPaysheetChooser::openAgents()
{
    // Card kinds try the placeholder first, so no card's owner is shown before a card is
    // presented.
    if (m_opt.AgentType != akPaySheet) {
        loadAgents();
        if (SelectAgent(0)) return;
    }
    partnerChanged();
}

bool TPaysheetChooser::SelectAgent(int AgentID)
{
    for (int i = 0; i < m_agents.size(); ++i)
        if (m_agents.at(i).AgentID == AgentID) {
            // The cursor moves with signals muted and agentChanged is then called by hand. It
            // therefore runs exactly once, even when the row was already current and the grid
            // would have sent no signal.
            m_selecting = true;
            selectRow(i);
            m_selecting = false;
            agentChanged(i);
            return true;
        }
    return false;
}

void TPaysheetChooser::selectRow(int Row)
{
    m_grid->setCurrentItem(m_grid->topLevelItem(Row));
}

bool TPaysheetChooser::takeAgent(int Row, TAgentData& Data)
{
    if (Row < 0 || Row >= m_agents.size()) return false;
    // The row the list has just read is taken as it is; a later one is read again.
    if (!m_rowsFresh)
        if (const auto fresh = Data.AgentByID(m_agents.at(Row).AgentID)) m_agents[Row] = *fresh;
    m_rowsFresh = false;
    m_agent = m_agents.at(Row);
    const std::optional<TPartnerRecord> partner = Data.Partner(m_agent.PartnerID);
    // A partner that is not found becomes an empty record, so its sale debt is zero and nothing of
    // the previously chosen partner stays behind.
    m_partner = partner ? *partner : TPartnerRecord();
    return true;
}

void TPaysheetChooser::closeLists()
{
    // Only the lists and the read transaction end here. m_agent, m_partner and m_params stay,
    // because receipts, the hold and the booking still need them after the form has closed.
    m_agents.clear();
    m_grid->clear();
    if (m_tr && m_tr->inTransaction()) m_tr->commit();
}

std::shared_ptr<IRegistrator> TPaysheetChooser::registrar()
{
    return DeviceIDSet(m_opt.Registrator) ? std::dynamic_pointer_cast<IRegistrator>(DeviceByID(m_opt.Registrator)) : nullptr;
}

bool TPaysheetChooser::holdAmount(Currency Amount, int FuelID, const QDateTime& PeriodStart)
{
    THoldRequest r;
    r.Key = m_holdKey;
    r.AgentID = m_agent.AgentID;
    r.PartnerID = m_agent.PartnerID;
    r.AgentType = m_opt.AgentType;
    r.FuelID = FuelID;
    r.Amount = Amount;
    r.Limit = m_params.Limit;
    r.PeriodStart = PeriodStart;
    r.SaleDebt = m_partner.SaleDebt;
    QString msg;
    if (!TakeHold(CommonDM->Database, r, msg)) {
        // The box shows after the short transaction has ended.
        lovir::ShowMessage(msg, QStringLiteral("Внимание"), lovir::MsgIcon::Warning, lovir::Ok);
        return false;
    }
    m_held = true;
    return true;
}

void TPaysheetChooser::dropHold()
{
    if (!m_held) return;
    // The flag falls only after the release has returned: if it throws, the hold still counts as
    // held and a later call tries again.
    DropHold(CommonDM->Database, m_holdKey);
    m_held = false;
}

} // namespace Agents
