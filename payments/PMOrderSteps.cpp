/*
 * Turns orders and instance settings into what the fuel payment steps need: a scenario number, a
 * money-free copy, the parameters of a booking and the operator's dialogs. For a booking, control
 * runs from RegistrationKeys, which checks and collects the order's keys, to DoOrderParams, which
 * binds them to the placeholders of DoOrderSql. The shop sale on the terminal stands apart and
 * reports its outcome as a plain bool after telling the operator. Apart from constant texts no
 * state is held here, so each result depends on the arguments and on the plugins and devices found
 * at the call.
 */
#include "payments/PMOrderSteps.h"

#include "core/ErrorUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/FuelPayment.h"
#include "payments/PMCheckPrinting.h"
#include "payments/PMScenarios.h"
#include "payments/PMUtilsUnit.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <stdexcept>

namespace PMSteps {

// These constants get external linkage from the extern declarations in the header. They are built
// during static initialisation, so a static object in another source file must not read them from
// its constructor.
const QString FrInitError =
    QStringLiteral("Ошибка инициализации Фискального регистратора.\rОн должен быть включен для этого вида оплаты");
const QString DebitText =
    QStringLiteral("Сейчас будет проведена операция списания средств с терминала.\r\nПриготовьте карту клиента.");
const QString CheckText = QStringLiteral("Сейчас будет проведена операция проверки возможности \r\nсписания средств с "
                                         "терминала.\r\nПриготовьте карту клиента.");
const QString RefundText =
    QStringLiteral("Сейчас на терминале будет проведена операция возврата средств.\r\nПриготовьте карту клиента.");

// Looks at the Filled marks and not at the value, so a field that holds zero can still count as
// given.
bool Given(const TOrderRec& O, TOrderField F)
{
    return HasOrderField(O.Filled, F);
}

Currency Abs(Currency X)
{
    return X < Currency() ? -X : X;
}

// Either figure is enough: an order with volume 10 and amount 0 counts as delivered, one with both
// at zero does not.
bool Delivered(const TOrderRec& O)
{
    return O.Amount > Currency() || O.Volume > Currency();
}

bool FullTank(const TOrderRec& O)
{
    return O.OrderType == otFullTank;
}

// Volume and the other fields stay as they were, so the receipt still shows what was delivered.
// Payment is dropped from the copy alone; the caller's order keeps its own.
TOrderRec ZeroCopy(const TOrderRec& O)
{
    TOrderRec z = O;
    z.Payment.reset();
    z.Price = z.Amount = z.Received = Currency();
    return z;
}

void ErrorBox(const QString& Text)
{
    lovir::ShowMessage(Text, QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
}

void Warn(const QString& Text)
{
    lovir::ShowMessage(Text, QStringLiteral("Внимание"), lovir::MsgIcon::Warning, lovir::Ok);
}

// Reads the settings from the instance at every call and stores nothing. An EScenario from
// ChooseScenario passes through to the caller, so a call can throw when the settings fit no single
// scenario.
quint8 InstanceScenario(IPaymentModeInternal& Inst, bool Before)
{
    TScenarioSettings s;
    s.DisablePBwoPawn = Inst.GetDisablePBwoPawn();
    s.IsOnHand = Inst.GetIsOnHand();
    s.Before = Before;
    s.PrintBeznal = Inst.GetPrintBeznal();
    s.PrintPawn = Inst.GetPrintPawn();
    s.PrintReturn = Inst.GetPrintReturn();
    return ChooseScenario(s);
}

void ShowChangeWindow(TOrderRec& O, quint8 Mode)
{
    if (!PluginManager) return;
    const std::shared_ptr<IPlugin> plugin = PluginManager->PluginByID(SelectPMPluginID, true);
    // The cast gives null both for an absent plugin and for one without ISelectPM, so this one
    // test covers both, and the window is then silently skipped.
    auto select = std::dynamic_pointer_cast<ISelectPM>(plugin);
    if (!select) return;
    // The panel is filled before SelectPM is called, so the order's data is already on it when the
    // selection starts. SelectPM gets the caller's own order, not a copy.
    FuelPayment::ShowOnPanel(std::dynamic_pointer_cast<IPMInfoPanel>(plugin), O, O.ExtData);
    select->SelectPM(O, Mode, QString());
}

TRegistrationKeys RegistrationKeys(const TOrderRec& O, bool InstantRequired)
{
    QStringList required = {RegKey::DocID, RegKey::DocTypeID, RegKey::FuelID};
    // Without this entry a missing instant is no error; DoOrderParams then sends a null
    // DocDateTime.
    if (InstantRequired) required << RegKey::Instant;
    return RegistrationOf(O, required);
}

const QString DoOrderSql = QStringLiteral("EXECUTE PROCEDURE \"pmDoOrder\" (:DocID, :AgentID, :IsCash, :DocTypeID, "
                                          ":PartnerID, :FuelID, :Amount, :CashID, :DocDateTime)");

// The map's names must match the nine placeholders of DoOrderSql exactly; renaming or adding one
// means changing both. Amount goes in through fromValue, so the variant holds a Currency and not a
// rounded or floating number.
QVariantMap DoOrderParams(const TRegistrationKeys& Keys, const QVariant& AgentID, int IsCash,
                          const QVariant& PartnerID, Currency Amount, const QVariant& CashID)
{
    return {{QStringLiteral("DocID"), Keys.DocID},
            {QStringLiteral("AgentID"), AgentID},
            {QStringLiteral("IsCash"), IsCash},
            {QStringLiteral("DocTypeID"), Keys.DocTypeID},
            {QStringLiteral("PartnerID"), PartnerID},
            {QStringLiteral("FuelID"), Keys.FuelID},
            {QStringLiteral("Amount"), QVariant::fromValue(Amount)},
            {QStringLiteral("CashID"), CashID},
            {QStringLiteral("DocDateTime"), Keys.Instant.isValid() ? QVariant(Keys.Instant) : QVariant()}};
}

// A shop sale charged on the terminal: no returns, and only a terminal that takes shop sales.
bool TermDebitTrade(const QString& TerminalID, TTrOrderRec& Sale)
{
    // Everything from the device lookup to the debit runs inside the try, so a driver's exception
    // ends as a message and false and never reaches the caller.
    try {
        if (Sale.IsReturn == 1) {
            lovir::ShowMessage(QStringLiteral("Возможность возврата продажи недоступна."), QStringLiteral("Внимание"),
                        lovir::MsgIcon::Warning, lovir::Ok);
            return false;
        }
        const QString& id = TerminalID;
        const std::shared_ptr<IDevice> d = DeviceByID(id);
        if (!d) {
            lovir::ShowMessage(QStringLiteral("Не найден терминал оплаты, указанный в настройках вида оплаты. Продажа не оплачена."),
                        QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
            return false;
        }
        auto terminal = std::dynamic_pointer_cast<IPaymentTerminal>(d);
        auto trade = std::dynamic_pointer_cast<ITradeTerminal>(d);
        // Both interfaces are demanded although only DebitTrade is called: a device that offers
        // shop sales without being a payment terminal is refused too.
        if (!terminal || !trade) {
            lovir::ShowMessage(QStringLiteral("Внимание!\r\nДрайвер терминала, выбранный в настройках не поддержывает "
                                       "возможность\r\nвыполнения операций в магазине."),
                        QStringLiteral("Внимание"), lovir::MsgIcon::Warning, lovir::Ok);
            return false;
        }
        // Init comes after all the refusals, so an unsuitable device is not touched, and before
        // the debit that relies on it.
        d->Init();
        // Zero is the driver's success code; any other result falls through to the message and the
        // shared return false.
        if (trade->DebitTrade(Sale) == 0) return true;
        lovir::ShowMessage(QStringLiteral("На терминале \"%1\" не удалось выполнить операцию \"Списание средств\".")
                        .arg(d->DeviceName()),
                    QStringLiteral("Сбой"), lovir::MsgIcon::Error, lovir::Ok);
    } catch (...) {
        ShowError(QStringLiteral("Ошибка:\rTPMTr.TermDebitTrade\r<35FF9FEC>"));
    }
    return false;
}

} // namespace PMSteps
