/*
 * Carries one pump order from composition through delivery to its booking, and books litres the
 * hose counter shows beyond the stored value. The free functions work out limits, amounts, bag
 * entries and journal texts, while the TFuelOrder methods hold the order and talk to the store,
 * the dispenser, the prompts and the payment object. Assign composes the order, writes its row,
 * lets the payment act and then starts the dispenser; End, Return or FullTankEnd turn the residue
 * into a delivered order and hand it to Registration. FState, FDropDue and the note of an
 * unfinished order tell the methods which steps may still be undone, so the order of calls
 * matters.
 */
#include "FuelOrder.h"

#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PaymentSDKUnit.h"
#include "platform/db/DbError.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/xml/XmlDocument.h"

#include <QUuid>

#include <algorithm>

namespace FuelOrder {

namespace {

// Rounds to the currency decimals of the current format settings, so the same price and volume can
// give another amount under other settings.
Currency Money(Currency C) { return RoundToDigits(lovir::FormatSettings::current().currencyDecimals, C); }

// Two decimals at most: a Currency keeps four.
Currency TwoDecimals(Currency C) { return Currency::fromRaw(C.raw() / 100 * 100); }

// Prompt and journal texts separate their lines with a lone carriage return, the same as the \r
// inside the literals below.
const QString CR = QStringLiteral("\r");
QString MoneyText(Currency C) { return lovir::FormatSettings::current().formatCurrency(C); }
QString Vol2(Currency C) { return lovir::FormatSettings::current().formatFloat(C, 2); }

} // namespace

// Turns entered text into a volume and an amount. Negative input is marked not accepted and fills
// in nothing else; input above the limit or finer than two decimals is marked not accepted as
// well, but the corrected value is still worked out and returned, so a caller can show it.
TTyped Typed(quint8 OrderType, const QString& Text, Currency Price, const TLimits& Limits)
{
    TTyped t;
    if (OrderType == otFullTank || Text.trimmed().isEmpty()) return t;
    bool ok = false;
    Currency typed = Currency::fromString(Text, &ok);
    // A text still being typed ("12,") orders nothing yet.
    if (!ok) return t;
    if (typed < Currency()) {
        t.Accepted = false;
        return t;
    }
    // Every type other than by volume is handled as an order by amount from here on, since full
    // tank has already returned.
    const Currency limit = OrderType == otByVolume ? Limits.MaxVolume : Limits.MaxAmount;
    if (typed > limit) {
        t.Accepted = false;
        typed = limit;
    }
    // The cut comes after the limit, so a limit finer than two decimals is cut too: a limit of
    // 50.005 has the raw value 500050, which becomes 500000, that is 50.00.
    if (typed != TwoDecimals(typed)) {
        t.Accepted = false;
        typed = TwoDecimals(typed);
    }
    t.Value = typed;
    if (OrderType == otByVolume) {
        t.Volume = typed;
        t.Amount = Money(typed * Price);
        return t;
    }
    t.Amount = typed;
    // The amount stands as typed even when no volume can be derived from it. Leaving here also
    // keeps a zero price or factor out of the divisor below.
    if (Price <= Currency() || Limits.Factor <= Currency()) return t;
    // Whole factors in amount / price, exactly: amount / (price * factor), truncated.
    const __int128 num = __int128(typed.raw()) * Currency::Scale;
    // Both products carry the scale twice, so it cancels out, and 128 bits keep them from
    // overflowing. For 100.00 at a price of 45.50 and a factor of 0.01 this is 10000000000 /
    // 45500000 = 219 whole factors.
    const __int128 den = __int128(Price.raw()) * Limits.Factor.raw();
    // Multiplying the whole count by the factor gives a volume that WholeSteps accepts for that
    // factor: 219 factors of 0.01 make 2.19. The money left over by the truncation stays in the
    // amount.
    t.Volume = Currency::fromRaw(std::int64_t(num / den) * Limits.Factor.raw());
    return t;
}

// Returns the text of the first check that fails, or an empty string when the order may run. The
// volume is held against the order's own MaxVolume, while the amount limit comes from the caller.
// A full tank may have zero volume and amount, because neither is known before the delivery.
QString Refusal(const TOrderRec& o, int PumpNum, const QString& HoseFuel, Currency MaxAmount)
{
    const auto wholeSteps = [&] { return o.Discrete <= Currency() || WholeSteps(o.Volume, o.Discrete); };
    QString text;
    if (o.PumpNum != PumpNum) text = QStringLiteral("В параметрах заказа указана неверная ТРК.");
    else if (o.FuelName != HoseFuel) text = QStringLiteral("В параметрах заказа указан недопустимый НП.");
    else if (o.Price < Currency()) text = QStringLiteral("В параметрах заказа указана отрицательная цена.");
    else if (o.Volume > o.MaxVolume) text = QStringLiteral("В параметрах заказа указан слишком большой объем НП.");
    else if (o.Volume < Currency()) text = QStringLiteral("В параметрах заказа указан отрицательный объем НП.");
    else if (!wholeSteps()) text = QStringLiteral("В параметрах заказа указан объем НП\rс неправильной точностью.");
    else if (o.OrderType != otFullTank && o.Volume == Currency() && o.Amount == Currency())
        text = QStringLiteral("В параметрах заказа указан нулевой объем НП.");
    // An order by amount whose amount bought nothing (price or factor 0) has no volume to pour.
    else if (o.OrderType == otByAmount && o.Volume == Currency())
        text = QStringLiteral("В параметрах заказа указан нулевой объем НП.");
    else if (o.Amount > MaxAmount) text = QStringLiteral("В параметрах заказа указана слишком большая сумма.");
    else if (o.Amount < Currency()) text = QStringLiteral("В параметрах заказа указана отрицательная сумма.");
    return text;
}

// The shared way to price litres: Delivered, ResidueAmount and BookChosen go through it, so their
// amounts are rounded alike.
Currency AmountOf(const TOrderRec& O, Currency Volume) { return Money(O.Price * Volume); }

// Gives the money still due for the litres not yet poured, as the ordered amount less the price of
// what was poured. For 100.00 ordered as 2.19 at 45.50, a residue of 1.19 means 1.00 poured and
// 100.00 - 45.50 = 54.50 left.
Currency ResidueAmount(const TOrderRec& O, Currency Residue)
{
    // An untouched order gives back its exact amount. Pricing the volume again would lose the part
    // that bought no whole step: 2.19 at 45.50 is 99.645, not the 100.00 ordered.
    if (Residue == O.Volume) return O.Amount;
    // A finished order leaves no money over, even where the poured volume prices slightly below
    // the ordered amount.
    if (Residue == Currency()) return Currency();
    return O.Amount - AmountOf(O, O.Volume - Residue);
}

// Copies the order, replaces volume and amount with what was poured, and then lets a price rule
// work on both the ordered and the delivered record. For a full tank the caller passes volume
// minus counted litres as the residue, so that the subtraction here yields the counted litres.
TOrderRec Delivered(const TOrderRec& Ordered, Currency Residue, const IFuelPriceRule* Rule)
{
    TOrderRec d = Ordered;
    d.Volume = Ordered.Volume - Residue;
    d.Amount = AmountOf(Ordered, d.Volume);
    // Without a rule the amount is simply the order's price times the poured volume.
    return Rule ? Rule->Priced(Ordered, d) : d;
}

// True while nothing has been poured. The residue of a full tank counts up from zero, whereas
// other orders count down from the ordered volume, so the untouched state differs.
bool Movable(const TOrderRec& O, Currency Residue)
{
    return O.OrderType == otFullTank ? Residue == Currency() : Residue == O.Volume;
}

// Builds an order by volume for exactly the mismatch, which is also its maximum volume, so a
// payment cannot enlarge it within the limit. The amount is not set here; BookChosen works it out
// from the price.
TOrderRec MismatchOrder(Currency Mismatch, Currency Price, Currency MaxAmount)
{
    TOrderRec r;
    InitOrderRec(r);
    r.Volume = Mismatch;
    r.MaxVolume = Mismatch;
    r.MaxAmount = MaxAmount;
    r.OrderType = otByVolume;
    r.Price = Price;
    r.Discrete = Currency::fromString(QStringLiteral("0.01"));
    return r;
}

// The litres of a mismatch were measured by the counter, so a payment may not alter them;
// BookChosen tests this after each choice of payment.
bool MismatchKept(const TOrderRec& O, Currency Mismatch) { return O.Volume == Mismatch; }

// The smallest limit wins. With 999 from the driver, 500 from the settings and 320 in the tank the
// result is 320; without a tank value it is 500.
Currency VolumeLimit(Currency Driver, Currency Settings, std::optional<Currency> TankAvailable)
{
    const Currency m = std::min(Driver, Settings);
    return TankAvailable ? std::min(m, *TankAvailable) : m;
}

Currency AmountLimit(Currency Driver, Currency Settings) { return std::min(Driver, Settings); }

// Tests on raw integers whether the volume is a whole multiple of the step, so no binary fraction
// can disturb the result. A volume of 2.19 with a step of 0.05 gives 21900 / 500 = 43, and 43 *
// 500 = 21500 differs, so it fails. A step of zero or less accepts any volume.
bool WholeSteps(Currency Volume, Currency Discrete)
{
    if (Discrete <= Currency()) return true;
    return (Volume.raw() / Discrete.raw()) * Discrete.raw() == Volume.raw();
}

// Holds for orders that count down; a full tank has its poured litres in the residue itself.
Currency Poured(const TOrderRec& O, Currency Residue) { return O.Volume - Residue; }

// The small addend keeps the division defined for an ordered volume of zero and hardly moves other
// results: 5 of 20 gives 500 / 20.0001 = 24.99988, which is rounded to 25.
int ResiduePercent(Currency Residue, Currency Ordered)
{
    const double v = Residue.toDouble() * 100.0 / (Ordered.toDouble() + 0.0001);
    return int(RoundAwayFromZero(v));
}

// Negative when the customer handed over less than the amount, so callers compare it with zero
// rather than test for a surplus.
Currency Change(const TOrderRec& O) { return O.Received - O.Amount; }

// Multiplies before dividing, so that the integer division drops digits only at the very end. A
// volume of 50.00 at density 745 gives 500000 * 745 / 1000 = 372500 raw, that is 37.25.
Currency MassOf(int Density, Currency Volume)
{
    return RoundToDigits(2, Currency::fromRaw(Volume.raw() * Density / 1000));
}

TRegistrationKeys RegistrationKeys(const TFillingData& D, const QDateTime& Instant, int DocID)
{
    TRegistrationKeys k;
    k.Instant = Instant;
    k.FuelID = D.FuelID;
    k.TankID = D.TankID;
    k.DocID = DocID;
    k.DocTypeID = 6;
    k.Density = D.Density;
    // FillingData reports -100 when there is no hose to ask. Such a value leaves the key unset
    // instead of recording it as a measured temperature.
    if (D.Temperature >= -99) k.Temperature = D.Temperature;
    k.TankNum = D.TankNum;
    k.Mass = MassOf(D.Density, D.Volume);
    k.FuelCode = D.FuelCode;
    return k;
}

void PutRegSection(TOrderRec& O, const TRegistrationKeys& K)
{
    // Until the bag holds the new keys, readers read the bag, as they would with no value.
    O.RegKeys.reset();
    // An outside device may hand an order with no bag at all.
    if (O.ExtData.trimmed().isEmpty()) O.ExtData = EmptyOrderData;
    const QString bag = O.ExtData;
    SetXMLParams(bag, RegistrationSectionGUID, RegistrationTexts(K), O.ExtData);
    // Set only once the bag has been written. If SetXMLParams throws, RegKeys stays empty and
    // readers keep to the bag.
    O.RegKeys = K;
}

void PutRegSection(TOrderRec& O, const TFillingData& D, const QDateTime& Instant, int DocID)
{
    PutRegSection(O, RegistrationKeys(D, Instant, DocID));
}

// Tells what the payment sold before the delivery, read from the registration section of the bag.
// A bag that cannot be read counts as nothing sold, so callers need no error handling of their
// own.
std::optional<TSoldBefore> SoldBefore(const TOrderRec& O)
{
    // Asked at every registration: a bag that does not name the key is not read.
    if (!O.ExtData.contains(ReceiptBeforeKey)) return std::nullopt;
    try {
        const std::optional<Currency> amount = BagMoney(O.ExtData, RegistrationSectionGUID, ReceiptBeforeKey);
        if (!amount) return std::nullopt;
        // The receipt amount is the one required value. A missing settle price falls back to the
        // order's price, and a missing debit to zero.
        return TSoldBefore{*amount, BagMoney(O.ExtData, RegistrationSectionGUID, SettlePriceKey).value_or(O.Price),
                           BagAmount(O.ExtData, RegistrationSectionGUID, DebitBeforeKey).value_or(Currency())};
    } catch (...) {
        return std::nullopt;
    }
}

// Returns the debit still outstanding after the delivery, and nothing when it is zero, negative,
// absent or unreadable. Registration leaves the order unbooked when it gets a value here after the
// payment has refused the registration step.
std::optional<Currency> DebitAfterDue(const TOrderRec& O)
{
    try {
        const std::optional<Currency> due = BagAmount(O.ExtData, RegistrationSectionGUID, DebitAfterDueKey);
        if (due && *due > Currency()) return due;
    } catch (...) {
    }
    return std::nullopt;
}

// Just the text "1" counts as yes. Any other text and a failure to read the bag mean no further
// step, so the order's note is then removed right after the booking.
bool StepAfterBooking(const TOrderRec& O)
{
    try {
        QString v;
        GetXMLParam(O.ExtData, RegistrationSectionGUID, StepAfterBookingKey, v);
        return v == QLatin1String("1");
    } catch (...) {
        return false;
    }
}

// Clears what an earlier delivery left in the bag. Compose calls it after the row is written and
// before the payment composes, so that old receipt and debit entries are not taken for steps of
// this order.
void ForgetReceiptBefore(TOrderRec& O)
{
    if (SoldBefore(O))
        SetXMLParams(O.ExtData, RegistrationSectionGUID,
                     {{ReceiptBeforeKey, QString()}, {SettlePriceKey, QString()}, {DebitBeforeKey, QString()}}, O.ExtData);
    // and what its terminal did before an earlier delivery
    if (BagMoney(O.ExtData, RegistrationSectionGUID, DebitAfterKey))
        SetXMLParam(O.ExtData, RegistrationSectionGUID, DebitAfterKey, O.ExtData, QString());
}

// The operator is asked only about a surplus, and only when it may be distributed and the check is
// not a quiet one.
bool MismatchAsks(Currency Mismatch, bool Distribute, bool Quiet)
{
    return Distribute && Mismatch > Currency() && !Quiet;
}

TMismatchWay MismatchWay(Currency Mismatch, bool Distribute, bool Quiet, bool Declined)
{
    // A shortage is never sold: only a surplus is poured fuel someone may pay for.
    if (!Distribute || Mismatch <= Currency()) return TMismatchWay::Standard;
    // A refusal counts only where the question was put, that is, not in quiet mode. Left means the
    // surplus stays unbooked and the next check meets it again.
    if (!Quiet && Declined) return TMismatchWay::Left;
    return TMismatchWay::Choose;
}

QString MismatchHead(int PumpNum, const QString& FuelName, Currency Mismatch)
{
    return QStringLiteral("На данном рукаве обнаружено рассогласование счетчиков.\rКолонка: ") + QString::number(PumpNum) + CR +
           QStringLiteral("Нефтепродукт: ") + FuelName + CR + QStringLiteral("Разница счетчиков: ") + Vol2(Mismatch);
}

// Composes the journal entry for a surplus booked to a payment. The change line appears only when
// received and amount differ: 500.00 received for 455.00 prints 45.00.
QString MismatchPaidJournal(const TOrderRec& O, int PumpNum, const QString& FuelName, const QString& PaymentName,
                            const QString& VolumeUnit)
{
    QString t = QStringLiteral("Заказ №") + QString::number(O.OrderNum) + QStringLiteral("   Колонка: №") + QString::number(PumpNum) +
                CR + QStringLiteral("РЕГИСТРАЦИЯ ПЕРЕЛИВА") + CR + QStringLiteral("Нефтепрод.: \"") + FuelName +
                QStringLiteral("\"   Цена: ") + MoneyText(O.Price) + CR + QStringLiteral(" (на ") + MoneyText(O.Amount) +
                QStringLiteral(")") + CR + QStringLiteral("Платеж: ") + PaymentName;
    if (!O.Remark.isEmpty()) t += QStringLiteral(" (") + O.Remark + QStringLiteral(")");
    t += CR + QStringLiteral("Получено: ") + MoneyText(O.Received) + CR + QStringLiteral("Объем: ") + Vol2(O.Volume) +
         QStringLiteral(" ") + VolumeUnit + QStringLiteral(" (на ") + MoneyText(O.Amount) + QStringLiteral(")");
    if (Change(O) != Currency()) t += QStringLiteral("\rСдача: ") + MoneyText(Change(O));
    return t;
}

QString MismatchStandardJournal(int OrderNum, int PumpNum, int NumInPump, int HoseNum, const QString& FuelName,
                                Currency Mismatch, const QString& VolumeUnit, const QString& PaymentName)
{
    return QStringLiteral("Заказ №") + QString::number(OrderNum) + QStringLiteral("    Колонка: <") + QString::number(PumpNum) +
           QStringLiteral("> ") + CR + QStringLiteral("РЕГИСТРАЦИЯ ПЕРЕЛИВА") + CR + QStringLiteral("Рукав: <") +
           QString::number(NumInPump) + QStringLiteral(">") + CR + QStringLiteral("Сквозной номер: <") + QString::number(HoseNum) +
           QStringLiteral("> ") + CR + QStringLiteral("Нефтепродукт: <") + FuelName + QStringLiteral(">") + CR +
           QStringLiteral("Объем: ") + Vol2(Mismatch) + QStringLiteral(" ") + VolumeUnit + CR + QStringLiteral("Вид платежа: ") +
           PaymentName;
}

} // namespace FuelOrder

