#pragma once
// CursorLink: the one place where a view's highlighted row and the current row of the
// CursorTableModel beneath its model (directly or through proxy models) are kept the same,
// both ways: a move of the view's cursor by key, click or code moves the model's row, a move
// of the model's row moves the highlight, and a row that cannot be left (a refused post)
// brings the highlight back to it. Both DbGrid and the grouped panel grid hold one.
#include "platform/ui/CursorTableModel.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QAbstractItemModel;
class QAbstractProxyModel;

namespace lovir {

class CursorLink : public QObject {
    Q_OBJECT
public:
    // HighlightedRow answers the view's current row in the view's model (-1: none); Highlight
    // moves the view's cursor to a row of the view's model.
    CursorLink(QObject* view, std::function<int()> highlightedRow, std::function<void(int)> highlight);

    // Before the view takes Model: a change of rows must be heard here before the view (and
    // its selection model, which shifts its row within that change) hears it.
    void modelComing(QAbstractItemModel* model);
    // After the view took it: the way down to the cursor model, and the highlight on its row.
    void modelTaken();

    // The view's cursor moved to Row of the view's model.
    void viewMoved(int row);
    // Puts the highlight on the model's current row.
    void follow();
    // The same once the event being handled is over.
    void followLater();

    CursorTableModel* cursorModel() const { return m_cursorModel; }
    // The cursor model's row a row of the view's model stands for (-1: none).
    int modelRow(int viewRow) const;

    // While held, neither side follows the other (say, while a value is stored into a row
    // that is made current only for that).
    void hold() { ++m_held; }
    void release() { if (m_held > 0) --m_held; }

private:
    void disconnectAll();

    std::function<int()> m_highlightedRow;
    std::function<void(int)> m_highlight;
    QPointer<QAbstractItemModel> m_model;
    QPointer<CursorTableModel> m_cursorModel;
    QList<QAbstractProxyModel*> m_proxies;   // from the view's model down to m_cursorModel
    QList<QMetaObject::Connection> m_conns;
    int m_held = 0;                          // inside a change of the model's rows, or held
};

} // namespace lovir
