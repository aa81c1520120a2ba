#include "OrderRecovery.h"

#include "platform/sys/FormatSettings.h"

#include <QSet>
#include <QStringList>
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
    // A whole return the kind began after a partial delivery: printed (as its record or the tape
    // says) with the litres not sold again yet, the receipt before stands as sold and only the sale
    // again is left.
    if (S.wholeReturn > Currency() && !(S.soldAgain || (S.devices && S.devices->sold - S.devices->returned > Currency())) &&
        (S.wholeReturned || (S.devices && S.devices->returned >= S.wholeReturn))) {
        TDecision d = SoldAs(S, S.wholeReturn, S.devices ? std::max(S.devices->debited - S.devices->credited, Currency()) : Currency());
        d.returnedWhole = true;
        return d;
    }
    if (!S.devices && S.soldAgain) return SoldAs(S, *S.soldAgain, Currency());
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
        // The card debited and nothing on the tape: a kind that prints after the delivery, cut
        // short before it did. What was poured is sold with the debit taken; only with nothing
        // poured does the debit go back.
        TDecision d = NothingDone(S);
        d.action = d.action == TAction::Deliver ? TAction::Deliver : TAction::Refund;
        d.debited = debited;
        return d;
    }
    return SoldAs(S, sold, debited > Currency() ? debited : Currency());
}

TDecision Answered(const TOrderState& S, bool Printed)
{
    return Printed ? SoldAs(S, S.amount, Currency()) : NothingDone(S);
}

TDeviceMarks ReadDeviceMarks(const QString& Text)
{
    TDeviceMarks r;
    for (const QString& mark : Text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = mark.lastIndexOf(QLatin1Char('='));
        bool ok = false;
        const int n = mark.mid(eq + 1).toInt(&ok);
        // a device whose number cannot be read is one that cannot say
        r.insert(eq > 0 ? mark.left(eq) : mark, ok && eq > 0 ? n : -1);
    }
    return r;
}

QString DeviceMarksText(const TDeviceMarks& Marks)
{
    QStringList r;
    for (auto it = Marks.begin(); it != Marks.end(); ++it) r << it.key() + QLatin1Char('=') + QString::number(it.value());
    return r.join(QLatin1Char(';'));
}

std::vector<TStep> ReadSteps(const QString& Text)
{
    std::vector<TStep> r;
    for (const QString& step : Text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const qsizetype gt = step.indexOf(QLatin1Char('>'));
        TStep s;
        s.before = ReadDeviceMarks(gt < 0 ? step : step.left(gt));
        if (gt >= 0) s.after = ReadDeviceMarks(step.mid(gt + 1));
        r.push_back(std::move(s));
    }
    return r;
}

QString WithStep(const QString& Steps, const TDeviceMarks& Before, const std::optional<TDeviceMarks>& After)
{
    QString step = DeviceMarksText(Before);
    if (After) {
        TDeviceMarks moved;
        for (auto it = After->begin(); it != After->end(); ++it)
            if (Before.value(it.key(), -1) != it.value()) moved.insert(it.key(), it.value());
        step += QLatin1Char('>') + DeviceMarksText(moved);
    }
    return Steps.isEmpty() ? step : Steps + QLatin1Char('|') + step;
}

namespace {

// A device's documents from after From to To.
struct TRange {
    QString device;
    int from = 0, to = 0;
};

// The ranges of the steps that ended (one not ended ends where the next began); the last one
// not ended is Open.
std::vector<TRange> EndedRanges(const std::vector<TStep>& Steps, const TStep** Open)
{
    std::vector<TRange> r;
    if (Open) *Open = nullptr;
    for (size_t i = 0; i < Steps.size(); ++i) {
        const TStep& s = Steps[i];
        const TDeviceMarks* end = s.after ? &*s.after : i + 1 < Steps.size() ? &Steps[i + 1].before : nullptr;
        if (!end) {
            if (Open) *Open = &s;
            continue;
        }
        for (auto it = s.before.begin(); it != s.before.end(); ++it) r.push_back({it.key(), it.value(), end->value(it.key(), it.value())});
    }
    return r;
}

} // namespace

std::optional<TDevicesSay> OwnDocuments(const std::vector<TStep>& Own, const std::vector<std::vector<TStep>>& Others,
                                        const TDeviceBooks& Books)
{
    const TStep* open = nullptr;
    std::vector<TRange> own = EndedRanges(Own, &open);
    std::vector<TRange> foreign;
    std::vector<const TStep*> othersOpen;
    for (const std::vector<TStep>& o : Others) {
        const TStep* oo = nullptr;
        const std::vector<TRange> r = EndedRanges(o, &oo);
        foreign.insert(foreign.end(), r.begin(), r.end());
        if (oo) othersOpen.push_back(oo);
    }
    if (open)
        for (auto it = open->before.begin(); it != open->before.end(); ++it) {
            const auto book = Books.find(it.key());
            if (book == Books.end()) return std::nullopt;
            int to = book->last;
            // Steps nest (one runs inside another's wait): one begun after this one's start is
            // the inner, and what follows its start is its own.
            for (const TStep* oo : othersOpen) {
                const int at = oo->before.value(it.key(), -1);
                if (at == it.value() && to > at) return std::nullopt;
                if (at > it.value()) to = std::min(to, at);
            }
            own.push_back({it.key(), it.value(), to});
        }
    QMap<QString, QSet<int>> numbers;
    for (const TRange& r : own) {
        const auto book = Books.find(r.device);
        if (book == Books.end() || r.from < 0 || r.to < r.from || book->last < r.to) return std::nullopt;
        for (int n = r.from + 1; n <= r.to; ++n) numbers[r.device].insert(n);
    }
    for (const TRange& r : foreign)
        if (numbers.contains(r.device))
            for (int n = r.from + 1; n <= r.to; ++n) numbers[r.device].remove(n);
    TDevicesSay say;
    for (auto it = numbers.begin(); it != numbers.end(); ++it) {
        const TDeviceBook& book = *Books.find(it.key());
        for (const int n : it.value()) {
            const auto kept = book.kept.find(n);
            if (kept == book.kept.end()) return std::nullopt;
            if (!book.terminal) ++say.documents;
            if (book.terminal) {
                (kept->kind == 0 ? say.debited : say.credited) += kept->sum;
            } else if (kept->kind == 0) {
                say.sold += kept->sum;
                say.soldLitres += kept->quantity;
            } else if (kept->kind == 2) {
                say.returned += kept->sum;
                say.soldLitres -= kept->quantity;
            }
        }
    }
    return say;
}

} // namespace OrderRecovery
