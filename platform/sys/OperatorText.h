#pragma once
// The one rule for text typed by an operator: a control character (below U+0020) is refused,
// since no file, packet or tape could carry it back; tab, line feed and carriage return stay
// where the field allows lines.
#include <QString>
#include <QStringView>

namespace lovir {

// What refuses the text ("управляющий символ U+0001"); empty when the text is acceptable.
QString ControlCharacterIn(QStringView text, bool linesAllowed = true);

} // namespace lovir
