/*
 * Finds a threshold discount for a fuel order and carries the order through choice, preview,
 * composing, delivery and booking. The table is parsed once; found picks a row and applied
 * recalculates price, litres and money, both without changing members, while ApllyDiscount also
 * keeps the outcome for the receipts. Device work runs through m_dev, whose callbacks lead back to
 * the print and debit methods here. The order is normally composed before prepareRegistration
 * settles it, and a stored order is composed there first. While m_haveEmulePB is set, the order is
 * passed to the devices as a full tank and gets its own type back afterwards.
 */
#include "payments/Discount/CommonPMInstance.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "payments/Discount/frDiscountMain.h"
#include "payments/FuelPayment.h"
#include "payments/PMCheckPrinting.h"
#include "payments/PMOrderSteps.h"
#include "payments/PMScenarios.h"
#include "payments/PMUtilsUnit.h"
#include "platform/db/Query.h"
#include "platform/ui/MessageBox.h"

#include <initializer_list>
#include <stdexcept>

namespace Discount {

using lovir::MsgIcon;
using lovir::ShowMessage;

namespace {

using namespace PMSteps;

// Price x (100 - Percent) / 100 on exact money, to 1/10000.
Currency PercentOff(Currency Price, Currency Percent)
{
    // The 128-bit product cannot overflow where a 64-bit one could. In units of 1/10000, a price
    // of 50 less 5 percent is 500000 x 950000 / 1000000 = 475000, which is 47.50. A negative
    // percent makes the factor larger than 100 and so raises the price.
    const __int128 factor = __int128(100) * Currency::Scale - Percent.raw();
    return Currency::fromRaw(lovir::RoundedQuotient(__int128(Price.raw()) * factor, __int128(100) * Currency::Scale));
}

} // namespace

// Turns text of the form "threshold=value" into rows, one for each line that is not blank,
// whichever line ending is used. "0=3", a blank line and "1000=5" give two rows, (0, 3) and (1000,
// 5).
QVector<TDiscountRow> ParseDiscountTable(const QString& Text)
{
    QVector<TDiscountRow> rows;
    QString t = Text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Text that is not a number becomes zero instead of dropping its row, so the rows after it
    // keep their numbers.
    const auto number = [](const QString& s) {
        bool ok = false;
        const Currency v = Currency::fromString(s.trimmed(), &ok);
        return ok ? v : Currency();
    };
    for (const QString& line : t.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            // A line without "=" also keeps its place as a row of zeros. It still takes part in
            // the search of FindDiscount, where it can match while the best threshold so far is
            // zero.
            rows.append({Currency(), Currency()});
            continue;
        }
        rows.append({number(line.left(eq)), number(line.mid(eq + 1))});
    }
    return rows;
}

// Picks the row with the highest threshold that does not exceed Base; the rows need not be sorted.
// With (0, 3), (1000, 5) and (5000, 7), a base of 1200 gives discount 5, threshold 1000 and row 2,
// counted from 1. Among equal thresholds the later row wins, because the comparison is <=. With no
// match everything stays zero, and a negative threshold never matches, since the search starts
// from zero.
void FindDiscount(const QVector<TDiscountRow>& Rows, Currency Base, Currency& Disc, Currency& Threshold, int& Row)
{
    Disc = Threshold = Currency();
    Row = 0;
    for (int i = 0; i < Rows.size(); ++i) {
        const Currency t = Rows[i].Threshold;
        if (Threshold <= t && t <= Base) {
            Threshold = t;
            Disc = Rows[i].Value;
            Row = i + 1;
        }
    }
}

// Builds its own settings object from the frame's and does not keep the pointer to the frame. The
// table is read only here, so the rows stay fixed for the life of the instance.
TCommonPMInstance::TCommonPMInstance(std::shared_ptr<TfrDiscContainer> Owner)
    : m_owner(std::make_shared<WODiscount::TWODiscountSettings>(Owner->Settings()))
{
    // The settings are asked for the table without a fuel name: no kind tells fuels apart there.
    QString table;
    m_owner->GetDiscounts(QString(), table);
    m_rows = ParseDiscountTable(table);
    // Later steps compare a delivery with m_prepared.Volume even when nothing was composed by this
    // instance, so the record needs defined values from the start.
    InitOrderRec(m_prepared);
    // The callbacks get a const order while the methods behind them take a changeable one, hence
    // the local copies: nothing a print or debit does to its order comes back to the caller. Print
    // follows the full-check setting, PrintZero always passes false.
    m_dev.Print = [this](const TOrderRec& O, bool IsReturn) {
        TOrderRec c = O;
        return printCheck(c, IsReturn, m_disc, fullCheck());
    };
    m_dev.PrintZero = [this](const TOrderRec& O) {
        TOrderRec c = O;
        return printCheck(c, false, m_disc, false);
    };
    m_dev.Pawn = [this](const TOrderRec& O) {
        TOrderRec c = O;
        printPawnCheck(c);
    };
    m_dev.Debit = [this](const TOrderRec& O, bool Return, bool Check) {
        TOrderRec c = O;
        return termDebit(c, Return, Check);
    };
}

void TCommonPMInstance::report(const QString& Op) const
{
    FuelPayment::Report(QStringLiteral("TCommonPMInstance.") + Op);
}

QString TCommonPMInstance::PaymentModeName()
{
    try {
        return m_owner->GetName();
    } catch (...) {
        report(QStringLiteral("PaymentModeName"));
    }
    return QString();
}

