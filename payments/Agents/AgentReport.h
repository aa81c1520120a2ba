#pragma once
// The period report of the fuel taken on account by all agents of one partner (kind 0) or by
// one agent (kind 1), from the templates under ReportPatterns\AgentPlugin.
#include "platform/report/PreparedReport.h"

#include <QDateTime>
#include <QDialog>

class QDateTimeEdit;
class QTableWidget;
class QGroupBox;
class Transaction;

namespace Agents {

class TfAgentReport : public QDialog {
    Q_OBJECT
public:
    TfAgentReport();
    void Open();
    void Close();
    void SetKind(int Kind);
    int Kind() const { return m_kind; }
    QDateTime BeginPeriod() const;
    QDateTime EndPeriod() const;
    void SetPeriod(const QDateTime& Begin, const QDateTime& End);
    bool SelectPartner(int PartnerID);
    bool SelectAgent(int AgentID);
    bool AgentsEnabled() const;
    // The report of the current choice, prepared from its template; throws on a fault.
    lovir::report::PreparedReport Prepare();
    void ShowReport();

private:
    void partnerChanged();
    int m_kind = 0;
    QDateTimeEdit *m_begin, *m_end;
    QTableWidget *m_partners, *m_agents;
    QGroupBox* m_agentBox;
    Transaction* m_tr = nullptr;
};

} // namespace Agents
