#pragma once
// Children of a window looked up by object name, for the windows that hand their controls to
// callers (tests, the main window's key routing) by name.
#include <QLabel>
#include <QLatin1String>
#include <QLineEdit>
#include <QWidget>

namespace lovir {

inline QWidget* ChildWidget(const QWidget* root, const char* name)
{
    return root->findChild<QWidget*>(QLatin1String(name));
}

// The text of a line edit or a label; empty for any other kind of child or none.
inline QString ChildText(const QWidget* root, const char* name)
{
    QWidget* w = ChildWidget(root, name);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return QString();
}

} // namespace lovir
