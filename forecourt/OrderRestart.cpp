#include "OrderRestart.h"

#include "FuelOrder.h"
#include "OrderNote.h"
#include "OrderPlan.h"
#include "OrderRecovery.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/FuelPriceRule.h"
#include "core/OrderBagUnit.h"
#include "core/PMSDKUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/StoredOrderPayment.h"
#include "core/GlobalUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/ConflictRetry.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Machine.h"
#include "platform/ui/MessageBox.h"

#include <QFile>
#include <QMap>

using lovir::Currency;
using namespace OrderNote;

void NoteDebitLeftDue(const TPrintedOrder& P, Currency Due)
{
    WriteSoldNote(P, StateOf(P.Sale));
    const QString text = HeadOf(P.OrderNum, P.PumpNum) +
                         QStringLiteral(": списание %1 с карты клиента не выполнено, заказ не зарегистрирован.\r"
                                        "Списание остается к выполнению, заказ будет предложен снова при следующей проверке колонки.")
                             .arg(Money2(Due));
    Journal(text);
    lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Warning, lovir::Ok);
}

namespace {

// What the order's payment did, for the operator: as far as it is known when.
QString SoldText(const TPrintedOrder& P)
{
    if (P.Sale == TPrintedOrder::Due)
        return P.Debited > Currency() ? QStringLiteral("чек не напечатан, с карты клиента списано %1").arg(Money2(P.Debited))
                                      : QStringLiteral("чек не напечатан");
    if (P.Amount == Currency()) return QStringLiteral("оплата до отпуска не требовалась");
    const QString when = P.Sale == TPrintedOrder::Before  ? QStringLiteral(" до отпуска")
                       : P.Sale == TPrintedOrder::After ? QStringLiteral(" после отпуска")
                                                        : QString();
    if (P.Debited > Currency())
        return QStringLiteral("чек на сумму %1 напечатан%3 и %2 списано с карты").arg(Money2(P.Amount), Money2(P.Debited), when);
    return QStringLiteral("чек на сумму %1 напечатан%2").arg(Money2(P.Amount), when);
}

// The facts Keys the kind recorded with the order's row (RowBag) for the steps it takes for it,
// into the order's Bag.
void KeepKindFacts(const QString& RowBag, QString& Bag, const QStringList& Keys)
{
    if (RowBag.trimmed().isEmpty()) return;
    const QStringList values = GetXMLParams(RowBag, RegistrationSectionGUID, Keys);
    QList<QPair<QString, QString>> facts;
    for (qsizetype i = 0; i < Keys.size(); ++i)
        if (!values.at(i).isEmpty()) facts.append({Keys.at(i), values.at(i)});
    if (!facts.isEmpty()) SetXMLParams(Bag, RegistrationSectionGUID, facts, Bag);
}

// A stored order as its payment sees it at the next start: the row's figures, the bag the
// payment kept with it, the payment object of its mode (none when the mode is gone), its calls
// for a stored order (none when it has none), the return its bag says is due and the receipt its
// payment gave back whole before the booking (the litres to be sold again).
struct TStoredOrder {
    TFillingData Row;
    TOrderRec Order;
    std::shared_ptr<IPayment> Payment;
    std::shared_ptr<IStoredOrderPayment> Settle;
    Currency ReturnDue, ReturnedWhole;
};

std::optional<TStoredOrder> ReadStoredOrder(int OrderID)
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT o."Volume", o."Amount", o."PaymentModeID", o."FuelID", o."TankID", o."Density",
                                          o."Temperature", o."DateTime", t."Num", f."ExtCode", f."Name", f."Price", o."ExtData",
                                          o."HoseID", m."InstID", f."FullName", p."Num"
                                     FROM "flOrders" o LEFT JOIN "dcTanks" t ON t."TankID" = o."TankID"
                                          LEFT JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
                                          LEFT JOIN "dcPaymentModes" m ON m."PaymentModeID" = o."PaymentModeID"
                                          LEFT JOIN "dcHoses" h ON h."HoseID" = o."HoseID"
                                          LEFT JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
                                    WHERE o."OrderID" = :id)"));
    q.setParam(QStringLiteral("id"), OrderID);
    q.execute();
    if (!q.next()) return std::nullopt;
    TFillingData d;
    InitOrderRec(d);
    d.Volume = q.currency(0);
    d.Amount = q.currency(1);
    d.PaymentModeID = q.value(2).toInt();
    d.FuelID = q.value(3).toInt();
    d.TankID = q.value(4).toInt();
    d.Density = q.value(5).toInt();
    d.Temperature = q.value(6).isNull() ? -100 : q.value(6).toInt();
    const QDateTime instant = q.value(7).toDateTime();
    d.TankNum = q.value(8).toInt();
    d.FuelCode = q.value(9).toString();
    d.FuelName = q.value(10).toString();
    d.Price = q.currency(11);
    if (!q.value(12).isNull()) d.ExtData2 = q.value(12).toString();
    d.HoseID = q.value(13).toInt();
    const QString instID = q.value(14).toString();
    // the receipts printed for it (a return) name the fuel and the dispenser as the sale did
    d.FullFuelName = q.value(15).toString();
    d.PumpNum = q.value(16).toInt();
    q.close();
    if (tr.inTransaction()) tr.commit();
    TStoredOrder r;
    // Only the order's own mode is made: the others may stay unmade for the whole start.
    if (PMManager && !instID.isEmpty())
        if (auto m = PMManager->InstanceByID(instID); m && m->GetPaymentModeID() == d.PaymentModeID) r.Payment = m->GetPaymentInstance();
    r.Settle = std::dynamic_pointer_cast<IStoredOrderPayment>(r.Payment);
    r.ReturnDue = BagAmount(d.ExtData2, RegistrationSectionGUID, ReturnDueKey).value_or(Currency());
    r.ReturnedWhole = BagAmount(d.ExtData2, RegistrationSectionGUID, WholeReturnedKey).value_or(Currency());
    r.Row = d;
    r.Order = d;
    r.Order.Received = r.Order.Amount;
    r.Order.ExtData = EmptyOrderData;
    FuelOrder::PutRegSection(r.Order, d, instant, OrderID);
    // what the kind recorded of its receipts (the fuel's price it was composed from, the discount
    // shown beside it): those it prints for the order now show the same
    KeepKindFacts(d.ExtData2, r.Order.ExtData, {ListPriceKey, DiscountTypeKey, DiscountValueKey});
    return r;
}

