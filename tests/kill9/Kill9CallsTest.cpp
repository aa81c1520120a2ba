// One fuel order of each kind killed at every operation its devices perform (counted in a
// first run of the order, killed just before and just after each), and once midway through
// its pour; the workplace then starts again on what the killed one left, its registrar's tape
// and terminal as the killed one left them, and settles what it finds, the operator answering
// its questions as the tape shows. Then the tape, the order rows, the cash and card registers
// agree, the litres that left the nozzle are booked once, and no hold or unfinished order is
// left. For the kind that debits the card after the delivery, a restart that takes steps of its
// own (the debit, its card's choice, the return) is killed at each of them in turn and settled
// by a second restart, which must leave the same agreement.
#include "Kill9FuelFixture.h"

#include "devices/DeviceCallSwitch.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpStore.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Machine.h"
#include "platform/xml/XmlDocument.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>

using lovir::Currency;
using namespace kill9;

namespace {

struct TFuelOrderCase {
    const char* name;
    int kind;             // in Kill9Fuel::Kinds()
    const char* before;   // cash: 0 the receipt before the delivery, 1 after it (a deposit first)
    quint8 type;
    bool stopped = false;   // the customer stops the pour at 12 l (a full tank's always is)
};

const TFuelOrderCase FuelOrderCases[] = {
    {"наличные, чек до отпуска", 0, "0", otByVolume},
    {"наличные, чек после отпуска", 0, "1", otByVolume},
    {"наличные, по сумме", 0, "0", otByAmount},
    {"наличные, полный бак", 0, "1", otFullTank},
    {"скидка", 2, "0", otByVolume},
    {"талоны", 3, "0", otByVolume},
    {"ведомость, карта", 5, "0", otByVolume},
    {"банковская карта", 1, "0", otByVolume},
    {"банковская карта, списание после отпуска", 6, "0", otByVolume},
    {"банковская карта, списание после отпуска, 12 л", 6, "0", otByVolume, true},
    {"тех. прокачка", 4, "0", otByVolume},
    {"прокачка в емкость", 7, "0", otByVolume},
};

// What a litre of the discount order comes to when its pour ends at Litres, as the live order
// stopped there books it: the discount the demo's table gives their money at 52,40 (2 % below
// 500, 3 % from 500, 5 % from 1000), to the kopeck.
Currency DiscountedLitre(Currency Litres)
{
    const Currency list = Currency::fromString(QStringLiteral("52.40"));
    const Currency money = Litres.timesRoundedTo(list, 2);
    const int percent = money >= Currency::fromInt(1000) ? 5 : money >= Currency::fromInt(500) ? 3 : 2;
    return (list * Currency::fromInt(100 - percent) / Currency::fromInt(100)).roundedTo(2);
}

} // namespace

class Kill9Calls : public Kill9Settle {};


TEST_F(Kill9Calls, Child)
{
    if (Env(kStep) != QLatin1String("calls")) GTEST_SKIP() << "run by Kill9Calls.EveryDeviceCallOfAFuelOrder";
    const TFuelOrderCase& c = FuelOrderCases[Env(kArg).toInt()];
    const PayKind k = Kinds().at(size_t(c.kind));
    Say(QStringLiteral("DIR"), dir->path());
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    RestoreCash(QStringLiteral("<PrintBefore>%1</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PrintPawn>-1</PrintPawn>").arg(c.before));
    UseKind(k);
    // the demo's kind given the test's terminal, as the restart reads it
    if (DebitsAfter(k)) {
        ASSERT_FALSE(PMManager->SaveInstance(QStringLiteral("PaymentModes.xml")));
    }
    if (k.pay == Pay::Paysheet) UsePaysheet(c.before);
    TPump* p = Dispenser();
    if (c.type == otByAmount) p->ChangeOrderType();
    if (c.type == otFullTank) p->ChangeFullTankOrderType();
    Say(QStringLiteral("CALLS0"), TDeviceCall::Count());
    if (c.type == otByVolume) {
        Pay20(k);
    } else {
        // 500,00 by amount; the full tank on a deposit of 1 100,00
        PayOnScreen(c.type == otByAmount ? 500 : 0, QStringLiteral("1100"));
    }
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    if (QLatin1String(c.before) == QLatin1String("1")) ConfirmChange();
    // the card asked for again once the delivery ends
    const auto cardAfter = [&] {
        if (!DebitsAfter(k)) return;
        responder->answer(QStringLiteral("Приготовьте карту клиента"), lovir::Ok);
        ChooseCard();
    };
    p->DirectStart();
    if (c.type == otFullTank || c.stopped) {
        // the customer's tank is full at 12 l
        // (a deposit's full tank pours as a dose of its money: stopped, it is ended by Esc)
        while (Emul(p)->Poured() < L("12") && (Emul(p)->State() == 3 || Emul(p)->State() == 4) && lovir::FireTimer(Emul(p)->Timer())) {
        }
        p->StartStop();
        if (Emul(p)->State() == 1) {
            responder->answer(QStringLiteral("Отменить дальнейшее выполнение заказа?"), lovir::Ok);
            // short of the litres paid for, the card's kind shows what the card pays for
            if (c.stopped && DebitsAfter(k)) ConfirmChange();
            cardAfter();
            p->Cancel();
        } else {
            cardAfter();
            QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
        }
    } else {
        cardAfter();
    }
    Pour(p);
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // Whole: killed after its last step all the same, its files left for the restart.
    Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
    ::raise(SIGKILL);
}

