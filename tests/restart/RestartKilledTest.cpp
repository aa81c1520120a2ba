// A restart that takes device steps of its own, itself killed at each of them and settled by a
// second restart: what the first recorded of its steps carries the order to the same end as a
// restart never cut (the litres poured booked and paid once, what the card was charged beyond them
// given back once).
#include "tests/kill9/Kill9FuelFixture.h"

#include "devices/DeviceCallSwitch.h"
#include "forecourt/PumpStore.h"
#include "platform/ini/IniFile.h"

using lovir::Currency;
using namespace kill9;

namespace {

const QString SettleStep = QStringLiteral("restartkilled");

QMap<QString, QString> SettleOn(const QString& childDir)
{
    return {{QString::fromLatin1(kStep), SettleStep}, {QString::fromLatin1(kDir), childDir}};
}

} // namespace

class RestartKilled : public Kill9Settle {
protected:
    // What a settled restart said of every device, held to a card sale of the litres poured: booked
    // once at the list price, the tape's takings and the card's charge that sum, no cash row, no
    // change handed out, nothing left noted.
    static void ExpectPaidOnce(const QString& What, const ChildRun& R)
    {
        SCOPED_TRACE(What.toStdString() + "\n" + R.out.toStdString());
        ASSERT_EQ(R.value(QStringLiteral("END")), QStringLiteral("1"));
        const auto money = [&R](const char* key) { return Currency::fromString(R.value(QString::fromLatin1(key))); };
        const Currency poured = money("POURED"), booked = money("BOOKED");
        EXPECT_GT(poured, Currency());
        EXPECT_EQ(money("LITRES"), poured);
        EXPECT_EQ(booked, poured.timesRoundedTo(Currency::fromString(QStringLiteral("52.40")), 2));
        EXPECT_EQ(money("TAKINGS"), booked);
        EXPECT_EQ(money("CHARGED"), booked) << "the card pays the litres poured, no more and no less";
        EXPECT_EQ(money("CASHROWS"), Currency());
        for (const QString& l : R.out.split(QLatin1Char('\n')))
            if (l.startsWith(QStringLiteral("CHANGE="))) EXPECT_LE(MoneyIn(l.mid(7)), Currency()) << "change handed out";
        EXPECT_EQ(R.value(QStringLiteral("LEFT")), QStringLiteral("0 0"));
    }
};

// The workplace started again on what a killed child left (LOVIRAZS_KILL9_DIR), its unfinished
// orders settled as the operator answers from the tape; then it says every device's figures.
// Killed at one of its own device calls, it leaves its files for a second restart.
TEST_F(RestartKilled, SettleChild)
{
    if (Env(kStep) != SettleStep) GTEST_SKIP() << "run by the other cases of RestartKilled";
    controller->SetOptions(Options(true));
    terminal = UsePayKinds();
    ASSERT_TRUE(terminal);
    const QVariantMap none{{QStringLiteral("o"), Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt()}};
    const Currency adder0 = Money(QStringLiteral(R"(SELECT "Adder" FROM "dcHoses" WHERE "HoseID" = 1)"));
    RestartChildOn(Env(kDir));
    if (HasFatalFailure()) return;
    const Currency counter = SettleAtStart();
    for (const QString& b : boxes) Say(QStringLiteral("BOX"), b.simplified());
    const auto sum = [&](const char* sql) { return Money(QString::fromUtf8(sql), none).toPlainString(2); };
    Say(QStringLiteral("POURED"), (counter - adder0).toPlainString(2));
    Say(QStringLiteral("LITRES"), sum(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)"));
    Say(QStringLiteral("BOOKED"), sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)"));
    Say(QStringLiteral("CASHROWS"), sum(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = 6 AND "DocID" > :o)"));
    Say(QStringLiteral("TAKINGS"), Takings(*fr).toPlainString(2));
    Say(QStringLiteral("CHARGED"), (Currency::fromInt(100000) - CardBalance(*terminal)).toPlainString(2));
    Say(QStringLiteral("LEFT"), QStringLiteral("%1 %2").arg(MarksLeft()).arg(int(lovir::IniFile(QStringLiteral("ini\\UnfinishedOrders.ini")).exists())));
    lovir::ClearUiResponder();
    changeKeys.reset();
    Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
}

// The card debited 524,00 before the delivery, its receipt after it, killed at 5 l: the restart
// sells the litres poured, books them and gives the card the rest back. Killed just before and
// just after each of its own device calls (the one right after its receipt printed among them), a
// second restart ends the same: the rest is not kept by a receipt found on the tape.
TEST_F(RestartKilled, CreditOwedOutlivesTheRestartsOwnKill)
{
    // case 5 of RestartFacts: the card debited before the delivery, its receipt after, 10 l
    const QMap<QString, QString> order{{QString::fromLatin1(kStep), QStringLiteral("restartfacts")},
                                       {QString::fromLatin1(kArg), QStringLiteral("5")}};
    const ChildRun run = RunChild(QStringLiteral("RestartFacts.Child"), KillAtLitres(order, QStringLiteral("5")));
    ASSERT_TRUE(run.killed) << run.out.toStdString();
    const QString left = run.value(QStringLiteral("DIR"));
    ASSERT_FALSE(left.isEmpty()) << run.out.toStdString();

    const DeviceCalls whole = CountDeviceCalls(QStringLiteral("RestartKilled.SettleChild"), SettleOn(CopyOf(left, QStringLiteral("-whole"), true)));
    ExpectPaidOnce(QStringLiteral("перезапуск без сбоя"), whole.run);
    const int first = whole.run.value(QStringLiteral("CALLS0")).toInt() + 1;
    const QStringList own = whole.names.mid(first - 1);
    ASSERT_TRUE(own.contains(QStringLiteral("FR.CloseCheck"))) << own.join(' ').toStdString();
    ASSERT_TRUE(own.contains(QStringLiteral("Terminal.Credit"))) << own.join(' ').toStdString();

    QList<TKill> kills;
    for (int n = first; n <= whole.names.size(); ++n)
        for (const bool after : {false, true})
            kills << TKill{QStringLiteral("%1 %2").arg(after ? "после" : "до", whole.names.at(n - 1)),
                           KillAt(SettleOn(CopyOf(left, QStringLiteral("-%1%2").arg(n).arg(after ? 'a' : 'b'), true)), n, after)};
    RemoveChildDir(left);
    const QList<ChildRun> killed = RunKills(QStringLiteral("RestartKilled.SettleChild"), kills);
    QList<TKill> seconds;
    for (qsizetype i = 0; i < kills.size(); ++i) {
        EXPECT_TRUE(killed[i].killed) << kills[i].what.toStdString() << "\n" << killed[i].out.toStdString();
        seconds << TKill{kills[i].what, SettleOn(killed[i].value(QStringLiteral("DIR")))};
    }
    const QList<ChildRun> ends = RunKills(QStringLiteral("RestartKilled.SettleChild"), seconds);
    for (qsizetype i = 0; i < ends.size(); ++i) ExpectPaidOnce(QStringLiteral("перезапуск прерван ") + kills[i].what, ends[i]);
}
