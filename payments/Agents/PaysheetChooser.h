#pragma once
// What the fuel and the shop "Ведомость/Карты" frames share: the partner choice, the list of
// the partner's agents (or the cards of the kind), the conclusion line, the agent's records
// as they stand, the registrar and the hold on the agent's limit until registration.
#include "payments/Agents/AgentRules.h"
#include "payments/Agents/PaysheetSetup.h"

#include <QFrame>
#include <QVector>
#include <memory>

class QComboBox;
class QLabel;
class QTreeWidget;
class QVBoxLayout;
class IRegistrator;
class IUniversalIdentifier;
class Transaction;

namespace Agents {

class TAgentData;

class TPaysheetChooser : public QFrame {
    Q_OBJECT
public:
    QString Conclusion() const;
    int AgentID() const { return m_agent.AgentID; }
    // Selects the agent in the grid by its key (the operator's click or a card).
    bool SelectAgent(int AgentID);

protected:
    // Columns: the agent's name, then "Авто." (car number) when CarColumn is set.
    TPaysheetChooser(const TPaysheetOptions& Options, const QString& ObjectName, bool CarColumn);
    ~TPaysheetChooser() override;

    virtual void partnerChanged() = 0;
    virtual void agentChanged(int Row) = 0;

    void show(const QString& Text);
    // Opens the read transaction when needed and fills the partner choice; signals held back.
    void fillPartners();
    // The agents of the chosen partner (or every card of the kind) read anew, as records.
    void loadAgents();
    // After the partner choice is set: a card's list goes to its placeholder row (agent 0) at
    // once, without taking its first row on the way; otherwise, or with no placeholder, as a
    // change of partner.
    void openAgents();
    // Takes the row's agent as it stands now (the agents page may have changed it since the
    // list was read; the first take after reading the list needs no second read) with its
    // partner; false for a row out of range.
    bool takeAgent(int Row, TAgentData& Data);
    // The list's cursor put on the row (none for a row out of range).
    void selectRow(int Row);
    void closeLists();
    std::shared_ptr<IRegistrator> registrar();
    // Holds the amount against the agent's limit and the partner's credit; a refusal is shown.
    bool holdAmount(Currency Amount, int FuelID, const QDateTime& PeriodStart);
    void dropHold();
    // Registration took the hold over.
    void holdTaken() { m_held = false; }

    TPaysheetOptions m_opt;
    TAgentRecord m_agent;
    TPartnerRecord m_partner;
    TEffectiveParams m_params;
    QVector<TAgentRecord> m_agents;
    std::shared_ptr<IUniversalIdentifier> m_ident;
    // The frame's read transaction, made at its first use: a return printed at a start after a
    // crash comes before the frame was ever shown.
    Transaction* readTr();
    Transaction* m_tr = nullptr;
    QString m_holdKey;
    bool m_selecting = false;
    QVBoxLayout* m_top;
    QComboBox* m_partnerBox;
    QTreeWidget* m_grid;   // one header, no row numbers: a frame is built for every order
    QLabel* m_conclusion;

private:
    bool m_held = false;
    bool m_rowsFresh = false;   // the list was read and no row taken since
};

} // namespace Agents