// The workplace started again on what a killed order left (in the folder LOVIRAZS_KILL9_DIR
// names), settling it as the operator answers from the tape; then killed, its files left for a
// second restart. Its device calls are counted from the restart on.
TEST_F(Kill9Calls, RestartChild)
{
    if (Env(kStep) != QLatin1String("restart")) GTEST_SKIP() << "run by Kill9Calls.EveryDeviceCallOfAFuelOrder";
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    RestartChildOn(Env(kDir));
    SettleAtStart();
    Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
    ::raise(SIGKILL);
}


// Every operation of the registrar, the terminal and the dispenser in one order of each kind is
// a kill point (just before it and just after it), with the pour cut midway besides: the dose's
// last step puts the counter at part of the dose before it and at the whole after it, the
// dispenser's start at nothing poured.
TEST_F(Kill9Calls, EveryDeviceCallOfAFuelOrder)
{
    QElapsedTimer clock;
    clock.start();
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const std::vector<PayKind> kinds = Kinds();
    const int orders0 = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    const int cashRows0 = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes")")).toInt();
    const Currency adder0 = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
    const QString only = qEnvironmentVariable("LOVIRAZS_KILL9_ROWS");   // "0,3": those rows alone (to look at one)
    // Every payment kind of the demo station is a row, killed at its own steps: a kind whose steps
    // differ from the others' is covered by its own first run.
    {
        QStringList rowKinds;
        for (const TFuelOrderCase& c : FuelOrderCases) rowKinds << QString::fromUtf8(kinds.at(size_t(c.kind)).caption);
        const QStringList demo = Scalar(QStringLiteral(R"(SELECT LIST("Name", '|') FROM "dcPaymentModes" WHERE "PaymentModeID" > 0)"))
                                     .toString()
                                     .split(QLatin1Char('|'), Qt::SkipEmptyParts);
        EXPECT_GE(demo.size(), 6);
        for (const QString& name : demo) EXPECT_TRUE(rowKinds.contains(name)) << name.toStdString() << " has no row";
    }
    QList<KillRow> table;
    qint64 restartTime = 0;
    for (int row = 0; row < int(std::size(FuelOrderCases)); ++row) {
        if (!only.isEmpty() && !only.split(QLatin1Char(',')).contains(QString::number(row))) continue;
        const TFuelOrderCase& c = FuelOrderCases[row];
        const PayKind& k = kinds.at(size_t(c.kind));
        SCOPED_TRACE(c.name);
        const QMap<QString, QString> base{{QString::fromLatin1(kStep), QStringLiteral("calls")}, {QString::fromLatin1(kArg), QString::number(row)}};
        const DeviceCalls whole = CountDeviceCalls(QStringLiteral("Kill9Calls.Child"), base);
        ASSERT_EQ(whole.run.value(QStringLiteral("END")), QStringLiteral("1")) << whole.run.out.toStdString();
        RemoveChildDir(whole.run.value(QStringLiteral("DIR")));
        const int first = whole.run.value(QStringLiteral("CALLS0")).toInt() + 1;
        ASSERT_GT(whole.names.size(), first);
        QList<TKill> kills;
        kills << TKill{QStringLiteral("без сбоя"), base};
        kills << KillsAtEveryCall(whole, base, first);
        const QList<ChildRun> runs = RunKills(QStringLiteral("Kill9Calls.Child"), kills);

        // What the order's uncut run moves, each register either its whole amount or nothing.
        bool paysCash = false, paysCard = false, paysLimit = false, paysRests = false, paysCoupons = false;
        std::optional<Currency> handed;   // the cash the customer handed over, as its first receipt shows
        Currency unitPrice;   // what a litre came to
        KillRow line{QString::fromUtf8(c.name)};
        QList<QPair<QString, QString>> restartSources;   // the kill, the folder it left
        QSet<QString> restartSteps;                        // the device calls of each restart killed
        // The workplace started again on what a kill left in From, its unfinished orders and its
        // dispenser settled, then every register compared with the order's uncut run (Baseline:
        // this is that run). Acted: the restart took a step on the registrar or the terminal.
        const auto settleAndCheck = [&](const QString& from, const QString& step, bool noteKept, bool baseline, bool killed,
                                        bool& acted) {
                ASSERT_TRUE(Restart(from));

                // The restart: the unfinished orders, then the dispenser back with its counter.
                const Currency charged0 = Currency::fromInt(100000) - CardBalance(*terminal);
                const qsizetype documents0 = fr->State().Documents().size();
                boxes.clear();
                journal.clear();
                warnings = 0;
                AnswerAsTheTapeSays();
                const Currency counter = SettleAtStart();
                acted = fr->State().Documents().size() != documents0 || Currency::fromInt(100000) - CardBalance(*terminal) != charged0;

                const auto money = [this, orders0](const char* sql) { return Money(QString::fromUtf8(sql), {{"o", orders0}}); };
                const Currency tape = Takings(*fr);
                const Currency booked = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o)");
                const Currency litres = money(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "HoseID" = 1)");
                const Currency paidLitres = money(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
                const Currency cash = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :o)");
                const Currency limit = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" > :o)");
                const Currency card = Currency::fromInt(100000) - CardBalance(*terminal);
                const Currency adder = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
                const int cashRows = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes")")).toInt() - cashRows0;
                const int holds = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "pmAgentHolds")")).toInt();
                const int paidRows = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0
                                                                AND "Volume" <> 0)"),
                                            {{"o", orders0}})
                                         .toInt();
                // the agent's debit card and the coupons redeemed, each coupon once
                const Currency rests = -money(R"(SELECT COALESCE(SUM("RestDelta"), 0) FROM "rgCardRests" WHERE "DocTypeID" = 6 AND "DocID" > :o)");
                const Currency coupons = money(R"(SELECT COALESCE(SUM("VolumeFact"), 0) FROM "rgCoupons" WHERE "DocTypeID" = 6 AND "DocID" > :o)");
                const bool couponsOnce = Scalar(QStringLiteral(R"(SELECT COUNT(*) - COUNT(DISTINCT "CouponCode") FROM "rgCoupons"
                                                                  WHERE "DocTypeID" = 6 AND "DocID" > :o)"),
                                                {{"o", orders0}})
                                             .toInt() == 0;
                const std::optional<Currency> paid = FirstCashPaid(ReceiptsFrom(0));
                const bool noted = lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists() || MarksLeft() > 0;
                if (baseline) {
                    unitPrice = paidLitres > Currency() ? booked / paidLitres : Currency();
                    paysCash = cash != Currency();
                    paysCard = card != Currency();
                    paysLimit = limit != Currency();
                    paysRests = rests != Currency();
                    paysCoupons = coupons != Currency();
                    handed = paid;
                    EXPECT_GT(litres, Currency());
                    if (k.full) {
                        EXPECT_GT(booked, Currency());
                    }
                }
                const Currency poured = counter - adder0;
                const bool tapeAgrees = tape == booked;
                // the litres the order's payment booked at the order's price
                const Currency fair =
                    paidLitres.timesRoundedTo(c.kind == 2 && paidLitres > Currency() ? DiscountedLitre(paidLitres) : unitPrice, 2);
                const bool priced = booked - fair <= Currency::fromRaw(100) && fair - booked <= Currency::fromRaw(100);
                const bool paidAgrees = priced && cash == (paysCash ? booked : Currency()) && card == (paysCard ? booked : Currency()) &&
                                        limit == (paysLimit ? booked : Currency()) && rests == (paysRests ? booked : Currency()) &&
                                        coupons == (paysCoupons ? paidLitres : Currency()) && couponsOnce;
                // the drawer: a cash sale printed takes the money the customer handed over and pays
                // its change (none printed: the order dropped, the money handed back)
                const bool changeAgrees = !paid || paid == handed;
                const bool litresOnce = litres == poured && adder - adder0 == poured;
                // what left the nozzle is the order's, sold by its payment, not a counter mismatch
                const bool soldPoured = !k.full || paidLitres == poured;
                const bool doubled = paidRows > 1 || cashRows > 1 || litres > poured || tape > booked || adder - adder0 > poured;
                EXPECT_TRUE(tapeAgrees) << "tape " << tape.toPlainString(2).toStdString() << ", orders " << booked.toPlainString(2).toStdString()
                                        << "\n" << journal.join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(priced) << paidLitres.toPlainString(2).toStdString() << " l at " << unitPrice.toPlainString(4).toStdString()
                                    << " booked at " << booked.toPlainString(2).toStdString();
                EXPECT_TRUE(paidAgrees) << "cash " << cash.toPlainString(2).toStdString() << ", card " << card.toPlainString(2).toStdString()
                                        << ", limit " << limit.toPlainString(2).toStdString() << ", card rests " << rests.toPlainString(2).toStdString()
                                        << ", coupons " << coupons.toPlainString(2).toStdString() << " l" << (couponsOnce ? "" : " (a coupon twice)")
                                        << ", orders " << booked.toPlainString(2).toStdString();
                EXPECT_TRUE(changeAgrees) << "the customer handed " << (handed ? handed->toPlainString(2).toStdString() : std::string("-"))
                                          << ", the receipt took " << paid->toPlainString(2).toStdString() << "\n"
                                          << journal.join(QLatin1Char('\n')).toStdString();
                EXPECT_TRUE(litresOnce) << "poured " << poured.toPlainString(2).toStdString() << ", booked " << litres.toPlainString(2).toStdString()
                                        << ", counter stored " << (adder - adder0).toPlainString(2).toStdString();
                EXPECT_TRUE(soldPoured) << "poured " << poured.toPlainString(2).toStdString() << ", sold "
                                        << paidLitres.toPlainString(2).toStdString() << "\n" << journal.join(QLatin1Char('\n')).toStdString();
                // a receipt after the delivery is never put to the operator as one printed before it
                if (QLatin1String(c.before) == QLatin1String("1")) {
                    EXPECT_TRUE(boxes.filter(QStringLiteral("до отпуска")).isEmpty()) << boxes.join(QStringLiteral("\n---\n")).toStdString();
                }
                EXPECT_FALSE(doubled);
                EXPECT_EQ(holds, 0);
                EXPECT_FALSE(noted) << "an order left unfinished: " << MarksLeft() << " marks";
                EXPECT_EQ(warnings, 0) << boxes.join(QStringLiteral("\n---\n")).toStdString();
                ++line.checked;
                if (noteKept) line.kills += killed;
                if (doubled) ++line.doubled;
                else if (!tapeAgrees || !paidAgrees || !changeAgrees || !litresOnce || !soldPoured || holds || noted || warnings) ++line.lost;
                std::printf("%-28s %-28s%s tape %9s orders %9s cash %9s card %9s limit %9s rests %9s coupons %6s paid %9s litres %6s of %6s%s\n",
                            c.name, qPrintable(step), noteKept ? "" : " (без заметки)", qPrintable(tape.toPlainString(2)),
                            qPrintable(booked.toPlainString(2)), qPrintable(cash.toPlainString(2)), qPrintable(card.toPlainString(2)),
                            qPrintable(limit.toPlainString(2)), qPrintable(rests.toPlainString(2)), qPrintable(coupons.toPlainString(2)),
                            paid ? qPrintable(paid->toPlainString(2)) : "-", qPrintable(litres.toPlainString(2)),
                            qPrintable(poured.toPlainString(2)), warnings ? "  warned" : "");
                lovir::ClearUiResponder();
                responder.reset();
                responder = std::make_unique<lovir::test::Responder>();
        };
        for (qsizetype i = 0; i < kills.size(); ++i) {
            const ChildRun& r = runs[i];
            const QString step = kills[i].what;
            SCOPED_TRACE(step.toStdString());
            const QString childDir = r.value(QStringLiteral("DIR"));
            ASSERT_FALSE(childDir.isEmpty()) << r.out.toStdString();
            EXPECT_TRUE(r.killed) << r.out.toStdString();
            if (i == 0) {
                ASSERT_EQ(r.value(QStringLiteral("END")), QStringLiteral("1")) << r.out.toStdString();
            }
            // Settled twice: on what the killed workplace left, and once more with its
            // unfinished-orders note gone, which the database makes up for.
            const QString withoutNote = CopyWithoutNote(childDir);
            // the terminal's kind: what the kill left kept for kills in the restart's own steps
            const QString restartFrom = DebitsAfter(k) && i > 0 ? CopyOf(childDir, QStringLiteral("-restart"), true) : QString();
            bool restartActed = false;
            for (const QString& from : {childDir, withoutNote}) {
                const bool noteKept = from == childDir;
                SCOPED_TRACE(noteKept ? "the note kept" : "the note deleted");
                bool acted = false;
                settleAndCheck(from, step, noteKept, i == 0, r.killed, acted);
                if (noteKept) restartActed = acted;
            }
            if (restartFrom.isEmpty()) continue;
            if (restartActed) restartSources << qMakePair(step, restartFrom);
            else QDir(restartFrom).removeRecursively();
        }
        // The restarts that took steps on the registrar or the terminal, each killed in turn at
        // every device call of its own (counted in a first run of it); a second restart then
        // settles what is left.
        QElapsedTimer restartClock;
        restartClock.start();
        const QMap<QString, QString> again{{QString::fromLatin1(kStep), QStringLiteral("restart")}};
        const auto restartOn = [&](const QString& source, const QString& tag) {
            QMap<QString, QString> vars = again;
            vars.insert(QString::fromLatin1(kDir), CopyOf(source, tag, true));
            return vars;
        };
        QTemporaryDir countFiles;
        QList<TKill> counts;
        for (qsizetype s = 0; s < restartSources.size(); ++s) {
            QMap<QString, QString> vars = restartOn(restartSources[s].second, QStringLiteral("-count"));
            vars.insert(QStringLiteral("LOVIRAZS_DEVICE_CALLS"), countFiles.filePath(QStringLiteral("%1.txt").arg(s)));
            counts << TKill{restartSources[s].first, vars};
        }
        const QList<ChildRun> countRuns = RunKills(QStringLiteral("Kill9Calls.RestartChild"), counts);
        QList<TKill> restartKills;
        for (qsizetype s = 0; s < restartSources.size(); ++s) {
            const auto& [killedAt, source] = restartSources[s];
            SCOPED_TRACE(killedAt.toStdString());
            ASSERT_EQ(countRuns[s].value(QStringLiteral("END")), QStringLiteral("1")) << countRuns[s].out.toStdString();
            RemoveChildDir(countRuns[s].value(QStringLiteral("DIR")));
            const QStringList names = CallNames(counts[s].vars.value(QStringLiteral("LOVIRAZS_DEVICE_CALLS")));
            const int firstOwn = countRuns[s].value(QStringLiteral("CALLS0")).toInt() + 1;
            // a restart taking the same device steps as one killed already adds no kill point
            const QString own = names.mid(firstOwn - 1).join(QLatin1Char(','));
            if (!restartSteps.contains(own)) {
                restartSteps << own;
                for (int n = firstOwn; n <= names.size(); ++n)
                    for (const bool after : {false, true})
                        restartKills << TKill{QStringLiteral("%1; перезапуск: %2 %3 %4")
                                                  .arg(killedAt, after ? QStringLiteral("после") : QStringLiteral("до"))
                                                  .arg(n - firstOwn + 1)
                                                  .arg(names.at(n - 1)),
                                              KillAt(restartOn(source, QStringLiteral("-%1%2").arg(n).arg(after ? 'a' : 'b')), n, after)};
            }
            QDir(source).removeRecursively();
        }
        const QList<ChildRun> restartRuns = RunKills(QStringLiteral("Kill9Calls.RestartChild"), restartKills);
        for (qsizetype j = 0; j < restartKills.size(); ++j) {
            SCOPED_TRACE(restartKills[j].what.toStdString());
            const QString left = restartRuns[j].value(QStringLiteral("DIR"));
            ASSERT_FALSE(left.isEmpty()) << restartRuns[j].out.toStdString();
            EXPECT_TRUE(restartRuns[j].killed) << restartRuns[j].out.toStdString();
            bool acted = false;
            settleAndCheck(left, restartKills[j].what, true, false, restartRuns[j].killed, acted);
        }
        restartTime += restartClock.elapsed();
        table << line;
    }
    PrintTable(QStringLiteral("заказ"), table);
    std::printf("%lld s, of them the restarts killed: %lld s\n", qlonglong(clock.elapsed() / 1000), qlonglong(restartTime / 1000));
}