int TCommonPMInstance::PaymentModeID()
{
    try {
        return m_owner->GetPaymentModeID();
    } catch (...) {
        report(QStringLiteral("PaymentModeID"));
    }
    // Returned when reading the settings threw; the exception is reported and goes no further.
    return -1;
}

bool TCommonPMInstance::IsCash()
{
    // Exactly 1 counts as cash here, whereas the price terms and the receipt branches below only
    // tell zero from non-zero.
    return m_owner->GetIsOnHand() == 1;
}

void TCommonPMInstance::SetParam(const QString& Name, const QVariant& Value)
{
    // Other parameter names are ignored without a report.
    if (Name == QLatin1String("HaveEmulePB")) m_haveEmulePB = Value.toBool();
}

bool TCommonPMInstance::fullCheck() const
{
    return m_owner->GetPrintFullCheck();
}

quint8 TCommonPMInstance::scenario() const
{
    // Worked out from the settings at each call and not cached. It can throw, as ChangeStored
    // allows for.
    return InstanceScenario(*m_owner, m_owner->GetPrintBefore());
}

// ---- the discount arithmetic ----

TCommonPMInstance::TFound TCommonPMInstance::found(const TOrderRec& Order) const
{
    // Type 0 weighs the order's money against the thresholds and type 1 its litres; another type
    // returns the empty result. The stored base may have the order added to it: with 900 stored
    // and an order for 300 the base is 1200, or 900 when the order is not included.
    TFound f;
    try {
        const int type = m_owner->GetPorogType(Order.FuelName);
        if (type != 0 && type != 1) return f;
        const Currency own = type == 0 ? Order.Amount : Order.Volume;
        const Currency base = m_owner->GetThresholdIncludesOrder() ? m_owner->GetThresholdBase() + own
                                                                   : m_owner->GetThresholdBase();
        if (!m_rows.isEmpty()) FindDiscount(m_rows, base, f.Disc, f.Threshold, f.Row);
        // The tens digit of Define is 2 for a positive discount and 1 for a zero or negative one;
        // the units digit is 2 when the threshold is reached. A base of 1200 with row (1000, 5)
        // gives 22. An empty table with a base of zero or more gives 12.
        const quint8 k = f.Threshold > base ? 1 : 2;
        f.Define = f.Disc > Currency() ? 20 + k : 10 + k;
    } catch (...) {
        report(QStringLiteral("ExtractActualDisc"));
    }
    return f;
}

void TCommonPMInstance::ExtractActualDisc(const TOrderRec& Order, Currency& Disc, Currency& Threshold)
{
    const TFound f = found(Order);
    Disc = f.Disc;
    Threshold = f.Threshold;
    m_discRow = f.Row;
}

// Besides returning the code this moves m_discRow, which GetDiscountMark later writes out. The
// discount kept for the receipts, m_disc, changes only through ApllyDiscount and the steps before
// registration.
quint8 TCommonPMInstance::DefineDiscount(const TOrderRec& Order)
{
    const TFound f = found(Order);
    m_discRow = f.Row;
    return f.Define;
}

void TCommonPMInstance::refuse(const QString& Text)
{
    // One order is priced many times, at preview, choice, composing and delivery; the flag keeps
    // the same refusal from popping up at each of them.
    if (m_noticeShown) return;
    m_noticeShown = true;
    ErrorBox(Text);
}

// Value is taken as given and stored as m_defineResult, while the row is looked up again from the
// order. Callers therefore pass the code DefineDiscount gave for the same order, or the receipts
// would describe a different discount.
void TCommonPMInstance::ApllyDiscount(quint8 Value, const TOrderRec& SrcIn, int ApplyType, TOrderRec& Dest)
{
    const TOrderRec Src = SrcIn;   // Dest may be the same record
    m_defineResult = Value;
    const TFound f = found(Src);
    m_disc = f.Disc;
    m_discRow = f.Row;
    QString refusal;
    Dest = applied(f, Value, Src, ApplyType, &refusal);
    if (!refusal.isEmpty()) refuse(refusal);
}

