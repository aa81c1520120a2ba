// A fuel order's whole life on TFuelOrder alone, with a fake store, dispenser and operator: each
// payment kind's price at each way an order ends, the drops at each point, a move to another
// dispenser, the counter mismatch, and the end reports of another workplace's order.
#include "core/GlobalUnit.h"
#include "core/OrderBagUnit.h"
#include "core/PaymentSDKUnit.h"
#include "forecourt/FuelOrder.h"
#include "payments/Coupon/frCouponPaymentEnt.h"
#include "payments/Discount/CommonPMInstance.h"
#include "payments/FuelPayment.h"
#include "payments/TechPumping/TechBleedingPM.h"
#include "payments/WODiscount/WODiscountPM.h"
#include "platform/sys/FormatSettings.h"
#include "tests/support/Printing.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

using lovir::Currency;

namespace OrderLifeFakes {

Currency Cur(const char* Text) { return Currency::fromString(QString::fromLatin1(Text)); }

struct Row {
    Currency Volume, Amount;
    int PaymentModeID = -1;
    bool Registered = false;
};

class Store : public IOrderStore {
public:
    void StartOrder(const TFillingData&, const QDateTime&, int& OrderID, int& OrderNum,
                    const std::optional<TPumpDataModule::TMarks>& Marks) override
    {
        OrderID = ++last;
        OrderNum = 500 + OrderID;
        rows[OrderID] = Row();
        if (Marks) marks = *Marks;
    }
    void RegisterOrder(int OrderID, const TFillingData& D, const QDateTime&, int PaymentModeID, const TPumpDataModule::TAdderStep& Advance,
                       const std::optional<TPumpDataModule::TDose>&, const std::function<void()>& BeforeCommit, bool) override
    {
        Advance(nullptr);
        if (BeforeCommit) BeforeCommit();
        rows[OrderID] = {D.Volume, D.Amount, PaymentModeID, true};
    }
    void DeleteUnpouredOrder(int OrderID) override { rows.erase(OrderID); }
    void BookMismatch(const TFillingData& D, const QDateTime&, const std::optional<TPumpDataModule::TDose>&, int& OrderID, int& OrderNum,
                      const TPumpDataModule::TAdderStep& Advance) override
    {
        OrderID = ++last;
        OrderNum = 500 + OrderID;
        rows[OrderID] = {D.Volume, D.Amount, D.PaymentModeID, true};
        Advance(nullptr);
    }
    void UnbookMismatch(int OrderID, const TFillingData&, const QDateTime&, int PaymentModeID, const std::optional<TPumpDataModule::TDose>&,
                        const TPumpDataModule::TAdderStep& StepBack) override
    {
        rows[OrderID] = {Currency(), Currency(), PaymentModeID, false};
        StepBack(nullptr);
    }
    QString PaymentModeZeroName() override { return QStringLiteral("Стандартный"); }
    TPumpDataModule::TMarks OrderMarks(const TOrderRec& O) override { return {QString(), O.Volume, O.Amount, O.Price}; }
    std::unique_ptr<TOrderStep> BeginStep(int) override { return nullptr; }
    void RecordFact(int, const QString&, const QString&) override {}
    bool NoteUnfinished(int OrderID, int, int, Currency, bool) override
    {
        if (!noteWritable) return false;
        notes.insert(OrderID);
        return true;
    }
    void NoteBooked(int OrderID, int, int, Currency) override { notes.insert(OrderID); }
    void ForgetUnfinished(int OrderID, bool) override { notes.erase(OrderID); }
    void NotePrinted(int OrderID, int, int, Currency, Currency, Currency, Currency) override { notes.insert(OrderID); }
    void NoteDebitLeftDue(const TPrintedOrder& P, Currency) override { notes.insert(P.OrderID); }
    std::vector<TPrintedOrder> PrintedOrdersOn(int) override { return {}; }
    bool SettlePrintedOrder(const TPrintedOrder&, Currency, const TPumpDataModule::TAdderStep&,
                            const std::optional<TPumpDataModule::TDose>&) override
    {
        return true;
    }
    void ShowUncountedPrinted(const TPrintedOrder&) override {}