// The settings of the order's payment mode; none when the mode is not among this workplace's.
std::shared_ptr<IPaymentModeInternal> PaymentSettingsOf(int OrderID)
{
    if (!PMManager) return nullptr;
    const QString instID = Query::scalarOnce(CommonDM->Database,
                                             QStringLiteral(R"(SELECT m."InstID" FROM "flOrders" o
                                                               JOIN "dcPaymentModes" m ON m."PaymentModeID" = o."PaymentModeID"
                                                               WHERE o."OrderID" = :id)"),
                                             {{QStringLiteral("id"), OrderID}})
                               .toString();
    return instID.isEmpty() ? nullptr : std::dynamic_pointer_cast<IPaymentModeInternal>(PMManager->InstanceByID(instID));
}

// Whether the order's payment mode takes the money through a payment terminal: a card may have
// been debited although nothing of the order is booked.
bool UsesTerminal(int OrderID)
{
    const auto settings = PaymentSettingsOf(OrderID);
    return settings && DeviceIDSet(settings->GetTerminal());
}

bool NoPaymentMode()
{
    lovir::ShowMessage(QStringLiteral("Вид оплаты заказа не найден. Заказ не зарегистрирован."), QString(), lovir::MsgIcon::Error,
                       lovir::Ok);
    return false;
}

// Whether the terminal the order's payment mode debits through is among this workplace's
// devices.
bool TerminalReachable(int OrderID)
{
    if (!DriverManager) return false;
    const auto settings = PaymentSettingsOf(OrderID);
    return settings && DeviceIDSet(settings->GetTerminal()) &&
           std::dynamic_pointer_cast<IPaymentTerminal>(DriverManager->InstanceByID(settings->GetTerminal())) != nullptr;
}

// What goes back to the card of an order booked at Booked, the return Due printed for it (see
// OrderPlan::CardCredit). A debit after the delivery charged only the poured litres: nothing of
// it goes back.
Currency CardCredit(const TPrintedOrder& P, Currency Booked, Currency Due)
{
    return OrderPlan::CardCredit(P.Debited, Booked, Due);
}

// The order as its payment took it before the delivery: as sold, or as composed when it sold
// nothing then.
TOrderRec TakenAsNoted(const TOrderRec& Booked, const TPrintedOrder& P)
{
    TOrderRec sold = Booked;
    sold.Volume = P.Volume;
    sold.Price = P.Price;
    sold.Amount = sold.Received = P.Amount;
    return sold;
}

// The order as its payment sold it before the delivery (Booked itself when it sold nothing then).
TOrderRec SoldAsNoted(const TOrderRec& Booked, const TPrintedOrder* P)
{
    return P && P->Sale != TPrintedOrder::Due ? TakenAsNoted(Booked, *P) : Booked;
}

void StepAfterBooking(const TPrintedOrder& P, TStoredOrder& S, TOrderRec& Booked);

// Books the payment of a stored order noted as P through its payment mode, from what the row
// holds; the kind's step after the booking follows what is given back of the sale (StepAfterReturns).
bool BookStoredOrder(const TPrintedOrder& P)
{
    std::optional<TStoredOrder> s = ReadStoredOrder(P.OrderID);
    if (!s) return false;
    if (!s->Payment) return NoPaymentMode();
    return s->Payment->Registration(s->Order);
}

// The kind's step after the booking of the order S noted as P, from its row at the price the kind
// recorded it was booked at (not the fuel's list price).
bool StepAfterBookedRow(const TPrintedOrder& P, TStoredOrder& S)
{
    TOrderRec booked = S.Order;
    std::optional<Currency> price;
    try {
        price = BagMoney(S.Row.ExtData2, RegistrationSectionGUID, BookedPriceKey);
    } catch (...) {
        // a damaged bag: none recorded
    }
    // an order booked by an older program recorded none: its sum over its litres
    if (price) booked.Price = *price;
    else if (booked.Volume > Currency()) booked.Price = (booked.Amount / booked.Volume).roundedTo(2);
    try {
        StepAfterBooking(P, S, booked);
        return true;
    } catch (...) {
        // the order stays booked; its quittance failing is said, not passed over
        ShowError(ErrorMsg("OrderRestart.StepAfterBooking", "A64B0034"));
        return false;
    }
}

// Nothing is left to give back of the booked order noted as P: the kind's step after the booking
// follows, as after a live booking, whose receipts come before it; then the note goes.
void StepAfterReturns(const TPrintedOrder& P)
{
    if (std::optional<TStoredOrder> s = ReadStoredOrder(P.OrderID)) StepAfterBookedRow(P, *s);
    ForgetUnfinished(P.OrderID);
}

// An order that will not be booked is dropped by its payment mode from what the row holds: what
// the payment kept there (a hold on an agent's limit) is released.
void DropStoredOrder(int OrderID)
{
    std::optional<TStoredOrder> s = ReadStoredOrder(OrderID);
    if (s && s->Settle) s->Settle->DropStored(s->Order);
}