// Changes no member, so the const pricing paths can use it too. ApplyType 0 keeps the money and
// recalculates the litres, 1 keeps the litres and recalculates the money, and 2 chooses 0 for an
// order by amount and 1 otherwise. 100 forces the litres to stay, whatever the order's type.
// Refusal may be null.
TOrderRec TCommonPMInstance::applied(const TFound& F, quint8 Value, const TOrderRec& Src, int ApplyType, QString* Refusal) const
{
    TOrderRec Dest = Src;
    try {
        int t = ApplyType;
        // An order by amount has its money fixed, so the litres must give way. The test comes
        // before 100 is turned into 1; the other way round, a forced price change would be undone
        // here.
        if (Src.OrderType == otByAmount && t == 1) t = 0;
        const bool toPriceAfter = t == 100;
        if (toPriceAfter) t = 1;
        if (t == 2) t = Src.OrderType == otByAmount ? 0 : 1;
        // Code 12 covers zero and negative discounts. A negative one is a markup, for example -2
        // percent turns 50 into 51, so it needs the setting's permission.
        const bool apply = Value == 22 || (Value == 12 && m_owner->GetAllowPriceMarkup());
        if (apply) {
            const int discType = m_owner->GetDiscType(Src.FuelName);
            // A refused discount returns the order exactly as it came, skipping the rounding
            // below. A fixed discount equal to the price is already refused, while 100 percent
            // passes and gives a price of zero.
            if (discType == 1 && F.Disc >= Src.Price) {
                if (Refusal) *Refusal = QStringLiteral("Скидка не применима, т.к. величина скидки превышает цену топлива.");
                return Dest;
            }
            if (discType == 0 && F.Disc > Currency::fromInt(100)) {
                if (Refusal) *Refusal = QStringLiteral("Скидка более 100% не применима.");
                return Dest;
            }
            // An order by amount turned into litres still has to spend the customer's money, so
            // the litres are recalculated.
            if (m_amountConverted && !toPriceAfter) t = 0;
            // The saved price is the one before discount. Starting from the current price would
            // take the discount twice: 50 less 5 percent is 47.50, and a second pass would reach
            // 45.125.
            const Currency bp = m_amountConverted ? m_savedPrice : Src.Price;
            const Currency np = discType == 0 ? RoundByType(Src.RoundMode, PercentOff(bp, F.Disc))
                                              : (bp - F.Disc).roundedTo(2);
            if (t == 0) {
                // The money the litres are bought with. For an order by amount it is the sum
                // preview remembered, not the one in Src, which an earlier pass may have rounded.
                // 1000 at 47.50 instead of 50 buys about 21.05 litres instead of 20.
                Currency ba;
                switch (Src.OrderType) {
                case otFullTank: ba = Src.Amount; break;
                case otByVolume: ba = m_amountConverted && m_savedAmount > Currency() ? m_savedAmount : Src.Amount; break;
                case otByAmount: ba = m_savedAmount; break;
                default: break;
                }
                Dest.Price = np;
                // A full percentage discount leaves a price of zero, which cannot be divided by,
                // so the litres stay as ordered.
                Dest.Volume = discType == 0 && np <= Currency() ? Src.Volume
                                                                : CalcByType(Src.RoundMode, Src.Discrete, np, ba);
                // More fuel than the dispenser may give: the discount goes to the price instead.
                if (Given(Dest, ofMaxVolume) && Dest.Volume > Dest.MaxVolume) return applied(F, Value, Src, 100, Refusal);
            } else {
                // The litres stay and the money follows: 20 litres at 47.50 instead of 50 cost 950
                // instead of 1000.
                Dest.Price = np;
                Dest.Amount = RoundByType(Src.RoundMode, np * Src.Volume);
            }
        }
        // The money that one dispensing step is worth. Under full check a difference smaller than
        // this is taken for rounding of the litres: 21.05 x 47.50 = 999.875, within 0.475 of 1000
        // at a step of 0.01, so the round 1000 is kept. Without full check the amount becomes
        // price times litres.
        const Currency step = Dest.Price * Dest.Discrete;
        const Currency pv = Dest.Price * Dest.Volume;
        if (!(Abs(pv - Dest.Amount) < step && fullCheck())) Dest.Amount = RoundByType(Dest.RoundMode, pv);
        if (Dest.Received < Dest.Amount) Dest.Received = Dest.Amount;
        else if (Abs(pv - Dest.Received) <= step && fullCheck()) Dest.Amount = Dest.Received;
        // Derives the litres from the money once more, and accepts them only if they lead back to
        // exactly the same amount. After a receipt, a deposit or a terminal step the litres are
        // already known outside this order and must not move.
        if (Dest.OrderType == otByAmount && fullCheck() && !m_dev.ReceiptPrinted && !m_dev.PawnPrinted && !m_dev.Debited
            && !m_dev.Checked) {
            TOrderRec trial = Dest;
            if (trial.Price > Currency()) trial.Volume = CalcByType(trial.RoundMode, trial.Discrete, trial.Price, trial.Amount);
            if (RoundByType(trial.RoundMode, trial.Volume * trial.Price) == Dest.Amount) Dest.Volume = trial.Volume;
        }
        fixDiscret(Dest);
    } catch (...) {
        report(QStringLiteral("ApllyDiscount"));
    }
    return Dest;
}

void TCommonPMInstance::FixDiscret(TOrderRec& Order)
{
    fixDiscret(Order);
}

void TCommonPMInstance::fixDiscret(TOrderRec& Order) const
{
    try {
        // Amount is rounded first, because the comparisons with Received rely on it. Under full
        // check Received is left alone; otherwise it is raised to the amount and, when the receipt
        // is printed before delivery, to price times litres as well.
        Order.Amount = RoundByType(Order.RoundMode, Order.Amount);
        if (Order.Amount > Order.Received && !fullCheck()) Order.Received = Order.Amount;
        const Currency x = RoundByType(Order.RoundMode, Order.Price * Order.Volume);
        if (Order.Received < x && !fullCheck() && m_owner->GetPrintBefore()) Order.Received = x;
    } catch (...) {
        report(QStringLiteral("FixDiscret"));
    }
}

QString TCommonPMInstance::GetDiscountMark(const TOrderRec& Order)
{
    try {
        QString real;
        GetXMLParam(Order.ExtData, SelectPMPluginID, RealPriceKey, real);
        bool ok = false;
        const Currency price = BagToCurrency(real, &ok);
        // A sale at a price other than the stored one is marked with its table row, so 47.50
        // against a stored 50 from row 2 gives "2". An equal, absent or unreadable stored price
        // gives "*". m_discRow must already belong to this order.
        if (ok && price != Order.Price) return QString::number(m_discRow);
    } catch (...) {
        report(QStringLiteral("GetDiscountMark"));
    }
    return QStringLiteral("*");
}

