#pragma once
// The figures of the emulated registrar's daily report (X or Z) as its tape prints them: every
// line that ends in a sum, keyed by its block (a section's number, 0 for the sections' total,
// -1 for the payment kinds) and the line's words ("Продажа возврат", "Наличными:").
#include "platform/sys/Currency.h"

#include <QRegularExpression>
#include <QStringList>
#include <map>
#include <utility>

namespace lovir::test {

// The demo station's registrar.
inline const QString DemoRegistrarID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A03}");

using DailyFigures = std::map<std::pair<int, QString>, Currency>;

inline DailyFigures ReadDailyReport(const QStringList& doc)
{
    static const QRegularExpression line(QStringLiteral("^(\\S.*?)\\s{2,}(-?\\d[\\d \\x{00A0}]*[.,]\\d\\d)р\\.\\s*$"));
    DailyFigures figures;
    int block = -2;
    for (const QString& l : doc) {
        const QString t = l.trimmed();
        if (t.startsWith(QStringLiteral("СЕКЦИЯ "))) block = t.mid(7).toInt();
        else if (t.startsWith(QStringLiteral("ИТОГ ПО СЕКЦИЯМ:"))) block = 0;
        else if (t.startsWith(QStringLiteral("СУТОЧНЫЙ ОТЧЕТ:"))) block = -1;
        else if (const auto m = line.match(l); block > -2 && m.hasMatch()) {
            QString sum = m.captured(2);
            sum.remove(QRegularExpression(QStringLiteral("[ \\x{00A0}]"))).replace(QLatin1Char(','), QLatin1Char('.'));
            figures[{block, m.captured(1).trimmed()}] = Currency::fromString(sum);
        }
    }
    return figures;
}

} // namespace lovir::test