// The discount's order killed midway through its pour, its note of the receipt before the
// delivery then damaged (the price past any number, as a broken disk leaves it): the next start
// settles it from the order's marks and the registrar's receipt, at the receipt's price, never
// at a price of nothing, and gives back what was not poured.
TEST_F(Kill9Calls, ADamagedNoteIsSettledFromTheDatabaseAndTheTape)
{
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const int row = 4;   // the discount: 20 l at 49,78
    const QMap<QString, QString> base{{QString::fromLatin1(kStep), QStringLiteral("calls")}, {QString::fromLatin1(kArg), QString::number(row)}};
    const int orders0 = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    const Currency adder0 = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
    const ChildRun r = RunChild(QStringLiteral("Kill9Calls.Child"), KillAtLitres(base, QStringLiteral("8")));
    ASSERT_TRUE(r.killed) << r.out.toStdString();
    const QString childDir = r.value(QStringLiteral("DIR"));
    {
        lovir::IniFile note(childDir + QStringLiteral("/ini/UnfinishedOrders.ini"));
        const QStringList keys = note.keys(QStringLiteral("Orders"));
        ASSERT_EQ(keys.size(), 1);
        QStringList v = note.readString(QStringLiteral("Orders"), keys.first()).split(QLatin1Char(';'));
        ASSERT_EQ(v.value(3), QStringLiteral("printed"));
        v[5] = QStringLiteral("-99999999999999999999");
        note.writeString(QStringLiteral("Orders"), keys.first(), v.join(QLatin1Char(';')));
    }
    ASSERT_TRUE(Restart(childDir));
    AnswerAsTheTapeSays();
    const Currency poured = SettleAtStart() - adder0;
    lovir::ClearUiResponder();
    const auto money = [this, orders0](const char* sql) { return Money(QString::fromUtf8(sql), {{"o", orders0}}); };
    const Currency booked = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o)");
    const Currency litres = money(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
    EXPECT_EQ(poured, L("8.01"));
    EXPECT_EQ(litres, poured) << journal.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(booked, poured.timesRoundedTo(L("51.35"), 2)) << "at the discount of the litres poured, as the live order stopped there";
    EXPECT_EQ(Takings(*fr), booked) << "the receipt less its return";
    EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)")) - adder0, poured);
    EXPECT_EQ(warnings, 0) << boxes.join(QStringLiteral("\n---\n")).toStdString();
}

