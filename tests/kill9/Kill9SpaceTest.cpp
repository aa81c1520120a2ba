// The kill table over the settings the payment kinds' pages offer, the live flow its oracle. Each
// kind's page is read for the controls that shape an order's device steps (the receipt before or
// after the delivery, cash or not, the terminal and whether it debits before or after, a full tank
// without money forbidden or not, the pay sheet's receipt and quittance, the technical pumping's
// return and zero sum), each with the items the page lists; the order adds its type, the customer's
// money handed over or not, and a pour stopped early or whole. A combination is first run live
// without a kill; then it is killed at every device call of the order (counted in that run) and
// midway through its pour, and the workplace started again on what the kill left must leave every
// device as the live flow does at the same litres: the tape, the orders and registers of the
// database, the terminal's debits and credits, the card rests and limits, the coupons, the drawer
// with the change handed out, the quittance with its price. A restart that took steps of its own is
// killed at each of them and settled by a second restart, held to the same.
//
// ./test runs the combinations that hold every pair of the settings the pages share and of the
// order's choices, and the triples named at Pairwise below; the whole space runs with
// LOVIRAZS_KILL9_SPACE=all, by scripts/kill9-space.sh (docs/DEVELOPING.md).
#include "Kill9FuelFixture.h"

#include "devices/DeviceCallSwitch.h"
#include "forecourt/Pump.h"
#include "platform/ini/IniFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

using lovir::Currency;
using namespace kill9;

namespace {

// The controls of a kind's page that decide the device steps of its order.
const char* const StepControls[] = {"cbOnHand",     "cbPrintBefore",       "TermComboBox", "cbTermUseAt",   "cbTermUseAfter",
                                    "cbDisablePBwoPawn", "cbPrintCheckInstant", "cbQuittance", "cbFuelReturn", "cbRegZeroAmount"};
// The order's own choices beside them.
const QString KindDim = QStringLiteral("вид"), TypeDim = QStringLiteral("заказ"), DepositDim = QStringLiteral("получено"),
              PourDim = QStringLiteral("отпуск");

// One combination: a value's index for each dimension it uses.
using TCombo = QMap<QString, int>;

struct TDim {
    QString name;
    QStringList values;   // as the page lists them
};

// A kind as its page offers it: the first instance of each kind among the workplace's.
struct TKindPage {
    QString caption, instID, pmid;
    QList<TDim> dims;
    TCombo shipped;   // the page as the station comes with it
};


QString Encode(const TCombo& c)
{
    QStringList parts;
    for (auto it = c.begin(); it != c.end(); ++it) parts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
    return parts.join(QLatin1Char(';'));
}

TCombo Decode(const QString& text)
{
    TCombo c;
    for (const QString& p : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) c.insert(p.section(QLatin1Char('='), 0, 0), p.section(QLatin1Char('='), 1).toInt());
    return c;
}

// What every device and register holds once the restarts are done.
struct TEnd {
    Currency poured, stored, tapeLitres, booked, bookedLitres, cash, limit, rests, coupons, card, debits, credits;
    Currency handed;   // the change handed out of the drawer: the payment screen's and every change window's
    std::array<Currency, 4> tape{};
    QString quittance;
    int holds = 0, marks = 0, warnings = 0;
    bool noted = false, couponsOnce = true;
};

// The figures two ends differ in; the litres they were poured at are the caller's to match.
// With nothing poured, each may have taken money and given it back, by other documents: only
// what stays is held to, and the drawer gives back no more than it got. The drawer is a cash
// kind's alone: its change is paid once, never beyond what the live run paid (a restart may pay
// what is owed by its return receipt instead of a change window, which the tape holds).
QStringList Differences(const TEnd& a, const TEnd& o, bool cash, Currency received, Currency handed)
{
    QStringList d;
    const auto same = [&d](const char* what, const auto& x, const auto& y) {
        if (!(x == y)) d << QString::fromUtf8(what);
    };
    const auto money = [&d](const char* what, Currency x, Currency y) {
        if (x != y) d << QStringLiteral("%1 %2, в живом %3").arg(QString::fromUtf8(what), x.toPlainString(2), y.toPlainString(2));
    };
    for (int k = 0; k < 4; ++k) money(k == 0 ? "лента, наличные" : "лента, безнал", a.tape[size_t(k)], o.tape[size_t(k)]);
    money("лента, литры", a.tapeLitres, o.tapeLitres);
    money("счетчик в базе", a.stored, o.stored);
    money("заказы, сумма", a.booked, o.booked);
    money("заказы, литры", a.bookedLitres, o.bookedLitres);
    money("касса", a.cash, o.cash);
    money("лимиты", a.limit, o.limit);
    money("остатки карт", a.rests, o.rests);
    money("талоны, литры", a.coupons, o.coupons);
    money("списано с карты", a.card, o.card);
    same("талон дважды", a.couponsOnce, o.couponsOnce);
    same("удержания", a.holds, o.holds);
    same("незавершенные отметки", a.marks, o.marks);
    same("заметка о заказах", a.noted, o.noted);
    same("предупреждения", a.warnings, o.warnings);
    if (o.poured > Currency()) {
        money("терминал, списания", a.debits, o.debits);
        money("терминал, возвраты", a.credits, o.credits);
        if (cash && a.handed > o.handed) money("сдача выдана", a.handed, o.handed);
        if (a.quittance != o.quittance) d << QStringLiteral("квитанция «%1», в живом «%2»").arg(a.quittance, o.quittance);
    } else if (cash && handed > received) {
        d << QStringLiteral("сдача %1 с полученных %2").arg(handed.toPlainString(2), received.toPlainString(2));
    }
    return d;
}

// The sum of KEY=value lines of a child's output (money).
Currency SumOf(const QString& out, const QString& key)
{
    Currency s;
    for (const QString& l : out.split(QLatin1Char('\n')))
        if (l.startsWith(key + QLatin1Char('='))) s += Currency::fromString(l.mid(key.size() + 1).trimmed());
    return s;
}

// The change handed out of the drawer: a change window that shows what is still owed (below
// zero, nothing handed over) hands nothing out.
Currency HandedOf(const QString& out)
{
    Currency s;
    for (const QString& l : out.split(QLatin1Char('\n')))
        if (l.startsWith(QStringLiteral("CHANGE="))) s += std::max(Currency(), Currency::fromString(l.mid(7).trimmed()));
    return s;
}

} // namespace

