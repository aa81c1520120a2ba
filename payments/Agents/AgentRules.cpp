/*
 * Holds the arithmetic and the permission rules for selling on an agent's account: which limit and
 * discount apply, how much may still be spent, whether an order passes, and what it costs, along
 * with the texts for receipts and history. The functions keep no state between calls; they work on
 * the records passed in and report through return values, a message and, for orders and sales, the
 * changed record itself. EffectiveParams settles the limit and discount that the later
 * calculations take as given. Outside input is limited to the regional format settings and, in
 * CheckPermission, the clock. A hose step of zero or less raises EPMArithmetic wherever a volume
 * has to be fitted to it.
 */
#include "payments/Agents/AgentRules.h"

#include "core/GlobalUnit.h"
#include "payments/PMUtilsUnit.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"

#include <QRegularExpression>
#include <algorithm>

namespace Agents {

namespace {

Currency Hundred()
{
    return Currency::fromInt(100);
}

Currency Round2(Currency X)
{
    return RoundToDigits(2, X);
}

// Rounds to the regional number of currency decimals, held within 0 to 4 whatever the settings
// contain. With two decimals 45.678 becomes 45.68.
Currency CurrencyDigits(Currency X)
{
    return RoundToDigits(qBound(0, lovir::FormatSettings::current().currencyDecimals, 4), X);
}

QString Money2(Currency X)
{
    const auto& f = lovir::FormatSettings::current();
    return f.formatNumber(X, 2) + f.currencyString;
}

// Money with "." whatever the regional settings say (the discount lines).
QString DotMoney2(Currency X)
{
    return X.toPlainString(2) + lovir::FormatSettings::current().currencyString;
}

// The shortest "." form of a number: no trailing zeros.
QString DotGeneral(Currency X)
{
    // Four decimals guarantee a point in the text, so stripping zeros stops there: 100.0000
    // becomes "100." and then "100", never "1".
    QString s = X.toPlainString(4);
    while (s.endsWith(QLatin1Char('0'))) s.chop(1);
    if (s.endsWith(QLatin1Char('.'))) s.chop(1);
    return s;
}

bool Given(const TOrderRec& O, TOrderField F)
{
    return HasOrderField(O.Filled, F);
}

void RaiseZeroStep()
{
    throw EPMArithmetic("Шаг объема рукава равен нулю: заказ не может быть рассчитан");
}

// Volume down to whole steps of the hose.
Currency AlignDown(Currency Volume, Currency Step)
{
    if (Step <= Currency()) RaiseZeroStep();
    // Integer division drops the incomplete step: 10.57 with a step of 0.1 is 105 whole steps,
    // giving 10.5.
    const std::int64_t n = Volume.raw() / Step.raw();
    return Currency::fromRaw(n * Step.raw());
}

// The whole steps that Amount buys at Price, as a volume.
Currency VolumeBought(Currency Amount, Currency Price, Currency Step)
{
    if (Step <= Currency()) RaiseZeroStep();
    if (Price <= Currency() || Amount <= Currency()) return Currency();
    const __int128 num = __int128(Amount.raw()) * Currency::Scale;
    const __int128 den = __int128(Price.raw()) * Step.raw();
    return Currency::fromRaw(std::int64_t(num / den) * Step.raw());
}

// Turns the account's reaction to an exceeded limit into a verdict. An unlisted action keeps the
// verdict passed in, so the caller has to supply a meaningful one.
quint8 ByAction(int LimitAction, quint8 Verdict)
{
    switch (LimitAction) {
    case 0: return vdAllowed;
    case 1: return vdWarned;
    case 2: return vdRefused;
    default: return Verdict;
    }
}

} // namespace

// An exception record wins outright and replaces both the limit and the discount. Without one the
// two are chosen separately, so an agent may use the partner's limit together with a discount of
// its own.
TEffectiveParams EffectiveParams(const TAgentRecord& Agent, const TPartnerRecord& Partner,
                                 const TExceptionRecord& Exception)
{
    TEffectiveParams e;
    if (Exception.Exists) {
        e.Limit = Exception.Limit;
        e.Discount = Exception.Discount;
        e.FromException = true;
        return e;
    }
    e.Limit = Agent.UseLimitDefault ? Partner.Limit : Agent.Limit;
    e.Discount = Agent.UseDiscountDefault ? Partner.Discount : Agent.Discount;
    return e;
}

Currency PartnerRest(Currency SaleDebt, Currency DebtSum)
{
    const Currency r = SaleDebt - DebtSum;
    return r > Currency() ? r : Currency();
}

// The limit caps the partner's balance only when LimitAction is above 1; lower actions do not
// block, so the whole balance counts. With a balance of 5000, a debt of 1000, a limit of 3000 and
// 2500 already used, action 2 gives min(4000, 500) = 500 and action 1 gives 4000. The result is
// never negative.
Currency Available(Currency SaleDebt, Currency DebtSum, Currency Limit, Currency Realization, int LimitAction)
{
    const Currency rest = PartnerRest(SaleDebt, DebtSum);
    if (rest > Currency() && LimitAction > 1) {
        const Currency a = std::min(rest, Limit - Realization);
        return a > Currency() ? a : Currency();
    }
    return rest;
}

// Keeps the time of day: one day back from 15:30 is 15:30 yesterday, unlike CalendarPeriodStart,
// which begins at midnight.
QDateTime RollingPeriodStart(const QDateTime& Now, int Days)
{
    return Now.addDays(-qint64(Days));
}

QDateTime CalendarPeriodStart(const QDate& Today, int Days)
{
    // Today counts as one of the days: 1 gives today's midnight, 7 gives midnight six days ago.
    return QDateTime(Today.addDays(1 - qint64(Days)), QTime(0, 0));
}

// The tests run in a fixed order and the first that fails decides both message and verdict.
// Discount cards skip the balance and limit tests, so only the block and the final date can refuse
// them. Verdict is also an input here, because ByAction may leave it unchanged.
void CheckPermission(int AgentType, int LimitAction, int /*LimitPeriod*/, Currency OrderAmount,
                     Currency /*OrderVolume*/, Currency SaleDebt, Currency Realization, Currency DebtSum,
                     Currency Limit, Currency /*DiscountValue*/, int /*DiscountType*/, const QDateTime& FinalDate,
                     bool VerifyFinalDate, bool Enable, QString& Message, quint8& Verdict)
{
    Message.clear();
    const bool discount = AgentType == akDiscountCard;
    if (!Enable) {
        Message = QStringLiteral("Учетная запись заблокирована");
        Verdict = vdRefused;
        return;
    }
    // The unclamped difference is used, so an overdrawn partner is refused even for an order of
    // zero. LimitAction has no say in this refusal.
    if (!discount && OrderAmount > SaleDebt - DebtSum) {
        Message = QStringLiteral("На баллансе контрагента не достаточно средств для выполнения операции");
        Verdict = vdRefused;
        return;
    }
    if (VerifyFinalDate && lovir::Clock::now() > FinalDate) {
        Message = QStringLiteral("Истек срок действия учетной записи");
        Verdict = vdRefused;
        return;
    }
    if (!discount && OrderAmount > Limit) {
        Message = QStringLiteral("Размер заказа превышает размер ограничения");
        Verdict = ByAction(LimitAction, Verdict);
        return;
    }
    // Reached only when the order fits the whole limit. With a limit of 1000 and 700 used, an
    // order of 400 passes the test above but exceeds the remaining 300. The message stays set even
    // where the action allows the order.
    if (!discount && OrderAmount > Limit - Realization) {
        Message = QStringLiteral("Размер заказа превышает размер остатка ограничения");
        Verdict = ByAction(LimitAction, Verdict);
        return;
    }
    if (discount) Message = QStringLiteral("Дисконтная карта");
    Verdict = vdAllowed;
}

// The final date is usable for a further day: with the 10th at 00:00 payment is accepted up to the
// 11th at 00:00. An account without a valid date, or without the check switched on, does not
// expire.
bool ExpiredForPayment(const TAgentRecord& Agent, const QDateTime& Now)
{
    return Agent.VerifyFinalAgentDate && Agent.FinalAgentDate.isValid() && Now > Agent.FinalAgentDate.addDays(1);
}

// The meaning of Value depends on Type: a percentage, a sum off the price, or the price itself. A
// price of 50 with Value 10 becomes 45, 40 or 10 for types 1, 2 and 3. Type 2 can fall below zero,
// so CalculateOrder floors the result.
Currency DiscountedPrice(Currency Price, int Type, Currency Value)
{
    switch (Type) {
    case 1: return CurrencyDigits(Price * (Hundred() - Value) / Hundred());
    case 2: return CurrencyDigits(Price - Value);
    case 3: return CurrencyDigits(Value);
    default: return Price;
    }
}

bool DiscountApplies(Currency Spent, Currency Amount, Currency Threshold)
{
    // Reaching the threshold exactly is enough: 900 spent plus 100 now meets 1000.
    return Spent + Amount >= Threshold;
}

// The message is set before the checks, so a successful call returns with the hint to press Ctrl.
// Only the presence flags are examined, not the values behind them.
bool PreliminaryVerification(const TOrderRec& Order, const TFuelContext& C, QString& Message)
{
    Message = QStringLiteral("Для перерасчета - нажмите Ctrl");
    for (TOrderField f : {ofMaxAmount, ofMaxVolume, ofOrderType, ofPrice, ofDiscrete})
        if (!Given(Order, f)) {
            Message = QStringLiteral("Нет обязательных полей заказа");
            return false;
        }
    if (Order.OrderType == otFullTank && C.FullTankType == 0) {
        Message = QStringLiteral("Режим \"%1\" заблокирован").arg(C.FullTankText);
        return false;
    }
    return true;
}

bool PrimaryVerification(const TOrderRec& Order, const TFuelContext& C, const QDateTime& Now, QString& Message)
{
    const bool full = Order.OrderType == otFullTank;
    // For a discount card with this full-tank type, missing price or deposit gets its own message,
    // so these tests must stand before the general one for zero volume.
    const bool emulated = C.AgentType == akDiscountCard && C.FullTankType == 1 && !full;
    if (!C.Agent.Enable) Message = QStringLiteral("Представитель заблокирован.");
    else if (ExpiredForPayment(C.Agent, Now)) Message = QStringLiteral("Окончен срок действия");
    else if (Order.Volume > Order.MaxVolume) Message = QStringLiteral("Слишком большой объем");
    else if (Order.Amount > Order.MaxAmount) Message = QStringLiteral("Слишком большая сумма");
    else if (emulated && Order.Price <= Currency() && Order.Volume <= Currency())
        Message = QStringLiteral("Невозможно рассчитать заказ");
    else if (emulated && Order.Received <= Currency() && Order.Volume <= Currency())
        Message = QStringLiteral("Нет залоговой суммы");
    else if (Order.Volume <= Currency() && !full) Message = QStringLiteral("Нулевой объем");
    else return true;
    return false;
}

// The balance is tested first and fails outright; only then does the limit decide by its action.
// Action 0 skips the limit, 1 asks the operator and 2 fails. With a limit of 1000, 700 used and an
// order of 400, the excess shown is 100.
TMoneyTest BalanceAndLimitTest(Currency Amount, bool BalanceBinds, Currency SaleDebt, Currency PartnerAmount,
                               int LimitAction, Currency Limit, Currency AgentRealiz, QString& Message)
{
    if (BalanceBinds && SaleDebt + PartnerAmount < Amount) {
        Message = QStringLiteral("Недостаток средств контагента: ") + Money2(SaleDebt + PartnerAmount - Amount);
        return mtFail;
    }
    if (LimitAction != 0 && Limit < AgentRealiz + Amount) {
        Message = QStringLiteral("Превышение ограничения на: ") + Money2(AgentRealiz + Amount - Limit);
        if (LimitAction == 1) return mtAsk;
        if (LimitAction == 2) return mtFail;
    }
    return mtPass;
}

// Completes the order in place. A full-tank order is first turned into one by amount, then the
// discount sets the price, and then volume and amount are derived from each other. Missing
// mandatory fields do not stop the calculation; they only make the result false.
bool CalculateOrder(TOrderRec& O, const TFuelContext& C, TCalcEffects& Fx)
{
    bool complete = true;
    for (TOrderField f : {ofMaxAmount, ofMaxVolume, ofOrderType, ofPrice, ofDiscrete})
        if (!Given(O, f)) complete = false;
    const TDiscountParams& d = C.Params.Discount;
    const TLimitParams& l = C.Params.Limit;
    const Currency discounted = DiscountedPrice(C.BasePrice, d.Type, d.Value);
    if (O.OrderType == otFullTank) {
        Fx.FullTank = true;
        // With this type the order stays a full-tank one with no sum, so neither the volume nor
        // the amount branch below touches it.
        if (C.FullTankType == 2) {
            O.Amount = Currency();
            O.Received = Currency();
        } else {
            Currency amount;
            if (C.AgentType == akDiscountCard && C.FullTankType == 1) {
                amount = std::min(O.MaxAmount, O.Received);
            } else {
                // The ceiling is the smallest of all bounds that apply. With a maximum of 5000, a
                // balance of 3000 and a limit of 4000 of which 2500 is used, the amount is 1500,
                // which buys 30 at a price of 50. A zero Received means no such bound here, while
                // in the discount card branch above it gives zero.
                amount = std::min(O.MaxAmount, C.SaleDebt + C.PartnerAmount);
                if (O.Received != Currency()) amount = std::min(amount, O.Received);
            }
            if (l.LimitAction != 0) amount = std::min(amount, l.Limit - C.AgentRealiz);
            if (amount < Currency()) amount = Currency();
            Currency price = d.Type != 0 && C.DiscountPasses ? discounted : C.BasePrice;
            Currency volume;
            if (price > Currency()) volume = VolumeBought(amount, price, O.Discrete);
            else price = Currency();
            if (volume > O.MaxVolume) volume = O.MaxVolume;
            O.Price = price;
            O.Volume = volume;
            O.Amount = RoundByType(O.RoundMode, price * volume);
            O.Received = O.Amount;
            // Sends the order through the by-amount branch below, which is why ofAmount must also
            // be marked as filled.
            O.OrderType = otByAmount;
        }
        IncludeOrderField(O.Filled, ofAmount);
        IncludeOrderField(O.Filled, ofVolume);
    }
    if (d.Type != 0) {
        if (C.DiscountPasses) {
            // When the threshold is not met, the price stays as it came and the order is only
            // marked with "*".
            O.Price = discounted > Currency() ? discounted : Currency();
            O.Remark.clear();
        } else {
            O.Remark = QStringLiteral("*");
        }
    }
    if (O.OrderType == otByVolume) {
        // Leaving here skips the adjustment of Received, as there is no amount yet to compare it
        // with.
        if (!Given(O, ofVolume)) return complete;
        O.Volume = AlignDown(O.Volume, O.Discrete);
        O.Amount = RoundByType(O.RoundMode, O.Price * O.Volume);
        IncludeOrderField(O.Filled, ofAmount);
    } else if (O.OrderType == otByAmount) {
        if (!Given(O, ofAmount)) return complete;
        // A zero price cannot be turned into a volume, so the order keeps the one it has.
        if (O.Price != Currency()) {
            if (O.Discrete <= Currency()) RaiseZeroStep();
            O.Volume = CalcByType(O.RoundMode, O.Discrete, O.Price, O.Amount);
            IncludeOrderField(O.Filled, ofVolume);
            // The amount is restated from the volume just found, so that it matches what is
            // dispensed; from then on the order counts as one by volume. Other amount types keep
            // the ordered sum.
            if (C.AmountType == 0) {
                O.Amount = RoundByType(O.RoundMode, O.Price * O.Volume);
                O.OrderType = otByVolume;
            }
        }
    }
    // Received never ends below the amount. From pay category 1 up it equals the amount; otherwise
    // a larger sum is kept.
    if (C.PayCategory >= 1) O.Received = O.Amount;
    if (O.Received < O.Amount) O.Received = O.Amount;
    return complete;
}

// Two passes are needed: the threshold is tested against the whole bill, so the total at catalog
// prices must be known before any item gets its discount. Starting from catalog prices also keeps
// a repeated call from applying the discount twice.
void CalculateSale(TTrOrderRec& Sale, const TShopContext& C)
{
    const TDiscountParams& d = C.Discount;
    Currency undiscounted;
    for (const TBillItem& i : Sale.Items) undiscounted += i.CatalogPrice * i.Quantity;
    // Earlier purchases count towards the threshold only when the discount has an accumulation
    // period; otherwise this bill has to reach it alone.
    const Currency spent = d.Type != 0 && d.CachePeriod != 0 ? C.Spent : Currency();
    const bool passes = DiscountApplies(spent, undiscounted, d.Threshold);
    Sale.Amount = Currency();
    Sale.FullAmount = Currency();
    for (TBillItem& i : Sale.Items) {
        if (d.Type == 0) {
            i.Price = i.CatalogPrice;
        } else if (passes) {
            switch (d.Type) {
            case 1: i.Price = Round2(i.CatalogPrice * (Hundred() - d.Value) / Hundred()); break;
            case 2: {
                const Currency p = Round2(i.CatalogPrice - d.Value);
                i.Price = p > Currency() ? p : Currency();
                break;
            }
            case 3: i.Price = Round2(d.Value); break;
            default: i.Price = i.CatalogPrice; break;
            }
        }
        // Rounding happens per item, so the total equals the sum of the item amounts. Three pieces
        // at 33.33 less 10% cost 30.00 each and 90.00 together.
        i.Amount = Round2(i.Price * i.Quantity);
        Sale.Amount += i.Amount;
        // The full amount uses the ordered quantity, whereas the amount to pay uses the current
        // one.
        Sale.FullAmount += Round2(i.CatalogPrice * i.OrderedQuantity);
    }
    if (Sale.Received < Sale.Amount) Sale.Received = Sale.Amount;
}

// Estimates how much fuel each remaining sum still buys at the discounted price. A remainder of
// 1000 at 50 less 10% is divided by 45 and shown as 22. With no rows the list is empty, without
// heading or footnote.
QStringList RestsBlock(const QVector<TFuelRest>& Rows, const QString& VolumeUnit, bool PrintLimits)
{
    QStringList out;
    if (Rows.isEmpty()) return out;
    const QString rule(30, QLatin1Char('-'));
    out << rule << QStringLiteral("    Остатки лимитов") << rule;
    for (const TFuelRest& r : Rows) {
        Currency unit;
        switch (r.DiscountType) {
        case 0: unit = r.Price; break;
        case 1: unit = CurrencyDigits(r.Price * (Hundred() - r.DiscountValue) / Hundred()); break;
        case 2: unit = CurrencyDigits(r.Price - r.DiscountValue); break;
        case 3: unit = CurrencyDigits(r.DiscountValue); break;
        default: unit = r.Price; break;
        }
        QString line = r.FuelName + QStringLiteral(": ") + Money2(r.Remains);
        // A row without a usable unit price has no volume to estimate.
        if (unit > Currency())
            line += QLatin1Char('(') + QString::number((r.Remains / unit).roundedTo(0).raw() / Currency::Scale) +
                    VolumeUnit + QStringLiteral("*)");
        if (PrintLimits) line += QStringLiteral(" из ") + Money2(r.Limit);
        out << line;
    }
    out << rule << QStringLiteral("* Даны ориентировочные объемы") << QStringLiteral("  ");
    return out;
}

QString CardNumberLine(const QString& Code, int Position, int Size)
{
    // Position counts from 1 and mid from 0: position 3 with size 4 takes the third to sixth
    // characters. Lower positions start at the beginning, and a negative size yields nothing
    // instead of the whole remainder.
    return QStringLiteral("Номер карты: ") + Code.mid(qMax(0, Position - 1), qMax(0, Size));
}

QString TruncatedAgentName(const QString& Name, int Truncate)
{
    return Truncate >= 1 ? Name.left(Truncate) : Name;
}

// Price is the one already discounted, so the full price is worked back from it. At 45 after 10%,
// a volume of 20 and an amount of 900 give 50 * 20 - 900 = 100. Types other than 1 and 2 print no
// lines.
QStringList DiscountLines(int Type, Currency Value, Currency Price, Currency Volume, Currency Amount,
                          const QString& VolumeUnit)
{
    const auto& f = lovir::FormatSettings::current();
    if (Type == 1) {
        Currency sum;
        // At 100% the division below would be by zero.
        if (Value == Hundred()) sum = Amount;
        else sum = Round2(Price * Hundred() / (Hundred() - Value) * Volume - Amount);
        return {QStringLiteral("Скидка ") + DotGeneral(Value) + QLatin1Char('%'),
                QStringLiteral("Сумма скидки: ") + DotMoney2(sum)};
    }
    if (Type == 2) {
        const Currency sum = Round2((Price + Value) * Volume - Amount);
        return {QStringLiteral("Скидка ") + DotGeneral(Value) + f.currencyString + QLatin1Char('/') + VolumeUnit,
                QStringLiteral("Сумма скидки: ") + DotMoney2(sum)};
    }
    return {};
}

// For amount type 1 the slip shows price and sum as zero while the volume stays real.
QString FuelQuittanceText(const TOrderRec& O, int AmountType, const QString& PartnerName, const QString& AgentName,
                          const QString& VolumeUnit)
{
    const auto& f = lovir::FormatSettings::current();
    const bool zero = AmountType == 1;
    QStringList l;
    l << QStringLiteral("Контрагент:  ") + PartnerName << QStringLiteral("Представитель:  ") + AgentName
      << O.FullFuelName + QStringLiteral("  Колонка ") + QString::number(O.PumpNum)
      << QStringLiteral("Объем: ") + f.formatFloat(O.Volume, 2) + VolumeUnit
      << QStringLiteral("Цена: ") + f.formatFloat(zero ? Currency() : O.Price, 2) + QStringLiteral("р.")
      << QStringLiteral("Cумма: ") + f.formatFloat(zero ? Currency() : O.Amount, 2) + QStringLiteral("р.")
      << QStringLiteral(" ") << QStringLiteral("Подпись представителя:");
    for (int i = 0; i < 10; ++i) l << QStringLiteral(" ");
    return l.join(QStringLiteral("\r\n"));
}

QStringList ShopQuittanceLines(const QString& PartnerName, const QString& AgentName, Currency Amount)
{
    QStringList l;
    l << QStringLiteral("Контрагент: ") + PartnerName << QStringLiteral("Представитель: ") + AgentName
      << QStringLiteral("Отпущено товаров")
      << QStringLiteral("Сумма: ") + lovir::FormatSettings::current().formatFloat(Amount, 2) + QStringLiteral("р.")
      << QStringLiteral(" ") << QStringLiteral("Подпись представителя:");
    for (int i = 0; i < 10; ++i) l << QStringLiteral(" ");
    return l;
}

// Picture holds a form for positive numbers and, after a semicolon, one for negatives. The zeros
// set the minimum width and "#" adds none, so -5 with "+#000; -#000" becomes " -005", its leading
// space included. With a single form the minus is put before the digits instead.
QString FormatSigned(qint64 Value, const QString& Picture)
{
    const QStringList sections = Picture.split(QLatin1Char(';'));
    const QString pic = Value < 0 && sections.size() > 1 ? sections.at(1) : sections.at(0);
    const qint64 v = Value < 0 && sections.size() > 1 ? -Value : Value;
    const int digits = int(pic.count(QLatin1Char('0')));
    QString number = QString::number(v < 0 ? -v : v).rightJustified(digits, QLatin1Char('0'));
    if (v < 0) number.prepend(QLatin1Char('-'));
    // The picture's literals stay where they are; its digit places become the number.
    const int first = int(pic.indexOf(QRegularExpression(QStringLiteral("[#0]"))));
    int last = first;
    for (int i = first; i >= 0 && i < pic.size(); ++i)
        if (pic.at(i) == QLatin1Char('#') || pic.at(i) == QLatin1Char('0')) last = i;
    if (first < 0) return pic;
    return pic.left(first) + number + pic.mid(last + 1);
}

// Volume and amount are written as whole hundredths without a decimal separator; finer digits are
// cut off. Taking swaps the printed signs of the volume: 12.50 taken for 500.00 ends in
// "-1250X50000" and a carriage return.
QString HistoryLine(const QDateTime& When, const QString& FuelName, Currency Volume, Currency Amount, bool Taking)
{
    const qint64 hundredths = Volume.raw() / (Currency::Scale / 100);
    const qint64 kopecks = Amount.raw() / (Currency::Scale / 100);
    return When.toString(QStringLiteral("yyMMddhhmm")) + FuelName +
           FormatSigned(hundredths, Taking ? QStringLiteral("-#000; +#000") : QStringLiteral("+#000; -#000")) +
           QLatin1Char('X') + FormatSigned(kopecks, QStringLiteral("#000; #000")) + QLatin1Char('\r');
}

// An overlong code is dropped rather than cut, since its first 40 characters could match a
// different card.
QString LookupCode(const QString& Code)
{
    // The column holds 40 characters: a longer code belongs to no card.
    return Code.size() > 40 ? QString() : Code;
}

} // namespace Agents
