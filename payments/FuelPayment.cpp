#include "payments/FuelPayment.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "payments/PMOrderSteps.h"
#include "platform/db/Query.h"

namespace FuelPayment {

using namespace PMSteps;

void ShowOnPanel(const std::shared_ptr<IPMInfoPanel>& Panel, const TOrderRec& O, const QString& PriceNote)
{
    if (!Panel) return;
    Panel->SetVolume(O.Volume);
    Panel->SetAmount(O.Amount);
    Panel->SetPrice(O.Price, PriceNote);
    Panel->SetFuelName(O.FuelName);
    Panel->SetPumpNum(quint8(O.PumpNum));
}

bool WithinLimits(const TOrderRec& O, bool CountReceived)
{
    if (Given(O, ofMaxVolume) && O.Volume > O.MaxVolume) {
        ErrorBox(QStringLiteral("Запрошеный обьем слишком велик!\r\nЗаказ не может быть выполнен."));
        return false;
    }
    if (Given(O, ofMaxAmount) && (O.Amount > O.MaxAmount || (CountReceived && O.Received > O.MaxAmount))) {
        ErrorBox(QStringLiteral("Сумма заказа превышает установленное ограничение!\r\nЗаказ не может быть выполнен."));
        return false;
    }
    return true;
}

void Book(const TOrderRec& O, int IsCash, const QVariant& CashID, bool InstantRequired)
{
    const TRegistrationKeys keys = RegistrationKeys(O.ExtData, InstantRequired);
    Query::executeOnce(CommonDM->Database, DoOrderSql, DoOrderParams(keys, QVariant(), IsCash, QVariant(), O.Amount, CashID));
}

void Report(const QString& ClassDotStep, const QString& KindName)
{
    ShowError(PMErrorMsg(ClassDotStep, KindName));
}

namespace {

bool Dispatch(quint8 Stage, quint8 Event, TOrderRec& O, const TKindSteps& Kind)
{
    const auto guarded = [&](const QString& Step, const auto& Run, const std::function<void()>& Failed) {
        try {
            return Run();
        } catch (...) {
            if (Kind.Report) Kind.Report(QStringLiteral("OrderEvent ") + Step);
            if (Failed) Failed();
        }
        return false;
    };
    switch (Event) {
    case evChoisePaymentMode:
        if (!Kind.Show) return true;
        return guarded(QStringLiteral("evChoisePaymentMode"), [&] { return Kind.Show(O); }, nullptr);
    case evComposeOrder:
        if (Stage != 1 || !Kind.Compose) return true;
        return guarded(QStringLiteral("evComposeOrder"), [&] { return Kind.Compose(O); }, Kind.ComposeFailed);
    case evRegistration:
        if (Stage != 0 || !Kind.Prepare) return true;
        return guarded(QStringLiteral("evRegistration"), [&] { return Kind.Prepare(O); }, nullptr);
    case evOrderAborted:
        if (!Kind.Abort) return true;
        return guarded(QStringLiteral("evOrderAborted"), [&] { return Kind.Abort(); }, nullptr);
    default:
        return true;
    }
}

} // namespace

bool OnOrderEvent(quint8 Stage, quint8 Event, TOrderRec& O, const TKindSteps& Kind)
{
    const bool result = Dispatch(Stage, Event, O, Kind);
    if (result && Kind.Self && Event != evOrderAborted) O.Payment = Kind.Self;
    return result;
}

TDeviceSteps::TDeviceSteps()
{
    InitOrderRec(Composed);
    InitOrderRec(Printed);
}

void TDeviceSteps::Compose(const TOrderRec& O)
{
    Composed = O;
    Composed.Payment.reset();
}

bool TDeviceSteps::TerminalBefore(TOrderRec& O, quint8 Sc, bool TermUseAfter)
{
    const TTermPlan plan = TermPlanBefore(O, Sc, TermUseAfter);
    if (plan.Debit) {
        Warn(DebitText);
        if (!Debit(O, false, false)) return false;
        Debited = true;
        return true;
    }
    if (plan.Check) {
        Warn(CheckText);
        const bool ok = Debit(O, false, true);
        if (ok) Checked = true;
        return ok;
    }
    return true;
}

void TDeviceSteps::FollowDebit(const TOrderRec& O)
{
    if (!Debited || (Composed.Amount == O.Amount && Composed.Price == O.Price && Composed.Volume == O.Volume)) return;
    Compose(O);
    ChangedAfterDebit = true;
}

void TDeviceSteps::KeepPrinted(const TOrderRec& O, bool Zero)
{
    Printed = O;
    Printed.Payment.reset();
    (Zero ? ZeroPrinted : ReceiptPrinted) = true;
}

bool TDeviceSteps::ReceiptBefore(const TOrderRec& O, quint8 Sc, bool Full, bool PawnForFull)
{
    if (In(Sc, {7, 12, 15})) return true;
    if (In(Sc, {0, 1, 2, 3, 4, 5, 10, 11}) && !Full) {
        if (!Print(O, false)) return false;
        KeepPrinted(O, false);
    } else if (In(Sc, {6, 8}) && !Full) {
        Pawn(O);
        PawnPrinted = true;
    } else if (In(Sc, {0, 1, 4, 5, 6, 8}) && Full) {
        if (PawnForFull) {
            Pawn(O);
            PawnPrinted = true;
        }
    } else if (In(Sc, {13, 14}) && !Full) {
        const TOrderRec z = ZeroCopy(O);
        if (!(PrintZero ? PrintZero(z) : Print(z, false))) return false;
        KeepPrinted(z, true);
    }
    return true;
}

void TDeviceSteps::UndoDebit()
{
    if (!Debited) return;
    Warn(RefundText);
    if (Debit(Composed, true, false)) Debited = false;
}

bool TDeviceSteps::Abort()
{
    UndoDebit();
    if ((ReceiptPrinted || ZeroPrinted) && Print(Printed, true)) ReceiptPrinted = ZeroPrinted = false;
    return !Debited && !ReceiptPrinted && !ZeroPrinted;
}

void TDeviceSteps::Into(TKindSteps& Kind)
{
    Kind.ComposeFailed = [this] { UndoDebit(); };
    Kind.Abort = [this] { return Abort(); };
}

quint8 TDeviceSteps::ChangeWindowMode(const TOrderRec& O, quint8 Sc, bool VolumeChanged)
{
    const bool full = FullTank(O);
    if (full && In(Sc, {0, 1, 6, 7})) return 2;
    if (!VolumeChanged) return 0;
    if (!full && Delivered(O)) return 1;
    if (full && In(Sc, {2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 14, 15}) && Delivered(O)) return 1;
    return 0;
}

} // namespace FuelPayment