// With no such device, or no driver manager at all, the answer depends on whether a fiscal device
// is required. A device that is found must be a registrator and must initialise with 0; one of
// another kind is not initialised.
bool TCommonPMInstance::CheckOfExistenceFR(const QString& RegistratorID)
{
    try {
        const std::shared_ptr<IDevice> d = DriverManager ? DriverManager->InstanceByID(RegistratorID) : nullptr;
        if (!d) return !RequireFiscalDevice();
        auto fr = std::dynamic_pointer_cast<IRegistrator>(d);
        return fr && d->Init() == 0;
    } catch (...) {
        FuelPayment::Report(QStringLiteral("TCommonPMInstance.CheckOfExistenceFR"));
    }
    return false;
}

// ---- the choice of the mode ----

bool TCommonPMInstance::ConfirmChoisePM(TOrderRec& Order, bool)
{
    try {
        bool result = true;
        // Without full check the sale is settled in litres, so an order by amount becomes one by
        // volume. The price is saved before any discount touches it, as the base for later
        // pricing.
        if (Order.OrderType == otByAmount && !fullCheck()) {
            m_savedPrice = Order.Price;
            Order.OrderType = otByVolume;
            m_amountConverted = true;
        }
        TOrderRec trial;
        ApllyDiscount(DefineDiscount(Order), Order, m_owner->GetDiscApplyType(), trial);
        const auto limits = [](const TOrderRec& O) { return FuelPayment::WithinLimits(O, true); };
        if (!limits(trial)) return false;
        const QString forFuel = m_owner->GetForFuel();
        // A substring test that ignores case; an empty setting admits every fuel. A refusal here,
        // like the one for the deposit below, does not return at once, so the remaining checks
        // still run and can show their own message.
        if (Given(Order, ofFuelName) && !forFuel.isEmpty() && !forFuel.toUpper().contains(Order.FuelName.toUpper())) {
            Warn(QStringLiteral("Выбранный вид оплаты не может быть использован\r\nвместе с выбранным видом топлива!"));
            result = false;
        }
        const quint8 sc = scenario();
        const bool received = Order.Received > Currency() && Given(Order, ofReceived);
        // A full tank has no known sum in advance, so where a deposit is required it must have
        // been received, with both a positive value and its field marked as filled.
        if ((PawnRequired(sc) || (m_owner->GetDisablePBwoPawn() && m_owner->GetIsOnHand() == 0)) && !received
            && Order.OrderType == otFullTank) {
            ErrorBox(QStringLiteral("Отпуск полного бака без залога невозможен!"));
            result = false;
        }
        // A full tank with a deposit is carried on as an order for the deposit: 2000 received at
        // 50 becomes 40 litres. Without full check it is then turned into litres and discounted in
        // place, which is why Order and not the earlier trial holds the priced figures in that
        // case.
        if (Order.OrderType == otFullTank && received) {
            m_haveEmulePB = true;
            Order.Amount = Order.Received;
            IncludeOrderField(Order.Filled, ofAmount);
            Order.OrderType = otByAmount;
            Order.Volume = CalcByType(1, Order.Discrete, Order.Price, Order.Amount);
            Order.Amount = fullCheck() ? Order.Received : RoundByType(Order.RoundMode, Order.Volume * Order.Price);
            IncludeOrderField(Order.Filled, ofVolume);
            if (Order.Received < Order.Amount) Order.Received = Order.Amount;
            else if (Order.Received > Order.Amount && Abs(Order.Price * Order.Volume - Order.Received) <= Order.Price * Order.Discrete
                     && fullCheck())
                Order.Amount = Order.Received;
            if (!fullCheck()) {
                m_savedAmount = Order.Received;
                m_savedPrice = Order.Price;
                Order.OrderType = otByVolume;
                m_amountConverted = true;
                ApllyDiscount(DefineDiscount(Order), Order, m_owner->GetDiscApplyType(), Order);
            }
        }
        if (!limits(Order)) return false;
        // the sale as its receipt will show it, for the order's start to store before composing
        const TOrderRec& priced = m_haveEmulePB ? Order : trial;
        if (m_haveEmulePB && fullCheck()) return result;   // priced only when composed
        // The parameters are written into an existing document, so blank data is replaced by an
        // empty one first.
        if (Order.ExtData.trimmed().isEmpty()) Order.ExtData = EmptyOrderData;
        SetXMLParams(Order.ExtData, RegistrationSectionGUID,
                     {{PricedAmountKey, BagCurrency(fullCheck() ? priced.Amount
                                                                : RoundByType(priced.RoundMode, priced.Price * priced.Volume))},
                      {PricedPriceKey, BagCurrency(priced.Price)},
                      {PricedVolumeKey, BagCurrency(priced.Volume)}},
                     Order.ExtData);
        return result;
    } catch (...) {
        report(QStringLiteral("ConfirmChoisePM"));
    }
    return false;
}

// ---- the order's events ----

bool TCommonPMInstance::OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order)
{
    FuelPayment::TKindSteps kind;
    // Answers true even when preview had no panel to draw on.
    kind.Show = [this](TOrderRec& O) {
        preview(O);
        return true;
    };
    kind.Compose = [this](TOrderRec& O) { return compose(O); };
    // Preparing debits, refunds and prints, so once it has succeeded a repeated event must not run
    // it again.
    kind.Prepare = [this](TOrderRec& O) { return m_registrationPrepared || prepareRegistration(O); };
    m_dev.Into(kind);
    kind.Report = [this](const QString& Step) { report(Step); };
    // With no panel the screen only asked: the order is not this payment's yet.
    if (Event != evChoisePaymentMode || m_panel) kind.Self = weak_from_this().lock();
    return FuelPayment::OnOrderEvent(Stage, Event, Order, kind);
}