    int Registered() const
    {
        int n = 0;
        for (const auto& [id, r] : rows) n += r.Registered;
        return n;
    }

    std::map<int, Row> rows;
    std::set<int> notes;
    TPumpDataModule::TMarks marks;
    bool noteWritable = true;
    int last = 0;
};

class Dispenser : public IOrderDispenser {
public:
    Dispenser()
    {
        THoseFacts h;
        h.HoseID = 11;
        h.TankID = 3;
        h.FuelID = 2;
        h.HoseNum = 1;
        h.NumInPump = 1;
        h.TankNum = 1;
        h.HoseAddress = 1;
        h.FuelName = QStringLiteral("АИ-92");
        h.Price = Cur("52.40");
        h.Discrete = Cur("0.01");
        hoses.push_back(h);
        info.MaxVolume = Cur("999");
        info.MaxAmount = Cur("99999");
        info.FullTankEnabled = info.VolumeOrderEnabled = info.AmountOrderEnabled = true;
        info.RecalcFactor = Cur("0.01");
    }
    void Enter(TFillingData D) override { entered.push_back(D); }
    void Stop() override { ++stops; }
    void Reset(const QString& Why) override { resets << Why; }
    TDrvPumpInfo Info() const override { return info; }
    int HoseCount() const override { return int(hoses.size()); }
    THoseFacts Hose(int Index) const override { return hoses.at(size_t(Index)); }
    std::optional<Currency> TankAvailable(int) const override { return std::nullopt; }
    bool ReadCounter(int, Currency& Mismatch, bool) override
    {
        Mismatch = counter - stepped;
        return true;
    }
    bool CounterCompared(int) const override { return true; }
    void StepCounter(int, Transaction*, Currency Delta) override { stepped += Delta; }
    void RefreshTank(int) override {}

    std::vector<THoseFacts> hoses;
    TDrvPumpInfo info;
    std::vector<TFillingData> entered;
    QStringList resets;
    int stops = 0;
    // The dispenser's counter beyond the stored value, and what the order moved the stored value by.
    Currency counter, stepped;
};

class Prompts : public IOrderPrompts {
public:
    void Log(quint8 Category, const QString& Text) override { journal << QStringLiteral("%1|%2").arg(Category).arg(Text); }
    bool Ask(quint8 Category, const QString& Question) override
    {
        journal << QStringLiteral("%1|%2").arg(Category).arg(Question);
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void Error(const QString& Text) override { errors << Text; }
    void Failure(const char* Where, const char*, const QString&) override { errors << QString::fromLatin1(Where); }
    void LockConflict() override { errors << QStringLiteral("lock"); }
    TPaymentChoice ChoosePayment(TOrderRec& Order) override
    {
        ++chosen;
        if (choice == TPaymentChoice::Chosen) Order.Payment = payment;
        return choice;
    }
    void PostProcess(const std::function<QString()>& Xml) override
    {
        if (postProcessing) docs << Xml();
    }

    QString Journal() const { return journal.join(QLatin1Char('\n')); }

    QStringList journal, errors, docs;
    std::vector<bool> answers;
    std::shared_ptr<IPayment> payment;
    TPaymentChoice choice = TPaymentChoice::Chosen;
    int chosen = 0;
    bool postProcessing = true;   // a handler takes the order's document
};

// A payment kind as the dispenser meets it: its price for what was poured (Percent off the
// hose's price, or nothing for a kind that takes no money), what the customer handed over
// (Given; none: the amount; a kind that is not cash is paid what it charged), and a step it
// refuses.
class Kind : public IPayment {
public:
    QWidget* GetFrame() override { return nullptr; }
    QString PaymentModeName() override { return name; }
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& O) override
    {
        events << QStringLiteral("%1:%2").arg(Stage).arg(Event);
        if (Event == evOrderType && Stage == 1) {
            IncludeOrderField(O.Filled, ofAmount);
            IncludeOrderField(O.Filled, ofVolume);
            IncludeOrderField(O.Filled, ofReceived);
        }
        if (Event == evComposeOrder && Stage == 1) {
            if (O.OrderType == otByVolume || !money) O.Amount = Priced(O);
            O.Received = given == Currency() ? O.Amount : given;
        }
        // The kinds that price otherwise than the hose price the delivery once more.
        if (Event == evRegistration && Stage == 0 && (percent != 0 || !money)) O.Amount = Priced(O);
        if (Event == evRegistration && Stage == 0 && !cash) O.Received = O.Amount;
        if (Event == evOrderAborted) ++aborts;
        if (Stage == refuseStage && Event == refuseEvent) return false;
        return Event != evOrderAborted || undoes;
    }
    bool ConfirmChoisePM(TOrderRec&, bool) override { return true; }
    int PaymentModeID() override { return id; }
    bool Registration(TOrderRec& O) override
    {
        ++registrations;
        registered = O;
        registered.Payment.reset();   // the order holds this kind: kept, it would hold itself
        return true;
    }
    void SetInfoPanel(std::shared_ptr<IPMInfoPanel>) override {}
    bool IsCash() override { return money; }
    bool PayKeyDown(int&, Qt::KeyboardModifiers) override { return false; }