// ---------------------------------------------------------------- TFuelOrder

using lovir::Currency;

namespace {

// These repeat the helpers above because those sit inside the FuelOrder namespace, where the
// members of TFuelOrder do not find them by plain name.
const QString OrderCR = QStringLiteral("\r");
QString OrderMoney(Currency C) { return lovir::FormatSettings::current().formatCurrency(C); }
QString OrderVol2(Currency C) { return lovir::FormatSettings::current().formatFloat(C, 2); }

} // namespace

TFuelOrder::TFuelOrder(IOrderStore& Store, IOrderDispenser& Dispenser, IOrderPrompts& Prompts)
    : FStore(Store), FDispenser(Dispenser), FPrompts(Prompts)
{
    InitOrderRec(FOrder);
}

void TFuelOrder::Clear()
{
    // An order reset before its registration is dropped: whatever reset it (the operator's
    // total cancel, a delivery not to be registered, an outside order not loaded).
    Drop();
    // The payment object is shared and may outlive this order. Its stop callback captures this
    // object, so it is taken off before the order record lets the payment go.
    if (auto auth = std::dynamic_pointer_cast<IPaymentAuthorization>(Payment())) auth->SetOnStopPump(nullptr);
    InitOrderRec(FOrder);
    FOrder.OrderType = otByVolume;
    FOrderID = 0;
    FResidueVolume = Currency();
    FResidueAmount = Currency();
    FResidueVisible = false;
    FStartTime = QDateTime();
    FRegInstant = QDateTime();
    FRegSectionDue.reset();
    FReturnGuard = false;
    FDebitLeftDue = false;
    FOutsideInitialized = false;
    // The completion callback is discarded without being called: a cleared order has not
    // completed.
    FCompleted = nullptr;
    FState = psIdle;
}

