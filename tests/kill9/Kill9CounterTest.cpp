// A dispenser that keeps its own counter pours a cash order (its receipt before the delivery);
// the disk fills midway, the dispenser stops and a start is refused, room comes back and the
// order pours to its end. The workplace is killed at every device operation of that order
// (counted in a first run, just before and just after each), at litres before and after the
// full disk, and on the full disk once nothing more pours; the next start, with room, settles
// it and runs the counter check. The counter's
// file is never behind what was poured: the litres the order booked are those the counter shows,
// the stored counter is the dispenser's, and no mismatch is booked.
#include "Kill9FuelFixture.h"

#include "devices/DeviceCallSwitch.h"
#include "forecourt/Pump.h"
#include "forecourt/PumpStore.h"
#include "platform/sys/AtomicFile.h"

#include <QRegularExpression>

#include <csignal>

using lovir::Currency;
using namespace kill9;

namespace {

// A sum as a box or the tape writes it ("1 048,00").
Currency PrintedSum(QString text)
{
    text.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).replace(QLatin1Char(','), QLatin1Char('.'));
    return Currency::fromString(text);
}

// The total of a receipt as the emulated registrar prints it.
Currency TapeTotal(const QStringList& lines)
{
    for (QString l : lines)
        if (l.startsWith(QStringLiteral("ИТОГ"))) return PrintedSum(l.mid(l.indexOf(QLatin1Char(':')) + 1).remove(QStringLiteral("р.")));
    return Currency::fromInt(-1);
}

} // namespace

class Kill9Counter : public Kill9Fuel {
protected:
    // The operator at the restart: whether a receipt was printed is answered from the
    // registrar's tape; any other question takes its default (Yes where none); a box with no
    // question is counted.
    void AnswerAsTheTapeSays()
    {
        lovir::UiResponder r;
        r.message = [this](const lovir::MessageRequest& req) {
            boxes << req.text;
            if (!(req.buttons & lovir::Yes)) {
                ++plainBoxes;
                return lovir::Ok;
            }
            if (req.text.contains(QStringLiteral("напечатан?")) || req.text.contains(QStringLiteral("Напечатан ли"))) {
                static const QRegularExpression sum(QStringLiteral("на сумму ([0-9  ]+,[0-9]{2})"));
                const Currency total = PrintedSum(sum.match(req.text).captured(1));
                const bool aReturn = req.text.contains(QStringLiteral("возврат"), Qt::CaseInsensitive);
                for (const QStringList& d : fr->State().Documents())
                    if (d.contains(aReturn ? QStringLiteral("ПРОДАЖА ВОЗВРАТ") : QStringLiteral("ПРОДАЖА")) && TapeTotal(d) == total)
                        return lovir::Yes;
                return lovir::No;
            }
            return req.defaultButton == lovir::NoButton ? lovir::Yes : req.defaultButton;
        };
        lovir::SetUiResponder(std::move(r));
        lovir::SetUnansweredHandler([](const lovir::MessageRequest&) {});
    }
    QStringList boxes;
    int plainBoxes = 0;
};

TEST_F(Kill9Counter, Child)
{
    if (Env(kStep) != QLatin1String("counter")) GTEST_SKIP() << "run by Kill9Counter.AFullDiskThenAKillBooksNoFalseMismatch";
    Say(QStringLiteral("DIR"), dir->path());
    controller->SetOptions(Options(true));
    ASSERT_TRUE(UsePayKinds());
    RestoreCash(QStringLiteral("<PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PrintPawn>-1</PrintPawn>"));
    const PayKind k = Kinds().at(0);
    UseKind(k);
    TPump* p = Dispenser();
    Pay20(k);
    QTest::keyClick(p->OrderEdit(), Qt::Key_Return);
    ASSERT_EQ(p->State(), TPump::psActive);
    Say(QStringLiteral("CALLS0"), TDeviceCall::Count());
    p->DirectStart();
    while (Emul(p)->Poured() < L("5") && lovir::FireTimer(Emul(p)->Timer())) {
    }
    responder->answer(QStringLiteral("VirtualTRK.ini"), lovir::Ok)
        .answer(QStringLiteral("Налив остановлен"), lovir::Ok)
        .answer(QStringLiteral("Налив не начат"), lovir::Ok);
    {
        lovir::AtomicWriteFailure full(0);
        Pour(p);
        EXPECT_EQ(Emul(p)->State(), 1) << "stopped on the full disk";
        p->StartStop();
        EXPECT_EQ(Emul(p)->State(), 1) << "no start while the counter cannot be stored";
        if (Env(kArg) == QLatin1String("full")) ::raise(SIGKILL);
    }
    p->StartStop();
    Pour(p);
    EXPECT_EQ(p->State(), TPump::psIdle);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    Say(QStringLiteral("END"), ::testing::Test::HasFailure() ? 0 : 1);
    ::raise(SIGKILL);
}

