#include "FuelOrder.h"

#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "platform/sys/FormatSettings.h"

#include <algorithm>

namespace FuelOrder {

namespace {

Currency Money(Currency C) { return RoundToDigits(lovir::FormatSettings::current().currencyDecimals, C); }

// Two decimals at most: a Currency keeps four.
Currency TwoDecimals(Currency C) { return Currency::fromRaw(C.raw() / 100 * 100); }

const QString CR = QStringLiteral("\r");
QString MoneyText(Currency C) { return lovir::FormatSettings::current().formatCurrency(C); }
QString Vol2(Currency C) { return lovir::FormatSettings::current().formatFloat(C, 2); }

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

Currency VolumeLimit(Currency Driver, Currency Settings, std::optional<Currency> TankAvailable)
{
    const Currency m = std::min(Driver, Settings);
    return TankAvailable ? std::min(m, *TankAvailable) : m;
}

Currency AmountLimit(Currency Driver, Currency Settings) { return std::min(Driver, Settings); }

bool WholeSteps(Currency Volume, Currency Discrete)
{
    if (Discrete <= Currency()) return true;
    return (Volume.raw() / Discrete.raw()) * Discrete.raw() == Volume.raw();
}

Currency Poured(const TOrderRec& O, Currency Residue) { return O.Volume - Residue; }

int ResiduePercent(Currency Residue, Currency Ordered)
{
    const double v = Residue.toDouble() * 100.0 / (Ordered.toDouble() + 0.0001);
    return int(RoundAwayFromZero(v));
}

Currency Change(const TOrderRec& O) { return O.Received - O.Amount; }

Currency MassOf(int Density, Currency Volume)
{
    return RoundToDigits(2, Currency::fromRaw(Volume.raw() * Density / 1000));
}

void PutRegSection(TOrderRec& O, const TFillingData& D, const QDateTime& Instant, int DocID)
{
    // An outside device may hand an order with no bag at all.
    if (O.ExtData.trimmed().isEmpty()) O.ExtData = EmptyOrderData;
    const QString bag = O.ExtData;
    SetXMLParams(bag, RegistrationSectionGUID,
                 {{QStringLiteral("RegInstant"), BagDateTime(Instant)},
                  {QStringLiteral("FuelID"), QString::number(D.FuelID)},
                  {QStringLiteral("TankID"), QString::number(D.TankID)},
                  {QStringLiteral("DocID"), QString::number(DocID)},
                  {QStringLiteral("DocTypeID"), QStringLiteral("6")},
                  {QStringLiteral("Density"), QString::number(D.Density)},
                  {QStringLiteral("Temperature"), D.Temperature < -99 ? QString() : QString::number(D.Temperature)},
                  {QStringLiteral("TankNum"), QString::number(D.TankNum)},
                  {QStringLiteral("Mass"), BagCurrency(MassOf(D.Density, D.Volume))},
                  {QStringLiteral("FuelCode"), D.FuelCode}},
                 O.ExtData);
}

std::optional<TSoldBefore> SoldBefore(const TOrderRec& O)
{
    try {
        const std::optional<Currency> amount = BagMoney(O.ExtData, RegistrationSectionGUID, ReceiptBeforeKey);
        if (!amount) return std::nullopt;
        return TSoldBefore{*amount, BagMoney(O.ExtData, RegistrationSectionGUID, SettlePriceKey).value_or(O.Price),
                           BagAmount(O.ExtData, RegistrationSectionGUID, DebitBeforeKey).value_or(Currency())};
    } catch (...) {
        return std::nullopt;
    }
}

void ForgetReceiptBefore(TOrderRec& O)
{
    if (SoldBefore(O))
        SetXMLParams(O.ExtData, RegistrationSectionGUID,
                     {{ReceiptBeforeKey, QString()}, {SettlePriceKey, QString()}, {DebitBeforeKey, QString()}}, O.ExtData);
}

bool MismatchAsks(Currency Mismatch, bool Distribute, bool Quiet)
{
    return Distribute && Mismatch > Currency() && !Quiet;
}

TMismatchWay MismatchWay(Currency Mismatch, bool Distribute, bool Quiet, bool Declined)
{
    // A shortage is never sold: only a surplus is poured fuel someone may pay for.
    if (!Distribute || Mismatch <= Currency()) return TMismatchWay::Standard;
    if (!Quiet && Declined) return TMismatchWay::Left;
    return TMismatchWay::Choose;
}

QString MismatchHead(int PumpNum, const QString& FuelName, Currency Mismatch)
{
    return QStringLiteral("На данном рукаве обнаружено рассогласование счетчиков.\rКолонка: ") + QString::number(PumpNum) + CR +
           QStringLiteral("Нефтепродукт: ") + FuelName + CR + QStringLiteral("Разница счетчиков: ") + Vol2(Mismatch);
}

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