void TFuelOrder::TotalCancel(const std::function<void()>& ResetRow)
{
    // A composed order is dropped by the reset; one whose registration began is not
    // registered further.
    const int id = FOrderID;
    // Id and flag are read before ResetRow, because a reset that reaches Clear zeroes the one and
    // lowers the other. Afterwards nothing would tell whose note to forget.
    const bool composed = FDropDue;
    ResetRow();
    if (!composed) FStore.ForgetUnfinished(id);
}

// Returns true only when the dispenser has taken the order and the state is active. Each earlier
// failure, whether a refusal or an exception, goes through the same path, which undoes the
// payment's part, the row and the note as far as they exist.
bool TFuelOrder::Assign(int Hose)
{
    // A refused order is composed afresh: its payment object has undone its part and is spent.
    const auto refused = [this] {
        // Drop has to come before the payment is released, because it asks that same payment
        // object to undo its steps.
        Drop();
        FOrder.Filled = 0;
        FOrder.Payment.reset();
        return false;
    };
    try {
        if (!Compose(Hose)) return refused();
        FPrompts.Log(40, AssignJournal(Hose, QStringLiteral("Задан заказ № ")));
        bool pumping = true;
        if (Payment()) {
            // The step object lives to the end of this block, so it encloses the payment's event.
            // The other payment calls that print or debit are enclosed in the same way.
            const auto step = FStore.BeginStep(FOrderID);
            pumping = Payment()->OrderEvent(0, evPumping, FOrder);
        }
        // Without a payment the flag keeps its initial true, so only a payment can refuse the
        // start.
        if (!pumping) {
            if (OnStartRefused) OnStartRefused();
            return refused();
        }
        // A kind that sells just before the start (the pay sheet's receipt) is noted now.
        NoteSold();
        // Starting the dispenser is the last step that can fail. By now the row and the note exist
        // and the payment has agreed, so no fuel flows for an order without a record.
        FDispenser.Enter(FillingData(Hose));
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::LockConflict) FPrompts.Failure("TPump.AssignOrder", "A64B000A");
        else FPrompts.LockConflict();
        return refused();
    } catch (...) {
        FPrompts.Failure("TPump.AssignOrder", "A64B000A");
        return refused();
    }
    // The stop callback installed by Compose acts only in this state, so it cannot stop the
    // dispenser for an order that has not yet been entered.
    FState = psActive;
    // Nothing is poured yet, so the residue is the whole order; Dose then counts it down.
    FResidueVolume = FOrder.Volume;
    FResidueAmount = FOrder.Amount;
    return true;
}

// Writes the order's row and then the note that it is unfinished. It returns false only when that
// note cannot be kept, and the caller then refuses the order.
bool TFuelOrder::Persist(int Hose)
{
    // Raised before the first write, so that a failure in any later line still makes Drop clean
    // up.
    FDropDue = true;
    FStartTime = lovir::Clock::now();
    TFillingData d = FillingData(Hose);
    // FillingData copies the ordered figures. The row starts with zeros instead, because nothing
    // is delivered yet; Registration supplies the delivered figures.
    d.Volume = Currency();
    d.Amount = Currency();
    // With the row, what the devices had done before it: what they do after it is the order's.
    const TPumpDataModule::TMarks marks = FStore.OrderMarks(FOrder);
    // What the customer handed over: beyond the sale (a deposit) or short of it, nothing at all
    // before a receipt after the delivery.
    if ((FOrder.Received > marks.Amount && FOrder.Received > FOrder.Amount)
        || (FOrder.Received < marks.Amount && FOrder.Received < FOrder.Amount)) {
        // An empty bag needs its skeleton before a key can go in. The deposit is kept when the
        // money lies outside the span between what was already sold and the order's amount: 150
        // handed over with 100 sold and 100 ordered is recorded, while 50 with nothing sold and
        // 100 ordered is not.
        if (d.ExtData2.trimmed().isEmpty()) d.ExtData2 = EmptyOrderData;
        PutXMLParam(d.ExtData2, RegistrationSectionGUID, DepositKey, BagCurrency(FOrder.Received));
    }
    // the change the payment screen handed out already: paid once, whoever ends the order
    if (const Currency given = ChangeHandedOut(FOrder.ExtData); given > Currency()) {
        if (d.ExtData2.trimmed().isEmpty()) d.ExtData2 = EmptyOrderData;
        PutXMLParam(d.ExtData2, RegistrationSectionGUID, ChangeGivenKey, BagCurrency(given));
    }
    if (const Currency list = FDispenser.Hose(Hose).Price; list > Currency()) {
        if (d.ExtData2.trimmed().isEmpty()) d.ExtData2 = EmptyOrderData;
        PutXMLParam(d.ExtData2, RegistrationSectionGUID, ListPriceKey, BagCurrency(list));
    }
    // The order id and number belong to the new row from here on. The note below and each payment
    // step are filed under that id, so they cannot come earlier.
    FStore.StartOrder(d, FStartTime, FOrderID, FOrder.OrderNum, marks);
    // The row's bag is kept apart from the order's own bag, so that RecordFacts can add to it
    // later.
    FRowBag = d.ExtData2;
    // A sale whose start cannot be noted (a full disk) is refused before anything is printed.
    if (FStore.NoteUnfinished(FOrderID, FOrder.OrderNum, FSet.PumpNum, marks.Amount, false)) return true;
    FPrompts.Error(QStringLiteral("Не удалось отметить начатый заказ № %1.\rЗаказ не может быть выполнен.").arg(FOrder.OrderNum));
    return false;
}

// Completes the order's fields, records it, lets the payment act, and checks the result. Returning
// false leaves the undoing to Assign, so this method can stop at any step.
bool TFuelOrder::Compose(int Hose)
{
    const bool wasFullTank = FOrder.OrderType == otFullTank;
    // Payment events may fill or clear fields, so a single pass may not be enough. IsValid also
    // demands a payment, so an order without one enters the loop and is offered the choice. The
    // bound ends the loop for a payment that keeps changing its mind.
    for (int round = 0; round < 20 && !IsValid(FOrder); ++round) {
        if (Payment()) Payment()->OrderEvent(0, evComposeOrder, FOrder);
        FillEmptyFields(FOrder, Hose);
        if (!Payment() && FPrompts.ChoosePayment(FOrder) == TPaymentChoice::Declined) {
            FOrder.Payment.reset();
            return false;
        }
    }
    // Persist first: the row and the note exist before the payment prints or debits anything.
    if (!Persist(Hose)) return false;
    FuelOrder::ForgetReceiptBefore(FOrder);
    if (Payment()) {
        const auto step = FStore.BeginStep(FOrderID);
        if (!Payment()->OrderEvent(1, evComposeOrder, FOrder)) return false;
    }
    RecordFacts();
    // A sale receipt the payment printed is on the tape now: cut short from here, the order is
    // booked at what the counter shows poured and the rest returned. A crash before this mark
    // leaves the note that says the receipt may have been printed.
    const bool sold = NoteSold();
    if (auto auth = std::dynamic_pointer_cast<IPaymentAuthorization>(Payment())) {
        // An authorization not granted stops the order before the dispenser is started.
        if (!auth->IsAuthorized()) return false;
        auth->SetOnStopPump([this] {
            if (FState == psActive) FDispenser.Stop();
        });
    }
    // Checked as the payment left it; the note follows its amount.
    if (!Check(Hose)) return false;
    // Sold orders are noted again with the volume and settle price as they now stand. Where
    // nothing was sold, or the second note could not be made, the plain note takes the order's
    // final amount.
    if (!sold || !NoteSold()) FStore.NoteUnfinished(FOrderID, FOrder.OrderNum, FSet.PumpNum, FOrder.Amount, false);
    // An order by amount that ends up with no amount but with a volume has only the volume to go
    // by.
    if (FOrder.OrderType == otByAmount && FOrder.Amount == Currency() && FOrder.Volume != Currency())
        FOrder.OrderType = otByVolume;
    // The handler may touch the order while it updates itself, so the composed type is put back
    // afterwards. It is told true when the payment has turned a full tank into a limited order.
    const quint8 type = FOrder.OrderType;
    if (OnComposed) OnComposed(wasFullTank && type != otFullTank);
    FOrder.OrderType = type;
    return true;
}