// The return the booked order's bag says is due, given back by its payment: on a return
// receipt (the whole receipt back and the litres sold again, where the kind does so after a
// partial delivery), then, when the card was debited before delivery, to the card. Each is
// marked first, so a start after a crash asks about the one that may have been done; the note
// goes once the kind's step after the booking has followed. From: the step to begin with, those
// before it are done. True when nothing is left to give back.
enum class TReturnStep { Return, Resale, Credit };
bool PrintDueReturn(const TPrintedOrder& P, TReturnStep From = TReturnStep::Return)
{
    const QString head = HeadOf(P.OrderNum, P.PumpNum);
    std::optional<TStoredOrder> s = ReadStoredOrder(P.OrderID);
    if (!s) return false;
    if (s->ReturnDue > Currency() || CardCredit(P, s->Order.Amount, s->ReturnDue) > Currency()) {
        if (!s->Settle) return NoPaymentMode();
        const TOrderRec sold = SoldAsNoted(s->Order, &P);
        // the receipt its payment gave back whole before the cut is not given back again
        const bool returned = s->ReturnDue > Currency() && s->ReturnedWhole > Currency();
        const bool whole = s->ReturnDue > Currency() && (returned || s->Settle->ReturnsWhole(sold, s->Order));
        // to the card when it names the card's part, else the return on the tape
        const auto giveBack = [&](TReturnStep Step, Currency ToCard) {
            try {
                switch (Step) {
                case TReturnStep::Return: return s->Settle->ReturnToTape(sold, s->Order, s->ReturnDue);
                case TReturnStep::Resale: return s->Settle->SellToTape(sold, s->Order);
                case TReturnStep::Credit: return s->Settle->ReturnToCard(s->Order, ToCard);
                }
            } catch (...) {
            }
            return false;
        };
        if (From == TReturnStep::Return && s->ReturnDue > Currency() && !returned) {
            WriteSoldNote(P, ReturnState);
            AtPoint(TOrderPoint::ReturnMarked);
            const Currency back = whole ? sold.Amount : s->ReturnDue;
            const bool printed = giveBack(TReturnStep::Return, Currency());
            Journal(head + (printed ? QStringLiteral(": напечатан чек возврата на сумму %1.")
                                    : QStringLiteral(": чек возврата на сумму %1 не напечатан."))
                               .arg(Money2(back)));
            if (!printed) return false;   // the note asks about it at the next start
            AtPoint(TOrderPoint::ReturnPrinted);
        }
        if (From != TReturnStep::Credit && whole && s->Order.Volume > Currency()) {
            WriteSoldNote(P, ResaleState);
            const bool printed = giveBack(TReturnStep::Resale, Currency());
            Journal(head + (printed ? QStringLiteral(": напечатан чек продажи на сумму %1.")
                                    : QStringLiteral(": чек продажи на сумму %1 не напечатан."))
                               .arg(Money2(s->Order.Amount)));
            if (!printed) return false;
        }
        if (const Currency credit = CardCredit(P, s->Order.Amount, s->ReturnDue); credit > Currency()) {
            WriteSoldNote(P, CreditState);
            AtPoint(TOrderPoint::CreditMarked);
            const bool credited = giveBack(TReturnStep::Credit, credit);
            Journal(head + (credited ? QStringLiteral(": на карту возвращено %1.") : QStringLiteral(": возврат %1 на карту не выполнен."))
                               .arg(Money2(credit)));
            if (!credited) return false;
            AtPoint(TOrderPoint::Credited);
        }
    }
    StepAfterReturns(P);
    return true;
}

// A booked order's return that was begun and may be done (Step: the receipt of the return, the
// sale again after a whole return, or the credit): the operator looks at the registrar's tape
// (the credit: at the terminal's journal). Yes: it is, the next step follows or the note goes;
// No: it is done now; Cancel: asked again at the next start.
void AskAboutReturn(const TPrintedOrder& P, TReturnStep Step)
{
    std::optional<TStoredOrder> s = ReadStoredOrder(P.OrderID);
    if (!s) return ForgetUnfinished(P.OrderID);
    const bool credit = Step == TReturnStep::Credit;
    const TOrderRec sold = SoldAsNoted(s->Order, &P);
    const Currency sum = credit                          ? CardCredit(P, s->Order.Amount, s->ReturnDue)
                         : Step == TReturnStep::Resale   ? s->Order.Amount
                         : s->Settle && s->ReturnDue > Currency() && s->Settle->ReturnsWhole(sold, s->Order) ? sold.Amount
                                                         : s->ReturnDue;
    const QString text =
        (credit ? QStringLiteral("Возврат на карту суммы %1 по заказу № %2 (колонка %3) мог быть выполнен.\r"
                                 "Посмотрите журнал терминала. Выполнен ли он?")
                : Step == TReturnStep::Resale
                    ? QStringLiteral("Чек продажи на сумму %1 по заказу № %2 (колонка %3) мог быть напечатан.\r"
                                     "Посмотрите на ленту регистратора. Напечатан ли он?")
                    : QStringLiteral("Чек возврата на сумму %1 по заказу № %2 (колонка %3) мог быть напечатан.\r"
                                     "Посмотрите на ленту регистратора. Напечатан ли он?"))
            .arg(Money2(sum))
            .arg(P.OrderNum)
            .arg(P.PumpNum);
    Journal(text);
    const lovir::MsgButton answer = lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Question,
                                                       lovir::Yes | lovir::No | lovir::Cancel, lovir::NoButton);
    const QString head = HeadOf(P.OrderNum, P.PumpNum);
    if (answer == lovir::Yes) {
        Journal(head + (credit ? QStringLiteral(": возврат на карту выполнен (ответ оператора).")
                               : QStringLiteral(": чек %1 напечатан (ответ оператора).")
                                     .arg(Step == TReturnStep::Resale ? QStringLiteral("продажи") : QStringLiteral("возврата"))));
        if (credit) StepAfterReturns(P);
        else PrintDueReturn(P, Step == TReturnStep::Resale ? TReturnStep::Credit : TReturnStep::Resale);
    } else if (answer == lovir::No) {
        Journal(head + (credit ? QStringLiteral(": возврат на карту не выполнен (ответ оператора).")
                               : QStringLiteral(": чек %1 не напечатан (ответ оператора).")
                                     .arg(Step == TReturnStep::Resale ? QStringLiteral("продажи") : QStringLiteral("возврата"))));
        PrintDueReturn(P, Step);
    }
}

// The marks stored with a started order, and the order as composed then.
struct TStoredMarks {
    QString steps;
    QString bag;   // the order's row's
    OrderRecovery::TOrderState state;
    // the steps of this workplace's other orders that may have run while this one's did
    std::vector<std::vector<OrderRecovery::TStep>> others;
};

