/*
 * Fills plain table widgets from query records and finds their rows again by an integer key.
 * AppendKeyedRows stores that key in the first cell of a row, and CurrentKey and SelectKey read it
 * back from there, so rows added in another way are not found.
 */
#include "payments/Agents/KeyedRows.h"

#include "platform/db/Query.h"

#include <QSignalBlocker>
#include <QTableWidget>

namespace Agents {

int CurrentKey(const QTableWidget* Grid)
{
    const int row = Grid->currentRow();
    const QTableWidgetItem* item = row >= 0 ? Grid->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

bool SelectKey(QTableWidget* Grid, int Key)
{
    for (int i = 0; i < Grid->rowCount(); ++i)
        if (Grid->item(i, 0) && Grid->item(i, 0)->data(Qt::UserRole).toInt() == Key) {
            Grid->setCurrentCell(i, 0);
            return true;
        }
    return false;
}

void AppendKeyedRows(QTableWidget* Grid, Query& Q)
{
    while (Q.next()) {
        const int r = Grid->rowCount();
        Grid->insertRow(r);
        for (int c = 0; c < Grid->columnCount(); ++c) {
            // Query column 0 is the key, so grid column c shows query column c + 1: a grid of two
            // columns needs a query of three.
            auto* item = new QTableWidgetItem(Q.value(c + 1).toString());
            if (c == 0) item->setData(Qt::UserRole, Q.value(0).toInt());
            Grid->setItem(r, c, item);
        }
    }
}

void FillPartners(QTableWidget* Grid, Transaction* Tr)
{
    QSignalBlocker block(Grid);
    Grid->setRowCount(0);
    Query q(Tr, QStringLiteral(R"(SELECT "PartnerID", "FullName" FROM "dcPartners" WHERE "PartnerID" > 0 ORDER BY "FullName")"));
    q.execute();
    AppendKeyedRows(Grid, q);
}

} // namespace Agents