// A failure here is reported but does not refuse the order, because the row and the note already
// exist.
void TFuelOrder::RecordFacts()
{
    // What the payment recorded of its steps before the delivery goes to the row, for a start
    // after a crash to read.
    try {
        const std::optional<Currency> after = BagMoney(FOrder.ExtData, RegistrationSectionGUID, DebitAfterKey);
        if (!after) return;
        if (FRowBag.trimmed().isEmpty()) FRowBag = EmptyOrderData;
        PutXMLParam(FRowBag, RegistrationSectionGUID, DebitAfterKey, BagCurrency(*after));
        // the one key: the row holds the facts the step recorded meanwhile, this copy may not
        FStore.RecordFact(FOrderID, DebitAfterKey, BagCurrency(*after));
    } catch (...) {
        FPrompts.Failure("TPump.RecordFacts", "A64B0032");
    }
}

bool TFuelOrder::Check(int Hose)
{
    const QString text = FuelOrder::Refusal(FOrder, FSet.PumpNum, FDispenser.Hose(Hose).FuelName, FSet.MaxAmount);
    if (text.isEmpty()) return true;
    FPrompts.Error(text + QStringLiteral("\rВыполнение данного заказа невозможно."));
    return false;
}

void TFuelOrder::Drop()
{
    if (!FDropDue) return;
    // Lowered before the work starts, so a second call does nothing. Registration and GiveAway
    // lower it as well, which is how they keep a later reset from undoing the order.
    FDropDue = false;
    DropComposed(FOrder, FOrderID);
    FOrderID = 0;
}

// Undoes an order that was composed but not delivered: first the payment's part, then the row, and
// the note last. It returns true only when all of it succeeded; otherwise the note remains as the
// trace of what is still open.
bool TFuelOrder::DropComposed(TOrderRec& O, int OrderID)
{
    ForgetPrinted(O, OrderID);
    bool undone = true;
    if (O.Payment) {
        try {
            const auto step = FStore.BeginStep(OrderID);
            undone = O.Payment->OrderEvent(0, evOrderAborted, O);
        } catch (...) {
            // An exception counts the same as a refusal, because it is then unknown how much the
            // payment has taken back.
            undone = false;
        }
    }
    if (!undone) {
        // The note stays: the next start puts the order before the operator again.
        FPrompts.Error(QStringLiteral("Заказ № %1 снят, но вид оплаты \"%2\" не отменил сделанное до отпуска.\r"
                                      "Сверьте чеки регистратора и кассу.")
                           .arg(O.OrderNum)
                           .arg(O.Payment->PaymentModeName()));
        return false;
    }
    // BookChosen passes 0 for a mismatch that has no row yet; then the payment's part is all there
    // is to undo.
    if (OrderID <= 0) return true;
    try {
        FStore.DeleteUnpouredOrder(OrderID);
    } catch (...) {
        FPrompts.Failure("TPump.DropComposed", "A64B0022");
        return false;
    }
    FStore.ForgetUnfinished(OrderID);
    return true;
}

// Records the residue the dispenser reports and reprices the money still due from it, so both
// figures move together.
void TFuelOrder::Dose(Currency Residue)
{
    FResidueVolume = Residue;
    FResidueAmount = FuelOrder::ResidueAmount(FOrder, Residue);
}

void TFuelOrder::OthersDose(Currency Residue)
{
    if (FOrder.OrderType == otFullTank) return;
    // For an order this object did not compose, the first residue seen after zero serves as the
    // ordered volume. Readings of 20 and then 15 give a volume of 20 with 5 poured.
    if (FResidueVolume == Currency() && FState == psBusy) FOrder.Volume = Residue;
    FResidueVolume = Residue;
}

bool TFuelOrder::ReleaseBusy()
{
    if (FState != psBusy) return false;
    FState = psIdle;
    return true;
}

// Ends an order that was poured in full, so the ordered volume is booked unchanged. An order that
// is not this program's own merely frees the busy state. True means that Registration went
// through.
bool TFuelOrder::End(int Hose, bool Mine)
{
    if (!Mine) {
        ReleaseBusy();
        return false;
    }
    if (FState != psActive) return false;
    AtPoint(TOrderPoint::Stopped);
    // Everything ordered was delivered, so the same record serves the rule as both ordered and
    // delivered.
    if (const IFuelPriceRule* rule = PriceRule()) FOrder = rule->Priced(FOrder, FOrder);
    if (Payment()) Payment()->OrderEvent(1, evPumping, FOrder);
    if (!Registration(Hose)) return false;
    FPrompts.Log(41, EndJournal(FOrder, FOrder, FDispenser.Hose(Hose).FuelName, false));
    Completed(FOrder);
    // With a debit still due, the order's litres were left out of the stored counter on purpose. A
    // check now would find them as a surplus and book them a second time.
    if (FSet.TakeOverflowAfterOrder && !FDebitLeftDue) CheckAdder(Hose);
    return true;
}

// Ends an order that was cut short: 20 ordered with a residue of 5 is booked as 15. The dispenser
// is reset last, after the booking, since a reset clears the order.
void TFuelOrder::Return(int Hose, bool Unstable, bool Mine)
{
    if (FReturnGuard) return;
    if (!Mine) {
        ReleaseBusy();
        return;
    }
    if (FState != psActive) return;
    // Keeps a repeated signal from booking the same delivery twice. It stays raised until Clear,
    // also when one of the steps below gives up.
    FReturnGuard = true;
    const Currency poured = FuelOrder::Poured(FOrder, FResidueVolume);
    // The operator is asked only when the reading is doubtful and something seems to have been
    // poured. An untouched order goes on without a question.
    if (Unstable && FResidueVolume != FOrder.Volume &&
        !FPrompts.Ask(92, QStringLiteral("Предположительно было отпущено: ") + OrderVol2(poured) + FSet.VolumeString + OrderCR + OrderCR +
                              QStringLiteral("Регистрировать?"))) {
        FDispenser.Reset(QStringLiteral("частично выполненный заказ"));
        return;
    }
    // The copy preserves what was ordered for the journal and the completion callback, because
    // FOrder becomes the delivered order in the next line.
    const TOrderRec ordered = FOrder;
    FOrder = FuelOrder::Delivered(ordered, FResidueVolume, PriceRule());
    if (Payment() && !Payment()->OrderEvent(1, evPumping, FOrder)) {
        FOrder.Volume = ordered.Volume;
        return;
    }
    if (!Registration(Hose)) return;
    FPrompts.Log(41, EndJournal(ordered, FOrder, FOrder.FuelName, true));
    Completed(ordered);
    if (FSet.TakeOverflowAfterOrder && !FDebitLeftDue) CheckAdder(Hose);
    FDispenser.Reset(QStringLiteral("частично выполненный заказ"));
}

// Ends a full tank. It follows the same course as Return, but here the residue is the poured
// volume, so zero means that nothing flowed.
void TFuelOrder::FullTankEnd(int Hose, bool Unstable, bool Mine)
{
    if (!Mine) {
        ReleaseBusy();
        return;
    }
    if (FState != psActive) return;
    const TOrderRec ordered = FOrder;
    if (Unstable && FResidueVolume != Currency() &&
        !FPrompts.Ask(92, QStringLiteral("Предположительно было отпущено: ") + OrderVol2(FResidueVolume) + FSet.VolumeString + OrderCR +
                              OrderCR + QStringLiteral("Регистрировать?"))) {
        FDispenser.Reset(QStringLiteral("после нестабильного ") + FSet.FullTankString);
        return;
    }
    // The driver counts a full tank up: the residue is what was poured.
    FOrder = FuelOrder::Delivered(ordered, ordered.Volume - FResidueVolume, PriceRule());
    ExcludeOrderField(FOrder.Filled, ofAmount);
    if (Payment() && !Payment()->OrderEvent(1, evPumping, FOrder)) return;
    if (!Registration(Hose)) return;
    QString t = EndJournal(FOrder, FOrder, FDispenser.Hose(Hose).FuelName, false);
    // EndJournal writes the ordered line with litres, which a full tank never had as an order.
    // That line, up to the next carriage return, is replaced by the full tank label, so the words
    // searched for must match those EndJournal writes.
    const int from = t.indexOf(QStringLiteral("Заказано: "));
    const int to = t.indexOf(OrderCR, from);
    t.replace(from, to - from, QStringLiteral("Заказано: \"") + FSet.FullTankString + QStringLiteral("\""));
    FPrompts.Log(41, t);
    Completed(ordered);
    if (FSet.TakeOverflowAfterOrder && !FDebitLeftDue) CheckAdder(Hose);
    FDispenser.Reset(QStringLiteral("после регистрации ") + FSet.FullTankString);
}

// Null when there is no payment or when its class has no price rule. The pointer is borrowed from
// the payment object and is valid only as long as that object lives.
const IFuelPriceRule* TFuelOrder::PriceRule() const
{
    return dynamic_cast<const IFuelPriceRule*>(FOrder.Payment.get());
}

