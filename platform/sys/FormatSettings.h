#pragma once
// The regional settings of the program: one object, filled from the system locale, that every
// piece of text formatting uses. Tests fix the Russian conventions so that results do not
// depend on the machine.
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QString>

namespace lovir {

struct FormatSettings {
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QChar(0x00A0);
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");   // Qt format
    QString longTimeFormat = QStringLiteral("hh:mm:ss");      // Qt format
    QString currencyString = QStringLiteral("р.");
    int currencyDecimals = 2;

    static FormatSettings& current();
    static void useRussian();       // the program's conventions, fixed (tests)

    QString formatDate(const QDate& d) const { return d.toString(shortDateFormat); }
    QString formatTime(const QTime& t) const { return t.toString(longTimeFormat); }
    // Date and time as the system's short date and long time, joined by a blank.
    QString formatDateTime(const QDateTime& dt) const;
    void appendDateTime(QString& out, const QDateTime& dt) const;   // the same, onto out
    // Fixed decimals with the decimal separator, no thousands.
    QString formatFloat(double v, int decimals) const;
    // Thousands separators and N decimals from exact money, halves away from zero.
    QString formatNumber(Currency v, int decimals) const;
    void appendNumber(QString& out, Currency v, int decimals) const;   // the same, onto out
    // "%.Nn": thousands separators and N decimals.
    QString formatNumber(double v, int decimals) const;
    QString formatCurrency(double v) const; // e.g. "1 234,50р."
    // The same from exact money: currencyDecimals (at most 4), halves away from zero.
    QString formatCurrency(Currency v) const;
    // A file's size as the operator reads it: "512 байт", "1,5 КБ", "12,0 МБ", "2,1 ГБ" (one
    // decimal, the units of 1024).
    QString formatDataSize(qint64 bytes) const;
    // Fixed decimals (at most 4, halves away from zero) with the decimal separator, no thousands.
    QString formatFloat(Currency v, int decimals) const;
    // The general form: as many decimals as the value has (none when whole), no thousands.
    QString formatGeneral(Currency v) const;
    // Accepts both ',' and '.' as the decimal separator; ok=false on bad text.
    double parseFloat(const QString& text, bool* ok = nullptr) const;
};

} // namespace lovir
