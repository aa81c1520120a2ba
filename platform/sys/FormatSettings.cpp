#include "platform/sys/FormatSettings.h"

#include <QLocale>
#include <cmath>

namespace lovir {

FormatSettings& FormatSettings::current()
{
    static FormatSettings s;
    return s;
}

void FormatSettings::useRussian()
{
    current() = FormatSettings{};
}

namespace {
void putDigits(QChar*& at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = QLatin1Char(char('0' + value % 10));
    at += width;
}

constexpr int DateTimeLength = 19;   // "dd.MM.yyyy hh:mm:ss"

// The usual formats written directly: a report writes this for every row, and Qt's pattern
// formatting parses the pattern each time. False when the settings or the year ask for Qt's.
bool writeDateTime(const FormatSettings& fs, const QDateTime& dt, QChar* at)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    int year = 0, month = 0, day = 0;
    if (d.isValid()) d.getDate(&year, &month, &day);   // one calendar reckoning, not three
    if (fs.shortDateFormat != QLatin1String("dd.MM.yyyy") || year < 1000 || year > 9999 || !t.isValid()
        || (fs.longTimeFormat != QLatin1String("hh:mm:ss") && fs.longTimeFormat != QLatin1String("HH:mm:ss")))
        return false;
    putDigits(at, day, 2);
    *at++ = QLatin1Char('.');
    putDigits(at, month, 2);
    *at++ = QLatin1Char('.');
    putDigits(at, year, 4);
    *at++ = QLatin1Char(' ');
    putDigits(at, t.hour(), 2);
    *at++ = QLatin1Char(':');
    putDigits(at, t.minute(), 2);
    *at++ = QLatin1Char(':');
    putDigits(at, t.second(), 2);
    return true;
}

// Money rounded as toPlainString rounds, written from the last digit back to just before end,
// the groups as they come; answers where the text starts. end must have 48 places before it:
// 19 digits, 6 separators, a sign, a point and 4 decimals.
constexpr int NumberRoom = 48;
QChar* writeNumber(const FormatSettings& fs, Currency v, int decimals, QChar* end)
{
    const int shown = decimals < 0 ? 0 : decimals;
    std::int64_t div = 1;
    for (int i = shown; i < 4; ++i) div *= 10;
    const std::int64_t r = RoundedQuotient(v.raw(), div);
    unsigned long long a = r < 0 ? 0ULL - static_cast<unsigned long long>(r) : static_cast<unsigned long long>(r);
    QChar* at = end;
    for (int i = 0; i < shown; ++i, a /= 10) *--at = QLatin1Char(char('0' + a % 10));
    if (shown > 0) *--at = fs.decimalSeparator;
    for (int n = 0; n == 0 || a != 0; ++n, a /= 10) {
        if (n > 0 && n % 3 == 0) *--at = fs.thousandSeparator;
        *--at = QLatin1Char(char('0' + a % 10));
    }
    if (r < 0) *--at = QLatin1Char('-');
    return at;
}
} // namespace

QString FormatSettings::formatDateTime(const QDateTime& dt) const
{
    QChar text[DateTimeLength];
    if (writeDateTime(*this, dt, text)) return QString(text, DateTimeLength);
    return formatDate(dt.date()) + QLatin1Char(' ') + formatTime(dt.time());
}

void FormatSettings::appendDateTime(QString& out, const QDateTime& dt) const
{
    QChar text[DateTimeLength];
    if (writeDateTime(*this, dt, text)) out.append(text, DateTimeLength);
    else out += formatDateTime(dt);
}

QString FormatSettings::formatFloat(double v, int decimals) const
{
    QString s = QString::number(v, 'f', decimals);
    if (decimalSeparator != QLatin1Char('.')) s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

QString FormatSettings::formatNumber(Currency v, int decimals) const
{
    // Beyond four decimals the digits are zeros.
    if (decimals > 4) return formatNumber(v, 4) + QString(decimals - 4, QLatin1Char('0'));
    QChar text[NumberRoom];
    const QChar* at = writeNumber(*this, v, decimals, text + NumberRoom);
    return QString(at, text + NumberRoom - at);
}

void FormatSettings::appendNumber(QString& out, Currency v, int decimals) const
{
    if (decimals > 4) {
        appendNumber(out, v, 4);
        out.append(QString(decimals - 4, QLatin1Char('0')));
        return;
    }
    QChar text[NumberRoom];
    const QChar* at = writeNumber(*this, v, decimals, text + NumberRoom);
    out.append(at, text + NumberRoom - at);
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

QString FormatSettings::formatDataSize(qint64 bytes) const
{
    static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ"};
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" байт");
    // Tenths of the unit, rounded half up, in whole numbers.
    int unit = 0;
    qint64 scale = 1024;
    while (unit < 3 && (bytes * 10 + scale / 2) / scale >= 10240) {
        ++unit;
        scale *= 1024;
    }
    const qint64 tenths = (bytes * 10 + scale / 2) / scale;
    return formatNumber(Currency::fromInt(tenths) / Currency::fromInt(10), 1) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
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