// Books a delivery whose figures come from outside. The given record replaces the order, but the
// payment and the order number already held here are kept, and the former order is copied for the
// journal line of what was ordered.
bool TFuelOrder::RegisterOutside(const TOrderRec& Given, int Hose)
{
    try {
        // A negative index, as FuelIndex returns when no hose matches, cannot be booked to any
        // tank or counter, so the delivery is only written to the journal.
        if (Hose < 0) {
            FPrompts.Log(41, QStringLiteral("ОШИБКА РЕГИСТРАЦИЯ ВНЕШНЕГО ЗАКАЗА\rКолонка: №") + QString::number(FSet.PumpNum) + OrderCR +
                                 QStringLiteral("Несоответствие нефтепродукта рукаву.") + QStringLiteral("Нефтепрод.: ") +
                                 Given.FuelName + QStringLiteral("   Цена: ") + OrderMoney(Given.Price) + OrderCR +
                                 QStringLiteral("Отгружено: ") + OrderVol2(Given.Volume) + QStringLiteral(" ") + FSet.VolumeString +
                                 QStringLiteral(" (на ") + OrderMoney(Given.Amount) + QStringLiteral(")"));
            return false;
        }
        const TOrderRec ordered = FOrder;
        const auto payment = FOrder.Payment;
        const int orderNum = FOrder.OrderNum;
        FOrder = Given;
        FOrder.Payment = payment;
        FOrder.OrderNum = orderNum;
        if (Payment()) Payment()->OrderEvent(1, evPumping, FOrder);
        if (FOrderID == 0) {
            // Started at the dispenser: no row was made when it began.
            if (!FStartTime.isValid()) FStartTime = lovir::Clock::now();
            TFillingData d = FillingData(Hose);
            d.Volume = Currency();
            d.Amount = Currency();
            FStore.StartOrder(d, FStartTime, FOrderID, FOrder.OrderNum, std::nullopt);
        }
        if (!Registration(Hose)) return false;
        QString t = QStringLiteral("Заказ №") + QString::number(FOrder.OrderNum) + QStringLiteral("   Колонка: №") +
                    QString::number(FSet.PumpNum) + OrderCR + QStringLiteral("РЕГИСТРАЦИЯ ВНЕШНЕГО ЗАКАЗА") + OrderCR +
                    QStringLiteral("Нефтепрод.: \"") + FDispenser.Hose(Hose).FuelName + QStringLiteral("\"   Цена: ") +
                    OrderMoney(FOrder.Price) + OrderCR + QStringLiteral("Заказано: ") + OrderVol2(ordered.Volume) +
                    QStringLiteral(" ") + FSet.VolumeString + QStringLiteral(" (на ") + OrderMoney(ordered.Amount) +
                    QStringLiteral(")") + OrderCR + QStringLiteral("Платеж: ");
        if (Payment()) {
            t += Payment()->PaymentModeName();
            if (!FOrder.Remark.isEmpty()) t += QStringLiteral(" (") + FOrder.Remark + QStringLiteral(")");
        }
        t += OrderCR + QStringLiteral("Получено: ") + OrderMoney(FOrder.Received) + OrderCR + QStringLiteral("Отгружено: ") +
             OrderVol2(FOrder.Volume) + QStringLiteral(" ") + FSet.VolumeString + QStringLiteral(" (на ") + OrderMoney(FOrder.Amount) +
             QStringLiteral(")");
        FPrompts.Log(41, t);
        if (!FDebitLeftDue) RegistrationOverflow(Hose, false, false);
        FDispenser.RefreshTank(Hose);
        return true;
    } catch (...) {
        FPrompts.Failure("TPump.SSSOrderRegistration", "A64B001F");
        return false;
    }
}

bool TFuelOrder::Movable() const { return FuelOrder::Movable(FOrder, FResidueVolume); }

TFillingData TFuelOrder::GiveAway(int Hose)
{
    // The order travels with the data: resetting this dispenser does not drop it.
    TFillingData d = FillingData(Hose);
    // The duty to undo the order passes to the dispenser that receives it, where Taken raises the
    // flag again.
    FDropDue = false;
    return d;
}

// Takes over an order from another dispenser: the id, the residues and the start time stay, while
// pump and hose become those of this one. The order becomes active only with Taken.
void TFuelOrder::Take(const TFillingData& Data, int Hose, const QDateTime& StartTime)
{
    const THoseFacts h = FDispenser.Hose(Hose);
    FOrder = Data;
    FOrderID = Data.OrderID;
    FOrder.PumpNum = FSet.PumpNum;
    FOrder.HoseNum = h.HoseNum;
    FOrder.NumInPump = h.NumInPump;
    FStartTime = StartTime;
    FResidueVolume = Data.ResidueVolume;
    FResidueAmount = Data.ResidueAmount;
}

TFillingData TFuelOrder::Taken(int Hose, const QString& JournalHead)
{
    FState = psActive;
    FDropDue = true;
    FPrompts.Log(40, AssignJournal(Hose, JournalHead));
    return FillingData(Hose);
}

// Hands the ordered and the delivered record to whoever waits for the end. The callback is moved
// out first, so it runs once and may install another without that one being lost.
void TFuelOrder::Completed(const TOrderRec& Ordered)
{
    if (!FCompleted) return;
    // Any keys still due are written now, so that the callback receives the delivered order with a
    // complete bag.
    WriteDueRegSection();
    auto completed = std::move(FCompleted);
    FCompleted = nullptr;
    completed(Ordered, FOrder);
}

// ---------------------------------------------------------------- registration

void TFuelOrder::PutRegSection(TOrderRec& O, const TRegistrationKeys& K)
{
    try {
        FuelOrder::PutRegSection(O, K);
    } catch (...) {
        FPrompts.Failure("TPump.SetOrderData", "A64B0011");
    }
}

void TFuelOrder::WriteDueRegSection()
{
    if (!FRegSectionDue) return;
    // The exchange empties the field before the write, so the keys are written once, whichever of
    // the callers comes first.
    const TRegistrationKeys k = *std::exchange(FRegSectionDue, std::nullopt);
    PutRegSection(FOrder, k);
}

// Lets the payment finish, commits the delivery, and then calls the payment's own registration.
// False means the delivery was not booked. True also covers a debit left due, where the booking is
// put off and FDebitLeftDue tells the callers.
bool TFuelOrder::Registration(int Hose)
{
    // From here on the payment may charge for fuel that was really poured, so a reset must no
    // longer drop the order.
    FDropDue = false;
    ForgetPrinted(FOrder, FOrderID);
    // Past this the payment has printed and charged all it will: were the program to stop now,
    // the next start may book the order from its row. Without a payment nothing was paid, and
    // the note made at the assignment stays as it is.
    bool paid = false;
    if (Payment()) {
        const auto step = FStore.BeginStep(FOrderID);
        paid = Payment()->OrderEvent(0, evRegistration, FOrder);
    }
    // A payment that answers no stops the booking only if it has also recorded a debit due. In any
    // other case the poured fuel is booked below.
    if (paid)
        FStore.NoteUnfinished(FOrderID, FOrder.OrderNum, FSet.PumpNum, FOrder.Amount, true);
    else if (const std::optional<Currency> due = Payment() ? FuelOrder::DebitAfterDue(FOrder) : std::nullopt) {
        LeaveDebitDue(*due);
        return true;
    }
    FRegInstant = lovir::Clock::now();
    const TFillingData d = FillingData(Hose);
    FRegSectionDue = FuelOrder::RegistrationKeys(d, FRegInstant, FOrderID);
    // The payment's registration needs the keys in the bag. Without a payment the write can wait
    // for the completion or for the post-processing.
    if (Payment()) WriteDueRegSection();
    // Committed before the payment's own registration reads the row.
    try {
        const int pm = Payment() ? Payment()->PaymentModeID() : d.PaymentModeID;
        std::optional<TPumpDataModule::TDose> dose;
        // The dose is negative because the litres leave the tank, and it spans the time from start
        // to registration.
        if (FSet.UseDosePass) dose = TPumpDataModule::TDose{d.TankID, -FOrder.Volume, FStartTime, FRegInstant};
        const Currency volume = FOrder.Volume;
        // The callback receives the transaction of the booking, so the stored counter is stepped
        // together with the row. If one moved without the other, the next check would show a
        // mismatch that is not real.
        FStore.RegisterOrder(
            FOrderID, d, FRegInstant, pm, [this, Hose, volume](Transaction* tr) { FDispenser.StepCounter(Hose, tr, volume); }, dose,
            [] { AtPoint(TOrderPoint::Registering); }, !Payment());
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::LockConflict) FPrompts.Failure("TPump.Registration", "A64B0012");
        else FPrompts.LockConflict();
        return false;
    } catch (...) {
        FPrompts.Failure("TPump.Registration", "A64B0012");
        return false;
    }
    AtPoint(TOrderPoint::Registered);
    // A step of the payment's own after the booking (its quittance) keeps the order noted, as
    // booked, until it has ended: a start after a crash in it takes what its devices did not.
    bool stepAfter = false;
    if (Payment()) {
        bool ok = false;
        try {
            const auto step = FStore.BeginStep(FOrderID);
            ok = Payment()->Registration(FOrder);
        } catch (...) {
        }
        stepAfter = ok && FuelOrder::StepAfterBooking(FOrder);
        // When the payment's registration fails, the note stays, although the row is committed and
        // the method still returns true.
        if (ok && !stepAfter) FStore.ForgetUnfinished(FOrderID);
        AtPoint(TOrderPoint::Paid);
        if (!ok)
            FPrompts.Failure("TPump.Registration", "A64BD6ED",
                             OrderCR + QStringLiteral("Не выполнена процедура регистрации в модуле вида оплаты"));
    } else {
        FStore.ForgetUnfinished(FOrderID, true);
    }
    if (Payment()) {
        std::unique_ptr<TOrderStep> step;
        if (stepAfter) {
            // begun first: a note that says booked always has the step's marks
            step = FStore.BeginStep(FOrderID);
            FStore.NoteBooked(FOrderID, FOrder.OrderNum, FSet.PumpNum, FOrder.Amount);
        }
        Payment()->OrderEvent(1, evRegistration, FOrder);
        if (stepAfter) {
            // The step is closed before the note is removed, so the note covers the step for its
            // whole length.
            step.reset();
            FStore.ForgetUnfinished(FOrderID);
        }
    }
    if (OnRegistered) OnRegistered();
    FPrompts.PostProcess([this, Hose] {
        WriteDueRegSection();
        return OrderDataXml(Hose);
    });
    return true;
}

