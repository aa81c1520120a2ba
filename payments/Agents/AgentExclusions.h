#pragma once
// "Исключения для отдельных видов топлива": an agent's own limit and discount for single fuels.
#include <QDialog>
#include <QVariant>

class DataSet;
class DataSetModel;
class Database;
class QTableView;
class Transaction;

namespace Agents {

class TfAgentExclusions : public QDialog {
    Q_OBJECT
public:
    TfAgentExclusions(int AgentID, Database* Db, bool WriteRight);
    ~TfAgentExclusions() override;
    DataSet* Rows() const { return m_rows; }
    // "Добавить": a row for the fuel at the fuel list's current position, posted at once.
    void AddRow();
    void DeleteRow();
    // Stores a value of the current row as leaving its control does.
    bool StoreField(const QString& Field, const QVariant& Value);

private:
    bool post();
    int m_agentID;
    bool m_write;
    Transaction *m_readTr, *m_writeTr;
    DataSet *m_rows, *m_fuels;
    DataSetModel* m_model;
    QTableView* m_grid;
};

} // namespace Agents