std::optional<TStoredMarks> ReadMarks(int OrderID)
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT m."Marks", m."Volume", m."Amount", m."Price", m."DateTime", o."DateTime", o."ExtData"
                                   FROM "flOrderMarks" m JOIN "flOrders" o ON o."OrderID" = m."OrderID"
                                   WHERE m."OrderID" = :id AND m."Done" = 0)"));
    q.setParam(QStringLiteral("id"), OrderID);
    q.execute();
    std::optional<TStoredMarks> r;
    QDateTime started;
    if (q.next()) {
        r.emplace();
        r->steps = q.value(0).toString();
        r->state.volume = q.currency(1);
        r->state.amount = q.currency(2);
        r->state.price = q.currency(3);
        r->state.composed = q.value(4).toDateTime();
        started = q.value(5).toDateTime();
        r->bag = q.value(6).toString();
    }
    q.close();
    if (r) {
        // A step refreshes its order's time: one that ran inside this order's is of later.
        Query o(&tr, QStringLiteral(R"(SELECT "Marks" FROM "flOrderMarks" WHERE "Workplace" = :w AND "OrderID" <> :id
                                       AND "DateTime" >= :t)"));
        o.setParam(QStringLiteral("w"), lovir::ComputerName());
        o.setParam(QStringLiteral("id"), OrderID);
        o.setParam(QStringLiteral("t"), std::min(started, r->state.composed));
        o.execute();
        while (o.next()) r->others.push_back(OrderRecovery::ReadSteps(o.value(0).toString()));
        o.close();
    }
    if (tr.inTransaction()) tr.commit();
    return r;
}

// What the devices did within the order's own steps; none when one of them cannot say or whose
// documents they are cannot be told.
std::optional<OrderRecovery::TDevicesSay> OwnDevicesSay(const TStoredMarks& M)
{
    if (!DriverManager) return std::nullopt;
    const std::vector<OrderRecovery::TStep> own = OrderRecovery::ReadSteps(M.steps);
    // each device of the steps, its documents from the first step's mark on
    QMap<QString, int> from;
    for (const OrderRecovery::TStep& step : own)
        for (auto it = step.before.begin(); it != step.before.end(); ++it)
            if (!from.contains(it.key()) || it.value() < from.value(it.key())) from.insert(it.key(), it.value());
    OrderRecovery::TDeviceBooks books;
    for (auto it = from.begin(); it != from.end(); ++it) {
        const std::shared_ptr<IDevice> device = DriverManager->InstanceByID(it.key());
        auto journal = std::dynamic_pointer_cast<IDeviceJournal>(device);
        if (!journal) return std::nullopt;
        OrderRecovery::TDeviceBook& book = books[it.key()];
        book.terminal = bool(std::dynamic_pointer_cast<IPaymentTerminal>(device));
        book.last = journal->LastNumber();
        for (int n = std::max(it.value(), 0) + 1; n <= book.last; ++n) {
            OrderRecovery::TKept k;
            if (journal->Entry(n, k.kind, k.sum, k.quantity)) book.kept.insert(n, k);
        }
    }
    return OrderRecovery::OwnDocuments(own, M.others, books);
}

// The order noted as P as its payment took it before the delivery: as the note says it sold it
// then, else (nothing sold then, or a sale found made after it) as composed, by its marks.
TPrintedOrder TakenBefore(const TPrintedOrder& P)
{
    if (P.Sale != TPrintedOrder::After && P.Volume > Currency()) return P;
    TPrintedOrder taken = P;
    if (const std::optional<TStoredMarks> m = ReadMarks(P.OrderID)) {
        taken.Volume = m->state.volume;
        taken.Price = m->state.price;
        taken.Amount = m->state.amount;
    }
    return taken;
}

// The kind's step after the booking of the stored order S (its quittance) as it takes it live,
// Booked as booked, weighed against the order as it took it before the delivery. The order is
// noted as booked while it runs, with those figures and P's debit for what is left to give back
// after it, and the devices' numbers before it stored with its marks: a start after a crash in
// it takes it again only where its devices did nothing.
void StepAfterBooking(const TPrintedOrder& P, TStoredOrder& S, TOrderRec& Booked)
{
    if (!S.Settle) return;
    TPrintedOrder taken = TakenBefore(P);
    // The receipt sold before the delivery went back whole: that receipt is what the kind took,
    // not the sale again the note holds since.
    if (S.ReturnedWhole > Currency()) taken.Amount = S.ReturnedWhole;
    const TOrderStep step(P.OrderID);
    WriteSoldNote(taken, BookedState);
    S.Settle->BookedStored(TakenAsNoted(Booked, taken), Booked);
}

// A booked order noted as P whose payment's step after the booking (its quittance) was cut short:
// done when that step ended or its devices printed within it, else taken now (the operator asked
// when the devices cannot say); then what is left to give back of the order, as after any booking.
void FinishStepAfterBooking(const TPrintedOrder& P)
{
    std::optional<TStoredOrder> s = ReadStoredOrder(P.OrderID);
    std::optional<TStoredMarks> m = ReadMarks(P.OrderID);
    if (!s || !m) return ForgetUnfinished(P.OrderID);
    const QString head = HeadOf(P.OrderNum, P.PumpNum);
    // the step after the booking is the order's last: it began before the note said booked
    TStoredMarks last = *m;
    last.steps = m->steps.section(QLatin1Char('|'), -1);
    const std::vector<OrderRecovery::TStep> step = OrderRecovery::ReadSteps(last.steps);
    std::optional<bool> done;
    if (!step.empty() && step.back().after) done = true;
    else if (const std::optional<OrderRecovery::TDevicesSay> say = OwnDevicesSay(last)) done = say->documents > 0;
    if (!done) {
        const QString text = QStringLiteral("Квитанция по заказу № %1 (колонка %2) могла быть напечатана.\r"
                                            "Посмотрите на ленту регистратора. Напечатана ли она?")
                                 .arg(P.OrderNum)
                                 .arg(P.PumpNum);
        Journal(text);
        const lovir::MsgButton answer = lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Question,
                                                           lovir::Yes | lovir::No | lovir::Cancel, lovir::No);
        if (answer != lovir::Yes && answer != lovir::No) return;   // asked again at the next start
        done = answer == lovir::Yes;
    }
    if (!*done) {
        if (StepAfterBookedRow(P, *s)) Journal(head + QStringLiteral(": квитанция по заказу напечатана после перезапуска."));
    }
    // what the sale gave back was given before the step
    ForgetUnfinished(P.OrderID);
}

} // namespace