TEST_F(Kill9Counter, AFullDiskThenAKillBooksNoFalseMismatch)
{
    controller->SetOptions(Options(true));
    ASSERT_TRUE(UsePayKinds());
    const int orders0 = Scalar(QStringLiteral(R"(SELECT MAX("OrderID") FROM "flOrders")")).toInt();
    const Currency adder0 = Adder(1);
    const QMap<QString, QString> base{{QString::fromLatin1(kStep), QStringLiteral("counter")}};
    const DeviceCalls whole = CountDeviceCalls(QStringLiteral("Kill9Counter.Child"), base);
    ASSERT_EQ(whole.run.value(QStringLiteral("END")), QStringLiteral("1")) << whole.run.out.toStdString();
    QDir(whole.run.value(QStringLiteral("DIR"))).removeRecursively();
    const int first = whole.run.value(QStringLiteral("CALLS0")).toInt() + 1;
    ASSERT_GT(whole.names.size(), first);
    QList<QPair<QString, QMap<QString, QString>>> kills{{QStringLiteral("без сбоя"), base}};
    for (int n = first; n <= whole.names.size(); ++n)
        for (const bool after : {false, true})
            kills.append({QStringLiteral("%1 %2 %3").arg(after ? "после" : "до").arg(n - first + 1).arg(whole.names.at(n - 1)),
                          KillAt(base, n, after)});
    for (const char* litres : {"3", "12"}) kills.append({QStringLiteral("налито %1 л").arg(litres), KillAtLitres(base, QString::fromLatin1(litres))});
    QMap<QString, QString> onFullDisk = base;
    onFullDisk.insert(QString::fromLatin1(kArg), QStringLiteral("full"));
    kills.append({QStringLiteral("на полном диске"), onFullDisk});

    KillRow line{QStringLiteral("полный диск, затем сбой")};
    for (const auto& [what, vars] : kills) {
        SCOPED_TRACE(what.toStdString());
        const ChildRun r = RunChild(QStringLiteral("Kill9Counter.Child"), vars);
        EXPECT_TRUE(r.killed) << r.out.toStdString();
        const QString childDir = r.value(QStringLiteral("DIR"));
        ASSERT_FALSE(childDir.isEmpty()) << r.out.toStdString();
        ASSERT_TRUE(Restart(childDir));
        boxes.clear();
        journal.clear();
        plainBoxes = 0;
        AnswerAsTheTapeSays();
        ReportUnfinishedOrders();
        // The dispenser back, then the counter check the shift's close runs; a second finds nothing.
        pumps.clear();
        TPump* back = MakePump(1);
        back->SettlePrintedAtStart();
        back->UpdateParam();
        back->UpdateParam();
        const Currency poured = Emul(back)->GetAdder(1, false) - adder0;
        pumps.clear();
        lovir::ClearUiResponder();

        const auto money = [this, orders0](const char* sql) { return Money(QString::fromUtf8(sql), {{"o", orders0}}); };
        const Currency sold = money(R"(SELECT COALESCE(SUM("Volume"), 0) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" <> 0)");
        const Currency booked = money(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "flOrders" WHERE "OrderID" > :o)");
        const int mismatches = Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "flOrders" WHERE "OrderID" > :o AND "PaymentModeID" = 0)"),
                                      {{"o", orders0}})
                                   .toInt();
        const bool agrees = sold == poured && Adder(1) - adder0 == poured && Takings(*fr) == booked;
        EXPECT_EQ(mismatches, 0) << journal.filter(QStringLiteral("РЕГИСТРАЦИЯ ПЕРЕЛИВА")).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(agrees) << "poured " << poured.toPlainString(2).toStdString() << ", sold " << sold.toPlainString(2).toStdString()
                            << ", counter stored " << (Adder(1) - adder0).toPlainString(2).toStdString() << ", tape "
                            << Takings(*fr).toPlainString(2).toStdString() << ", booked " << booked.toPlainString(2).toStdString()
                            << "\n" << boxes.join(QStringLiteral("\n---\n")).toStdString() << "\n" << journal.join(QLatin1Char('\n')).toStdString();
        if (what == QLatin1String("без сбоя")) {
            EXPECT_EQ(poured, L("20"));
        }
        EXPECT_EQ(plainBoxes, 0) << boxes.join(QStringLiteral("\n---\n")).toStdString();
        std::printf("%-40s poured %6s sold %6s stored %6s mismatches %d\n", qPrintable(what), qPrintable(poured.toPlainString(2)),
                    qPrintable(sold.toPlainString(2)), qPrintable((Adder(1) - adder0).toPlainString(2)), mismatches);
        ++line.checked;
        line.kills += r.killed;
        if (mismatches || !agrees) ++line.lost;
        responder.reset();
        responder = std::make_unique<lovir::test::Responder>();
    }
    PrintTable(QStringLiteral("шаг"), {line});
}