// Leaves the delivery unbooked while a debit is outstanding and notes what is needed to finish it
// later. Nothing is written to the row or to the stored counter here.
void TFuelOrder::LeaveDebitDue(Currency Due)
{
    // As a start after a crash in the debit finds it: the row unbooked, the litres beyond the
    // stored counter, the note of what was sold before the delivery (or of a sale still due).
    TPrintedOrder p;
    p.OrderID = FOrderID;
    p.OrderNum = FOrder.OrderNum;
    p.PumpNum = FSet.PumpNum;
    p.Volume = FOrder.Volume;
    p.Price = FOrder.Price;
    // With an earlier sale, amount, price and debit come from that sale. Otherwise the money
    // received stands in for the amount and the sale is marked as still due.
    if (const std::optional<FuelOrder::TSoldBefore> sold = FuelOrder::SoldBefore(FOrder)) {
        p.Amount = sold->Amount;
        p.Price = sold->Price;
        p.Debited = sold->Debited;
        p.Sale = TPrintedOrder::Before;
    } else {
        p.Amount = FOrder.Received;
        p.Sale = TPrintedOrder::Due;
    }
    FDebitLeftDue = true;
    FStore.NoteDebitLeftDue(p, Due);
}

// ---------------------------------------------------------------- sold before delivery

bool TFuelOrder::NoteSold()
{
    // Returns false when nothing was sold before the delivery or the order has no row yet. Compose
    // uses the answer to choose between this note and the plain one.
    const std::optional<FuelOrder::TSoldBefore> sold = FuelOrder::SoldBefore(FOrder);
    if (!sold || FOrderID <= 0) return false;
    FStore.NotePrinted(FOrderID, FOrder.OrderNum, FSet.PumpNum, sold->Amount, FOrder.Volume, sold->Price, sold->Debited);
    return true;
}

// Notes the order as plainly unfinished again, with the amount of the earlier sale. This runs
// before an abort or a registration, which from then on decide about the order themselves.
void TFuelOrder::ForgetPrinted(const TOrderRec& O, int OrderID)
{
    if (const std::optional<FuelOrder::TSoldBefore> sold = FuelOrder::SoldBefore(O); sold && OrderID > 0)
        FStore.NoteUnfinished(OrderID, O.OrderNum, FSet.PumpNum, sold->Amount, false);
}

// Shares the measured surplus out among orders on this hose whose receipt was printed but whose
// delivery was not booked. Mismatch is lowered as it goes, so the caller is left with the litres
// no order explains.
bool TFuelOrder::SettlePrinted(int Hose, Currency& Mismatch)
{
    const THoseFacts h = FDispenser.Hose(Hose);
    for (const TPrintedOrder& p : FStore.PrintedOrdersOn(h.HoseID)) {
        if (p.OrderID == FOrderID) continue;   // this dispenser's own order, still in hand
        // Each order takes at most its own volume: a surplus of 25 over orders of 10 and 20 gives
        // them 10 and 15. A shortage settles each at zero litres and is itself left unchanged.
        const Currency poured = Mismatch < Currency() ? Currency() : std::min(Mismatch, p.Volume);
        const QDateTime instant = lovir::Clock::now();
        std::optional<TPumpDataModule::TDose> dose;
        if (FSet.UseDosePass && poured != Currency()) dose = TPumpDataModule::TDose{h.TankID, -poured, instant, instant};
        // The first order that cannot be settled ends the run. Orders before it stay settled, and
        // Mismatch no longer contains their litres.
        if (!FStore.SettlePrintedOrder(p, poured, [this, Hose, poured](Transaction* tr) { FDispenser.StepCounter(Hose, tr, poured); },
                                       dose))
            return false;
        Mismatch -= poured;
    }
    return true;
}

void TFuelOrder::SettlePrintedAtStart()
{
    for (int i = 0; i < FDispenser.HoseCount(); ++i) {
        // Guarded hose by hose, so a failure on one is reported and the others are still settled.
        try {
            const std::vector<TPrintedOrder> printed = FStore.PrintedOrdersOn(FDispenser.Hose(i).HoseID);
            if (printed.empty()) continue;
            Currency mismatch;
            if (!FDispenser.ReadCounter(i, mismatch, true)) continue;   // not read yet: the later checks settle them
            if (FDispenser.CounterCompared(i)) SettlePrinted(i, mismatch);
            else
                // A dispenser that keeps no counter never shows what was poured: the operator
                // settles the order by hand, told once instead of waiting for a check that never comes.
                for (const TPrintedOrder& p : printed) FStore.ShowUncountedPrinted(p);
        } catch (...) {
            FPrompts.Failure("TPump.SettlePrintedAtStart", "A64B0031");
        }
        FDispenser.RefreshTank(i);
    }
}

// ---------------------------------------------------------------- counter mismatch

bool TFuelOrder::MeasureMismatch(int Hose, bool Quiet, Currency& Mismatch)
{
    if (!FDispenser.ReadCounter(Hose, Mismatch, Quiet)) return false;
    if (Mismatch != Currency()) AtPoint(TOrderPoint::MismatchMeasured);
    // Printed orders are settled first. Otherwise their litres would be offered for payment as a
    // surplus, although a receipt for them exists.
    if (FDispenser.CounterCompared(Hose) && !SettlePrinted(Hose, Mismatch)) {
        FDispenser.RefreshTank(Hose);
        return false;
    }
    // Compared again after the settling, because the printed orders may have used up the whole
    // difference.
    return Mismatch != Currency();
}

TFillingData TFuelOrder::MismatchRecord(int Hose, Currency Mismatch) const
{
    const THoseFacts h = FDispenser.Hose(Hose);
    TFillingData rec;
    // Assigns just the order part of the record; the hose, tank and pump fields of the larger type
    // are filled separately below.
    static_cast<TOrderRec&>(rec) = FuelOrder::MismatchOrder(Mismatch, h.Price, FSet.MaxAmount);
    rec.FuelName = h.FuelName;
    rec.AllowedFuels = h.FuelName;
    rec.FullFuelName = h.FullFuelName;
    rec.HoseNum = h.HoseNum;
    rec.NumInPump = h.NumInPump;
    rec.PumpNum = FSet.PumpNum;
    // Marks every field from ofFuelName to ofDiscrete as filled, in the order of the enumeration.
    // A field inserted between the two is marked as well and needs a value above.
    for (int bit = ofFuelName; bit <= ofDiscrete; ++bit) IncludeOrderField(rec.Filled, TOrderField(bit));
    rec.HoseID = h.HoseID;
    rec.TankID = h.TankID;
    rec.FuelID = h.FuelID;
    rec.PumpID = FSet.PumpID;
    rec.TankNum = h.TankNum;
    rec.FuelCode = h.FuelExtCode;
    rec.HoseAddress = h.HoseAddress;
    rec.Density = h.Density;
    rec.Temperature = h.Temperature;
    return rec;
}

// Offers the surplus for payment and books it when one is chosen. False means it was not booked
// this way, and the caller then books it the standard way. Each failed attempt uses up one round.
bool TFuelOrder::BookChosen(int Hose, TFillingData& Rec, Currency Mismatch)
{
    const THoseFacts h = FDispenser.Hose(Hose);
    const auto dose = [&](const QDateTime& instant) {
        return FSet.UseDosePass ? std::optional<TPumpDataModule::TDose>(TPumpDataModule::TDose{h.TankID, -Mismatch, instant, instant})
                                : std::nullopt;
    };
    Rec.Amount = FuelOrder::AmountOf(Rec, Mismatch);
    for (int round = 0; round < FuelOrder::MismatchRounds; ++round) {
        // Set anew in each round, because a payment may have changed it, or a failed registration
        // may have zeroed it.
        Rec.Volume = Mismatch;
        const TPaymentChoice choice = FPrompts.ChoosePayment(Rec);
        if (choice == TPaymentChoice::NoScreen) {
            FPrompts.Error(QStringLiteral("Не загружен обязательный плагин SelectPayment.bpl.\rВыбор видов оплат невозможен.\r"
                                          "Будет произведена регистрация перелива стандартным способом."));
            return false;
        }
        if (choice == TPaymentChoice::Declined) {
            FPrompts.Log(90, QStringLiteral("Будет произведена регистрация перелива стандартным способом."));
            return false;
        }
        if (!FuelOrder::MismatchKept(Rec, Mismatch)) {
            const Currency changed = Rec.Volume;
            Rec.Payment.reset();
            if (FPrompts.Ask(93, QStringLiteral("Видом оплаты было изменен регистрируемый объем,\r"
                                                "что является не допустимым при регистрации рассогласования.\rБыл объем: ") +
                                     Mismatch.toPlainString() + OrderCR + QStringLiteral("Стал объем: ") + changed.toPlainString() +
                                     OrderCR + QStringLiteral("Выбрать другой вид оплаты?")))
                continue;
            return false;
        }
        // Kept separately, because Rec.Payment is cleared when the registration fails while the
        // mode of this payment is still needed to undo the booking.
        auto pay = Rec.Payment;
        if (!pay) continue;
        // Runs the stages of a normal order one after another without a delivery between them. The
        // first refusal ends the chain, and the payment is then asked to abort what it has done.
        if (!pay->OrderEvent(1, evComposeOrder, Rec) || !pay->OrderEvent(0, evPumping, Rec) || !pay->OrderEvent(1, evPumping, Rec) ||
            !pay->OrderEvent(0, evRegistration, Rec)) {
            DropComposed(Rec, 0);
            Rec.Payment.reset();
            continue;
        }
        const QDateTime instant = lovir::Clock::now();
        // The stored counter moves only with the row that books the litres.
        const auto advance = [this, Hose, Mismatch](Transaction* tr) { FDispenser.StepCounter(Hose, tr, Mismatch); };
        // The exact opposite of advance, used when the booking is taken back, so the counter
        // returns to its former value.
        const auto stepBack = [this, Hose, Mismatch](Transaction* tr) { FDispenser.StepCounter(Hose, tr, -Mismatch); };
        // Row and dose pass, committed before the payment reads the row.
        FStore.BookMismatch(Rec, instant, dose(instant), Rec.OrderID, Rec.OrderNum, advance);
        // The keys contain the document id, so they can be put in only after the booking has made
        // the row.
        PutRegSection(Rec, FuelOrder::RegistrationKeys(Rec, instant, Rec.OrderID));
        bool ok = false;
        try {
            ok = pay->Registration(Rec);
        } catch (...) {
        }
        if (!ok) {
            FPrompts.Failure("TPump.RegistrationOverflow", "A64BD6ED",
                             OrderCR + QStringLiteral("Не выполнена процедура регистрации в модуле вида оплаты"));
            Rec.Payment.reset();
            Rec.Volume = Currency();
            Rec.Amount = Currency();
            // Takes back the row, the dose and the counter step with the same instant as the
            // booking. The surplus is then open again for the next round.
            FStore.UnbookMismatch(Rec.OrderID, Rec, instant, pay->PaymentModeID(), dose(instant), stepBack);
            continue;
        }
        pay->OrderEvent(1, evRegistration, Rec);
        FPrompts.Log(41, FuelOrder::MismatchPaidJournal(Rec, FSet.PumpNum, h.FuelName, pay->PaymentModeName(), FSet.VolumeString));
        return true;
    }
    return false;
}

