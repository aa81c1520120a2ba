/*
 * Scans the text in order and stops at the first refused character, naming it by four hex digits:
 * code 0x1B gives U+001B.
 */
#include "platform/sys/OperatorText.h"

namespace lovir {

QString ControlCharacterIn(QStringView text, bool linesAllowed)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x20) continue;
        if (linesAllowed && (u == '\t' || u == '\n' || u == '\r')) continue;
        return QStringLiteral("управляющий символ U+%1").arg(QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0')));
    }
    return QString();
}

} // namespace lovir
