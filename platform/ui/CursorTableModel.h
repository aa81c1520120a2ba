#pragma once
// CursorTableModel: a table model whose rows have a current row of their own (a data set's
// cursor). A DbGrid over it, directly or through proxy models, keeps the two the same: a move
// of the grid's cursor by key or click moves the model's row, and a move of the model's row
// moves the grid's cursor. So what acts on "the current row" acts on the row the operator sees
// highlighted, and no screen has to join them itself.
#include <QAbstractTableModel>

namespace lovir {

class CursorTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The current row (-1: none).
    virtual int cursorRow() const = 0;

public slots:
    // Makes Row current; a row that cannot be left (a refused post) keeps the cursor where it is.
    virtual void setCurrentRow(int row) = 0;

signals:
    void currentRowChanged(int row);
};

} // namespace lovir
