#pragma once
// The one rule for a number the operator types into a money or quantity field: the field
// carries its caption and range, and the typed text is either a value inside the range or
// refused with a message that names the field and the range. Nothing is dropped in silence:
// a sign, a letter or a digit beyond the field's decimals that would change the value is part
// of what is checked, never cut off.
#include "platform/sys/Currency.h"

#include <QString>

namespace lovir {

struct FieldRange {
    QString Caption;
    Currency Min, Max;
    // The value is kept to this many decimals (0..4); the typed number is rounded to them
    // before the range is checked, so 0,0001 in a field of three decimals is 0.
    int Decimals = 4;
    // False: a value that is zero (or rounds to zero) is refused, also when the range holds 0.
    bool ZeroAllowed = true;
    // True: an empty field is 0 (then checked like any 0); false: an empty field is refused.
    bool EmptyIsZero = true;
};

// A range of whole numbers, the common case.
FieldRange MakeFieldRange(const QString& caption, Currency min, Currency max, int decimals = 4, bool zeroAllowed = true);

// "Значение поля \"<caption>\"\rдолжно быть в диапазоне <min>..<max>" (", кроме 0" when zero is
// refused inside the range); the numbers as the operator writes them.
QString FieldRangeMessage(const FieldRange& range);

// The typed text as the field's value: blanks and no-break spaces are ignored, ',' or '.' is the
// decimal separator. Never throws. On refusal value is 0 and error holds the message.
bool ReadFieldValue(const QString& text, const FieldRange& range, Currency& value, QString& error);

// A text field bound to a column of that many characters: the message when the text is longer
// (never cut to fit); empty when it fits.
QString FieldLengthError(const QString& caption, const QString& text, int maxLength);

} // namespace lovir

Q_DECLARE_METATYPE(lovir::FieldRange)