class Kill9Space : public Kill9Settle {
protected:
    // The station as every child and the table start it: the demo's kinds as shipped and its
    // devices, the terminal, the pay sheet as a debit card of the partner on credit.
    void Station()
    {
        controller->SetOptions(Options(true));
        terminal = UsePayKinds(true);
        ASSERT_TRUE(terminal);
        RestoreCash(QStringLiteral("<PaymentUse>2</PaymentUse>"));
        UsePaysheet(QStringLiteral("0"));
    }

    static QWidget* Page(const std::shared_ptr<IPaymentMode>& m) { return dynamic_cast<QWidget*>(m.get()); }

    // Each kind's page, read for its step controls: one shown is a dimension with the page's items.
    QList<TKindPage> Pages()
    {
        QList<TKindPage> pages;
        QSet<QString> kinds;
        for (int i = 0; i < PMManager->InstanceCount(); ++i) {
            const std::shared_ptr<IPaymentMode> m = PMManager->Instance(i);
            if (!m || !m->IsAlloved(1) || kinds.contains(m->GetPMInfo().PMID)) continue;
            kinds << m->GetPMInfo().PMID;
            TKindPage k{m->GetName(), m->GetInstID(), m->GetPMInfo().PMID, {}, {}};
            QWidget* page = Page(m);
            if (!page) continue;
            for (const char* name : StepControls) {
                QWidget* w = page->findChild<QWidget*>(QLatin1String(name));
                if (!w || !w->isVisibleTo(page) || !w->isEnabled()) continue;
                TDim d{QLatin1String(name), {}};
                if (auto* box = qobject_cast<QComboBox*>(w)) {
                    for (int n = 0; n < box->count(); ++n) d.values << box->itemText(n).trimmed();
                    k.shipped.insert(d.name, box->currentIndex());
                } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
                    d.values = {QStringLiteral("нет: ") + check->text(), QStringLiteral("да: ") + check->text()};
                    k.shipped.insert(d.name, int(check->isChecked()));
                }
                if (d.values.size() > 1) k.dims << d;
            }
            pages << k;
        }
        return pages;
    }

    // What an order of the kind may be: the types its payment takes and whether the customer's
    // money is asked for.
    static QList<int> Types(const TKindPage& k)
    {
        if (k.pmid == Coupon::CouponPMID || k.pmid == TechPumping::TechPumpingPMID) return {otByVolume};
        if (k.pmid == Agents::PaysheetPMID) return {otByVolume, otByAmount};
        return {otByVolume, otByAmount, otFullTank};
    }
    static bool TakesMoney(const TKindPage& k) { return k.pmid == WODiscount::WODiscountPMID || k.pmid == Discount::MultiDiscountPMID || k.pmid == Discount::SimpleDiscountPMID; }

    // Every combination of a kind's page and order. The terminal's moment is a choice only with a
    // terminal chosen; a full tank is poured on the money handed over.
    static QList<TCombo> Space(const QList<TKindPage>& pages)
    {
        QList<TCombo> all;
        for (int k = 0; k < pages.size(); ++k) {
            QList<TDim> dims = pages[k].dims;
            QStringList typeNames;
            for (int t : Types(pages[k])) typeNames << QString::number(t);
            dims << TDim{TypeDim, typeNames};
            if (TakesMoney(pages[k])) dims << TDim{DepositDim, {QStringLiteral("нет"), QStringLiteral("1100")}};
            dims << TDim{PourDim, {QStringLiteral("весь"), QStringLiteral("остановлен на 12 л")}};
            QList<TCombo> partial{TCombo{{KindDim, k}}};
            for (const TDim& d : dims) {
                QList<TCombo> next;
                for (const TCombo& c : partial)
                    for (int v = 0; v < d.values.size(); ++v) {
                        TCombo n = c;
                        n.insert(d.name, v);
                        next << n;
                    }
                partial = next;
            }
            for (TCombo c : partial) {
                if (c.value(QStringLiteral("TermComboBox"), 1) == 0 && (c.contains(QStringLiteral("cbTermUseAt")) || c.contains(QStringLiteral("cbTermUseAfter")))) {
                    if (c.value(QStringLiteral("cbTermUseAt")) + c.value(QStringLiteral("cbTermUseAfter")) > 0) continue;
                    c.remove(QStringLiteral("cbTermUseAt"));
                    c.remove(QStringLiteral("cbTermUseAfter"));
                }
                // a full tank without money handed over ends when the customer's tank is full, and
                // is no order where the page forbids it
                const int type = Types(pages[k]).at(c.value(TypeDim));
                if (type == otFullTank && c.value(DepositDim, 1) == 0 && (c.value(PourDim) == 0 || c.value(QStringLiteral("cbDisablePBwoPawn")) == 1))
                    continue;
                c.insert(TypeDim, type);
                if (!all.contains(c)) all << c;
            }
        }
        return all;
    }

    // The combinations the run without LOVIRAZS_KILL9_SPACE takes: the seeds, then chosen greedily
    // every pair of values of the kind and of what an order's steps turn on (cash or not; the
    // receipt before or after the delivery, on any kind's page; the terminal: none, its check and
    // debit before or after; a full tank without money forbidden or not, and the money handed
    // over; the order's type; the pour), the triples named below, and every value of the kind's
    // other controls on its page.
    static QList<TCombo> Pairwise(const QList<TCombo>& all, const QList<TCombo>& seeds)
    {
        const auto pairsOf = [](const TCombo& c) {
            TCombo main{{KindDim, c.value(KindDim)}, {TypeDim, c.value(TypeDim)}, {PourDim, c.value(PourDim)}};
            if (c.contains(DepositDim)) main.insert(DepositDim, c.value(DepositDim));
            for (const char* money : {"cbOnHand", "cbDisablePBwoPawn"})
                if (c.contains(QLatin1String(money))) main.insert(QLatin1String(money), c.value(QLatin1String(money)));
            for (const char* receipt : {"cbPrintBefore", "cbPrintCheckInstant"})
                if (c.contains(QLatin1String(receipt))) main.insert(QStringLiteral("чек"), c.value(QLatin1String(receipt)));
            if (c.contains(QStringLiteral("TermComboBox")))
                main.insert(QStringLiteral("терминал"), c.value(QStringLiteral("TermComboBox")) == 0
                                                             ? 0
                                                             : 1 + c.value(QStringLiteral("cbTermUseAt")) + c.value(QStringLiteral("cbTermUseAfter")));
            QSet<QString> p;
            const auto at = [](const TCombo& in, const QString& key) { return QStringLiteral("%1=%2").arg(key).arg(in.value(key)); };
            const QList<QString> keys = main.keys();
            for (qsizetype i = 0; i < keys.size(); ++i)
                for (qsizetype j = i + 1; j < keys.size(); ++j) p << at(main, keys[i]) + QLatin1Char('|') + at(main, keys[j]);
            // and the triples that decide what the money goes through with the order's type: cash
            // or not with the money handed over, the receipt's moment with the terminal's
            const auto triple = [&](const QString& a, const QString& b) {
                if (main.contains(a) && main.contains(b)) p << at(main, a) + QLatin1Char('|') + at(main, b) + QLatin1Char('|') + at(main, TypeDim);
            };
            triple(QStringLiteral("cbOnHand"), DepositDim);
            triple(QStringLiteral("чек"), QStringLiteral("терминал"));
            for (auto it = c.begin(); it != c.end(); ++it)
                if (!main.contains(it.key()) && it.key() != QLatin1String("cbPrintBefore") && it.key() != QLatin1String("cbPrintCheckInstant"))
                    p << at(main, KindDim) + QLatin1Char('|') + at(c, it.key());
            return p;
        };
        QSet<QString> left;
        for (const TCombo& c : all) left.unite(pairsOf(c));
        QList<TCombo> chosen;
        for (const TCombo& c : seeds)
            if (all.contains(c) && !chosen.contains(c)) {
                chosen << c;
                left.subtract(pairsOf(c));
            }
        while (!left.isEmpty()) {
            qsizetype best = -1, bestCount = 0;
            for (qsizetype i = 0; i < all.size(); ++i) {
                const qsizetype n = QSet<QString>(pairsOf(all[i])).intersect(left).size();
                if (n > bestCount) {
                    best = i;
                    bestCount = n;
                }
            }
            chosen << all[best];
            left.subtract(pairsOf(all[best]));
        }
        return chosen;
    }

    static QString Describe(const TCombo& c, const QList<TKindPage>& pages)
    {
        const TKindPage& k = pages.at(c.value(KindDim));
        QStringList parts{k.caption};
        for (const TDim& d : k.dims)
            if (c.contains(d.name)) parts << d.values.value(c.value(d.name));
        static const QMap<int, QString> types{{otFullTank, QStringLiteral("полный бак")}, {otByVolume, QStringLiteral("20 л")},
                                              {otByAmount, QStringLiteral("на 500,00")}};
        parts << types.value(c.value(TypeDim));
        if (c.contains(DepositDim)) parts << (c.value(DepositDim) ? QStringLiteral("получено 1100") : QStringLiteral("без залога"));
        parts << (c.value(PourDim) ? QStringLiteral("остановлен на 12 л") : QStringLiteral("весь отпуск"));
        return parts.join(QStringLiteral(", "));
    }

    // The combination's settings put on its kind's page, as the operator sets them, and stored.
    void SetPage(const TCombo& c, const TKindPage& k)
    {
        QWidget* page = Page(PMManager->InstanceByID(k.instID));
        ASSERT_TRUE(page) << k.caption.toStdString();
        for (const TDim& d : k.dims) {
            if (!c.contains(d.name)) continue;
            QWidget* w = page->findChild<QWidget*>(d.name);
            if (auto* box = qobject_cast<QComboBox*>(w)) {
                box->setCurrentIndex(c.value(d.name));
                emit box->activated(c.value(d.name));
            } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
                check->setChecked(c.value(d.name) == 1);
            }
        }
        ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    }

    // The operator of the live flow: pays on the payment screen as the combination says, takes
    // the first card, hands out the change each window shows (said as CHANGE lines), answers
    // yes to every question (the stop's "cancel the rest of the order?" among them).
    void LiveOperator(const TCombo& c, const TKindPage& k)
    {
        lovir::UiResponder r;
        r.message = [this](const lovir::MessageRequest& req) {
            boxes << req.text;
            return (req.buttons & lovir::Yes) ? lovir::Yes : lovir::Ok;
        };
        r.modal = [this, c, k](QWidget* w) {
            auto* f = qobject_cast<TfMain*>(w);
            if (!f) return FirstTerminalCard()(w);
            if (f->windowTitle() == QStringLiteral("Калькуляция сдачи")) {
                Say(QStringLiteral("CHANGE"), MoneyIn(f->Text("editSdacha")).toPlainString(2));
                QWidget elsewhere;
                elsewhere.resize(40, 40);
                elsewhere.show();
                QTest::mouseClick(&elsewhere, Qt::LeftButton);
                return f->result();
            }
            const int type = c.value(TypeDim);
            const int litres = type == otByVolume ? 20 : type == otByAmount ? 500 : 0;
            const QString received = c.value(DepositDim) ? QStringLiteral("1100") : QString();
            if (k.pmid == Coupon::CouponPMID) {
                PayOnWithCoupon(f, QStringLiteral("9220311220301"));
            } else if (k.pmid == Agents::PaysheetPMID) {
                lovir::test::PayByKeys(f, k.caption, litres, [this] { reader->Present(QStringLiteral("1234567890")); });
            } else {
                // the money the screen takes as handed over (typed, or the amount itself) and its change
                PayOn(f, litres, received, k.caption, [&] {
                    Say(QStringLiteral("RECEIVED"), MoneyIn(f->Text("editEncashedAmount")).toPlainString(2));
                    Say(QStringLiteral("CHANGE"), MoneyIn(f->Text("editSdacha")).toPlainString(2));
                });
                // refused: the customer takes the money back and the operator closes the screen
                if (f->isVisible()) {
                    Say(QStringLiteral("CHANGE"), MoneyIn(f->Text("editEncashedAmount")).toPlainString(2));
                    QTest::keyClick(f, Qt::Key_Escape);
                }
            }
            return f->result();
        };
        lovir::SetUiResponder(std::move(r));
        lovir::SetUnansweredHandler([](const lovir::MessageRequest&) {});
    }

    // Every device and register as the restarts left them; the drawer's change is the caller's.
    TEnd ReadEnd(int orders0, Currency adder0, Currency counter)
    {
        TEnd e;
        const auto money = [this, orders0](const char* sql) { return Money(QString::fromUtf8(sql), {{"o", orders0}}); };
        e.poured = counter - adder0;
        e.stored = Adder(1) - adder0;
        for (int k = 0; k < 4; ++k) e.tape[size_t(k)] = fr->PaymentTotal(k);
        for (int n = fr->State().LastNumber(); n > 0; --n) {
            int kind = 0;
            Currency sum, quantity;
            if (!fr->State().Entry(n, kind, sum, quantity)) break;
            if (kind == 0 || kind == 3) e.tapeLitres += quantity;
            else if (kind == 1 || kind == 2) e.tapeLitres -= quantity;
        }
        e.booked = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o)");
        e.bookedLitres = money(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "HoseID" = 1)");
        e.cash = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :o)");
        e.limit = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" > :o)");
        e.rests = -money(R"(SELECT COALESCE(SUM("RestDelta"), 0) FROM "rgCardRests" WHERE "DocTypeID" = 6 AND "DocID" > :o)");
        e.coupons = money(R"(SELECT COALESCE(SUM("VolumeFact"), 0) FROM "rgCoupons" WHERE "DocTypeID" = 6 AND "DocID" > :o)");
        e.couponsOnce = Scalar(QStringLiteral(R"(SELECT COUNT(*) - COUNT(DISTINCT "CouponCode") FROM "rgCoupons"
                                                 WHERE "DocTypeID" = 6 AND "DocID" > :o)"),
                               {{"o", orders0}})
                            .toInt() == 0;
        e.card = Currency::fromInt(100000) - CardBalance(*terminal);
        for (int n = terminal->LastNumber(); n > 0; --n) {
            int kind = 0;
            Currency sum, quantity;
            if (!terminal->Entry(n, kind, sum, quantity)) break;
            (kind == 0 ? e.debits : e.credits) += sum;
        }
        // the last quittance on the tape: its volume, price and sum
        static const QRegularExpression figures(QStringLiteral("^(Объем|Цена|[СC]умма):"));
        const QStringList tape = fr->Tape();
        for (qsizetype i = tape.lastIndexOf(QRegularExpression(QStringLiteral("КВИТАНЦИЯ"))), j = i + 1; i >= 0 && j < tape.size() && j < i + 12; ++j)
            if (figures.match(tape[j]).hasMatch()) e.quittance += tape[j].simplified() + QLatin1Char(' ');
        e.holds = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt();
        e.marks = MarksLeft();
        e.noted = lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists();
        e.warnings = warnings;
        return e;
    }

    // The end as a child says it (E.name=value lines) and as the table reads it back.
    static void SayEnd(const TEnd& e)
    {
        for (const auto& [name, field] : EndMoney) Say(QStringLiteral("E.") + QLatin1String(name), (e.*field).toPlainString(2));
        for (int k = 0; k < 4; ++k) Say(QStringLiteral("E.tape%1").arg(k), e.tape[size_t(k)].toPlainString(2));
        Say(QStringLiteral("E.quittance"), e.quittance.isEmpty() ? QStringLiteral("-") : e.quittance);
        Say(QStringLiteral("E.counts"), QStringLiteral("%1 %2 %3 %4 %5").arg(e.holds).arg(e.marks).arg(e.warnings).arg(int(e.noted)).arg(int(e.couponsOnce)));
    }
    static TEnd EndOf(const ChildRun& r)
    {
        TEnd e;
        for (const auto& [name, field] : EndMoney) e.*field = Currency::fromString(r.value(QStringLiteral("E.") + QLatin1String(name)));
        for (int k = 0; k < 4; ++k) e.tape[size_t(k)] = Currency::fromString(r.value(QStringLiteral("E.tape%1").arg(k)));
        e.quittance = r.value(QStringLiteral("E.quittance")).trimmed();
        if (e.quittance == QLatin1String("-")) e.quittance.clear();
        const QStringList n = r.value(QStringLiteral("E.counts")).split(QLatin1Char(' '));
        e.holds = n.value(0).toInt();
        e.marks = n.value(1).toInt();
        e.warnings = n.value(2).toInt();
        e.noted = n.value(3).toInt() != 0;
        e.couponsOnce = n.value(4).toInt() != 0;
        return e;
    }
    static constexpr std::pair<const char*, Currency TEnd::*> EndMoney[] = {
        {"poured", &TEnd::poured}, {"stored", &TEnd::stored}, {"tapeLitres", &TEnd::tapeLitres}, {"booked", &TEnd::booked},
        {"bookedLitres", &TEnd::bookedLitres}, {"cash", &TEnd::cash}, {"limit", &TEnd::limit}, {"rests", &TEnd::rests},
        {"coupons", &TEnd::coupons}, {"card", &TEnd::card}, {"debits", &TEnd::debits}, {"credits", &TEnd::credits}};
};

