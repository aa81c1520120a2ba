#pragma once
// The one pair of windows-1251 conversions of the program (XML files, device texts, old ini files).
#include <QByteArray>
#include <QString>

namespace lovir {

QString FromWin1251(const QByteArray& bytes);
// Characters with no windows-1251 code become '?'.
QByteArray ToWin1251(const QString& text);

} // namespace lovir
