#pragma once
// The one pair of windows-1251 conversions of the program (XML files, device texts, old ini files).
#include <QByteArray>
#include <QString>

namespace lovir {

QString FromWin1251(const QByteArray& bytes);
// Characters with no windows-1251 code become '?' (device texts); a writer that must keep them
// (XML) asks Win1251Has first and writes them in its own way.
QByteArray ToWin1251(const QString& text);
bool Win1251Has(char32_t codePoint);

} // namespace lovir