// One order of a combination (LOVIRAZS_KILL9_ARG), run live as the operator does; with
// LOVIRAZS_KILL9_STOP the pour is stopped at those litres (0: the order dropped before it).
// Whole, it is killed after its last step all the same, its files left for the restart.
TEST_F(Kill9Space, Child)
{
    if (Env(kStep) != QLatin1String("space")) GTEST_SKIP() << "run by Kill9Space.EverySettingOfTheKindsPages";
    Say(QStringLiteral("DIR"), dir->path());
    Station();
    const TCombo c = Decode(Env(kArg));
    const QList<TKindPage> pages = Pages();
    const TKindPage k = pages.at(c.value(KindDim));
    SetPage(c, k);
    TPump* p = Dispenser();
    if (c.value(TypeDim) == otByAmount) p->ChangeOrderType();
    if (c.value(TypeDim) == otFullTank) p->ChangeFullTankOrderType();
    LiveOperator(c, k);
    Say(QStringLiteral("CALLS0"), TDeviceCall::Count());
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    if (p->State() != TPump::psActive) {
        // the program does not take the order so set: nothing to kill
        Say(QStringLiteral("REFUSED"), boxes.isEmpty() ? QStringLiteral("-") : boxes.last().simplified());
        Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
        ::raise(SIGKILL);
    }
    const QString stop = qEnvironmentVariable("LOVIRAZS_KILL9_STOP");
    const Currency stopAt = !stop.isEmpty() ? Currency::fromString(stop) : c.value(PourDim) ? L("12") : Currency();
    if (!stop.isEmpty() && stopAt == Currency()) {
        p->TotalCancel();
    } else {
        p->DirectStart();
        if (stopAt > Currency()) {
            while (Emul(p)->Poured() < stopAt && (Emul(p)->State() == 3 || Emul(p)->State() == 4) && lovir::FireTimer(Emul(p)->Timer())) {
            }
            if (Emul(p)->State() == 3 || Emul(p)->State() == 4) {
                p->StartStop();
                if (Emul(p)->State() == 1) p->Cancel();
                else QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
            }
        }
        Pour(p);
    }
    EXPECT_EQ(p->State(), TPump::psIdle) << boxes.join(QStringLiteral("\n---\n")).toStdString();
    Say(QStringLiteral("POURED"), Emul(p)->Poured().toPlainString(2));
    Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
    ::raise(SIGKILL);
}

