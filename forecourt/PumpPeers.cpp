// TPump's dealings beyond its own row: an unpoured order moved to another dispenser and back,
// and the orders of outside devices (a terminal that starts, loads or registers an order).
#include "Pump.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/PaymentSDKUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"

#include <QLineEdit>

using lovir::Currency;

namespace {
// The message texts use a bare carriage return as their line break; OrderNote::Journal turns it
// into a space before a text goes to the journal.
const QString PeerCR = QStringLiteral("\r");
} // namespace

// ---------------------------------------------------------------- transfer between dispensers

bool TPump::TestSourceTransfer(TFillingData& Data)
{
    // Only checks and takes nothing: the order stays here until StartTransfer. A throw from any
    // check is reported and counts as a refusal.
    try {
        // Data is filled before the checks, so the caller has the order's details even when the
        // answer is false.
        GetFillingData(FCursor, Data);
        const QString head = QStringLiteral("Перевод заказа с колонки <") + QString::number(FNum) + QStringLiteral("> невозможен.") + PeerCR;
        // The order of the tests matters: FDriver is proved set here before the next line calls
        // it.
        bool allowed = State() == psActive && FDriver && FOrderLife->Movable();
        if (allowed) allowed = FDriver->TestSourceTransfer(FLocalPumpGUID);
        if (!allowed) {
            if (EventLog) EventLog->ToLog(90, head + QStringLiteral("Колонка в не подходящем состоянии."));
            return false;
        }
        // A payment that implements IPaymentAuthorization ties the order to this dispenser. The
        // cast gives null for other kinds and for no payment at all, and both may be moved.
        if (std::dynamic_pointer_cast<IPaymentAuthorization>(Payment())) {
            if (EventLog) EventLog->ToLog(90, head + QStringLiteral("Используется неперемещаемый вид оплаты."));
            return false;
        }
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.TestSourceTransfer", "A64B0014"));
        return false;
    }
}

