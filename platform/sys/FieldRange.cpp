/*
 * Turns typed text into a Currency within a field's limits, or into a message naming the field and
 * its range. The text is stripped of blanks, parsed, rounded to the field's decimals and only then
 * compared with the limits, and every refusal ends in the same message.
 */
#include "platform/sys/FieldRange.h"

#include "platform/sys/FormatSettings.h"

#include <stdexcept>

namespace lovir {

namespace {

QString RangeNumber(Currency v)
{
    // Four decimals guarantee a point, which stops the trimming of zeros: 100.0000 becomes "100."
    // and then "100", not "1".
    QString s = v.toPlainString(4);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s.replace(QLatin1Char('.'), FormatSettings::current().decimalSeparator);
}

} // namespace

FieldRange MakeFieldRange(const QString& caption, Currency min, Currency max, int decimals, bool zeroAllowed)
{
    FieldRange r;
    r.Caption = caption;
    r.Min = min;
    r.Max = max;
    r.Decimals = qBound(0, decimals, 4);
    r.ZeroAllowed = zeroAllowed;
    return r;
}

QString FieldRangeMessage(const FieldRange& range)
{
    QString text = QStringLiteral("Значение поля \"%1\"\rдолжно быть в диапазоне %2..%3")
                       .arg(range.Caption, RangeNumber(range.Min), RangeNumber(range.Max));
    // Zero is mentioned only where the range would otherwise admit it: 1..10 needs no such note.
    if (!range.ZeroAllowed && range.Min <= Currency() && range.Max >= Currency()) text += QStringLiteral(", кроме 0");
    return text;
}

bool ReadFieldValue(const QString& text, const FieldRange& range, Currency& value, QString& error)
{
    value = Currency();
    error.clear();
    QString t = text;
    t.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).remove(QChar(0x202F));
    // A minus typed as the typographic sign is still a minus, never dropped.
    t.replace(QChar(0x2212), QLatin1Char('-'));
    bool ok = true;
    Currency v;
    if (t.isEmpty()) {
        // v stays zero here and still meets the range check, so an empty field with a minimum of 1
        // is refused.
        ok = range.EmptyIsZero;
    } else {
        try {
            v = Currency::fromString(t, &ok);
            // Rounding can overflow near the limit of Currency even when parsing succeeded:
            // 922337203685477.5807 has no whole-number rounding that fits. The throw then becomes
            // an ordinary refusal.
            if (ok) v = v.roundedTo(qBound(0, range.Decimals, 4));
        } catch (const std::exception&) {
            ok = false;   // beyond what money can hold: out of any field's range
        }
    }
    if (ok && v >= range.Min && v <= range.Max && (range.ZeroAllowed || v != Currency())) {
        value = v;
        return true;
    }
    error = FieldRangeMessage(range);
    return false;
}

QString FieldLengthError(const QString& caption, const QString& text, int maxLength)
{
    // size() counts UTF-16 units, so a character outside the basic plane counts as two.
    if (text.size() <= maxLength) return {};
    return QStringLiteral("Значение поля \"%1\"\rне может быть длиннее %2 символов (введено %3)")
        .arg(caption)
        .arg(maxLength)
        .arg(text.size());
}

} // namespace lovir