namespace {

// A started order whose stored state does not say whether its payment printed or charged
// anything, settled from what its devices say (or, where they cannot, from the operator's
// answer): sold, it is noted as sold before delivery and the dispenser's counter settles it;
// nothing done, it is dropped. False when it has no marks (an order of an older program) or the
// operator put the answer off.
bool SettleStarted(const TPrintedOrder& P, bool& Kept)
{
    Kept = false;
    std::optional<TStoredMarks> m = ReadMarks(P.OrderID);
    if (!m) return false;
    m->state.devices = OwnDevicesSay(*m);
    // what the payment recorded of a whole return it began before the cut
    try {
        m->state.wholeReturn = BagAmount(m->bag, RegistrationSectionGUID, WholeReturnKey).value_or(Currency());
        m->state.wholeReturned = BagAmount(m->bag, RegistrationSectionGUID, WholeReturnedKey).has_value();
        m->state.soldAgain = BagAmount(m->bag, RegistrationSectionGUID, SoldAgainKey);
    } catch (...) {
        // a damaged bag: nothing recorded
    }
    OrderRecovery::TDecision d = OrderRecovery::Decide(m->state);
    const QString head = HeadOf(P.OrderNum, P.PumpNum);
    // The return the tape holds goes with the row: the booking sells the litres again without it.
    if (d.returnedWhole && !m->state.wholeReturned) RecordOrderFact(P.OrderID, WholeReturnedKey, BagCurrency(m->state.wholeReturn));
    if (d.action == OrderRecovery::TAction::Ask) {
        const QString text = head + QStringLiteral(" не завершен, регистратор не сообщает, что напечатано.\r") + d.question;
        Journal(text);
        const lovir::MsgButton answer = lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Question,
                                                           lovir::Yes | lovir::No | lovir::Cancel, lovir::NoButton);
        if (answer != lovir::Yes && answer != lovir::No) {
            Kept = true;   // asked again at the next start
            return true;
        }
        d = OrderRecovery::Answered(m->state, answer == lovir::Yes);
    }
    // A debit with nothing sold is left to the counter too: what was poured is sold with it, and
    // only with nothing poured is it given back, said before the card is asked for.
    if (d.action == OrderRecovery::TAction::Sold || d.action == OrderRecovery::TAction::Deliver ||
        d.action == OrderRecovery::TAction::Refund) {
        TPrintedOrder sold{P.OrderID, P.OrderNum, P.PumpNum, d.sold, d.volume, d.price, d.debited,
                           d.after ? TPrintedOrder::After : TPrintedOrder::Found};
        if (d.action != OrderRecovery::TAction::Sold) {
            // Received as composed (a deposit's); with no litres set (a full tank), poured up to
            // what the deposit pays for, or whatever the counter shows when there is none.
            sold.Sale = TPrintedOrder::Due;
            sold.Amount = m->state.amount;
            sold.Volume = m->state.volume;
            sold.Price = m->state.price;
            if (sold.Volume <= Currency())
                sold.Volume = sold.Price > Currency() && sold.Amount > Currency()
                                  ? (sold.Amount / sold.Price).roundedTo(2) + Currency::fromRaw(100)
                                  : Currency::fromInt(1000000);
            // A debit beyond it (a full tank's, taken once the delivery ended) was paid for the
            // litres poured: the note holds it as what the customer paid.
            sold.Amount = std::max(sold.Amount, sold.Debited);
        } else {
            // What the card was charged beyond its receipt was settled before the receipt was
            // printed (given back, or paid in the change window): the note holds the sale's part,
            // and what a start that printed it recorded as still owed back to the card.
            Currency creditDue;
            try {
                creditDue = BagMoney(m->bag, RegistrationSectionGUID, CreditDueKey).value_or(Currency());
            } catch (...) {
                // a damaged bag: nothing recorded
            }
            sold.Debited = std::min(sold.Debited, sold.Amount + creditDue);
        }
        Journal(head + QStringLiteral(": %1, отпуск не зарегистрирован. Заказ будет зарегистрирован по счетчику колонки.").arg(SoldText(sold)));
        WriteSoldNote(sold, StateOf(sold.Sale));
        Kept = true;
        return true;
    }
    Journal(head + QStringLiteral(": чек не напечатан, оплата не проведена; заказ снят."));
    DropStoredOrder(P.OrderID);   // its marks are done with the note, which the caller forgets
    return true;
}

int BookedRows(int OrderID)
{
    // Booked: paid on the spot (a cash row) or charged to an agent (a limit row).
    return Query::scalarOnce(CommonDM->Database,
                             QStringLiteral(R"(SELECT (SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" = :id)
                                                    + (SELECT COUNT(*) FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" = :id)
                                               FROM RDB$DATABASE)"),
                             {{QStringLiteral("id"), OrderID}})
        .toInt();
}

} // namespace