// The workplace started again on what a killed child left (LOVIRAZS_KILL9_DIR), its unfinished
// orders settled as the operator answers from the tape and its dispenser back; then it says
// whether it worked the registrar or the terminal, and every device's end. Killed at one of its
// own device calls, it leaves its files for a second restart.
TEST_F(Kill9Space, SettleChild)
{
    if (Env(kStep) != QLatin1String("space-settle")) GTEST_SKIP() << "run by Kill9Space.EverySettingOfTheKindsPages";
    Station();
    // the order's child started from the same database
    const int orders0 = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    const Currency adder0 = Adder(1);
    RestartChildOn(Env(kDir));
    if (HasFatalFailure()) return;
    const qsizetype documents0 = fr->State().Documents().size();
    const int operations0 = terminal->LastNumber();
    const Currency counter = SettleAtStart();
    for (const QString& b : boxes) Say(QStringLiteral("BOX"), b.simplified());
    Say(QStringLiteral("ACTED"), int(fr->State().Documents().size() != documents0 || terminal->LastNumber() != operations0));
    SayEnd(ReadEnd(orders0, adder0, counter));
    lovir::ClearUiResponder();
    changeKeys.reset();
    Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
}

TEST_F(Kill9Space, EverySettingOfTheKindsPages)
{
    QElapsedTimer clock;
    clock.start();
    Station();
    const QList<TKindPage> pages = Pages();
    // every kind of the program that serves fuel has a page here
    {
        QStringList kinds;
        for (const TKindPage& k : pages) kinds << k.pmid;
        for (const QString& pmid : {WODiscount::WODiscountPMID, Discount::MultiDiscountPMID, Coupon::CouponPMID, Agents::PaysheetPMID,
                                    TechPumping::TechPumpingPMID})
            EXPECT_TRUE(kinds.contains(pmid)) << pmid.toStdString();
    }
    const QList<TCombo> all = Space(pages);
    const bool whole = qEnvironmentVariable("LOVIRAZS_KILL9_SPACE") == QLatin1String("all");
    // Each kind as the station comes with it, 20 l paid with money handed over where the kind
    // takes it, stopped early: the demo's own settings start the run of ./test.
    QList<TCombo> shipped;
    for (int k = 0; k < pages.size(); ++k) {
        TCombo c = pages[k].shipped;
        c.insert(KindDim, k);
        c.insert(TypeDim, otByVolume);
        c.insert(PourDim, 1);
        if (TakesMoney(pages[k])) c.insert(DepositDim, 1);
        if (c.value(QStringLiteral("TermComboBox"), 1) == 0) {
            c.remove(QStringLiteral("cbTermUseAt"));
            c.remove(QStringLiteral("cbTermUseAfter"));
        }
        for (auto it = c.begin(); it != c.end();) {
            const bool dim = it.key() == KindDim || it.key() == TypeDim || it.key() == PourDim || it.key() == DepositDim ||
                             std::any_of(pages[k].dims.begin(), pages[k].dims.end(), [&](const TDim& d) { return d.name == it.key(); });
            it = dim ? std::next(it) : c.erase(it);
        }
        EXPECT_TRUE(all.contains(c)) << pages[k].caption.toStdString() << " as shipped is not in the space";
        shipped << c;
    }
    QList<TCombo> combos = whole ? all : Pairwise(all, shipped);
    // LOVIRAZS_KILL9_COMBOS="3,7": those of the run alone (to look at one)
    const QString only = qEnvironmentVariable("LOVIRAZS_KILL9_COMBOS");
    std::printf("%lld combinations in the space of the kinds' pages, %lld run (%s)\n", qlonglong(all.size()), qlonglong(combos.size()),
                whole ? "all" : "the kinds as shipped, every pair of the kind and the order's steps, the triples, every value of a page");
    for (const TKindPage& k : pages) {
        std::printf("  %s:", qPrintable(k.caption));
        for (const TDim& d : k.dims) std::printf(" %s [%s]", qPrintable(d.name), qPrintable(d.values.join(QStringLiteral(" | "))));
        std::printf("\n");
    }
    for (int n = 0; n < combos.size(); ++n) std::printf("  %d. %s\n", n, qPrintable(Describe(combos[n], pages)));
    std::fflush(stdout);

    QList<KillRow> table;
    int combinations = 0, refused = 0, checks = 0, restartKills = 0;
    QSet<QString> restartSteps;
    // Every restart runs in a child of its own, side by side: the folder a child left, settled.
    const auto settleAll = [](const QList<QMap<QString, QString>>& each) {
        QList<TKill> settles;
        for (const QMap<QString, QString>& vars : each) {
            QMap<QString, QString> v = vars;
            v.insert(QString::fromLatin1(kStep), QStringLiteral("space-settle"));
            settles << TKill{v.value(QString::fromLatin1(kDir)), v};
        }
        return RunKills(QStringLiteral("Kill9Space.SettleChild"), settles);
    };
    const auto dirOf = [](const QString& childDir) { return QMap<QString, QString>{{QString::fromLatin1(kDir), childDir}}; };
    for (int n = 0; n < combos.size(); ++n) {
        if (!only.isEmpty() && !only.split(QLatin1Char(',')).contains(QString::number(n))) continue;
        const TCombo& c = combos[n];
        const QString name = QStringLiteral("%1. %2").arg(n).arg(Describe(c, pages));
        SCOPED_TRACE(name.toStdString());
        const QMap<QString, QString> base{{QString::fromLatin1(kStep), QStringLiteral("space")}, {QString::fromLatin1(kArg), Encode(c)}};
        const DeviceCalls live = CountDeviceCalls(QStringLiteral("Kill9Space.Child"), base);
        ASSERT_EQ(live.run.value(QStringLiteral("END")), QStringLiteral("1")) << live.run.out.toStdString();
        if (!live.run.value(QStringLiteral("REFUSED")).isEmpty()) {
            ++refused;
            std::printf("%s: не принят: %s\n", qPrintable(name), qPrintable(live.run.value(QStringLiteral("REFUSED"))));
            RemoveChildDir(live.run.value(QStringLiteral("DIR")));
            continue;
        }
        ++combinations;
        KillRow line{name};
        const bool cash = TakesMoney(pages.at(c.value(KindDim))) && c.value(QStringLiteral("cbOnHand")) == 1;
        // A settled end with the money handed over and every change handed out, by the order's
        // child and by its restarts.
        struct TSettled {
            QString what;
            TEnd end;
            Currency received, handed;
            bool settled = false;
            QString boxes;   // what the restart(s) said, shown beside a difference
        };
        const auto settled = [](const QString& what, const QString& out, const ChildRun& settle) {
            TSettled k{what, EndOf(settle), SumOf(out, QStringLiteral("RECEIVED")), HandedOf(out + settle.out),
                       settle.value(QStringLiteral("END")) == QLatin1String("1"), QString()};
            EXPECT_TRUE(k.settled) << what.toStdString() << "\n" << settle.out.toStdString();
            k.end.handed = k.handed;
            for (const QString& l : (out + settle.out).split(QLatin1Char('\n')))
                if (l.startsWith(QStringLiteral("BOX=")) || l.startsWith(QStringLiteral("CHANGE="))) k.boxes += QStringLiteral("\n    ") + l.trimmed();
            return k;
        };
        // The oracle: the live run's end, and at other litres the same order stopped there, live.
        QMap<qint64, TEnd> oracle;
        {
            const TSettled e = settled(QStringLiteral("без сбоя"), live.run.out, settleAll({dirOf(live.run.value(QStringLiteral("DIR")))}).value(0));
            oracle.insert(e.end.poured.raw(), e.end);
            EXPECT_GT(e.end.poured, Currency());
        }
        const int first = live.run.value(QStringLiteral("CALLS0")).toInt() + 1;
        const QList<TKill> kills = KillsAtEveryCall(live, base, first);
        const QList<ChildRun> runs = RunKills(QStringLiteral("Kill9Space.Child"), kills);

        // Each kill settled, its restart's device calls counted; what it left kept for the
        // restart's own kills.
        QTemporaryDir countFiles;
        QList<QMap<QString, QString>> firstSettles;
        QStringList copies;
        for (qsizetype i = 0; i < kills.size(); ++i) {
            SCOPED_TRACE(kills[i].what.toStdString());
            const QString childDir = runs[i].value(QStringLiteral("DIR"));
            EXPECT_FALSE(childDir.isEmpty()) << runs[i].out.toStdString();
            EXPECT_TRUE(runs[i].killed) << runs[i].out.toStdString();
            line.kills += runs[i].killed;
            copies << CopyOf(childDir, QStringLiteral("-restart"), true);
            QMap<QString, QString> vars = dirOf(childDir);
            vars.insert(QStringLiteral("LOVIRAZS_DEVICE_CALLS"), countFiles.filePath(QStringLiteral("%1.txt").arg(i)));
            firstSettles << vars;
        }
        const QList<ChildRun> firstRuns = settleAll(firstSettles);
        QList<TSettled> ends;
        QList<TKill> again;
        QStringList againOut;   // what the order's child and the killed restart's first run said
        for (qsizetype i = 0; i < kills.size(); ++i) {
            ends << settled(kills[i].what, runs[i].out, firstRuns[i]);
            const QStringList names = CallNames(firstSettles[i].value(QStringLiteral("LOVIRAZS_DEVICE_CALLS")));
            const int firstOwn = firstRuns[i].value(QStringLiteral("CALLS0")).toInt() + 1;
            // a restart taking the same device steps as one killed already adds no kill point: in
            // the combination, and in the pairs' run in any combination of the kind
            const QString own = (whole ? QString::number(n) : pages.at(c.value(KindDim)).caption) + QLatin1Char(':') +
                                names.mid(firstOwn - 1).join(QLatin1Char(','));
            if (firstRuns[i].value(QStringLiteral("ACTED")) == QLatin1String("1") && !restartSteps.contains(own)) {
                restartSteps << own;
                for (int call = firstOwn; call <= names.size(); ++call)
                    for (const bool after : {false, true}) {
                        QMap<QString, QString> vars = KillAt(dirOf(CopyOf(copies[i], QStringLiteral("-%1%2").arg(call).arg(after ? 'a' : 'b'), true)), call, after);
                        again << TKill{QStringLiteral("%1; перезапуск: %2 %3 %4")
                                           .arg(kills[i].what, after ? QStringLiteral("после") : QStringLiteral("до"))
                                           .arg(call - firstOwn + 1)
                                           .arg(names.at(call - 1)),
                                       vars};
                        againOut << runs[i].out;
                    }
            }
            QDir(copies[i]).removeRecursively();
        }
        // The restarts killed at their own calls, then settled by a second restart.
        QList<QMap<QString, QString>> killedSettles;
        for (const TKill& k : again) killedSettles << k.vars;
        const QList<ChildRun> killedRuns = settleAll(killedSettles);
        QList<QMap<QString, QString>> secondSettles;
        QList<qsizetype> secondOf;
        for (qsizetype j = 0; j < again.size(); ++j) {
            EXPECT_TRUE(killedRuns[j].killed) << again[j].what.toStdString() << "\n" << killedRuns[j].out.toStdString();
            line.kills += killedRuns[j].killed;
            ++restartKills;
            if (!killedRuns[j].killed) {
                ends << settled(again[j].what, againOut[j], killedRuns[j]);
                continue;
            }
            secondSettles << dirOf(killedRuns[j].value(QStringLiteral("DIR")));
            secondOf << j;
        }
        const QList<ChildRun> secondRuns = settleAll(secondSettles);
        for (qsizetype s = 0; s < secondOf.size(); ++s) {
            const qsizetype j = secondOf[s];
            ends << settled(again[j].what, againOut[j] + killedRuns[j].out, secondRuns[s]);
        }

        // The oracle at each other litres the kills poured: the same order stopped there, live.
        QList<TKill> stops;
        for (const TSettled& k : ends)
            if (k.settled && !oracle.contains(k.end.poured.raw())) {
                oracle.insert(k.end.poured.raw(), TEnd{});
                QMap<QString, QString> vars = base;
                vars.insert(QStringLiteral("LOVIRAZS_KILL9_STOP"), k.end.poured.toPlainString(2));
                stops << TKill{k.end.poured.toPlainString(2), vars};
            }
        const QList<ChildRun> stopRuns = RunKills(QStringLiteral("Kill9Space.Child"), stops);
        QList<QMap<QString, QString>> stopSettles;
        for (const ChildRun& r : stopRuns) stopSettles << dirOf(r.value(QStringLiteral("DIR")));
        const QList<ChildRun> stopEnds = settleAll(stopSettles);
        for (qsizetype s = 0; s < stops.size(); ++s) {
            EXPECT_EQ(stopRuns[s].value(QStringLiteral("END")), QStringLiteral("1")) << stopRuns[s].out.toStdString();
            const TSettled e = settled(QStringLiteral("остановлен на ") + stops[s].what, stopRuns[s].out, stopEnds[s]);
            const Currency asked = Currency::fromString(stops[s].what);
            EXPECT_EQ(e.end.poured, asked) << "the live order stopped at " << stops[s].what.toStdString() << " l poured another volume";
            oracle[asked.raw()] = e.end;
        }

        for (const TSettled& k : ends) {
            if (!k.settled) continue;
            const TEnd& o = oracle.value(k.end.poured.raw());
            const QStringList d = Differences(k.end, o, cash, k.received, k.handed);
            checks += 18 + (o.poured > Currency() ? 3 + cash : cash);
            ++line.checked;
            if (!d.isEmpty()) {
                const bool doubled = k.end.booked > o.booked || k.end.card > o.card || k.end.tape[0] > o.tape[0] || k.end.bookedLitres > o.bookedLitres;
                ++(doubled ? line.doubled : line.lost);
                ADD_FAILURE() << name.toStdString() << "\n  " << k.what.toStdString() << " (налито " << k.end.poured.toPlainString(2).toStdString()
                              << " л):\n    " << d.join(QStringLiteral("\n    ")).toStdString() << k.boxes.toStdString();
            }
        }
        table << line;
    }
    PrintTable(QStringLiteral("сочетание настроек"), table);
    std::printf("%d combinations run, %d not taken by the program, %d kills (%d of them in restarts), %d checks; %lld s\n", combinations,
                refused, [&] {
                    int k = 0;
                    for (const KillRow& r : table) k += r.kills;
                    return k;
                }(),
                restartKills, checks, qlonglong(clock.elapsed() / 1000));
}