// Checks whether this dispenser could take the order, without taking it. EndTransfer tests state
// and hose again by itself, but not the tank's rest or the dose step, so a caller who skips this
// method skips those two.
bool TPump::TestTargetTransfer(const TFillingData& Data)
{
    try {
        const QString n = QString::number(FNum);
        if (State() != psIdle) {
            if (EventLog)
                EventLog->ToLog(90, QStringLiteral("Перевод заказа невозможен!\rКолонка - приемник <") + n +
                                        QStringLiteral("> в активном состоянии."));
            return false;
        }
        // Hoses are matched by fuel name. The loop stops at the first match, so with two hoses of
        // the same fuel the lower index is the one checked.
        int idx = -1;
        for (int i = 0; i < HoseCount() && idx < 0; ++i)
            if (FHoses[size_t(i)]->FuelName == Data.FuelName) idx = i;
        if (idx < 0) {
            if (EventLog)
                EventLog->ToLog(90, QStringLiteral("Перевод заказа невозможен!\rВ колонке - приемнике <") + n +
                                        QStringLiteral("> нет") + PeerCR + QStringLiteral("соответствующего топлива."));
            return false;
        }
        if (!HoseAvailable(idx, false)) return false;
        THose* h = FHoses[size_t(idx)];
        // Stays true when there is no tank to ask, so missing tank data doesn't block a transfer.
        // A full-tank order has no fixed volume to compare, so only the dead rest is checked for
        // it.
        bool enough = true;
        if (Data.OrderType != otFullTank) {
            if (FTanks) enough = FTanks->QueryDose(h->TankAddress, Data.Volume);
        } else if (auto t = FindTank(idx)) {
            enough = !t->IsDeadRest();
        }
        // Category 95 asks the operator a question, and a true result from ToLog means the answer
        // was no. Without a journal nobody can be asked and the transfer goes on.
        if (!enough && EventLog &&
            EventLog->ToLog(95, QStringLiteral("В <") + QString::number(h->TankNum) + QStringLiteral("> емкости недостаточно топлива.") +
                                    PeerCR + QStringLiteral("Вы уверены, что необходимо перевести заказ") + PeerCR +
                                    QStringLiteral("на данную колонку?")))
            return false;
        // The dose was composed for the source hose. The target may have another Discrete, and a
        // dose that isn't a whole number of its steps can't be set there.
        if (!FuelOrder::WholeSteps(Data.Volume, h->Discrete)) {
            if (EventLog)
                EventLog->ToLog(90, QStringLiteral("Перевод заказа невозможен!\rЗаданую дозу невозможно задать\rна колонке приемнике <") +
                                        n + QStringLiteral("> по причине") + PeerCR + QStringLiteral("отличия в дистретности"));
            return false;
        }
        return FDriver && FDriver->TestTargetTransfer(FLocalPumpGUID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.TestTargetTransfer", "A64B0015"));
        return false;
    }
}

// Call it after TestSourceTransfer has agreed, since that is where FDriver is checked. It reports
// a failure but returns nothing, so TransferOrder learns the outcome from the steps that follow.
void TPump::StartTransfer(TFillingData& Data)
{
    try {
        // From here the order travels in Data, which EndTransfer or, failing that, ReturnTransfer
        // puts back on a dispenser.
        Data = FOrderLife->GiveAway(FCursor);
        FDriver->Reset(QStringLiteral("в связи с переводом заказа"), FLocalPumpGUID);
        if (EventLog)
            EventLog->ToLog(40, QStringLiteral("Снят заказ с колонки ") + QString::number(FNum) + PeerCR +
                                    QStringLiteral("для осуществления операции перевода заказа"));
    } catch (...) {
        ShowError(ErrorMsg("TPump.StartTransfer", "A64B0016"));
    }
}

bool TPump::EndTransfer(TFillingData& Data)
{
    // Two kinds of failure both answer false. The early returns come before the order is taken and
    // need no undoing, while a throw may leave it half taken, so the handler gives it up again.
    try {
        if ((State() != psIdle && State() != psSelectHose) || !FDriver) return false;
        if (!SetActiveHose(Data.FuelName)) return false;
        // Hold is tried only for a hose that is available; the second operand isn't evaluated
        // otherwise.
        if (!HoseAvailable(FCursor, false) || !Hold(FCursor, false)) return false;
        SetFillingView();
        FOrderLife->CheckAdder(FCursor);
        TFillingData d;
        // The order keeps the start time it had on the source dispenser, and the current time is
        // used only when it has none.
        TakeOrder(Data, Data.StartTime.isValid() ? Data.StartTime : lovir::Clock::now(),
                  QStringLiteral("Переведен заказ № "), d);
        // The driver gets d, read back after the order was taken here, and not the caller's Data.
        // ReturnTransfer uses Enter at this point instead.
        FDriver->CompleteTransfer(d, FLocalPumpGUID);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.EndTransfer", "A64B0017"));
        // Half taken: give the dispenser up so the order can go back to its source.
        FOrderLife->GiveAway(FCursor);
        // A second failure must not leave this handler: TransferOrder needs the plain false to try
        // the source again.
        try {
            if (FDriver) FDriver->Reset(QStringLiteral("в связи с переводом заказа"), FLocalPumpGUID);
            ResetPump(NoPumpOwner);
        } catch (...) {
        }
        return false;
    }
}

// The part EndTransfer and ReturnTransfer share. The hose must already be selected and held,
// because the order is taken at FCursor; the caller then passes DriverData to the driver.
void TPump::TakeOrder(const TFillingData& Data, const QDateTime& StartTime, const QString& JournalHead,
                      TFillingData& DriverData)
{
    FOrderLife->Take(Data, FCursor, StartTime);
    // The type is saved first and written back after SetOrderType, so the order keeps the type it
    // came with whatever that call does to it.
    const quint8 type = Ord().OrderType;
    SetOrderType(type);
    Ord().OrderType = type;
    VisualizeOrder();
    // The dose of an order that was moved must not be edited, so the field is locked.
    FEdit->setEnabled(false);
    DriverData = FOrderLife->Taken(FCursor, JournalHead);
}

// Puts the order back on the dispenser it came from, with the same checks as EndTransfer. There is
// no cleanup on failure, because TransferOrder drops the order when this answers false.
bool TPump::ReturnTransfer(TFillingData& Data)
{
    try {
        if ((State() != psIdle && State() != psSelectHose) || !FDriver) return false;
        if (!SetActiveHose(Data.FuelName)) return false;
        if (!HoseAvailable(FCursor, false) || !Hold(FCursor, false)) return false;
        SetFillingView();
        TFillingData d;
        TakeOrder(Data, Data.StartTime, QStringLiteral("Возвращен непереведенный заказ № "), d);
        FDriver->Enter(d, FLocalPumpGUID);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.ReturnTransfer", "A64B0018"));
        return false;
    }
}

// True means the target holds the order. False covers two outcomes, the order back on its source
// or dropped altogether, and only the second shows an error here.
bool TPump::TransferOrder(TPump& Source, TPump& Target)
{
    TFillingData data;
    Source.StartTransfer(data);
    if (Target.EndTransfer(data)) return true;
    if (Source.ReturnTransfer(data)) return false;
    // Neither dispenser holds the order now: it is dropped, its payment undone.
    Source.FOrderLife->DropComposed(data, data.OrderID);
    // Thrown only to be caught just below, so that the error is reported from inside a handler
    // like the others in this file.
    try {
        // The UID and the sum go in through one two-argument arg call, which fills both places in
        // a single pass, so a percent sign in the UID can't be taken for a placeholder.
        throw std::runtime_error(QStringLiteral("Заказ № %1 не переведен и не возвращен на колонку %2.\rUID: %3\rПолучено: %4")
                                     .arg(data.OrderNum)
                                     .arg(Source.Num())
                                     .arg(data.UID, lovir::FormatSettings::current().formatCurrency(data.Received))
                                     .toStdString());
    } catch (...) {
        ShowError(ErrorMsg("TPump.TransferOrder", "A64B0019"));
    }
    return false;
}

// ---------------------------------------------------------------- refill and outside orders

bool TPump::GetAvailableRefill(TOrderRec& Order, Currency& Volume, Currency& Amount)
{
    // Order is a search key on the way in and the whole active order on the way out. The outputs
    // are written even when the answer is then false for a zero residue.
    if (State() != psActive) return false;
    // Empty identifiers are ruled out first; otherwise two orders that both lack a UID would
    // match.
    const bool byUID = !Order.UID.isEmpty() && Order.UID == Ord().UID;
    const bool byNum = !Order.UIDNum.isEmpty() && Order.UIDNum == Ord().UIDNum;
    if (!byUID && !byNum) return false;
    Order = Ord();
    // The order less its residue: 40 litres ordered with a residue of 15 gives 25 and true, while
    // a residue of 0 gives 40 and false.
    Volume = Ord().Volume - FOrderLife->ResidueVolume();
    Amount = Ord().Amount - FOrderLife->ResidueAmount();
    return FOrderLife->ResidueVolume() != Currency();
}

bool TPump::InitializeActiveDeviceOrder(TOrderRec& Order)
{
    // First step of a device's order: find the hose by fuel, hold it, then fill what the device
    // left out of Order. LoadActiveDeviceOrder calls this itself when the device hasn't.
    try {
        const int idx = FOrderLife->FuelIndex(Order);
        if (idx < 0 || !FDriver) return false;
        FCursor = idx;
        if (!Hold(idx, true)) return false;
        FOrderLife->SetState(psOutsideInit);
        SetNumColor(FBuseStateColor);
        FOrderLife->FillEmptyFields(Order, idx);
        // Set last, so a throw above leaves it unset. LoadActiveDeviceOrder and
        // CancelActiveDeviceOrder both decide by this flag.
        FOrderLife->SetOutsideInitialized();
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.InitializeActiveDeviceOrder", "A64B001A"));
        return false;
    }
}

bool TPump::LoadActiveDeviceOrder(const TOrderRec& Order, TActiveOrderCompleted Completed)
{
    try {
        // A copy, because initialization fills empty fields and the caller's order is const.
        TOrderRec o = Order;
        if (!FOrderLife->OutsideInitialized() && !InitializeActiveDeviceOrder(o)) return false;
        if (LoadOutsideOrder(o)) {
            // The callback is stored only once the order is loaded, so a refused order doesn't
            // replace an earlier one.
            FOrderLife->SetCompleted(std::move(Completed));
            return true;
        }
        FDriver->Reset(QStringLiteral("отмена ввода заказа"), FLocalPumpGUID);
        return false;
    } catch (...) {
        ShowError(ErrorMsg("TPump.LoadActiveDeviceOrder", "A64B001B"));
        return false;
    }
}

void TPump::CancelActiveDeviceOrder()
{
    try {
        // Without an initialized device order there is nothing to cancel, and the call quietly
        // does nothing.
        if (!FOrderLife->OutsideInitialized() || !FDriver) return;
        TFillingData d;
        GetFillingData(FCursor, d);
        FDriver->Cancel(d, FLocalPumpGUID);
    } catch (...) {
        ShowError(ErrorMsg("TPump.CancelActiveDeviceOrder", "A64B001C"));
    }
}

bool TPump::LoadOutsideOrder(const TOrderRec& Order)
{
    // Only a full-tank order may come with neither volume nor amount.
    if (Order.OrderType != otFullTank && Order.Volume == Currency() && Order.Amount == Currency()) return false;
    if (!SetActiveHose(Order.FuelName)) return false;
    TOrderRec o = Order;
    // The payment must accept the order before the row changes. It gets the copy, so whatever it
    // alters is what is shown and assigned below.
    if (!o.Payment || !o.Payment->OrderEvent(1, evComposeOrder, o)) return false;
    SetOrderType(o.OrderType);
    Ord() = o;
    VisualizeOrder();
    SetFillingView();
    return FOrderLife->Assign(FCursor);
}

bool TPump::OutsideOrderStart()
{
    try {
        // The empty test protects the fixed index 0 used in the next call.
        if ((State() != psIdle && State() != psSelectHose) || FHoses.empty() || !FDriver) return false;
        // The fuel isn't known yet, so the first hose stands for the dispenser; OutsideOrderInit
        // moves the cursor once the order names its fuel.
        if (!Hold(0, true)) return false;
        FOrderLife->SetState(psOutsideOrder);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TPump.OutsideOrderStart", "A64B001D"));
        return false;
    }
}

bool TPump::OutsideOrderInit(TOrderRec& Order)
{
    // Second step after OutsideOrderStart. It takes no hold of its own and relies on the one made
    // there.
    try {
        const int idx = FOrderLife->FuelIndex(Order);
        if (idx < 0) return false;
        FCursor = idx;
        FOrderLife->SetState(psOutsideInit);
        FOrderLife->FillEmptyFields(Order, idx);
        return LoadOutsideOrder(Order);
    } catch (...) {
        ShowError(ErrorMsg("TPump.OutsideOrderInit", "A64B001E"));
        return false;
    }
}

bool TPump::SSSOrderRegistration(const TOrderRec& Order)
{
    // An unknown fuel leaves the cursor alone but still passes the negative index on, and
    // RegisterOutside decides. The dispenser is reset only after the order is registered.
    const int idx = FOrderLife->FuelIndex(Order);
    if (idx >= 0) FCursor = idx;
    if (!FOrderLife->RegisterOutside(Order, idx)) return false;
    ResetPump(NoPumpOwner);
    return true;
}

