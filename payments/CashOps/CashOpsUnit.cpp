/*
 * Helpers shared by the cash desk windows. FillDeviceBox stores instance ids in a combo box and
 * SelectedDevice turns the chosen id back into a device; both need the same Accept test to agree.
 * SetNumberEditor gives an editor its range, which EditorValue and EditorAccepted then read.
 */
#include "payments/CashOps/CashOpsUnit.h"

#include "core/EventLogUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/ui/FieldEdit.h"
#include "platform/sys/FormatSettings.h"

#include <QComboBox>
#include <QLineEdit>

using lovir::Currency;

namespace CashOps {

void FillDeviceBox(QComboBox* Box, const std::function<bool(const std::shared_ptr<IDevice>&)>& Accept)
{
    Box->clear();
    if (DriverManager)
        for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
            const std::shared_ptr<IDevice> d = DriverManager->Instance(i);
            if (d && Accept(d)) Box->addItem(d->DeviceName(), d->InstanceID());
        }
    Box->setCurrentIndex(Box->count() > 0 ? 0 : -1);
}

// Searches the manager anew instead of remembering pointers from the filling, so a device gone
// since then yields an empty result.
std::shared_ptr<IDevice> SelectedDevice(const QComboBox* Box, const std::function<bool(const std::shared_ptr<IDevice>&)>& Accept)
{
    if (!DriverManager || Box->currentIndex() < 0) return {};
    const QString key = Box->currentData().toString();
    for (int i = 0; i < DriverManager->InstanceCount(); ++i) {
        const std::shared_ptr<IDevice> d = DriverManager->Instance(i);
        if (d && Accept(d) && d->InstanceID() == key) return d;
    }
    return {};
}

void SetNumberEditor(QLineEdit* Edit, const QString& Caption, int Decimals, Currency Max)
{
    lovir::FieldRange range = lovir::MakeFieldRange(Caption, Currency(), Max, Decimals);
    // Keeps an empty editor apart from a typed 0: EditorValue gives no value for the first.
    range.EmptyIsZero = false;
    lovir::SetFieldRange(Edit, range);
}

std::optional<Currency> EditorValue(const QLineEdit* Edit)
{
    return lovir::FieldValue(Edit);
}

bool EditorAccepted(QLineEdit* Edit)
{
    QString error;
    if (Edit->text().trimmed().isEmpty() || lovir::FieldValue(Edit, &error)) return true;
    EventLog->ToLog(91, error);
    Edit->setFocus();
    Edit->selectAll();
    return false;
}

Currency LineAmount(Currency Price, Currency Quantity)
{
    const int d = qBound(0, lovir::FormatSettings::current().currencyDecimals, 4);
    std::int64_t unit = 1;
    for (int i = d; i < 4; ++i) unit *= 10;
    // The product carries eight decimals; one rounding straight to the money's decimals.
    const __int128 product = __int128(Price.raw()) * Quantity.raw();
    // With two decimals unit is 100. Price 10.55 times 1.235 is 13.02925, rounded to 1303
    // hundredths and scaled back to 13.03. The raw product can exceed 64 bits, hence the wider
    // type.
    return Currency::fromRaw(lovir::RoundedQuotient(product, __int128(Currency::Scale) * unit) * unit);
}

QString MoneyText(Currency Value)
{
    return lovir::FormatSettings::current().formatCurrency(Value);
}

std::function<void(const QString&)>& CashFaultHook()
{
    // One hook for the whole program, empty until set, so test it before calling.
    static std::function<void(const QString&)> hook;
    return hook;
}

} // namespace CashOps

#include "payments/CashOps/FreeTerminalRegUnit.h"

void CashOps::RegisterCashOpsPlugins()
{
    RegisterFreeTerminalRegPlugin();
}
