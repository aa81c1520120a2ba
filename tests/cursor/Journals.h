#pragma once
// The order journals the operator sees, and the right that lets them open.
#include "forecourt/OrdersFrm.h"

#include <QApplication>

inline const QString JournalLaw = QStringLiteral("{F6C9E073-0F61-4180-9611-810C6BDA6E74}");

inline QList<TOrdersForm*> Journals()
{
    QList<TOrdersForm*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TOrdersForm*>(w); f && f->isVisible()) out << f;
    return out;
}
