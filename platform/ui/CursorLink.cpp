/*
 * Keeps a view's highlight and a cursor model's row in step by listening to both sides of each row
 * change. The start signals are connected in modelComing and the end signals in modelTaken, so
 * m_held is above zero while the view adjusts itself, and viewMoved and follow do nothing until
 * then. Call modelComing, hand the model to the view, then call modelTaken.
 */
#include "platform/ui/CursorLink.h"

#include "platform/ui/CursorTableModel.h"
#include "platform/ui/FailureReporter.h"

#include <QAbstractProxyModel>

namespace lovir {

CursorLink::CursorLink(QObject* view, std::function<int()> highlightedRow, std::function<void(int)> highlight)
    : QObject(view), m_highlightedRow(std::move(highlightedRow)), m_highlight(std::move(highlight))
{
}

void CursorLink::disconnectAll()
{
    for (const auto& c : std::as_const(m_conns)) disconnect(c);
    m_conns.clear();
    m_cursorModel = nullptr;
    m_proxies.clear();
    // Holds do not outlive the model they were taken under.
    m_held = 0;
}

void CursorLink::modelComing(QAbstractItemModel* model)
{
    disconnectAll();
    m_model = model;
    if (!model) return;
    auto begin = [this] { ++m_held; };
    m_conns << connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, begin)
            << connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin)
            << connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, begin)
            << connect(model, &QAbstractItemModel::modelAboutToBeReset, this, begin)
            << connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, begin);
}

void CursorLink::modelTaken()
{
    QAbstractItemModel* m = m_model;
    if (!m) return;
    // the end of a change of rows is heard after the view took it
    auto end = [this] {
        // Release comes first, because follow returns at once while m_held is above zero.
        release();
        follow();
    };
    m_conns << connect(m, &QAbstractItemModel::rowsInserted, this, end)
            << connect(m, &QAbstractItemModel::rowsRemoved, this, end)
            << connect(m, &QAbstractItemModel::rowsMoved, this, end)
            << connect(m, &QAbstractItemModel::modelReset, this, end)
            << connect(m, &QAbstractItemModel::layoutChanged, this, end);
    // For a view over proxy A over proxy B over the cursor model, m_proxies becomes [A, B].
    while (auto* proxy = qobject_cast<QAbstractProxyModel*>(m)) {
        m_proxies << proxy;
        // a proxy that goes takes the way to the cursor with it
        m_conns << connect(proxy, &QObject::destroyed, this, [this] {
            m_cursorModel = nullptr;
            m_proxies.clear();
        });
        m = proxy->sourceModel();
    }
    m_cursorModel = qobject_cast<CursorTableModel*>(m);
    if (!m_cursorModel) {
        m_proxies.clear();
        return;
    }
    m_conns << connect(m_cursorModel, &CursorTableModel::currentRowChanged, this, [this] { follow(); });
    follow();
}

int CursorLink::modelRow(int viewRow) const
{
    if (!m_model || viewRow < 0) return -1;
    QModelIndex at = m_model->index(viewRow, 0);
    // Top proxy first; an index that maps to nothing ends as -1.
    for (QAbstractProxyModel* proxy : m_proxies) at = proxy->mapToSource(at);
    return at.isValid() ? at.row() : -1;
}

void CursorLink::viewMoved(int viewRow)
{
    if (!m_cursorModel || m_held > 0 || viewRow < 0) return;
    const int row = modelRow(viewRow);
    // Equal rows end the echo: when follow moves the highlight, the view reports that move back
    // here.
    if (row < 0 || row == m_cursorModel->cursorRow()) return;
    try {
        m_cursorModel->setCurrentRow(row);
    } catch (...) {
        ReportFailure("TDbGrid.CursorMoved", "5C2E7A98");
    }
    // a row that could not be left keeps the cursor: the view goes back to it once this move is over
    if (m_cursorModel && m_cursorModel->cursorRow() != row) followLater();
}

void CursorLink::follow()
{
    if (!m_cursorModel || m_held > 0 || !m_model) return;
    const int row = m_cursorModel->cursorRow();
    if (row < 0 || row >= m_cursorModel->rowCount()) return;
    QModelIndex at = m_cursorModel->index(row, 0);
    // Walks the proxies in reverse, from the cursor model up to the view's model.
    for (auto it = m_proxies.crbegin(); it != m_proxies.crend(); ++it) at = (*it)->mapFromSource(at);
    // A current row that a proxy filters out has no valid index, so the highlight stays where it
    // is.
    if (!at.isValid() || m_highlightedRow() == at.row()) return;
    m_highlight(at.row());
}

void CursorLink::followLater()
{
    // With this as context, the queued call is dropped if the link is destroyed first; follow
    // reads the cursor row only when it runs.
    QMetaObject::invokeMethod(this, [this] { follow(); }, Qt::QueuedConnection);
}

} // namespace lovir