// Books the mismatch without a payment, under mode 0. It serves a shortage too: a mismatch of
// -3.00 gives a dose of +3.00 and steps the counter back by the same amount. Failures pass to the
// caller.
void TFuelOrder::BookStandard(int Hose, TFillingData& Rec, Currency Mismatch)
{
    const THoseFacts h = FDispenser.Hose(Hose);
    Rec.Payment.reset();
    Rec.Volume = Mismatch;
    Rec.PaymentModeID = 0;
    const QDateTime instant = lovir::Clock::now();
    std::optional<TPumpDataModule::TDose> dose;
    if (FSet.UseDosePass) dose = TPumpDataModule::TDose{h.TankID, -Mismatch, instant, instant};
    FStore.BookMismatch(Rec, instant, dose, Rec.OrderID, Rec.OrderNum,
                        [this, Hose, Mismatch](Transaction* tr) { FDispenser.StepCounter(Hose, tr, Mismatch); });
    FPrompts.Log(41, FuelOrder::MismatchStandardJournal(Rec.OrderNum, FSet.PumpNum, h.NumInPump, h.HoseNum, h.FuelName, Mismatch,
                                                        FSet.VolumeString, FStore.PaymentModeZeroName()));
}

// Measures the difference between counter and stored value and books whatever printed orders do
// not explain. With Distribute a surplus may be sold; otherwise it goes straight to the standard
// booking. An index outside the hoses is ignored.
void TFuelOrder::RegistrationOverflow(int Hose, bool Distribute, bool Quiet)
{
    if (Hose < 0 || Hose >= FDispenser.HoseCount()) return;
    try {
        Currency mismatch;
        if (!MeasureMismatch(Hose, Quiet, mismatch)) return;
        TFillingData rec = MismatchRecord(Hose, mismatch);
        bool declined = false;
        if (Distribute && mismatch > Currency()) {
            const QString head = FuelOrder::MismatchHead(FSet.PumpNum, rec.FuelName, mismatch);
            if (FuelOrder::MismatchAsks(mismatch, Distribute, Quiet))
                declined = !FPrompts.Ask(93, head + OrderCR + OrderCR + QStringLiteral("Устранить рассогласование ") + OrderCR +
                                                 QStringLiteral("и выбрать вид регистрации его?"));
            else
                FPrompts.Log(90, head + OrderCR + OrderCR + QStringLiteral("Рассогласование будет сейчас зарегистрировано."));
        }
        const FuelOrder::TMismatchWay way = FuelOrder::MismatchWay(mismatch, Distribute, Quiet, declined);
        // BookChosen runs only for the Choose way. If it fails, the next condition falls back to
        // the standard booking, so a surplus remains open only when the operator declined it.
        bool registered = way == FuelOrder::TMismatchWay::Choose && BookChosen(Hose, rec, mismatch);
        if (way != FuelOrder::TMismatchWay::Left && !registered) {
            BookStandard(Hose, rec, mismatch);
            registered = true;
        }
        if (Distribute)
            FPrompts.Log(90, registered ? QStringLiteral("Рассогласование зарегистрированно.")
                                        : QStringLiteral("Рассогласование не зарегистрированно."));
    } catch (...) {
        FPrompts.Failure("TPump.RegistrationOverflow", "A64B0020");
    }
    // Unregistered, the mismatch stays out of the stored value, so the next check finds it.
    FDispenser.RefreshTank(Hose);
}

// ---------------------------------------------------------------- the order's fields

void TFuelOrder::FillEmptyFields(TOrderRec& O, int Hose) const
{
    const THoseFacts h = FDispenser.Hose(Hose);
    // The payment gets an event before and after a field is filled and may change the order in
    // either one. This is why some fields are tested again after the first event.
    auto ev = [&](quint8 stage, quint8 event) {
        if (O.Payment) O.Payment->OrderEvent(stage, event, O);
    };
    if (!HasOrderField(O.Filled, ofPumpNum)) {
        ev(0, evPumpNum);
        O.PumpNum = FSet.PumpNum;
        IncludeOrderField(O.Filled, ofPumpNum);
        ev(1, evPumpNum);
    }
    // A given list is reduced to fuels this pump has. If none remain, the field counts as empty
    // and gets the full list below.
    if (HasOrderField(O.Filled, ofAllowedFuels)) {
        O.AllowedFuels = RemoveInvalidFuels(O.AllowedFuels);
        if (O.AllowedFuels.isEmpty()) ExcludeOrderField(O.Filled, ofAllowedFuels);
    }
    if (!HasOrderField(O.Filled, ofAllowedFuels)) {
        O.AllowedFuels = AllowedFuels();
        IncludeOrderField(O.Filled, ofAllowedFuels);
    }
    // A fuel that differs from the chosen hose's is treated as not set, so that name, full name
    // and hose numbers are filled from one hose.
    if (HasOrderField(O.Filled, ofFuelName) && O.FuelName != h.FuelName) ExcludeOrderField(O.Filled, ofFuelName);
    if (!HasOrderField(O.Filled, ofFuelName)) {
        ev(0, evFuelData);
        // The payment may have supplied the fuel during the event, and its choice is then kept.
        if (!HasOrderField(O.Filled, ofFuelName)) {
            O.FuelName = h.FuelName;
            O.FullFuelName = h.FullFuelName;
            O.HoseNum = h.HoseNum;
            O.NumInPump = h.NumInPump;
            IncludeOrderField(O.Filled, ofFuelName);
        }
        ev(1, evFuelData);
    }
    const TDrvPumpInfo info = FDispenser.Info();
    if (!HasOrderField(O.Filled, ofMaxVolume)) {
        O.MaxVolume = FuelOrder::VolumeLimit(info.MaxVolume, FSet.MaxVolume, FDispenser.TankAvailable(Hose));
        O.DrvVolumeParam = info.VolumeParam;
        IncludeOrderField(O.Filled, ofMaxVolume);
    }
    if (!HasOrderField(O.Filled, ofMaxAmount)) {
        O.MaxAmount = FuelOrder::AmountLimit(info.MaxAmount, FSet.MaxAmount);
        O.DrvAmountParam = info.AmountParam;
        IncludeOrderField(O.Filled, ofMaxAmount);
    }
    if (!HasOrderField(O.Filled, ofDiscrete)) {
        O.Discrete = h.Discrete;
        IncludeOrderField(O.Filled, ofDiscrete);
    }
    O.RoundMode = info.RoundType;
    if (!HasOrderField(O.Filled, ofPrice)) {
        O.Price = h.Price;
        IncludeOrderField(O.Filled, ofPrice);
    }
    if (!HasOrderField(O.Filled, ofUID)) {
        // Both texts come from one GUID, so the hexadecimal and the decimal form name the same
        // order.
        const QUuid g = QUuid::createUuid();
        O.UID = GUIDToHexStr(g);
        O.UIDNum = GUIDToDecStr(g);
        IncludeOrderField(O.Filled, ofUID);
    }
    // The type decides which figure counts as given: both for a full tank, otherwise the volume or
    // the amount. The other one stays unmarked, so this block runs again in the next round until
    // something has supplied it.
    if (!(HasOrderField(O.Filled, ofAmount) && HasOrderField(O.Filled, ofOrderType) && HasOrderField(O.Filled, ofVolume))) {
        ev(0, evOrderType);
        IncludeOrderField(O.Filled, ofOrderType);
        if (O.OrderType == otFullTank) {
            IncludeOrderField(O.Filled, ofAmount);
            IncludeOrderField(O.Filled, ofVolume);
        } else if (O.OrderType == otByVolume) {
            IncludeOrderField(O.Filled, ofVolume);
        } else {
            IncludeOrderField(O.Filled, ofAmount);
        }
        ev(1, evOrderType);
    }
}