bool SettlePrintedOrder(TPumpDataModule& DM, const TPrintedOrder& P, Currency Poured, const TPumpDataModule::TAdderStep& Advance,
                        const std::optional<TPumpDataModule::TDose>& Dose)
{
    using OrderPlan::TStepKind;
    const QString head = HeadOf(P.OrderNum, P.PumpNum);
    const bool sells = P.Sale == TPrintedOrder::Due;
    std::optional<TStoredOrder> s = ReadStoredOrder(P.OrderID);
    if (!s) return false;
    // What the order's record says its payment did.
    OrderPlan::TFacts f;
    f.sells = sells;
    f.sold = sells ? Currency() : P.Amount;
    f.debited = P.Debited;
    f.poured = Poured;
    Currency given;
    try {
        f.debitsAfter = BagMoney(s->Row.ExtData2, RegistrationSectionGUID, DebitAfterKey).has_value();
        f.returnedWhole = s->ReturnedWhole > Currency();
        given = BagMoney(s->Row.ExtData2, RegistrationSectionGUID, ChangeGivenKey).value_or(Currency());
    } catch (...) {
        // a damaged bag: nothing recorded
    }
    if (sells && Poured <= Currency()) {
        const OrderPlan::TPlan plan = OrderPlan::Build(f);
        if (const Currency credit = plan.Of(TStepKind::Credit); credit > Currency()) {
            // Said before the terminal's card list: what goes back, how much and why.
            const QString text = head + QStringLiteral(": ") + OrderPlan::Question(plan);
            Journal(text);
            lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Information, lovir::Ok);
            WriteSoldNote(P, CreditState);
            AtPoint(TOrderPoint::CreditMarked);
            bool credited = false;
            try {
                credited = s->Settle && s->Settle->ReturnToCard(s->Order, credit);
            } catch (...) {
            }
            Journal(head + (credited ? QStringLiteral(": на карту возвращено %1, заказ снят.") : QStringLiteral(": возврат %1 на карту не выполнен."))
                               .arg(Money2(credit)));
            if (!credited) return false;
            AtPoint(TOrderPoint::Credited);
        } else {
            Journal(head + QStringLiteral(": чек не напечатан, по счетчику колонки ничего не отпущено; заказ снят."));
        }
        DropStoredOrder(P.OrderID);
        ForgetUnfinished(P.OrderID);
        return true;
    }
    if (!s->Payment) return NoPaymentMode();
    TOrderRec priced;
    InitOrderRec(priced);
    priced.Price = P.Price;
    f.amount = FuelOrder::AmountOf(priced, Poured);
    TFillingData d = s->Row;
    d.Volume = Poured;
    d.Amount = f.amount;
    TOrderRec o = s->Order;
    o.Volume = Poured;
    o.Amount = o.Received = f.amount;
    // the price it was sold or composed at (an agent's), not the fuel's list price
    if (P.Price > Currency()) o.Price = P.Price;
    o.ExtData = EmptyOrderData;
    // the litres and the full tank the kind confirmed: it decides its change window from them, as live
    try {
        KeepKindFacts(s->Row.ExtData2, o.ExtData, {ConfirmedVolumeKey, FullTankKey});
    } catch (...) {
        // a damaged bag: nothing recorded
    }
    if (s->Settle) {
        // The litres priced as the kind prices a delivery that ends there (a discount found anew
        // for them), from the fuel's price the order was composed from.
        TOrderRec composed = o;
        composed.Price = s->Row.Price;
        composed.Volume = P.Volume;
        try {
            composed.Price = BagMoney(s->Row.ExtData2, RegistrationSectionGUID, ListPriceKey).value_or(composed.Price);
            // The kind decided its price for any litres already: composed so, nothing is found anew.
            if (const std::optional<Currency> kept = BagMoney(s->Row.ExtData2, RegistrationSectionGUID, KeptPriceKey)) {
                o.Price = composed.Price = *kept;
                composed.Volume = o.Volume;
            }
        } catch (...) {
            // a damaged bag: the fuel's price now
        }
        const TOrderRec priced = s->Settle->PricedStored(composed, o);
        o.Price = priced.Price;
        o.Amount = o.Received = f.amount = d.Amount = priced.Amount;
        // as the payment screen noted it live: the kind's receipt and mark show its discount from it
        PutXMLParam(o.ExtData, SelectPMPluginID, RealPriceKey, BagCurrency(composed.Price));
    }
    // What the customer handed over: the amount as composed or, paid in cash, the deposit,
    // whichever is more; the change is what the kind's price rule leaves of it beyond the change
    // already handed out (none for a kind that takes no money). A kind that debits the card once
    // the delivery ends took no money in hand but the deposit. Sold before, the kind's change
    // after the delivery paid the card's rest too.
    Currency received = f.debitsAfter ? f.amount : std::max(f.amount, P.Amount);
    if (s->Payment->IsCash()) try {
            // with the receipt still due and no card charged, what was handed over is all that was received
            if (const std::optional<Currency> deposit = BagMoney(s->Row.ExtData2, RegistrationSectionGUID, DepositKey);
                deposit && (*deposit > received || (sells && P.Debited <= Currency())))
                received = *deposit;
            TOrderRec paid = o;
            paid.Received = received;
            if (const auto rule = std::dynamic_pointer_cast<IFuelPriceRule>(s->Payment)) paid = rule->Priced(paid, paid);
            f.cash = true;
            f.received = paid.Received;
            f.charged = paid.Amount;
            // the change as the kind's change window pays it after this delivery, if it shows one
            f.change = s->Settle ? s->Settle->ChangeStored(paid, given) : ChangeOwed(paid.Received, paid.Amount, given);
        } catch (...) {
            // a damaged bag: the amount as composed
        }
    // what the kind gives back of a sale beyond the litres, as the return after the booking does
    if (!sells && s->Settle) try {
            f.returnsWhole = s->Settle->ReturnsWhole(SoldAsNoted(s->Order, &P), o);
        } catch (...) {
        }
    const OrderPlan::TPlan plan = OrderPlan::Build(f);
    QString text = head + QStringLiteral(": %1, отпуск не зарегистрирован.\r"
                                         "По счетчику колонки отпущено %2 л на сумму %3.\r")
                              .arg(SoldText(P), Money2(Poured), Money2(f.amount));
    const Currency debitDue = plan.Of(TStepKind::Debit);
    if (debitDue > Currency() && !TerminalReachable(P.OrderID)) {
        text += QStringLiteral("Платежный терминал вида оплаты недоступен: списание %1 с карты клиента остается к выполнению.\r"
                               "Заказ будет зарегистрирован после списания, при следующей проверке колонки.")
                    .arg(Money2(debitDue));
        Journal(text);
        lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Warning, lovir::Ok);
        return false;
    }
    text += OrderPlan::Question(plan);
    Journal(text);
    if (lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Question, lovir::Yes | lovir::No, lovir::Yes) !=
        lovir::Yes) {
        Journal(head + QStringLiteral(": не зарегистрирован, отпущенное оставлено до следующей проверки колонки."));
        return false;
    }
    TPrintedOrder settled = P;
    if (debitDue > Currency()) {
        // A crash while the terminal debits leaves a started order's note: the next start reads
        // from the terminal's journal whether the card was charged.
        NoteUnfinished(P.OrderID, P.OrderNum, P.PumpNum, P.Amount);
        bool debited = false;
        try {
            TOrderStep step(P.OrderID);
            debited = s->Settle && s->Settle->DebitToCard(o, debitDue);
        } catch (...) {
        }
        if (!debited) {
            NoteDebitLeftDue(P, debitDue);
            return false;
        }
        settled.Debited += debitDue;
        settled.Amount = std::max(settled.Amount, settled.Debited);
        WriteSoldNote(settled, StateOf(P.Sale));
        Journal(head + QStringLiteral(": с карты клиента списано %1.").arg(Money2(debitDue)));
    }
    if (plan.Has(TStepKind::Sell)) {
        // A crash while the payment prints leaves a started order's note: the next start reads
        // from the devices whether its receipt is on the tape, and from the order's row what was
        // still owed back to the card once it is.
        RecordOrderFact(P.OrderID, CreditDueKey, BagCurrency(plan.Of(TStepKind::Credit)));
        NoteUnfinished(P.OrderID, P.OrderNum, P.PumpNum, P.Amount);
        // the deposit the customer handed over: the change window and the receipt pay its change,
        // less what the payment screen handed out before the delivery
        o.Received = received;
        IncludeOrderField(o.Filled, ofReceived);
        if (given > Currency()) PutXMLParam(o.ExtData, SelectPMPluginID, ChangeGivenKey, BagCurrency(given));
        // the tank gave this much: the change window refuses an order on an empty tank
        o.MaxVolume = Poured;
        o.Payment = s->Payment;
        bool prepared = false;
        try {
            // the order's own step: a second start after a crash in it finds its receipt and its change
            TOrderStep step(P.OrderID);
            prepared = s->Payment->OrderEvent(0, evRegistration, o);
        } catch (...) {
        }
        if (!prepared) {
            Journal(head + QStringLiteral(": вид оплаты не провел отпуск %1 л, заказ не зарегистрирован.").arg(Money2(Poured)));
            WriteSoldNote(settled, DueState);
            return false;
        }
        // The change window paid in cash what the card was charged beyond the litres, but for
        // what the plan gives back to the card: that is not given back again.
        settled.Debited = std::min(settled.Debited, o.Amount + plan.Of(TStepKind::Credit));
        // Printed and charged all it will: the row may be booked from now on. A card charged
        // beyond the receipt keeps the note of a sale after the delivery, so that a start after a
        // crash still gives the rest back.
        if (settled.Debited > o.Amount) {
            settled.Amount = o.Amount;
            settled.Volume = Poured;
            settled.Price = o.Price;
            settled.Sale = TPrintedOrder::After;
            WriteSoldNote(settled, AfterState);
        } else {
            NoteUnfinished(P.OrderID, P.OrderNum, P.PumpNum, o.Amount, true);
        }
        d.Amount = o.Amount;
        d.Remark = o.Remark;   // the kind's mark on the order (a discount's row), as the live booking keeps it
    } else if (const Currency kept = d.Amount + plan.Of(TStepKind::Credit); settled.Debited > kept) {
        // Sold before: what the kind's change paid in cash of the card's rest is not given back to
        // the card as well, nor by a start after a crash in the booking.
        settled.Debited = kept;
        WriteSoldNote(settled, StateOf(P.Sale));
    }
    const QDateTime instant = lovir::Clock::now();
    FuelOrder::PutRegSection(o, d, instant, P.OrderID);
    // The row keeps what the payment stored in it (the coupons), with the return due beside.
    if (d.ExtData2.trimmed().isEmpty()) d.ExtData2 = EmptyOrderData;
    PutXMLParam(d.ExtData2, RegistrationSectionGUID, ReturnDueKey, BagCurrency(plan.returnDue));
    // and the price the kind priced the litres at, for its step after the booking
    PutXMLParam(d.ExtData2, RegistrationSectionGUID, BookedPriceKey, BagCurrency(o.Price));
    DM.RegisterOrder(P.OrderID, d, instant, d.PaymentModeID, Advance, Dose, nullptr);
    AtPoint(TOrderPoint::SettledRow);
    bool booked = false;
    try {
        booked = s->Payment->Registration(o);
    } catch (...) {
    }
    Journal(head + (booked ? QStringLiteral(": зарегистрирован отпуск %1 л на сумму %2.")
                           : QStringLiteral(": отпуск %1 л на сумму %2 записан, оплата не зарегистрирована."))
                       .arg(Money2(Poured), Money2(d.Amount)));
    // Not booked, the note stays as it is: the next start books the row the paid order's way.
    if (!booked) return true;
    AtPoint(TOrderPoint::Settled);
    // What the sale gave back comes first, as the live order's receipts come before its booking;
    // then the kind's step after the booking weighs the litres against the order it took (a
    // quittance printed again for an order that changed).
    PrintDueReturn(settled);
    return true;
}

