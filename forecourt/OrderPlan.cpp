#include "OrderPlan.h"

#include "core/OrderBagUnit.h"
#include "platform/sys/FormatSettings.h"

#include <QStringList>
#include <algorithm>

namespace OrderPlan {

namespace {

QString Money(Currency C) { return lovir::FormatSettings::current().formatNumber(C, 2); }

} // namespace

bool TPlan::Has(TStepKind Kind) const
{
    return std::any_of(steps.begin(), steps.end(), [Kind](const TStep& s) { return s.kind == Kind; });
}

Currency TPlan::Of(TStepKind Kind) const
{
    for (const TStep& s : steps)
        if (s.kind == Kind) return s.amount;
    return Currency();
}

TPlan Build(const TFacts& F)
{
    TPlan p;
    p.sells = F.sells;
    p.poured = F.poured;
    p.amount = F.amount;
    // Fuel delivered is fuel booked: only an order that nothing was poured on and nothing was sold
    // for is dropped, a debit taken for it given back.
    if (F.sells && F.poured <= Currency()) {
        p.drop = true;
        if (F.debited > Currency()) p.steps.push_back({TStepKind::Credit, F.debited});
        return p;
    }
    if (F.debitsAfter && F.amount > F.debited) p.steps.push_back({TStepKind::Debit, F.amount - F.debited});
    if (F.sells) {
        p.steps.push_back({TStepKind::Sell, F.amount});
        if (F.cash) {
            p.received = F.received;
            if (const Currency change = ChangeOwed(F.received, F.charged, F.changeGiven); change > Currency())
                p.steps.push_back({TStepKind::Change, change});
        }
    }
    p.steps.push_back({TStepKind::Book, F.amount});
    const Currency back = !F.sells && F.sold > F.amount ? F.sold - F.amount : Currency();
    p.returnDue = back;
    if (back > Currency() && F.returnedWhole) {
        p.steps.push_back({TStepKind::SellAgain, F.amount});
    } else if (back > Currency() && F.returnsWhole) {
        p.steps.push_back({TStepKind::Return, F.sold});
        if (F.amount > Currency()) p.steps.push_back({TStepKind::SellAgain, F.amount});
    } else if (back > Currency()) {
        p.steps.push_back({TStepKind::Return, back});
    }
    // What the card was charged beyond the litres is given back once: after a delivery a kind that
    // takes the money handed over (the card's debit among it) pays what it got beyond the charge
    // as change in cash, and the card gets only what that change does not pay, as the live order's
    // refund does. Nothing poured, the order is dropped and its debit given back whole.
    const Currency inCash = F.cash && F.poured > Currency() ? std::max(F.received - F.charged, Currency()) : Currency();
    if (const Currency credit = CardCredit(F.debited, F.amount, back) - inCash; credit > Currency())
        p.steps.push_back({TStepKind::Credit, credit});
    return p;
}

Currency CardCredit(Currency Debited, Currency Booked, Currency Back)
{
    if (Debited <= Booked) return Currency();
    return Back > Currency() ? std::min(Back, Debited - Booked) : Debited - Booked;
}

QString Question(const TPlan& Plan)
{
    if (Plan.drop)
        return Plan.Has(TStepKind::Credit)
                   ? QStringLiteral("По счетчику колонки ничего не отпущено, а с карты клиента списано %1.\r"
                                    "Списанное будет возвращено на карту (приготовьте карту клиента).")
                         .arg(Money(Plan.Of(TStepKind::Credit)))
                   : QString();
    QStringList acts;
    for (const TStep& s : Plan.steps) switch (s.kind) {
        case TStepKind::Debit:
            acts << QStringLiteral("списать %1 с карты клиента (приготовьте карту клиента)").arg(Money(s.amount));
            break;
        case TStepKind::Sell: acts << QStringLiteral("напечатать чек"); break;
        case TStepKind::Change:
            acts << QStringLiteral("выдать сдачу %1 с полученных %2").arg(Money(s.amount), Money(Plan.received));
            break;
        case TStepKind::Return: acts << QStringLiteral("напечатать чек возврата на сумму %1").arg(Money(s.amount)); break;
        case TStepKind::SellAgain:
            acts << (Plan.Has(TStepKind::Return)
                         ? QStringLiteral("напечатать чек продажи на сумму %1").arg(Money(s.amount))
                         : QStringLiteral("напечатать чек продажи на сумму %1 (чек на сумму %2 уже возвращен)").arg(Money(s.amount), Money(Plan.returnDue + s.amount)));
            break;
        case TStepKind::Credit:
            acts << (s.amount == Plan.Of(TStepKind::Return) ? QStringLiteral("вернуть её на карту")
                                                             : QStringLiteral("вернуть %1 на карту").arg(Money(s.amount)));
            break;
        case TStepKind::Book: break;
    }
    QString text = Plan.sells ? QStringLiteral("Зарегистрировать заказ") : QStringLiteral("Зарегистрировать заказ на эту сумму");
    if (!acts.isEmpty()) {
        const QString last = acts.takeLast();
        text += (acts.isEmpty() ? QString() : QStringLiteral(", ") + acts.join(QStringLiteral(", "))) + QStringLiteral(" и ") + last;
    }
    return text + QLatin1Char('?');
}

} // namespace OrderPlan