    Currency Priced(const TOrderRec& O) const
    {
        if (!money) return Currency();
        return RoundToDigits(2, O.Price * O.Volume * Currency::fromInt(100 - percent) / Currency::fromInt(100));
    }

    QString name = QStringLiteral("Наличные");
    int id = 1, percent = 0;
    bool money = true, cash = true, undoes = true;
    Currency given;
    int refuseStage = -1, refuseEvent = -1;
    QStringList events;
    int aborts = 0, registrations = 0;
    TOrderRec registered;   // the order as its registration got it
};

// A kind that prices the delivery by a payment kind's rule, as the kinds do: the dispenser asks it
// when the delivery ends; its step before the booking prices once more and raises the money
// received to the amount. Price: the kind's own (a discount's), none: the hose's.
class RuledKind : public Kind, public IFuelPriceRule {
public:
    RuledKind() { cash = true; }   // what the customer is given back is the rule's
    bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& O) override
    {
        if (Event == evComposeOrder && Stage == 1 && price != Currency()) O.Price = price;
        if (!Kind::OrderEvent(Stage, Event, O)) return false;
        if (Event == evComposeOrder && Stage == 1) composed = O.Volume;
        if (Event == evRegistration && Stage == 0) {
            O = Priced(O, O);
            if (O.Received < O.Amount) O.Received = O.Amount;
        }
        return true;
    }
    TOrderRec Priced(const TOrderRec&, const TOrderRec& Poured) const override
    {
        return FuelPayment::Priced(Poured, terms(Poured.Volume == composed, Poured.OrderType));
    }

    std::function<FuelPayment::TPriceTerms(bool Whole, quint8 Type)> terms;
    Currency price, composed;
};

// One dispenser's order with its fakes; the order is typed as the row types it.
struct Life {
    Store store;
    Dispenser dispenser;
    Prompts prompts;
    std::shared_ptr<Kind> kind = std::make_shared<Kind>();
    TFuelOrder order{store, dispenser, prompts};

    Life()
    {
        lovir::FormatSettings::useRussian();
        TFuelOrder::TSettings s;
        s.PumpID = 7;
        s.PumpNum = 1;
        order.Configure(s);
        prompts.payment = kind;
    }
    void Key(quint8 Type, const QString& Text)
    {
        const FuelOrder::TTyped t = FuelOrder::Typed(Type, Text, dispenser.hoses[0].Price,
                                                     {order.Settings().MaxVolume, order.Settings().MaxAmount, dispenser.info.RecalcFactor});
        order.Order().OrderType = Type;
        order.Order().Volume = t.Volume;
        order.Order().Amount = t.Amount;
        order.SetState(psEntering);
    }
    bool Assign(quint8 Type, const QString& Text)
    {
        Key(Type, Text);
        return order.Assign(0);
    }
    const Row& Stored() { return store.rows.at(order.OrderID()); }
};

enum class TEnding { Whole, Stopped, FullTank };

