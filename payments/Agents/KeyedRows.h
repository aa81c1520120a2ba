#pragma once
// The partner and driver lists of the agent windows: plain table rows whose first cell keeps
// the row's key under Qt::UserRole.
class QTableWidget;
class Query;
class Transaction;

namespace Agents {

// The key of the current row, 0 when there is none.
int CurrentKey(const QTableWidget* Grid);
// Makes the row with that key current; false when no row has it.
bool SelectKey(QTableWidget* Grid, int Key);
// Appends one row per record: column 0 of the query is the key, the next ones the cells.
void AppendKeyedRows(QTableWidget* Grid, Query& Q);
// Fills the list with every partner but the "no partner" row, by full name; signals blocked.
void FillPartners(QTableWidget* Grid, Transaction* Tr);

} // namespace Agents
