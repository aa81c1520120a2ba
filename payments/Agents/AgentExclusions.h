#pragma once
// "Исключения для отдельных видов топлива": an agent's own limit and discount for single fuels.
#include <QDialog>
#include <QList>
#include <QVariant>

class DataSet;
class DataSetModel;
class Database;
class QComboBox;
class QLineEdit;

namespace lovir {
class DbGrid;
}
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
    // The text of an edit box of the tabs: money or days; empty or below zero is the default.
    bool StoreText(const QString& Field, const QString& Text, bool Money);
    lovir::DbGrid* Grid() const { return m_grid; }

private:
    bool post();
    void showRow();
    struct Edit {
        QLineEdit* edit;
        QString field;
        bool money;
    };
    struct List {
        QComboBox* box;
        QString field;
    };
    QList<Edit> m_edits;
    QList<List> m_lists;
    int m_agentID;
    bool m_write;
    Transaction *m_readTr, *m_writeTr;
    DataSet *m_rows, *m_fuels;
    DataSetModel* m_model;
    lovir::DbGrid* m_grid;
};

} // namespace Agents
