#include "FuelOrder.h"

#include "core/GlobalUnit.h"
#include "platform/sys/FormatSettings.h"

#include <algorithm>

namespace FuelOrder {

namespace {

Currency Money(Currency C) { return RoundToDigits(lovir::FormatSettings::current().currencyDecimals, C); }

// Two decimals at most: a Currency keeps four.
Currency TwoDecimals(Currency C) { return Currency::fromRaw(C.raw() / 100 * 100); }

} // namespace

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
    const Currency limit = OrderType == otByVolume ? Limits.MaxVolume : Limits.MaxAmount;
    if (typed > limit) {
        t.Accepted = false;
        typed = limit;
    }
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
    if (Price <= Currency() || Limits.Factor <= Currency()) return t;
    // Whole factors in amount / price, exactly: amount / (price * factor), truncated.
    const __int128 num = __int128(typed.raw()) * Currency::Scale;
    const __int128 den = __int128(Price.raw()) * Limits.Factor.raw();
    t.Volume = Currency::fromRaw(std::int64_t(num / den) * Limits.Factor.raw());
    return t;
}

QString Refusal(const TOrderRec& o, int PumpNum, const QString& HoseFuel, Currency MaxAmount)
{
    const auto wholeSteps = [&] {
        if (o.Discrete <= Currency()) return true;
        return (o.Volume.raw() / o.Discrete.raw()) * o.Discrete.raw() == o.Volume.raw();
    };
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

Currency AmountOf(const TOrderRec& O, Currency Volume) { return Money(O.Price * Volume); }

Currency ResidueAmount(const TOrderRec& O, Currency Residue)
{
    if (Residue == O.Volume) return O.Amount;
    if (Residue == Currency()) return Currency();
    return O.Amount - AmountOf(O, O.Volume - Residue);
}

TOrderRec Delivered(const TOrderRec& Ordered, Currency Residue)
{
    TOrderRec d = Ordered;
    d.Volume = Ordered.Volume - Residue;
    d.Amount = AmountOf(Ordered, d.Volume);
    return d;
}

bool Movable(const TOrderRec& O, Currency Residue)
{
    return O.OrderType == otFullTank ? Residue == Currency() : Residue == O.Volume;
}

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

bool MismatchKept(const TOrderRec& O, Currency Mismatch) { return O.Volume == Mismatch; }

} // namespace FuelOrder