// The payment screen shows the discounted order; the order itself is not changed.
bool TCommonPMInstance::preview(TOrderRec& O)
{
    // Done before the panel check, so the ordered sum is remembered even when there is nothing to
    // show it on; applied needs it to work out the litres.
    if (O.OrderType == otByAmount) m_savedAmount = O.Amount;
    if (!m_panel) return false;
    TOrderRec trial;
    ApllyDiscount(DefineDiscount(O), O, m_owner->GetDiscApplyType(), trial);
    FuelPayment::ShowOnPanel(m_panel, trial);
    return true;
}

void TCommonPMInstance::nonCashAmount(TOrderRec& O)
{
    FuelPayment::TPriceTerms t = PriceTerms(m_owner->GetIsOnHand() != 0, fullCheck(), O.OrderType);
    // Cash orders, and orders by amount under full check, keep their money as it is.
    if (!t.ChargeLitres) return;
    t.Round = FuelPayment::TPriceTerms::TRound::Kept;
    O = FuelPayment::Priced(O, t);
}

// What was charged beyond the order, as one unit at that price.
TOrderRec TCommonPMInstance::divisionOrder(const TOrderRec& Src, const TOrderRec& O) const
{
    // With 1000 charged and 900 poured the result is one unit at 100. The copy lets go of Payment,
    // so it holds no link to the payment object.
    TOrderRec d = Src;
    d.Payment.reset();
    const Currency x = fullCheck() ? Src.Amount : RoundByType(Src.RoundMode, Src.Volume * Src.Price);
    d.Amount = x - O.Amount;
    d.Price = d.Amount;
    d.Volume = Currency::fromInt(1);
    return d;
}

bool TCommonPMInstance::compose(TOrderRec& O)
{
    // Comes before the discount, so the composed order keeps the full price. The discount sum on
    // the receipt and the new discount for a short delivery are both measured from it.
    m_dev.Compose(O);
    m_composed = true;
    ApllyDiscount(DefineDiscount(O), O, m_owner->GetDiscApplyType(), O);
    const quint8 sc = scenario();
    // The devices see a full tank from here on. The real type has to be put back on each way out:
    // after a refused debit, after a failure and after success.
    if (m_haveEmulePB) {
        m_savedOrderType = O.OrderType;
        O.OrderType = otFullTank;
    }
    nonCashAmount(O);
    // The terminal goes before the receipt, so a refused debit leaves nothing printed.
    if (DeviceIDSet(m_owner->GetTerminal()) && !beforeTermDebit(O, sc)) {
        if (m_haveEmulePB) O.OrderType = m_savedOrderType;
        return false;
    }
    m_dev.FollowDebit(O);
    nonCashAmount(O);
    if (O.Received < O.Amount) O.Received = O.Amount;
    TableauDisplay(O);
    bool ok = false;
    try {
        ok = composeGuarded(O, sc);
    } catch (...) {
        report(QStringLiteral("OrderEvent evComposeOrder"));
        ok = false;
    }
    if (!ok) {
        if (m_haveEmulePB && O.OrderType == otFullTank) O.OrderType = m_savedOrderType;
        // The debit may already have gone through when the receipt fails, so it is taken back and
        // the customer is not charged for an order that was not composed.
        m_dev.UndoDebit();
    }
    return ok;
}

bool TCommonPMInstance::composeGuarded(TOrderRec& O, quint8 Sc)
{
    const QString reg = m_owner->GetRegistrator();
    if (!CheckOfExistenceFR(reg)) {
        Warn(FrInitError);
        return false;
    }
    if (DeviceIDSet(reg)) {
        // Taken before printing to tell whether this very call printed. On a repeated call the
        // earlier receipt stands, and the discount remembered for its return must not be
        // overwritten.
        const bool printed = m_dev.ReceiptPrinted || m_dev.ZeroPrinted;
        if (!m_dev.ReceiptBefore(O, Sc, FullTank(O) || m_haveEmulePB, m_owner->GetPrintPawn())) return false;
        // A return gives back the discount the receipt was printed with.
        if (!printed && (m_dev.ReceiptPrinted || m_dev.ZeroPrinted)) {
            m_printedDisc = m_disc;
            m_printedWithDiscount = m_disc > Currency();
            // At the discounted price, as the receipt sold it.
            if (m_dev.ReceiptPrinted && !FullTank(O) && !m_haveEmulePB)
                m_dev.MarkSold(O, fullCheck() ? O.Amount : RoundByType(O.RoundMode, O.Price * O.Volume));
        }
    }
    if (m_haveEmulePB) O.OrderType = m_savedOrderType;
    FixDiscret(O);
    // The yardstick for the delivery: a poured volume that differs from this one counts as a
    // changed order. It is taken after the type is restored and the sums are fixed, and it drops
    // Payment so that the stored copy does not hold the payment object.
    m_prepared = O;
    m_prepared.Payment.reset();
    FuelPayment::RecordConfirmed({m_prepared.Volume, m_haveEmulePB || FullTank(m_dev.Composed)});
    return true;
}