void ShowUncountedPrinted(const TPrintedOrder& P)
{
    if (P.Sale == TPrintedOrder::Due) {
        Journal(HeadOf(P.OrderNum, P.PumpNum) + QStringLiteral(": чек не напечатан, колонка не сообщает показания счетчика; заказ снят."));
        DropStoredOrder(P.OrderID);
        return ForgetUnfinished(P.OrderID);
    }
    const QString text = HeadOf(P.OrderNum, P.PumpNum) +
                         QStringLiteral(": %1, отпуск не зарегистрирован.\r"
                                        "Колонка не сообщает показания счетчика, отпущенное по ней определить нельзя.\r"
                                        "Сверьте отпущенное с чеком и оформите возврат вручную.")
                             .arg(SoldText(P));
    Journal(text);
    lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Warning, lovir::Ok);
    DropStoredOrder(P.OrderID);
    ForgetUnfinished(P.OrderID);
}

namespace {

// The notes of the orders cut short: the file's, and those of this workplace's orders whose
// marks are not done, as the database holds them (written before the file's, so never older),
// or, where it holds none, with the order's number, dispenser and amount. The file is put in
// line with the database, for the dispenser's check reads it.
QMap<QString, QString> UnfinishedNotes()
{
    QMap<QString, QString> notes;
    lovir::IniFile ini(UnfinishedFile);
    if (ini.exists())
        for (const QString& key : ini.keys(UnfinishedSection)) notes.insert(key, ini.readString(UnfinishedSection, key));
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT m."OrderID", m."Note", o."OrderNum", p."Num", m."Amount"
                                   FROM "flOrderMarks" m JOIN "flOrders" o ON o."OrderID" = m."OrderID"
                                        LEFT JOIN "dcHoses" h ON h."HoseID" = o."HoseID"
                                        LEFT JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
                                   WHERE m."Workplace" = :w AND m."Done" = 0 ORDER BY m."OrderID")"));
    q.setParam(QStringLiteral("w"), lovir::ComputerName());
    q.execute();
    QMap<QString, QString> stored;
    while (q.next()) {
        const QString note = q.value(1).toString();
        stored.insert(QString::number(q.value(0).toInt()),
                      !note.isEmpty() ? note
                                      : QStringLiteral("%1;%2;%3").arg(q.value(2).toInt()).arg(q.value(3).toInt()).arg(q.currency(4).toPlainString(2)));
    }
    q.close();
    if (tr.inTransaction()) tr.commit();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (notes.value(it.key()) != it.value()) WriteNoteFile(it.key().toInt(), it.value(), it.value().section(QLatin1Char(';'), 0, 0).toInt());
        notes.insert(it.key(), it.value());
    }
    return notes;
}

} // namespace