// The registration section of a registered order's bag: its document and fuel, "" for none.
QString RegSection(const QString& Bag)
{
    if (Bag.isEmpty()) return QString();
    return GetXMLParams(Bag, RegistrationSectionGUID, {QStringLiteral("DocID"), QStringLiteral("FuelID")}).join(QLatin1Char(';'));
}

// The journal's end line names the amount, and the change or the return when there is one.
void ExpectJournalAmount(const QString& Journal, Currency Amount, const char* Change)
{
    EXPECT_TRUE(Journal.contains(QStringLiteral("(на %1)").arg(lovir::FormatSettings::current().formatCurrency(Amount))))
        << Journal.toStdString();
    if (*Change) {
        EXPECT_TRUE(Journal.contains(QString::fromUtf8(Change))) << Journal.toStdString();
    } else {
        EXPECT_FALSE(Journal.contains(QStringLiteral("Сдача")) || Journal.contains(QStringLiteral("Возврат"))) << Journal.toStdString();
    }
}

} // namespace OrderLifeFakes

using namespace OrderLifeFakes;

// Each kind's price at each way an order ends: what the dispenser was told to pour, the row
// stored, the change or the return in the journal, and the order settled.
TEST(OrderLife, EachKindPricesEachEnding)
{
    struct Case {
        const char* name;
        int percent;
        bool money, cash;
        const char* given;
        quint8 type;
        const char* typed;
        TEnding ending;
        const char* residue;   // left to pour when stopped; poured, for a full tank
        const char* entered, *volume, *amount;
        const char* change;   // the journal's change or return line, "" for none
    } cases[] = {
        {"cash, whole", 0, true, true, "600", otByVolume, "10", TEnding::Whole, "0", "10", "10", "524", "Сдача: 76,00"},
        {"cash, stopped", 0, true, true, "600", otByVolume, "10", TEnding::Stopped, "3.5", "10", "6.5", "340.60", "Возврат: 259,40"},
        // 100 р. at 52,40 buys 1,908 l: the dispenser pours whole hundredths, never more.
        {"cash by amount", 0, true, true, "", otByAmount, "100", TEnding::Whole, "0", "1.9", "1.9", "100", ""},
        {"cash by amount, stopped", 0, true, true, "", otByAmount, "100", TEnding::Stopped, "0.9", "1.9", "1", "52.40", "Возврат: 47,60"},
        {"discount, whole", 3, true, true, "1000", otByVolume, "10", TEnding::Whole, "0", "10", "10", "508.28", "Сдача: 491,72"},
        {"discount, stopped", 3, true, true, "1000", otByVolume, "10", TEnding::Stopped, "5", "10", "5", "254.14", "Возврат: 745,86"},
        {"coupon, full tank", 0, true, false, "", otFullTank, "", TEnding::FullTank, "23.45", "0", "23.45", "1228.78", ""},
        {"cash, full tank with a deposit", 0, true, true, "2000", otFullTank, "", TEnding::FullTank, "23.45", "0", "23.45", "1228.78",
         "Сдача: 771,22"},
        {"no money, stopped", 0, false, false, "", otByVolume, "10", TEnding::Stopped, "4", "10", "6", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Life life;
        life.kind->percent = c.percent;
        life.kind->money = c.money;
        life.kind->cash = c.cash;
        life.kind->given = Cur(c.given);
        ASSERT_TRUE(life.Assign(c.type, QString::fromUtf8(c.typed)));
        EXPECT_EQ(life.order.State(), psActive);
        ASSERT_EQ(life.dispenser.entered.size(), 1u);
        EXPECT_EQ(life.dispenser.entered[0].Volume, Cur(c.entered));
        EXPECT_EQ(life.store.marks.Volume, Cur(c.entered));
        EXPECT_EQ(life.store.notes.count(life.order.OrderID()), 1u);

        bool reset = false;
        switch (c.ending) {
        case TEnding::Whole:
            life.order.Dose(Currency());
            reset = life.order.End(0, true);
            break;
        case TEnding::Stopped:
            life.order.Dose(Cur(c.residue));
            life.order.Return(0, false, true);
            reset = life.dispenser.resets == QStringList{QStringLiteral("частично выполненный заказ")};
            break;
        case TEnding::FullTank:
            life.order.Dose(Cur(c.residue));
            life.order.FullTankEnd(0, false, true);
            reset = life.dispenser.resets.size() == 1;
            break;
        }
        EXPECT_TRUE(reset);
        const Row& row = life.Stored();
        EXPECT_TRUE(row.Registered);
        EXPECT_EQ(row.Volume, Cur(c.volume));
        EXPECT_EQ(row.Amount, Cur(c.amount));
        EXPECT_EQ(row.PaymentModeID, 1);
        EXPECT_EQ(life.kind->registrations, 1);
        EXPECT_EQ(life.kind->aborts, 0);
        EXPECT_TRUE(life.store.notes.empty());
        EXPECT_EQ(life.dispenser.stepped, Cur(c.volume));
        EXPECT_EQ(life.prompts.docs.size(), 1u);
        ExpectJournalAmount(life.prompts.Journal(), Cur(c.amount), c.change);
        // Registered, a reset of the row drops nothing.
        life.order.Clear();
        EXPECT_EQ(life.kind->aborts, 0);
        EXPECT_EQ(life.store.Registered(), 1);
    }
}

// Whoever reads the bag of a registered order (its payment, the post-processing, the outside
// device the order came from) finds the registration section in it, with or without a payment.
TEST(OrderLife, EachReaderOfTheBagFindsTheRegistration)
{
    struct Case {
        const char* name;
        bool payment, postProcessing, outside;
    } cases[] = {
        {"the payment", true, false, false},
        {"the post-processing, no payment", false, true, false},
        {"the outside device, no payment", false, false, true},
        {"every reader", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Life life;
        if (!c.payment) life.prompts.choice = TPaymentChoice::NoScreen;
        life.prompts.postProcessing = c.postProcessing;
        ASSERT_TRUE(life.Assign(otByVolume, QStringLiteral("10")));
        ASSERT_EQ(bool(life.order.Payment()), c.payment);
        TOrderRec completed;
        if (c.outside) life.order.SetCompleted([&](const TOrderRec&, const TOrderRec& Delivered) { completed = Delivered; });
        life.order.Dose(Currency());
        ASSERT_TRUE(life.order.End(0, true));
        const QString section = QStringLiteral("%1;%2").arg(life.order.OrderID()).arg(life.dispenser.hoses[0].FuelID);
        if (c.payment) {
            EXPECT_EQ(RegSection(life.kind->registered.ExtData), section);
            ASSERT_TRUE(life.kind->registered.RegKeys);
            EXPECT_EQ(life.kind->registered.RegKeys->DocID, life.order.OrderID());
        }
        ASSERT_EQ(life.prompts.docs.size(), c.postProcessing ? 1u : 0u);
        if (c.postProcessing) {
            const int from = life.prompts.docs[0].indexOf(QStringLiteral("<![CDATA[")) + 9;
            const int to = life.prompts.docs[0].lastIndexOf(QStringLiteral("]]>"));
            EXPECT_EQ(RegSection(life.prompts.docs[0].mid(from, to - from)), section) << life.prompts.docs[0].toStdString();
        }
        if (c.outside) {
            EXPECT_EQ(RegSection(completed.ExtData), section);
            ASSERT_TRUE(completed.RegKeys);
            EXPECT_EQ(completed.RegKeys->FuelID, life.dispenser.hoses[0].FuelID);
        }
        EXPECT_TRUE(life.prompts.errors.isEmpty()) << life.prompts.errors.join(QLatin1Char(',')).toStdString();
        life.order.Clear();
    }
}

// A delivery is priced once, by its payment kind's rule, when it ends: the row stored and the
// journal's amount and change are the kind's.
TEST(OrderLife, EachKindsRulePricesTheDelivery)
{
    using Terms = std::function<FuelPayment::TPriceTerms(bool, quint8)>;
    const auto plain = [](bool cash, bool fullCheck) -> Terms {
        return [=](bool whole, quint8) { return WODiscount::PriceTerms(cash, fullCheck, whole); };
    };
    const Terms discount = [](bool, quint8 type) { return Discount::PriceTerms(true, false, type); };
    const Terms coupon = [](bool, quint8) { return Coupon::PriceTerms(false); };
    const Terms noMoney = [](bool, quint8) { return TechPumping::PriceTerms(true); };
    struct Case {
        const char* name;
        Terms terms;
        const char* price;   // the kind's, "" for the hose's
        const char* given;
        quint8 type;
        const char* typed;
        TEnding ending;
        const char* residue;   // left to pour when stopped; poured, for a full tank
        const char *volume, *amount;
        const char* change;   // the journal's change or return line, "" for none
    } cases[] = {
        {"cash, stopped", plain(true, false), "", "600", otByVolume, "10", TEnding::Stopped, "3.5", "6.5", "340.60", "Возврат: 259,40"},
        {"non-cash, stopped", plain(false, false), "", "524", otByVolume, "10", TEnding::Stopped, "3.5", "6.5", "340.60", ""},
        // 100 р. buys 1,90 l at 52,40, which cost 99,56: the full-check form keeps the 100 р.
        {"cash by amount", plain(true, false), "", "", otByAmount, "100", TEnding::Whole, "0", "1.9", "99.56", "Сдача: 0,44"},
        {"full check by amount", plain(true, true), "", "", otByAmount, "100", TEnding::Whole, "0", "1.9", "100", ""},
        {"full check by amount, stopped", plain(true, true), "", "", otByAmount, "100", TEnding::Stopped, "0.9", "1", "52.40",
         "Возврат: 47,60"},
        {"cash full tank with a deposit", plain(true, false), "", "2000", otFullTank, "", TEnding::FullTank, "23.45", "23.45", "1228.78",
         "Сдача: 771,22"},
        {"discount, stopped", discount, "50.83", "1000", otByVolume, "10", TEnding::Stopped, "5", "5", "254.15", "Возврат: 745,85"},
        {"coupon, stopped", coupon, "", "1048", otByVolume, "20", TEnding::Stopped, "6.63", "13.37", "700.59", ""},
        {"technical pumping at no money, stopped", noMoney, "", "", otByVolume, "10", TEnding::Stopped, "4", "6", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Life life;
        auto kind = std::make_shared<RuledKind>();
        kind->terms = c.terms;
        kind->price = Cur(c.price);
        kind->given = Cur(c.given);
        life.kind = kind;
        life.prompts.payment = kind;
        ASSERT_TRUE(life.Assign(c.type, QString::fromUtf8(c.typed)));
        switch (c.ending) {
        case TEnding::Whole:
            life.order.Dose(Currency());
            EXPECT_TRUE(life.order.End(0, true));
            break;
        case TEnding::Stopped:
            life.order.Dose(Cur(c.residue));
            life.order.Return(0, false, true);
            break;
        case TEnding::FullTank:
            life.order.Dose(Cur(c.residue));
            life.order.FullTankEnd(0, false, true);
            break;
        }
        const Row& row = life.Stored();
        EXPECT_TRUE(row.Registered);
        EXPECT_EQ(row.Volume, Cur(c.volume));
        EXPECT_EQ(row.Amount, Cur(c.amount));
        EXPECT_EQ(life.order.Order().Amount, Cur(c.amount));
        ExpectJournalAmount(life.prompts.Journal(), Cur(c.amount), c.change);
    }
}

// Every way an order leaves without being registered: its payment is told once (when it had one),
// the row and the note go; a payment that cannot undo keeps both for the next start.
TEST(OrderLife, EachDropUndoesWhatWasDone)
{
    struct Case {
        const char* name;
        std::function<void(Life&)> before;   // set up before the order is assigned
        bool assigned;
        std::function<void(Life&)> after;    // what drops an assigned order
        int aborts, rows, notes;
        const char* error;
    } cases[] = {
        {"the payment screen declined", [](Life& l) { l.prompts.choice = TPaymentChoice::Declined; }, false, nullptr, 0, 0, 0, ""},
        {"the note cannot be written", [](Life& l) { l.store.noteWritable = false; }, false, nullptr, 1, 0, 0, "Не удалось отметить"},
        {"the payment refuses to compose", [](Life& l) {
             l.kind->refuseStage = 1;
             l.kind->refuseEvent = evComposeOrder;
         }, false, nullptr,
         1, 0, 0, ""},
        {"the dispenser refuses the composed order", [](Life& l) { l.kind->percent = -2000; }, false,
         nullptr, 1, 0, 0, "слишком большая сумма"},
        {"the payment refuses the start", [](Life& l) {
             l.kind->refuseStage = 0;
             l.kind->refuseEvent = evPumping;
         }, false, nullptr, 1,
         0, 0, ""},
        {"reset before delivery", nullptr, true, [](Life& l) { l.order.Clear(); }, 1, 0, 0, ""},
        {"the operator's total cancel", nullptr, true, [](Life& l) { l.order.TotalCancel([&l] { l.order.Clear(); }); }, 1, 0, 0, ""},
        {"a delivery cut short and not to be registered", [](Life& l) { l.prompts.answers = {false}; }, true,
         [](Life& l) {
             l.order.Dose(Cur("4"));
             l.order.Return(0, true, true);
             EXPECT_EQ(l.dispenser.resets, QStringList{QStringLiteral("частично выполненный заказ")});
             l.order.Clear();
         },
         1, 0, 0, ""},
        {"a payment that cannot undo", [](Life& l) { l.kind->undoes = false; }, true, [](Life& l) { l.order.Clear(); }, 1, 1, 1,
         "не отменил сделанное до отпуска"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Life life;
        if (c.before) c.before(life);
        EXPECT_EQ(life.Assign(otByVolume, QStringLiteral("10")), c.assigned);
        EXPECT_EQ(life.dispenser.entered.size(), c.assigned ? 1u : 0u);
        if (c.after) c.after(life);
        EXPECT_EQ(life.kind->aborts, c.aborts);
        EXPECT_EQ(int(life.store.rows.size()), c.rows);
        EXPECT_EQ(int(life.store.notes.size()), c.notes);
        EXPECT_EQ(life.store.Registered(), 0);
        EXPECT_EQ(life.kind->registrations, 0);
        if (*c.error) {
            EXPECT_TRUE(life.prompts.errors.join(QLatin1Char('\n')).contains(QString::fromUtf8(c.error)));
        }
        // Dropped once: a second reset raises nothing more.
        life.order.Clear();
        EXPECT_EQ(life.kind->aborts, c.aborts);
    }
}

// The end reports of another workplace's order free a dispenser that order kept busy and touch
// nothing of this workplace's own order.
TEST(OrderLife, AnotherWorkplacesEndIsNotThisOrders)
{
    const std::function<void(TFuelOrder&)> ends[] = {
        [](TFuelOrder& o) { o.End(0, false); },
        [](TFuelOrder& o) { o.Return(0, false, false); },
        [](TFuelOrder& o) { o.FullTankEnd(0, false, false); },
    };
    for (size_t e = 0; e < std::size(ends); ++e) {
        SCOPED_TRACE(e);
        Life mine;
        ASSERT_TRUE(mine.Assign(otByVolume, QStringLiteral("10")));
        mine.order.Dose(Cur("4"));
        ends[e](mine.order);
        EXPECT_EQ(mine.order.State(), psActive);
        EXPECT_EQ(mine.order.ResidueVolume(), Cur("4"));
        EXPECT_EQ(mine.store.Registered(), 0);
        EXPECT_TRUE(mine.dispenser.resets.isEmpty());
        // Its own end still registers it.
        mine.order.Return(0, false, true);
        EXPECT_EQ(mine.store.Registered(), 1);

        Life busy;
        busy.order.SetState(psBusy);
        ends[e](busy.order);
        EXPECT_EQ(busy.order.State(), psIdle);
        EXPECT_TRUE(busy.store.rows.empty());
    }
}

// An unpoured order moves to another dispenser with its row and payment: the source's reset
// drops nothing, the target registers it; an order neither takes is dropped once.
TEST(OrderLife, TransferKeepsTheOrderOrDropsItOnce)
{
    Life source;
    ASSERT_TRUE(source.Assign(otByVolume, QStringLiteral("10")));
    EXPECT_TRUE(source.order.Movable());
    source.order.Dose(Cur("9.5"));
    EXPECT_FALSE(source.order.Movable());
    source.order.Dose(Cur("10"));
    TFillingData data = source.order.GiveAway(0);
    source.order.Clear();
    EXPECT_EQ(source.kind->aborts, 0);
    ASSERT_EQ(source.store.rows.count(data.OrderID), 1u);

    // The target shares the store: the row is one.
    Dispenser targetDispenser;
    Prompts targetPrompts;
    TFuelOrder target(source.store, targetDispenser, targetPrompts);
    TFuelOrder::TSettings s;
    s.PumpNum = 2;
    target.Configure(s);
    target.Take(data, 0, data.StartTime);
    const TFillingData driver = target.Taken(0, QStringLiteral("Переведен заказ № "));
    EXPECT_EQ(driver.OrderID, data.OrderID);
    EXPECT_EQ(driver.PumpNum, 2);
    EXPECT_EQ(target.State(), psActive);
    target.Dose(Currency());
    EXPECT_TRUE(target.End(0, true));
    EXPECT_EQ(source.store.rows.at(data.OrderID).Volume, Cur("10"));
    EXPECT_EQ(source.store.rows.at(data.OrderID).Amount, Cur("524"));
    EXPECT_EQ(source.kind->registrations, 1);

    Life lost;
    ASSERT_TRUE(lost.Assign(otByVolume, QStringLiteral("10")));
    TFillingData away = lost.order.GiveAway(0);
    lost.order.Clear();
    EXPECT_TRUE(lost.order.DropComposed(away, away.OrderID));
    EXPECT_EQ(lost.kind->aborts, 1);
    EXPECT_TRUE(lost.store.rows.empty());
    EXPECT_TRUE(lost.store.notes.empty());
}

// A counter ahead of the stored value is booked as an order of its own: the standard way, with a
// payment chosen for it, or left for the next check; the stored value moves only with a booking.
TEST(OrderLife, CounterMismatchIsBookedOnce)
{
    struct Case {
        const char* name;
        const char* mismatch;
        bool distribute, quiet;
        std::vector<bool> answers;
        TPaymentChoice choice;
        int paymentMode;   // of the booked row; -1: nothing booked
        const char* journal;
    } cases[] = {
        {"standard", "2", false, false, {}, TPaymentChoice::Chosen, 0, "Вид платежа: Стандартный"},
        {"a shortage", "-1.5", true, false, {}, TPaymentChoice::Chosen, 0, "РЕГИСТРАЦИЯ ПЕРЕЛИВА"},
        {"paid", "2", true, false, {true}, TPaymentChoice::Chosen, 1, "Платеж: Наличные"},
        {"paid at the shift's close", "2", true, true, {}, TPaymentChoice::Chosen, 1, "Платеж: Наличные"},
        {"the screen declined", "2", true, false, {true}, TPaymentChoice::Declined, 0, "стандартным способом"},
        {"left for later", "2", true, false, {false}, TPaymentChoice::Chosen, -1, "не зарегистрированно"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Life life;
        life.dispenser.counter = Cur(c.mismatch);
        life.prompts.answers = c.answers;
        life.prompts.choice = c.choice;
        life.order.RegistrationOverflow(0, c.distribute, c.quiet);
        EXPECT_TRUE(life.prompts.Journal().contains(QString::fromUtf8(c.journal))) << life.prompts.Journal().toStdString();
        if (c.paymentMode < 0) {
            EXPECT_TRUE(life.store.rows.empty());
            EXPECT_EQ(life.dispenser.stepped, Currency());
            continue;
        }
        ASSERT_EQ(life.store.rows.size(), 1u);
        const Row& row = life.store.rows.begin()->second;
        EXPECT_EQ(row.Volume, Cur(c.mismatch));
        EXPECT_EQ(life.dispenser.stepped, Cur(c.mismatch));
        EXPECT_EQ(life.kind->registrations, c.paymentMode == 1 ? 1 : 0);
        // Booked, the next check finds nothing.
        life.order.RegistrationOverflow(0, c.distribute, c.quiet);
        EXPECT_EQ(life.store.rows.size(), 1u);
    }
}