FuelPayment::TPriceTerms PriceTerms(bool Cash, bool FullCheck, quint8 OrderType)
{
    FuelPayment::TPriceTerms t;
    t.FullCheck = FullCheck;
    // Non-cash orders by volume are charged by litres in either mode, those by amount only without
    // full check, and cash orders never.
    t.ChargeLitres = !Cash && (OrderType == otByVolume || !FullCheck);
    return t;
}

bool TCommonPMInstance::discountedAnew(const TOrderRec& Poured) const
{
    // Composed with 40 litres and stopped at 25, an order is discounted again; poured in full it
    // is not. A stored order and one changed after its debit keep the price they have.
    return m_composed && !m_storedPriced && Poured.Volume != m_prepared.Volume && !m_dev.ChangedAfterDebit;
}

TOrderRec TCommonPMInstance::deliveredBase(const TOrderRec& Composed, const TOrderRec& Poured) const
{
    // Starts from the composed order at its full price and puts in the litres poured. 40 litres at
    // 50 stopped at 25 gives 1250, so a money threshold of 1500 that the ordered 2000 had passed
    // is missed when the order alone makes the base.
    TOrderRec local = Composed;
    local.OrderNum = Poured.OrderNum;
    if (m_haveEmulePB) local.OrderType = otFullTank;
    local.Volume = Poured.Volume;
    // The litres at the composed price, as the plain terms of the full-check form price them.
    FuelPayment::TPriceTerms plain;
    plain.FullCheck = fullCheck();
    local = FuelPayment::Priced(local, plain);
    local.Payment = Poured.Payment;
    return local;
}

// A full tank (or an order standing for one) is priced as one. A delivery cut short (before any
// change after the terminal's debit) has its discount found anew for the litres poured, from the
// order as composed, at the price: a smaller volume may fall below a threshold. Booked so, the
// order is the one composed with those litres.
TOrderRec TCommonPMInstance::booked(const TOrderRec& Poured, TFound* Found, QString* Refusal) const
{
    const quint8 type = m_haveEmulePB || FullTank(m_dev.Composed) ? quint8(otFullTank) : Poured.OrderType;
    const TOrderRec d = FuelPayment::Priced(Poured, PriceTerms(m_owner->GetIsOnHand() != 0, fullCheck(), type));
    // On this path Found and Refusal stay as the caller set them.
    if (!discountedAnew(d)) return d;
    return discountedFor(m_dev.Composed, d, Found, Refusal);
}

TOrderRec TCommonPMInstance::discountedFor(const TOrderRec& Composed, const TOrderRec& Poured, TFound* Found, QString* Refusal) const
{
    const TOrderRec local = deliveredBase(Composed, Poured);
    const TFound f = found(local);
    if (Found) *Found = f;
    // 100 holds the litres fixed, since they are already in the tank, so only the price and the
    // money can move.
    TOrderRec r = applied(f, f.Define, local, 100, Refusal);
    // The emulated full tank stays what the order was until the step before registration makes it one.
    r.OrderType = Poured.OrderType;
    return r;
}

namespace {

// Into, keeping its own marks, with the litres and the money of From.
TOrderRec WithFigures(TOrderRec Into, const TOrderRec& From)
{
    Into.Volume = From.Volume;
    Into.Price = From.Price;
    Into.Amount = From.Amount;
    Into.Received = From.Received;
    return Into;
}

} // namespace

TOrderRec TCommonPMInstance::PricedStored(const TOrderRec& Composed, const TOrderRec& Poured) const
{
    const quint8 type = FullTank(Composed) ? quint8(otFullTank) : Poured.OrderType;
    const TOrderRec d = FuelPayment::Priced(Poured, PriceTerms(m_owner->GetIsOnHand() != 0, fullCheck(), type));
    // Compares with the composed order passed in, because m_prepared may not describe a stored
    // one. Without a positive composed price there is nothing to take a discount from.
    if (Poured.Volume == Composed.Volume || Composed.Price <= Currency()) return d;
    return WithFigures(d, discountedFor(Composed, d, nullptr, nullptr));
}

// The dispenser's record keeps its own marks (the receipt sold before) until the step before
// registration books it; it takes the price.
TOrderRec TCommonPMInstance::Priced(const TOrderRec&, const TOrderRec& Poured) const
{
    const TOrderRec r = booked(Poured);
    if (!discountedAnew(Poured)) return r;
    return WithFigures(Poured, r);
}

// Priced already, the stored order's receipt shows the discount its price rule found for the
// litres from the fuel's price the screen showed, as a delivery that ends there does, and the
// order is marked with it.
void TCommonPMInstance::storedDiscount(const TOrderRec& O)
{
    QString text;
    GetXMLParam(O.ExtData, SelectPMPluginID, RealPriceKey, text);
    bool ok = false;
    const Currency list = BagToCurrency(text, &ok);
    if (!ok || list <= Currency() || list == O.Price) return;
    // Set before the search, because the calculation starts from the composed price. The priced
    // order it returns is dropped; only the row found is wanted.
    m_dev.Composed.Price = list;
    TFound f;
    discountedFor(m_dev.Composed, O, &f, nullptr);
    m_defineResult = f.Define;
    m_disc = f.Disc;
    m_discRow = f.Row;
}

