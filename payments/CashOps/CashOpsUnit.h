#pragma once
// What the cash desk's own operations share: the device lists of their windows, the money and
// quantity editors, the amount of one line, and the registration of their plug-in and routines.
#include "platform/sys/Currency.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class IDevice;
class QComboBox;
class QLineEdit;

namespace CashOps {

inline constexpr const char* RegistrCashsGUID = "{FC57C5ED-D548-4BDA-AEA9-22836C3C4627}";
inline constexpr const char* FreeCheckGUID = "{30465F9E-D978-4CC5-A4BF-81960AC1B357}";
inline constexpr const char* FreeTerminalRegGUID = "{E52D770A-E308-45E6-9C87-F0FBBC687CDE}";

// Fills Box with the device instances, in the manager's order, that Accept takes: the name
// shown, the instance id as the item's data; selects the first.
void FillDeviceBox(QComboBox* Box, const std::function<bool(const std::shared_ptr<IDevice>&)>& Accept);
// The first instance Accept takes whose id equals the selected key exactly; empty when none.
std::shared_ptr<IDevice> SelectedDevice(const QComboBox* Box, const std::function<bool(const std::shared_ptr<IDevice>&)>& Accept);

// An editor of numbers 0..Max kept to Decimals decimals, named Caption in its messages.
void SetNumberEditor(QLineEdit* Edit, const QString& Caption, int Decimals, lovir::Currency Max);
// The editor's value; empty when it is empty or its range refuses the text.
std::optional<lovir::Currency> EditorValue(const QLineEdit* Edit);
// False when the editor holds text its range refuses: the message naming the field and its range
// is said and the focus goes back to the editor. An empty editor is left to the caller.
bool EditorAccepted(QLineEdit* Edit);
// Price times quantity rounded once to the currency decimals, halves away from zero.
lovir::Currency LineAmount(lovir::Currency Price, lovir::Currency Quantity);
// Money as the system shows it.
QString MoneyText(lovir::Currency Value);

// Tests: called with "insert" and "commit" just before the deposit or payout runs that step;
// a throw makes the step fail as the database would.
std::function<void(const QString& Step)>& CashFaultHook();

// A deposit or payout is stored pending for its workplace (this mark) before the registrar
// prints it, and recorded once printed. The next start of the workplace asks the operator about
// each one left pending, naming its kind, sum and time, and records or drops it.
int PendingMark();
void SettlePendingCashOps();

// The free terminal operation's plug-in row.
void RegisterCashOpsPlugins();

} // namespace CashOps
