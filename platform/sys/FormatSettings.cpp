#include "platform/sys/FormatSettings.h"

#include <QLocale>
#include <cmath>

namespace lovir {

FormatSettings& FormatSettings::current()
{
    static FormatSettings s;
    return s;
}

void FormatSettings::fillFromSystem()
{
    FormatSettings& s = current();
    const QLocale loc = QLocale::system();
    if (loc.language() == QLocale::C) {
        useRussian();
        return;
    }
    s.decimalSeparator = loc.decimalPoint().isEmpty() ? QLatin1Char(',') : loc.decimalPoint().at(0);
    s.thousandSeparator = loc.groupSeparator().isEmpty() ? QChar(0x00A0) : loc.groupSeparator().at(0);
    s.shortDateFormat = loc.dateFormat(QLocale::ShortFormat);
    s.longTimeFormat = loc.timeFormat(QLocale::LongFormat);
    if (s.longTimeFormat.contains(QLatin1Char('t'))) s.longTimeFormat = QStringLiteral("hh:mm:ss");
    s.currencyString = loc.currencySymbol();
}

void FormatSettings::useRussian()
{
    current() = FormatSettings{};
}

QString FormatSettings::formatDateTime(const QDateTime& dt) const
{
    return formatDate(dt.date()) + QLatin1Char(' ') + formatTime(dt.time());
}

QString FormatSettings::formatFloat(double v, int decimals) const
{
    QString s = QString::number(v, 'f', decimals);
    if (decimalSeparator != QLatin1Char('.')) s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

QString FormatSettings::formatNumber(Currency v, int decimals) const
{
    // beyond four decimals the digits are zeros
    QString s = v.toPlainString(decimals < 0 ? 0 : decimals);
    if (decimals > 4) s += QString(decimals - 4, QLatin1Char('0'));
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative) s.remove(0, 1);
    QString intPart = s.section(QLatin1Char('.'), 0, 0);
    for (int i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, thousandSeparator);
    QString out = (negative ? QStringLiteral("-") : QString()) + intPart;
    if (decimals > 0) out += decimalSeparator + s.section(QLatin1Char('.'), 1, 1);
    return out;
}

QString FormatSettings::formatNumber(double v, int decimals) const
{
    QString s = QString::number(std::fabs(v), 'f', decimals);
    QString intPart = s.section(QLatin1Char('.'), 0, 0);
    const QString frac = decimals > 0 ? s.section(QLatin1Char('.'), 1, 1) : QString();
    for (int i = intPart.size() - 3; i > 0; i -= 3) intPart.insert(i, thousandSeparator);
    QString out = (v < 0 && s.toDouble() != 0.0 ? QStringLiteral("-") : QString()) + intPart;
    if (decimals > 0) out += decimalSeparator + frac;
    return out;
}

QString FormatSettings::formatCurrency(double v) const
{
    return formatNumber(v, currencyDecimals) + currencyString;
}

QString FormatSettings::formatFloat(Currency v, int decimals) const
{
    QString s = v.toPlainString(decimals);
    if (decimalSeparator != QLatin1Char('.')) s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

QString FormatSettings::formatCurrency(Currency v) const
{
    return formatNumber(v, qBound(0, currencyDecimals, 4)) + currencyString;
}

double FormatSettings::parseFloat(const QString& text, bool* ok) const
{
    QString t = text.trimmed();
    t.remove(thousandSeparator);
    t.remove(QLatin1Char(' '));
    t.replace(decimalSeparator, QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble(ok);
}

QString FormatSettings::formatGeneral(Currency v) const
{
    QString s = v.toPlainString(4);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0'))) s.chop(1);
        if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    }
    return s.replace(QLatin1Char('.'), decimalSeparator);
}

} // namespace lovir

#include "platform/sys/RussianConventions.h"

namespace lovir {

void UseRussianConventions()
{
    FormatSettings::useRussian();
    // Qt takes its system locale from the environment the first time it is asked; the name
    // needs no locale installed on the machine. The variable is put back at once, so that the C
    // library and the programs started from here see the environment as it was.
    const bool had = qEnvironmentVariableIsSet("LC_ALL");
    const QByteArray before = qgetenv("LC_ALL");
    qputenv("LC_ALL", "ru_RU.UTF-8");
    (void)QLocale::system();
    if (had)
        qputenv("LC_ALL", before);
    else
        qunsetenv("LC_ALL");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

} // namespace lovir