// An order is complete only with a payment and with each bit of AllOrderFields set; other bits in
// Filled are ignored.
bool TFuelOrder::IsValid(const TOrderRec& O) { return O.Payment && (O.Filled & AllOrderFields) == AllOrderFields; }

QString TFuelOrder::AllowedFuels() const
{
    QString list;
    for (int i = 0; i < FDispenser.HoseCount(); ++i) {
        const QString fuel = FDispenser.Hose(i).FuelName;
        if (list.contains(fuel)) continue;
        if (!list.isEmpty()) list += QLatin1Char(',');
        list += fuel;
    }
    return list;
}

// Keeps the fuels that some hose has, in hose order and without duplicates: "B,X,A" on hoses A, B,
// A becomes "A,B". Whole names are compared, so spaces around a comma make a name unknown.
QString TFuelOrder::RemoveInvalidFuels(const QString& List) const
{
    const QStringList given = List.split(QLatin1Char(','));
    QStringList r;
    for (int i = 0; i < FDispenser.HoseCount(); ++i) {
        const QString fuel = FDispenser.Hose(i).FuelName;
        if (given.contains(fuel) && !r.contains(fuel)) r << fuel;
    }
    return r.join(QLatin1Char(','));
}

// The number in the pump decides when it is set, otherwise the fuel name does. If several hoses
// match, the last one wins; -1 means none.
int TFuelOrder::FuelIndex(const TOrderRec& O) const
{
    int found = -1;
    for (int i = 0; i < FDispenser.HoseCount(); ++i) {
        const THoseFacts h = FDispenser.Hose(i);
        if (O.NumInPump != 0 ? h.NumInPump == O.NumInPump : h.FuelName == O.FuelName) found = i;
    }
    return found;
}

// Joins the current order with the facts of its hose into the record for the store and the
// dispenser. It is a snapshot, so later changes to FOrder do not reach it.
TFillingData TFuelOrder::FillingData(int Hose) const
{
    TFillingData D;
    static_cast<TOrderRec&>(D) = FOrder;
    // A negative index borrows the first hose's identity, but density 0 and temperature -100 are
    // set below, so its measurements are not taken for this delivery.
    const THoseFacts h = FDispenser.Hose(std::max(0, Hose));
    D.OrderID = FOrderID;
    D.FuelID = h.FuelID;
    D.TankID = h.TankID;
    D.HoseID = h.HoseID;
    D.PumpID = FSet.PumpID;
    // Registration passes the payment's mode to the store separately.
    D.PaymentModeID = 0;
    D.Density = Hose < 0 ? 0 : h.Density;
    D.Temperature = Hose < 0 ? -100 : h.Temperature;
    D.StartTime = FStartTime;
    D.ResidueVolume = FResidueVolume;
    D.ResidueAmount = FResidueAmount;
    D.ResidueVisible = FResidueVisible;
    D.HoseAddress = h.HoseAddress;
    D.FuelCode = h.FuelExtCode;
    D.TankNum = h.TankNum;
    return D;
}

QString TFuelOrder::AssignJournal(int Hose, const QString& Head) const
{
    const THoseFacts h = FDispenser.Hose(Hose);
    QString t = Head + QString::number(FOrder.OrderNum) + OrderCR + QStringLiteral("Колонка: <") + QString::number(FSet.PumpNum) +
                QStringLiteral("> ") + QStringLiteral("Рукав: <") + QString::number(h.NumInPump) + QStringLiteral(">") + OrderCR +
                QStringLiteral("Сквозной номер: <") + QString::number(h.HoseNum) + QStringLiteral("> ") + QStringLiteral("Топливо: <") +
                FOrder.FuelName + QStringLiteral(">") + OrderCR;
    if (FOrder.OrderType != otFullTank)
        t += QStringLiteral("Отгрузить ") + OrderVol2(FOrder.Volume) + QStringLiteral(" ") + FSet.VolumeString +
             QStringLiteral(" по цене ") + OrderMoney(FOrder.Price) + OrderCR + QStringLiteral("на сумму ") + OrderMoney(FOrder.Amount);
    else
        t += QStringLiteral("Отгрузить <") + FSet.FullTankString + QStringLiteral("> по цене ") + OrderMoney(FOrder.Price) + OrderCR;
    t += Payment() ? QStringLiteral("Вид оплаты: ") + Payment()->PaymentModeName() : QStringLiteral("Вид оплаты: неопределен");
    return t;
}

// Writes the closing journal entry from the ordered and the delivered record. Payment, received
// money and change appear only when the delivered order has a payment.
QString TFuelOrder::EndJournal(const TOrderRec& Ordered, const TOrderRec& Delivered, const QString& FuelName, bool Return) const
{
    // Appended into one buffer: a line is written at every order's end.
    QString t;
    t.reserve(256);
    // "<Head><volume> <unit> (на <amount>)"
    const auto litres = [&](const QString& Head, Currency Volume, Currency Amount) {
        t += Head;
        t += OrderVol2(Volume);
        t += QLatin1Char(' ');
        t += FSet.VolumeString;
        t += QStringLiteral(" (на ");
        t += OrderMoney(Amount);
        t += QLatin1Char(')');
    };
    t += QStringLiteral("Заказ №");
    t += QString::number(Delivered.OrderNum);
    t += QStringLiteral("   Колонка: №");
    t += QString::number(FSet.PumpNum);
    t += OrderCR;
    t += QStringLiteral("Нефтепрод.: \"");
    t += FuelName;
    t += QStringLiteral("\"   Цена: ");
    t += OrderMoney(Delivered.Price);
    t += OrderCR;
    // Comparing the addresses tells whether the caller had one record for both roles. A full tank
    // without a volume then has no litres to print as ordered, so its label is shown.
    if (Ordered.OrderType == otFullTank && Ordered.Volume == Currency() && &Ordered == &Delivered) {
        t += QStringLiteral("Заказано: \"");
        t += FSet.FullTankString;
        t += QStringLiteral("\"");
    } else {
        litres(QStringLiteral("Заказано: "), Ordered.Volume, Ordered.Amount);
    }
    t += OrderCR;
    if (Delivered.Payment) {
        t += QStringLiteral("Платеж: ");
        t += Delivered.Payment->PaymentModeName();
        if (!Delivered.Remark.isEmpty()) {
            t += QStringLiteral(" (");
            t += Delivered.Remark;
            t += QLatin1Char(')');
        }
        t += OrderCR;
        t += QStringLiteral("Получено: ");
        t += OrderMoney(Delivered.Received);
        t += OrderCR;
    }
    litres(QStringLiteral("Отгружено: "), Delivered.Volume, Delivered.Amount);
    // The same difference is labelled as a refund when the delivery was cut short and as change
    // otherwise: 1000.00 received for 682.50 gives 317.50.
    const Currency diff = FuelOrder::Change(Delivered);
    if (Delivered.Payment && diff != Currency()) {
        t += Return ? QStringLiteral("\rВозврат: ") : QStringLiteral("\rСдача: ");
        t += OrderMoney(diff);
    }
    return t;
}

// Describes the registered order as XML for post-processing. Date and time come from FRegInstant,
// so it has meaning only after Registration has set that. Numbers are written with two decimals
// and without the display format of the settings.
QString TFuelOrder::OrderDataXml(int Hose) const
{
    const THoseFacts h = FDispenser.Hose(Hose);
    lovir::XmlDocument doc = lovir::XmlDocument::create(QStringLiteral("OrderData"));
    lovir::XmlElement root = doc.root();
    auto add = [&](const QString& name, const QString& text) { root.appendChild(name).appendText(text); };
    add(QStringLiteral("Session"), QString::number(CurrentSessionID));
    add(QStringLiteral("Date"), FRegInstant.toString(QStringLiteral("yy.MM.dd")));
    add(QStringLiteral("Time"), FRegInstant.toString(QStringLiteral("hh:mm:ss")));
    add(QStringLiteral("OrderNum"), QString::number(FOrder.OrderNum));
    add(QStringLiteral("PumpNum"), QString::number(FOrder.PumpNum));
    add(QStringLiteral("FuelName"), FOrder.FuelName);
    add(QStringLiteral("FuelExCode"), h.FuelExtCode);
    add(QStringLiteral("TanksNum"), QString::number(h.TankNum));
    add(QStringLiteral("TanksExCode"), h.TankExtCode);
    add(QStringLiteral("FuelPrice"), FOrder.Price.toPlainString(2));
    add(QStringLiteral("FuelVolume"), FOrder.Volume.toPlainString(2));
    add(QStringLiteral("FuelAmount"), FOrder.Amount.toPlainString(2));
    add(QStringLiteral("OrderType"), QString::number(FOrder.OrderType));
    add(QStringLiteral("PaymentModeName"), FOrder.Payment ? FOrder.Payment->PaymentModeName() : QString());
    add(QStringLiteral("PaymentRemark"), FOrder.Remark);
    add(QStringLiteral("FuelDensity"), QString());
    add(QStringLiteral("FuelTemperature"), QString());
    // The bag is itself XML, so it goes in as character data and keeps its own markup.
    root.appendChild(QStringLiteral("Data")).appendCData(FOrder.ExtData);
    return doc.xml();
}
