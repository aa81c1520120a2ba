#pragma once
// Reads the #include lines of the program's folders and names every one that runs against the
// order of the layers: platform <- core <- devices <- forecourt, payments, shifts, backoffice
// <- app. A folder may include its own files and those of lower layers only; folders of one
// layer may not include each other, and no program folder reaches into tests/ or bench/.
#include <QString>
#include <QStringList>

namespace lovir::test {

struct IncludeCheck {
    // "file:line: #include "what" -> target (from may not include to)", paths from the root
    QStringList violations;
    int includesRead = 0;
};

IncludeCheck CheckIncludeOrder(const QString& root);

} // namespace lovir::test