// The bank card's order, its card debited once the delivery ends, killed midway through its
// pour. At a start whose terminal the kind cannot reach, and at one where the operator cancels
// the card list, nothing is booked: the debit stays due, said in the box and the journal, the
// order stays noted and its litres wait in the counter. The next start that reaches the card
// debits the poured litres once and books them.
TEST_F(Kill9Calls, ACardDebitAfterTheDeliveryStaysDueUntilTheCardIsCharged)
{
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const int row = 8;   // the demo's bank card, 20 l at 52,40
    ASSERT_TRUE(DebitsAfter(Kinds().at(size_t(FuelOrderCases[row].kind))));
    const PayKind k = Kinds().at(size_t(FuelOrderCases[row].kind));
    const QMap<QString, QString> base{{QString::fromLatin1(kStep), QStringLiteral("calls")}, {QString::fromLatin1(kArg), QString::number(row)}};
    const int orders0 = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    const ChildRun r = RunChild(QStringLiteral("Kill9Calls.Child"), KillAtLitres(base, QStringLiteral("8")));
    ASSERT_TRUE(r.killed) << r.out.toStdString();
    ASSERT_TRUE(Restart(r.value(QStringLiteral("DIR"))));
    const Currency balance0 = CardBalance(*terminal);
    const Currency tape0 = Takings(*fr);
    const auto booked = [&] {
        return Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o)"), {{"o", orders0}});
    };
    const auto settle = [&] {
        pumps.clear();
        MakePump(1)->SettlePrintedAtStart();
        pumps.clear();
        EXPECT_EQ(responder->pendingAnswers(), 0);
    };
    ReportUnfinishedOrders();

    // the kind's terminal is not among this workplace's devices
    ASSERT_TRUE(PMManager->ModifyInstance(QString::fromUtf8(k.caption), k.id,
                                          QString(k.options).replace(DemoTerminalID, QStringLiteral("{00000000-0000-4000-8000-00000000DEAD}"))));
    responder->answer(QStringLiteral("Платежный терминал вида оплаты недоступен: списание 419,72 с карты клиента остается к выполнению."), lovir::Ok);
    settle();
    EXPECT_EQ(booked(), Currency());
    EXPECT_EQ(journal.filter(QStringLiteral("остается к выполнению")).size(), 1) << journal.join(QLatin1Char('\n')).toStdString();

    // the operator cancels the card list
    ASSERT_TRUE(PMManager->ModifyInstance(QString::fromUtf8(k.caption), k.id, k.options));
    responder->answer(QStringLiteral("Зарегистрировать заказ на эту сумму, списать 419,72 с карты клиента"), lovir::Yes);
    CancelTerminalCard(*responder);
    responder->answer(QStringLiteral("списание 419,72 с карты клиента не выполнено, заказ не зарегистрирован"), lovir::Ok);
    settle();
    EXPECT_EQ(booked(), Currency());
    EXPECT_EQ(CardBalance(*terminal), balance0);
    EXPECT_EQ(Takings(*fr), tape0) << "the receipt before the delivery alone";
    EXPECT_GT(MarksLeft(), 0) << "still noted";

    // the card charged at last: once, and the order booked
    responder->answer(QStringLiteral("Зарегистрировать заказ на эту сумму, списать 419,72 с карты клиента"), lovir::Yes);
    ChooseCard();
    settle();
    EXPECT_EQ(booked(), M("419.72"));
    EXPECT_EQ(balance0 - CardBalance(*terminal), M("419.72"));
    EXPECT_EQ(Takings(*fr), M("419.72")) << "the receipt less its return";
    EXPECT_EQ(MarksLeft(), 0);
    settle();   // nothing asked again
    EXPECT_EQ(balance0 - CardBalance(*terminal), M("419.72"));
}

