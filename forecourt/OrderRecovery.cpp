#include "OrderRecovery.h"

#include "platform/sys/FormatSettings.h"

#include <algorithm>

namespace OrderRecovery {

namespace {

QString MoneyText(Currency C)
{
    return lovir::FormatSettings::current().formatNumber(C, 2);
}

// The amount of so many litres at a price, to the kopeck.
Currency LitresAt(Currency Volume, Currency Price)
{
    return Volume.timesRoundedTo(Price, 2);
}

TDecision SoldAs(const TOrderState& S, Currency Sold, Currency Debited)
{
    TDecision d;
    d.action = TAction::Sold;
    d.sold = Sold;
    d.debited = Debited;
    // The whole order sold: its litres at its price. A receipt after the delivery (a full tank's,
    // or one for less than ordered) sold what the counter shows at the order's price; known or
    // not, the litres are what the sum comes to at that price, never more than ordered. One
    // before the delivery at a lower price (a discount's) is given back whole when nothing was
    // poured, which is all that can be poured before its mark.
    // The receipt's own litres say it: its price is what they came to.
    if (S.devices && S.devices->soldLitres > Currency() && S.devices->sold == Sold) {
        d.volume = S.devices->soldLitres;
        d.price = (Sold / d.volume).roundedTo(2);
        d.after = S.volume == Currency() || d.volume < S.volume;
        return d;
    }
    d.price = S.price;
    if (Sold == S.amount || S.price <= Currency()) d.volume = S.volume;
    else if (S.counter && *S.counter > Currency() && LitresAt(*S.counter, S.price) == Sold) {
        d.volume = *S.counter;
        d.after = true;
    } else {
        d.volume = (Sold / S.price).roundedTo(2);
        if (S.volume > Currency()) d.volume = std::min(d.volume, S.volume);
    }
    return d;
}

// Nothing printed or charged: dropped where the counter shows nothing poured, else left to it.
TDecision NothingDone(const TOrderState& S)
{
    TDecision d;
    if (S.counter && *S.counter <= Currency()) return d;
    d.action = TAction::Deliver;
    d.volume = S.volume;
    d.price = S.price;
    return d;
}

} // namespace

TDecision Decide(const TOrderState& S)
{
    if (!S.devices) {
        TDecision d;
        d.action = TAction::Ask;
        const lovir::FormatSettings& fs = lovir::FormatSettings::current();
        d.question = QStringLiteral("Чек продажи на сумму %1 от %2 %3 напечатан?")
                         .arg(MoneyText(S.amount), fs.formatDate(S.composed.date()), fs.formatTime(S.composed.time()));
        return d;
    }
    const TDevicesSay& say = *S.devices;
    if (say.sold == Currency() && say.returned == Currency() && say.debited == Currency() && say.credited == Currency())
        return NothingDone(S);
    const Currency sold = say.sold - say.returned;
    const Currency debited = say.debited - say.credited;
    if (sold <= Currency() && debited <= Currency()) return TDecision{};
    if (sold <= Currency()) {
        TDecision d;
        d.action = TAction::Refund;
        d.debited = debited;
        return d;
    }
    return SoldAs(S, sold, debited > Currency() ? debited : Currency());
}

TDecision Answered(const TOrderState& S, bool Printed)
{
    return Printed ? SoldAs(S, S.amount, Currency()) : NothingDone(S);
}

} // namespace OrderRecovery