// Settles the poured order in a fixed sequence: price, change window, terminal, receipts, then the
// mark. Each early false leaves m_registrationPrepared unset, so the step can be run again.
bool TCommonPMInstance::prepareRegistration(TOrderRec& O)
{
    // A stored order handed in at a start after a crash was composed as it is handed in: its
    // price, its fuel and its dispenser, not an empty order's.
    if (!m_composed) {
        m_stored = FuelPayment::StoredConfirmed(O);
        m_storedSet = true;
        m_dev.Compose(O);
        m_composed = true;
        m_storedPriced = true;
        storedDiscount(O);
    }
    m_dev.Composed.OrderNum = O.OrderNum;
    if (m_haveEmulePB) {
        m_savedOrderType = O.OrderType;
        O.OrderType = otFullTank;
        m_dev.Composed.OrderType = otFullTank;
    }
    const quint8 sc = scenario();
    if (FullTank(m_dev.Composed)) O.OrderType = otFullTank;
    // The dispenser priced a delivery that ended short by this kind's rule already; pricing it
    // again answers the same. A whole order, or one booked at the next start, is priced here.
    const bool anew = discountedAnew(O);
    TFound foundAnew;
    QString refusal;
    O = booked(O, &foundAnew, &refusal);
    // The discount found anew answers what was received as composed.
    if (!anew && (!Given(O, ofReceived) || O.Amount > O.Received)) {
        O.Received = O.Amount;
        IncludeOrderField(O.Filled, ofReceived);
    }
    const bool regSet = DeviceIDSet(m_owner->GetRegistrator());
    const bool termSet = DeviceIDSet(m_owner->GetTerminal());
    // For a stored order m_prepared holds only its initial values, so the branch is chosen against
    // those, while changeWindow uses the stored confirmation instead.
    if (O.Volume != m_prepared.Volume) {
        if (anew) {
            // The receipts print the discount the price rule found for the litres poured. A table
            // whose lower rows hold a discount that cannot apply refuses it here: the rule keeps
            // the price as composed and cannot show the refusal.
            m_defineResult = foundAnew.Define;
            m_disc = foundAnew.Disc;
            m_discRow = foundAnew.Row;
            if (!refusal.isEmpty()) refuse(refusal);
        }
        try {
            if (const quint8 mode = changeWindow(O, true)) showInfoForm(O, mode);
        } catch (...) {
            report(QStringLiteral("OrderEvent Форма"));
            return false;
        }
        // The money received may not fall below the amount, or the steps below would work with
        // negative change.
        if (O.Amount > O.Received) O.Received = O.Amount;
        try {
            if (termSet) afterTermDebit(O, sc, false);
            // the card not charged: nothing printed or booked after it, the order stays with its debit due
            if (m_dev.DebitLeftDue()) return false;
            nonCashAmount(O);
            if (O.Amount > O.Received) O.Received = O.Amount;
            TableauDisplay(O);
            if (regSet) afterPrintCheck(O, sc, false);
        } catch (...) {
            report(QStringLiteral("OrderEvent После формы"));
            return false;
        }
    } else {
        if (const quint8 mode = changeWindow(O, false)) showInfoForm(O, mode);
        if (termSet) afterTermDebit(O, sc, true);
        if (m_dev.DebitLeftDue()) return false;
        nonCashAmount(O);
        if (O.Amount > O.Received) O.Received = O.Amount;
        TableauDisplay(O);
        if (regSet) afterPrintCheck(O, sc, true);
    }
    // Done after the terminal and the receipts, so those still work with the real sums; only the
    // booked order carries zero money, with its litres intact.
    if (m_owner->GetPrintBeznal() == 2 && m_owner->GetIsOnHand() == 0) {
        O.Price = Currency();
        O.Amount = Currency();
    }
    if (m_haveEmulePB) O.OrderType = m_savedOrderType;
    O.Remark = GetDiscountMark(O);
    m_registrationPrepared = true;
    return true;
}

// The change window after the delivery of O (0: none), VolumeChanged: it ended short. A stored
// order is weighed against the litres and the full tank the kind confirmed when it composed it.
quint8 TCommonPMInstance::changeWindow(const TOrderRec& O, bool VolumeChanged) const
{
    if (!m_storedSet || m_stored.Volume <= Currency())
        return FuelPayment::TDeviceSteps::ChangeWindowMode(O, scenario(), VolumeChanged);
    TOrderRec o = O;
    // The emulated full tank is not a property of the stored record, so it is restored on a copy
    // and the caller's order keeps its type.
    if (m_stored.Full) o.OrderType = otFullTank;
    return FuelPayment::TDeviceSteps::ChangeWindowMode(o, scenario(), O.Volume != m_stored.Volume);
}

Currency TCommonPMInstance::ChangeStored(const TOrderRec& Poured, Currency Given)
{
    // May be asked before prepareRegistration has run, so it loads the stored confirmation itself.
    // It does not mark the order as composed, which leaves that work to prepareRegistration.
    if (!m_composed) {
        m_stored = FuelPayment::StoredConfirmed(Poured);
        m_storedSet = true;
    }
    try {
        if (!changeWindow(Poured, Poured.Volume != m_prepared.Volume)) return Currency();
    } catch (...) {
        // no scenario for the settings: the change as the money handed over leaves it
    }
    return ChangeOwed(Poured.Received, Poured.Amount, Given);
}

void TCommonPMInstance::showInfoForm(TOrderRec& O, quint8 Mode)
{
    try {
        // Called for its side effect: m_discRow then belongs to the order as it now stands. A
        // failure in this window is only reported and does not stop the settlement.
        DefineDiscount(O);
        ShowChangeWindow(O, Mode);
    } catch (...) {
        report(QStringLiteral("ShowInfoForm"));
    }
}

