#pragma once
// A money or quantity editor carries its field's range (platform/sys/FieldRange.h): whatever
// reads the editor reads it through the range, and a refused value is said to the operator and
// left in the editor. The editor takes every key (no validator swallows a sign or a letter);
// the check comes when the value is used.
#include "platform/sys/FieldRange.h"

#include <optional>

class QLineEdit;

namespace lovir {

void SetFieldRange(QLineEdit* edit, const FieldRange& range);
// The range the editor carries; none when none was set.
std::optional<FieldRange> FieldRangeOf(const QLineEdit* edit);

// The editor's value; std::nullopt (and the message in error, when given) when its text is
// refused. An editor without a range reads as any number.
std::optional<Currency> FieldValue(const QLineEdit* edit, QString* error = nullptr);
// The same, and a refusal is shown in a message box and puts the focus back in the editor.
std::optional<Currency> CheckedFieldValue(QLineEdit* edit);

// Shows a refused value's message (the one box every number and text field uses).
void ShowFieldError(const QString& message);

} // namespace lovir