void ReportUnfinishedOrders()
{
    if (!CommonDM || !CommonDM->Database) return;
    try {
        const QMap<QString, QString> notes = UnfinishedNotes();
        for (auto note = notes.begin(); note != notes.end(); ++note) {
            const QString& key = note.key();
            const QStringList v = note.value().split(QLatin1Char(';'));
            QString state = v.value(3);
            if (SoldState(state) && !SoundPrinted(v)) {
                Journal(HeadOf(v.value(0).toInt(), v.value(1).toInt()) + QStringLiteral(": отметка о продаже до отпуска повреждена, заказ сверяется с регистратором."));
                state.clear();
            }
            const TPrintedOrder printed = PrintedOf(key.toInt(), v);
            if (state == BookedState) {
                FinishStepAfterBooking(printed);
                continue;
            }
            const int booked = BookedRows(key.toInt());
            // A printed order booked: only its return may be left. The return's states are
            // written only once it is booked (a kind with no rows of its own shows none).
            if (booked > 0 && SoldState(state)) {
                PrintDueReturn(printed);
                continue;
            }
            if (state == ReturnState || state == ResaleState || state == CreditState) {
                AskAboutReturn(printed, state == CreditState   ? TReturnStep::Credit
                                        : state == ResaleState ? TReturnStep::Resale
                                                               : TReturnStep::Return);
                continue;
            }
            if (booked == 0) {
                QVariant volume, amount;
                int mode = -1;
                {
                    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
                    Query q(&tr, QStringLiteral(R"(SELECT "Volume", "Amount", "PaymentModeID" FROM "flOrders" WHERE "OrderID" = :id)"));
                    q.setParam(QStringLiteral("id"), key.toInt());
                    q.execute();
                    if (q.next()) {
                        volume = q.value(0);
                        amount = q.value(1);
                        mode = q.value(2).toInt();
                    }
                    q.close();
                    if (tr.inTransaction()) tr.commit();
                }
                const Currency registered = CurrencyFromVariant(amount);
                const Currency ordered = Currency::fromString(v.value(2));
                const QString head = HeadOf(printed.OrderNum, printed.PumpNum);
                const bool stored = CurrencyFromVariant(volume) > Currency();
                // Stored without a payment (mode 0 has no instance): the row was the whole of its
                // registration, there is nothing to book or to check.
                if (stored && mode == 0) {
                    ForgetUnfinished(key.toInt());
                    continue;
                }
                // The receipt before delivery is on the tape and nothing of the delivery is
                // stored: the dispenser's check books it from the counter once it is read.
                if (SoldState(state) && !stored && !volume.isNull()) {
                    Journal(head + QStringLiteral(": %1, отпуск не зарегистрирован. Заказ будет зарегистрирован по счетчику колонки.")
                                       .arg(SoldText(printed)));
                    continue;
                }
                // Paid and stored with what was delivered: only the booking is missing, which
                // the payment mode can do now from the row (the quick sale's way).
                if ((state == PaidState || SoldState(state)) && stored) {
                    const QString text = head + QStringLiteral(" на сумму %1 оплачен (чек напечатан), но оплата не зарегистрирована.\r"
                                                               "Зарегистрировать её сейчас?")
                                                    .arg(Money2(registered));
                    Journal(text);
                    const bool now = lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Question,
                                                        lovir::Yes | lovir::No, lovir::Yes) == lovir::Yes;
                    const bool done = now && BookStoredOrder(printed);
                    Journal(head + (done ? QStringLiteral(": оплата зарегистрирована.") : QStringLiteral(": оплата не зарегистрирована.")));
                    if (now && !done) continue;   // asked again at the next start
                    if (!now) DropStoredOrder(key.toInt());
                    // booked at what was poured: what the receipt before delivery sold beyond it goes back,
                    // then the kind's step after the booking
                    if (done && SoldState(state)) {
                        PrintDueReturn(printed);
                        continue;
                    }
                    if (done) StepAfterReturns(printed);
                } else if (bool kept = false; !stored && SettleStarted(printed, kept)) {
                    if (kept) continue;
                } else {
                    QString text =
                        head + QStringLiteral(" не завершен: оплата не зарегистрирована.\r"
                                              "Сумма заказа: %1, в базе зарегистрировано: %2.\r"
                                              "Чек на регистраторе мог быть напечатан - сверьте суммы регистратора и кассы.")
                                   .arg(Money2(ordered), Money2(registered));
                    if (UsesTerminal(key.toInt()))
                        text += QStringLiteral("\rКарта могла быть списана на платежном терминале - проверьте журнал терминала.");
                    Journal(text);
                    lovir::ShowMessage(text, QStringLiteral("Незавершенный заказ"), lovir::MsgIcon::Warning, lovir::Ok);
                    DropStoredOrder(key.toInt());
                }
            }
            // through a fresh reading: the steps above may have rewritten the file
            ForgetUnfinished(key.toInt());
        }
    } catch (...) {
        ShowError(ErrorMsg("ReportUnfinishedOrders", "A64B0030"));
    }
}

