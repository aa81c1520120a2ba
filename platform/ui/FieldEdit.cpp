/*
 * Keeps a field's range on the line edit itself, as a dynamic property, and reads the text through
 * that range; the checked reading adds the error box and the return of the focus.
 */
#include "platform/ui/FieldEdit.h"

#include "platform/ui/MessageBox.h"

#include <QLineEdit>
#include <QVariant>

#include <limits>

namespace lovir {

namespace {
constexpr char kRangeProperty[] = "lovirFieldRange";
}

void SetFieldRange(QLineEdit* edit, const FieldRange& range)
{
    if (!edit) return;
    // a validator or a length cut would drop keys in silence; the range says why instead
    edit->setValidator(nullptr);
    // 32767 is QLineEdit's default limit, so any shorter one set earlier is undone.
    edit->setMaxLength(32767);
    edit->setProperty(kRangeProperty, QVariant::fromValue(range));
}

std::optional<FieldRange> FieldRangeOf(const QLineEdit* edit)
{
    if (!edit) return std::nullopt;
    const QVariant v = edit->property(kRangeProperty);
    // A property never set comes back as an invalid QVariant, which converts to nothing: no range.
    if (!v.canConvert<FieldRange>()) return std::nullopt;
    return v.value<FieldRange>();
}

std::optional<Currency> FieldValue(const QLineEdit* edit, QString* error)
{
    if (!edit) return std::nullopt;
    FieldRange any;
    // One above the minimum keeps the bounds symmetric, so negating either cannot overflow.
    any.Min = Currency::fromRaw(std::numeric_limits<std::int64_t>::min() + 1);
    any.Max = Currency::fromRaw(std::numeric_limits<std::int64_t>::max());
    const FieldRange range = FieldRangeOf(edit).value_or(any);
    Currency value;
    QString message;
    if (ReadFieldValue(edit->text(), range, value, message)) return value;
    if (error) *error = message;
    return std::nullopt;
}

std::optional<Currency> CheckedFieldValue(QLineEdit* edit)
{
    QString error;
    const std::optional<Currency> v = FieldValue(edit, &error);
    // A null edit leaves here too, without a box, as it has no message to show.
    if (v || !edit) return v;
    ShowFieldError(error);
    if (edit->isEnabled() && edit->isVisible()) {
        edit->setFocus();
        edit->selectAll();
    }
    return std::nullopt;
}

void ShowFieldError(const QString& message)
{
    ShowMessage(message, QStringLiteral("Ошибка"), MsgIcon::Error, Ok);
}

} // namespace lovir