// The bank card's order, its card debited once the delivery ends, the card list cancelled then
// in the live flow: nothing is booked nor charged, the box and the journal say the debit stays
// due, the litres wait in the counter (no overflow booked). The dispenser's next check offers the
// order as a start after a crash would: the card charged once, the order booked, the tape, the
// database and the terminal agree.
TEST_F(Kill9Calls, ACardDebitRefusedAfterTheDeliveryLeavesTheOrderToTheCounter)
{
    controller->SetOptions(Options(false));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const PayKind k = Kinds().at(size_t(FuelOrderCases[8].kind));   // the demo's bank card, 20 l at 52,40
    ASSERT_TRUE(DebitsAfter(k));
    RestoreCash(QStringLiteral("<PrintBefore>0</PrintBefore>"));
    UseKind(k);
    const int orders0 = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    const Currency adder0 = Adder(1);
    const Currency balance0 = CardBalance(*terminal);
    const auto booked = [&] {
        return Money(QStringLiteral(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o)"), {{"o", orders0}});
    };
    const auto litres = [&] {
        return Money(QStringLiteral(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o)"), {{"o", orders0}});
    };
    TPump* p = Dispenser();
    Pay20(k);
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    const Currency tape0 = Takings(*fr);
    EXPECT_EQ(tape0, M("1048")) << "the receipt before the delivery";
    responder->answer(QStringLiteral("Приготовьте карту клиента"), lovir::Ok);
    CancelTerminalCard(*responder);
    responder->answer(QStringLiteral("Списание остается к выполнению, заказ будет предложен снова"), lovir::Ok);
    p->DirectStart();
    Pour(p);
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(booked(), Currency());
    EXPECT_EQ(litres(), Currency()) << "no overflow booked for the litres";
    EXPECT_EQ(CardBalance(*terminal), balance0);
    EXPECT_EQ(Takings(*fr), tape0) << "no return printed";
    EXPECT_EQ(Adder(1), adder0) << "the litres wait in the counter";
    EXPECT_EQ(journal.filter(QStringLiteral("остается к выполнению")).size(), 1) << journal.join(QLatin1Char('\n')).toStdString();

    // the dispenser's next check: the card charged once, the order booked
    responder->answer(QStringLiteral("Зарегистрировать заказ на эту сумму и списать 1"), lovir::Yes);
    ChooseCard();
    p->UpdateParam();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(booked(), M("1048"));
    EXPECT_EQ(litres(), L("20"));
    EXPECT_EQ(balance0 - CardBalance(*terminal), M("1048"));
    EXPECT_EQ(Takings(*fr), M("1048"));
    EXPECT_EQ(Adder(1) - adder0, L("20"));
    EXPECT_EQ(MarksLeft(), 0) << "its payment booked";
    p->UpdateParam();   // nothing asked again
    EXPECT_EQ(balance0 - CardBalance(*terminal), M("1048"));
    EXPECT_EQ(booked(), M("1048"));
}

// Dispenser 1 pours a cash order whose receipt comes after the delivery (its deposit slip
// printed); meanwhile dispenser 2's discount order prints its sale receipt before its delivery;
// then the workplace is killed. The sale on the tape is dispenser 2's alone: dispenser 1's order
// is dropped (its litres found by the counter's check) whether the note is there or not, and
// dispenser 2's is settled from its counter with its return. Another workplace's order cut short
// in the same database is left to that workplace.
TEST_F(Kill9Calls, TwoChild)
{
    if (Env(kStep) != QLatin1String("two")) GTEST_SKIP() << "run by Kill9Calls.AnotherDispensersReceiptIsNotTheOrders";
    Say(QStringLiteral("DIR"), dir->path());
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    RestoreCash(QStringLiteral("<PrintBefore>1</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PrintPawn>-1</PrintPawn>"));
    const std::vector<PayKind> kinds = Kinds();
    TPump* one = Dispenser();
    Pay20(kinds.at(0));
    QTest::keyClick(one->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(one->State(), TPump::psActive);
    one->DirectStart();
    for (int i = 0; i < 12; ++i) lovir::FireTimer(Emul(one)->Timer());
    ASSERT_GT(Emul(one)->Poured(), Currency());
    TPump* two = MakePump(2);
    two->SetCursor(0);
    two->CursorToHoseNum(1);
    QTest::keyClicks(two->OrderEdit(), QStringLiteral("1"));
    PayFor(kinds.at(2), 1);
    QTest::keyClick(two->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(two->State(), TPump::psActive);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
    ::raise(SIGKILL);
}

TEST_F(Kill9Calls, AnotherDispensersReceiptIsNotTheOrders)
{
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const int orders0 = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    const Currency adder0 = Adder(1) + Adder(4);
    const ChildRun r = RunChild(QStringLiteral("Kill9Calls.TwoChild"), {{QString::fromLatin1(kStep), QStringLiteral("two")}});
    ASSERT_TRUE(r.killed) << r.out.toStdString();
    ASSERT_EQ(r.value(QStringLiteral("END")), QStringLiteral("1")) << r.out.toStdString();
    const QString childDir = r.value(QStringLiteral("DIR"));
    const QString withoutNote = CopyWithoutNote(childDir);
    for (const QString& from : {childDir, withoutNote}) {
        SCOPED_TRACE(from == childDir ? "the note kept" : "the note deleted");
        ASSERT_TRUE(Restart(from));
        // an order another desk started on the same database, cut short there
        const int foreign = Scalar(QStringLiteral(R"(SELECT GEN_ID("flGenOrderID", 1) FROM RDB$DATABASE)")).toInt();
        Exec(QStringLiteral(R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "DateTime", "TankID",
                                   "FuelID", "HoseID", "PaymentModeID") VALUES (:id, 777, 1, 0, 0, CURRENT_TIMESTAMP, 1, 1, 7, 1))"),
             {{"id", foreign}});
        Exec(QStringLiteral(R"(INSERT INTO "flOrderMarks" ("OrderID", "Marks", "Volume", "Amount", "Price", "Workplace", "Note")
                               VALUES (:id, :m, 10, 524, 52.40, 'ДРУГАЯ-КАССА', '777;3;524.00'))"),
             {{"id", foreign}, {"m", QStringLiteral("%1=0").arg(DemoFRID)}});
        boxes.clear();
        journal.clear();
        warnings = 0;
        AnswerAsTheTapeSays();
        ReportUnfinishedOrders();
        pumps.clear();
        Currency counters;
        for (const int pump : {1, 2}) {
            TPump* back = MakePump(pump);
            back->SettlePrintedAtStart();
            back->UpdateParam();
            counters += Emul(back)->GetAdder(1, false);
        }
        pumps.clear();
        lovir::ClearUiResponder();
        const auto money = [this, orders0, foreign](const char* sql) { return Money(QString::fromUtf8(sql), {{"o", orders0}, {"f", foreign}}); };
        const Currency booked = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "OrderID" <> :f)");
        const Currency cash = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :o AND "DocID" <> :f)");
        const Currency litres = money(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "OrderID" <> :f)");
        EXPECT_EQ(Takings(*fr), booked) << journal.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(cash, booked);
        EXPECT_EQ(litres, counters - adder0) << journal.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Adder(1) + Adder(4) - adder0, counters - adder0);
        EXPECT_EQ(warnings, 0) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        EXPECT_EQ(MarksLeft(), 0);
        EXPECT_FALSE(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists());
        // the other desk's order: untouched, its mark still waiting for its own start
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT "Done" FROM "flOrderMarks" WHERE "OrderID" = :id)"), {{"id", foreign}}).toInt(), 0);
        EXPECT_EQ(Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "OrderID" = :id)"), {{"id", foreign}}).toInt(), 1);
        EXPECT_FALSE(journal.join(QLatin1Char('\n')).contains(QStringLiteral("Заказ № 777")));
        responder.reset();
        responder = std::make_unique<lovir::test::Responder>();
    }
}