// ---- receipts and the terminal ----

bool TCommonPMInstance::printCheck(TOrderRec& O, bool IsReturn, Currency DiscValue, bool FullCheck)
{
    try {
        TOrderRec local = O;
        local.Payment.reset();
        // A return gives back exactly its amount, with the discount value the sale receipt was
        // printed with and not the latest one found.
        if (IsReturn) {
            local.Received = local.Amount;
            DiscValue = m_printedDisc;
        }
        Currency discSum;
        bool printDiscount = false;
        if (m_defineResult == 22 || (IsReturn && m_printedWithDiscount)) {
            // The discount in money over the litres: composed at 50, sold at 47.50, 20 litres give
            // 50.
            discSum = RoundByType(O.RoundMode, (m_dev.Composed.Price - local.Price) * local.Volume);
            printDiscount = m_owner->GetPrintDiscount();
        }
        // Discount lines appear on cash sale receipts only.
        if (IsReturn || m_owner->GetIsOnHand() == 0) printDiscount = false;
        const int section = m_owner->GetFromFuel() ? GetFuelSection(local.FuelName) : m_owner->GetSection();
        // A hook takes the place of the registrator, and its answer counts as the print result.
        if (m_printHook) return m_printHook(local);
        return PrintCheck(local, m_owner->GetRegistrator(), m_owner->GetCustomString(), FullCheck, printDiscount, IsReturn,
                          m_owner->GetPayCategory(), section, m_owner->GetDiscType(O.FuelName), discSum, DiscValue);
    } catch (...) {
        report(QStringLiteral("PrintCheck"));
    }
    return false;
}

void TCommonPMInstance::printPawnCheck(TOrderRec& O)
{
    TOrderRec local = O;
    local.Payment.reset();
    if (m_pawnHook) {
        m_pawnHook(local);
        return;
    }
    PrintPawnCheck(local, m_owner->GetRegistrator(), m_owner->GetCustomString());
}

bool TCommonPMInstance::termDebit(TOrderRec& O, bool Return, bool Check)
{
    TOrderRec local = O;
    local.Payment.reset();
    return TermDebit(local, m_owner->GetTerminal(), Return, Check);
}

bool TCommonPMInstance::beforeTermDebit(TOrderRec& O, quint8 Sc)
{
    try {
        return m_dev.TerminalBefore(O, Sc, m_owner->GetTermUseAfter());
    } catch (...) {
        report(QStringLiteral("BeforeTermDebitHandler"));
    }
    // An exception counts as a refused debit, so compose stops before printing.
    return false;
}

bool TCommonPMInstance::afterTermDebit(TOrderRec& O, quint8, bool Complete)
{
    // prepareRegistration does not use the result; it asks m_dev whether a debit is still due.
    try {
        // a full tank poured to its deposit owes its debit as much as one that stopped short
        if (Complete) return !m_dev.DebitsAfter || m_dev.DebitAfter(O);
        if (FullTank(O)) return m_dev.DebitAfter(O);
        // A short delivery first makes the debit that was only checked before; if the card stands
        // debited, the refund step follows. Should the debit fail, no refund is tried.
        if (m_dev.Checked && !m_dev.DebitAfter(O)) return false;
        if (m_dev.Debited) return m_dev.RefundAfter(O, FuelPayment::TRefundWay{}, m_owner->GetTerminal());
        return true;
    } catch (...) {
        report(QStringLiteral("AfterTermDebitHandler"));
    }
    return false;
}

bool TCommonPMInstance::StoredFullReturn() { return m_owner->GetFullReturn(); }

void TCommonPMInstance::afterPrintCheck(TOrderRec& O, quint8 Sc, bool Complete)
{
    try {
        // Passing false for both cash and full check makes the charge go by litres whatever the
        // order's type.
        if (!Complete && m_owner->GetIsOnHand() == 0) {
            // After the discount found anew: charged the litres at its price.
            FuelPayment::TPriceTerms t = PriceTerms(false, false, O.OrderType);
            t.Round = FuelPayment::TPriceTerms::TRound::Kept;
            O = FuelPayment::Priced(O, t);
        }
        FuelPayment::TReceiptWay way;
        way.Print = [this](const TOrderRec& R, bool IsReturn, bool FullCheck) {
            TOrderRec c = R;
            return printCheck(c, IsReturn, m_disc, FullCheck);
        };
        way.FullCheck = fullCheck();
        way.FullReturn = m_owner->GetFullReturn();
        way.Emulated = m_haveEmulePB;
        way.Difference = [this](const TOrderRec& Charged, const TOrderRec& Poured) { return divisionOrder(Charged, Poured); };
        // An exception on the way is reported and not passed on, so prepareRegistration continues
        // after a failed print.
        m_dev.ReceiptsAfter(O, Sc, Complete, way);
    } catch (...) {
        report(QStringLiteral("AfterPrintCheckHandler"));
    }
}

// ---- registration ----

bool TCommonPMInstance::Registration(TOrderRec& Order)
{
    try {
        // Nothing is booked while the device steps are unsettled; false leaves the order
        // unregistered, and so does an exception while booking.
        if (!m_dev.SettledForBooking()) return false;
        FuelPayment::Book(Order, m_owner->GetIsOnHand(), 1, true);
        return true;
    } catch (...) {
        report(QStringLiteral("Registration"));
    }
    return false;
}

} // namespace Discount
