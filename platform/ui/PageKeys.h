#pragma once
// The keys of a page that stands in a window for a choice from its list (the new device's or
// payment kind's list, the one to delete): Enter takes the line under the list's cursor, Esc
// leaves the page; neither reaches the window's own buttons. And a field kept by a button of its
// own. And a list whose row has an action.
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>
#include <functional>

namespace lovir {

// Enter or the keypad's Enter with no other modifier.
inline bool IsPlainEnter(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & ~Qt::KeypadModifier);
}

// False: the key is not the page's.
inline bool ChoicePageKey(QKeyEvent* e, const std::function<void()>& take, const std::function<void()>& leave)
{
    if (e->modifiers() & ~Qt::KeypadModifier) return false;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        take();
        break;
    case Qt::Key_Escape:
        leave();
        break;
    default:
        return false;
    }
    e->accept();
    return true;
}

namespace detail {
class EnterRunsFilter : public QObject {
public:
    EnterRunsFilter(QObject* parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (!IsPlainEnter(k)) return false;
        m_action();
        return true;
    }

private:
    std::function<void()> m_action;
};
class RowActionFilter : public QObject {
public:
    explicit RowActionFilter(QAbstractItemView* view) : QObject(view), m_view(view) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress || !IsPlainEnter(static_cast<QKeyEvent*>(e))) return false;
        const QModelIndex row = m_view->currentIndex();
        if (!row.isValid()) return false;
        emit m_view->activated(row);
        return true;
    }

private:
    QAbstractItemView* m_view;
};
} // namespace detail

// A field whose value is kept by a button of its own: Enter in it runs that button's action and
// goes no further (not to the window's default button).
inline void EnterRuns(QWidget* field, std::function<void()> action)
{
    field->installEventFilter(new detail::EnterRunsFilter(field, std::move(action)));
}

// A list whose row has an action (its report, its details): Enter on the row and a double click
// on it run it, and Enter goes no further (not to the window's buttons).
inline void OnRowAction(QAbstractItemView* view, std::function<void(const QModelIndex&)> action)
{
    QObject::connect(view, &QAbstractItemView::activated, view, std::move(action));
    view->installEventFilter(new detail::RowActionFilter(view));
}

} // namespace lovir
