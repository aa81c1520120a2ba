// Order registration: on a demo database copy whose open shift holds 5,000 orders, runs of 100
// orders registered through the dispenser, from the order-end callback to the reset (row with
// the bag section, totalizer, dose pass, the order's marks closed, commit, the tank's book volume
// read again, then the journal line committed by itself; no payment object), in turns with a
// floor of the same statements with the same values run bare on the same connection over orders
// assigned the same way. The statements each side runs for an order are printed.
#include "BenchSetup.h"
#include "BenchStat.h"
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "devices/VirtualTRK/VirtualTRKPumpUnit.h"
#include "devices/VirtualTRK/VirtualTRKUnit.h"
#include "forecourt/Pump.h"
#include "forecourt/TanksFrm.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/StatementLog.h"
#include "platform/db/Transaction.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Orders = 100;
constexpr int Runs = 7;

// What went wrong in a run, each said: a figure over orders not registered as they should be is none.
int Faults = 0;

void Fault(const char* What, int Order)
{
    ++Faults;
    std::fprintf(stderr, "order %d: %s\n", Order, What);
}

// While set, the statements a side runs in its timed part, counted by their first words.
QMap<QString, int>* Statements = nullptr;

void Capture(bool On)
{
    if (!On || !Statements) return SetStatementLog(nullptr);
    SetStatementLog([](const QString& sql, const QVector<QVariant>&) { ++(*Statements)[sql.simplified().left(72)]; });
}

void FillShift()
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query::scalar(&tr, QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime")
                                         VALUES (1, 1, 'bench', CURRENT_TIMESTAMP) RETURNING "SessionID")"));
    Query q(&tr, QStringLiteral(R"(INSERT INTO "flOrders" ("Volume", "Amount", "Density", "Mass", "DateTime", "TankID",
                                       "FuelID", "HoseID", "PaymentModeID", "UID")
                                   VALUES (1, 52.4, 0, 0, CURRENT_TIMESTAMP, 1, 1, 1, 0, :uid))"));
    for (int i = 0; i < 5000; ++i) {
        q.setParam(QStringLiteral("uid"), QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('0')));
        q.execute();
    }
    tr.commit();
    CurrentSessionID = 1;
}

// An order of a litre assigned through the dispenser as the operator does it, outside the clock.
void Assign(TPump& P, int i)
{
    P.Enter();
    P.OrderEdit()->setText(QStringLiteral("1"));
    P.RecalculOrder();
    P.Enter();
    P.DirectStart();
    if (P.State() != TPump::psActive) Fault("not assigned", i);
}

double ProgramRun(TPump& P, TVirtualTRKPump& Emul)
{
    bench::Uncounted outside;   // each order assigned and the dispenser reset
    double ns = 0;
    for (int i = 0; i < Orders; ++i) {
        Assign(P, i);
        Capture(true);
        QElapsedTimer t;
        {
            bench::Timed timed;
            t.start();
            P.OrderEnd(P.LocalPumpGUID());
            ns += double(t.nsecsElapsed());
        }
        Capture(false);
        if (P.State() != TPump::psIdle) Fault("not registered", i);
        Emul.Reset(QStringLiteral("bench"), NoPumpOwner);
    }
    return ns / 1e6;
}

// The floor registers orders assigned as the program's are, one at a time between the same
// assignments: run back to back, its statements found the processor's caches warm with their
// own code and pages, which no order after an assignment finds, and the floor took half the
// time for the same instructions.
double FloorRun(TPump& P, TVirtualTRKPump& Emul, lovir::Currency Modulus, const QString& Bag, const QString& NotePath)
{
    bench::Uncounted outside;   // the statements prepared and freed, each order assigned and the dispenser reset
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query row(&tr, QStringLiteral(
        R"(UPDATE "flOrders" SET "Volume" = :Volume, "Amount" = :Amount, "Density" = :Density, "Mass" = :Mass,
                  "Temperature" = :Temperature, "DateTime" = :DateTime, "TankID" = :TankID, "FuelID" = :FuelID,
                  "HoseID" = :HoseID, "PaymentModeID" = :PaymentModeID, "Remark" = :Remark,
                  "ExtData" = COALESCE(:ExtData, "ExtData"), "UID" = :UID
           WHERE "OrderID" = :OrderID)"));
    // The totalizer's own statement: it wraps at the dispenser's counter modulus.
    Query adder(&tr, THoseDataModule::IncreaseAdderSql());
    Query dose(&tr, QStringLiteral(R"(INSERT INTO "flDosePass" ("TankID", "BeginInstant", "FinishInstant", "Dose")
                                      VALUES (1, :b, :f, -1))"));
    // The order's marks closed with its row: a start after a crash takes an order whose marks
    // are open for one cut short.
    Query marks(&tr, QStringLiteral(R"(UPDATE "flOrderMarks" SET "Done" = 1 WHERE "OrderID" = :id AND "Done" = 0)"));
    // The journal line is committed by itself after the order, as every journal row is.
    Transaction journalTr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query journal(&journalTr, QStringLiteral(R"(INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
                                                VALUES (:t, 41, :s, 'bench'))"));
    journal.setAutoCommit(true);
    // The tank strip reads its book volume again once the order moved it.
    Query tank(CommonDM->ReadTransaction, QStringLiteral(R"(SELECT "CalculVolume" FROM "dcTanks" WHERE "TankID" = :TankID)"));
    double ns = 0;
    for (int i = 0; i < Orders; ++i) {
        Assign(P, i);
        const int OrderID = P.OrderID();
        quint64 rows = 0, marked = 0;
        bool noteRemoved = false;
        Capture(true);
        QElapsedTimer t;
        {
            bench::Timed timed;
            t.start();
            const QDateTime now = QDateTime::currentDateTime();
            row.setParam(QStringLiteral("Volume"), QVariant::fromValue(lovir::Currency::fromInt(1)));
            row.setParam(QStringLiteral("Amount"), QVariant::fromValue(lovir::Currency::fromString(QStringLiteral("52.4"))));
            row.setParam(QStringLiteral("Density"), 0);
            row.setParam(QStringLiteral("Mass"), QVariant::fromValue(lovir::Currency()));
            row.setParam(QStringLiteral("Temperature"), QVariant());
            row.setParam(QStringLiteral("DateTime"), now);
            row.setParam(QStringLiteral("TankID"), 1);
            row.setParam(QStringLiteral("FuelID"), 1);
            row.setParam(QStringLiteral("HoseID"), 1);
            row.setParam(QStringLiteral("PaymentModeID"), 0);
            row.setParam(QStringLiteral("Remark"), QVariant());
            row.setParam(QStringLiteral("ExtData"), Bag);
            row.setParam(QStringLiteral("UID"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
            row.setParam(QStringLiteral("OrderID"), OrderID);
            row.execute();
            rows = row.rowsAffected();
            adder.setParam(QStringLiteral("D"), QVariant::fromValue(lovir::Currency::fromInt(1)));
            adder.setParam(QStringLiteral("M"), QVariant::fromValue(Modulus));
            adder.setParam(QStringLiteral("HoseID"), 1);
            adder.execute();
            dose.setParam(QStringLiteral("b"), now);
            dose.setParam(QStringLiteral("f"), now);
            dose.execute();
            marks.setParam(QStringLiteral("id"), OrderID);
            marks.execute();
            marked = marks.rowsAffected();
            journal.setParam(QStringLiteral("t"), now);
            journal.setParam(QStringLiteral("s"), QStringLiteral("Заказ №1   Колонка: №1\rНефтепрод.: \"АИ-92\"   Цена: 52,40р.\r"
                                                               "Заказано: 1,00 лит. (на 52,40р.)\rОтгружено: 1,00 лит. (на 52,40р.)"));
            tr.commit();
            tank.setParam(QStringLiteral("TankID"), 1);
            tank.execute();
            if (tank.next()) tank.value(0);
            tank.close();
            journal.execute();
            // The order's note goes once it is booked, as the step's does: a start after a kill
            // must not take a booked order for one cut short.
            noteRemoved = QFile::remove(NotePath);
            ns += double(t.nsecsElapsed());
        }
        Capture(false);
        // the step writes the order's row and closes its marks, each once
        if (rows != 1 || marked != 1) Fault("floor's row or marks not written", i);
        if (!noteRemoved) Fault("floor's order had no note to remove", i);
        // Booked by the statements above: the reset keeps its row, as the step's reset does.
        P.ResetPump(NoPumpOwner);
        if (P.State() != TPump::psIdle) Fault("floor's order not reset", i);
        Emul.Reset(QStringLiteral("bench"), NoPumpOwner);
    }
    return ns / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    bench::CountBoxes(boxes);
    QTemporaryDir dir;
    bench::CopyDemoDatabase(dir);
    QFile ini(dir.filePath(QStringLiteral("ini/LocalSetting.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Pumps]\nUseDosePass=1\n");
    ini.close();
    bench::StartProgram(dir);
    FillShift();
    bench::Comparison c;
    QMap<QString, int> floorStatements, programStatements;
    {
        TTanksForm tanks;
        auto strip = std::shared_ptr<ITanks>(&tanks, [](ITanks*) {});
        auto controller = std::make_shared<TVirtualTRKSetupFrame>(nullptr);
        controller->SetOptions(QStringLiteral("Speed=5,RoundType=1"));
        TPump pump(1, 3, strip);
        pump.SetDevice(controller);
        pump.SetCursor(0);
        auto* emul = dynamic_cast<TVirtualTRKPump*>(pump.Driver().get());
        const lovir::Currency m = pump.Hose(0)->Modulus;
        // The bag the step writes to the order's row again: the floor writes the same text, taken
        // from an order registered through the dispenser.
        ProgramRun(pump, *emul);
        const QString bag = Query::scalarOnce(CommonDM->Database, QStringLiteral(R"(SELECT "ExtData" FROM "flOrders"
                                                                                   WHERE "OrderID" = (SELECT MAX("OrderID") FROM "flOrders"))")).toString();
        const QString note = dir.filePath(QStringLiteral("ini/UnfinishedOrders.ini"));
        c = bench::Compare(Runs, [&] { return FloorRun(pump, *emul, m, bag, note); }, [&] { return ProgramRun(pump, *emul); });
        // The statements of one more run of each, as timed.
        Statements = &floorStatements;
        FloorRun(pump, *emul, m, bag, note);
        Statements = &programStatements;
        ProgramRun(pump, *emul);
        Statements = nullptr;
    }
    const auto print = [](const char* side, const QMap<QString, int>& counted) {
        int all = 0;
        for (const int n : counted) all += n;
        std::printf("%s, %.1f statements an order:\n", side, double(all) / Orders);
        for (auto it = counted.cbegin(); it != counted.cend(); ++it)
            std::printf("  %5.2f  %s\n", double(it.value()) / Orders, qPrintable(it.key()));
    };
    print("floor", floorStatements);
    print("the program", programStatements);
    std::printf("floor (the same statements bare, the order and its journal line committed apart, each after its assignment): %.1f ms\n", c.floorMs);
    std::printf("%d orders registered through the dispenser: %.1f ms\n", Orders, c.programMs);
    std::printf("boxes: %d, faults: %d\n", boxes, Faults);
    std::printf("ratio: %.2f\n", c.ratio());
    bench::StopProgram();
    return boxes == 0 && Faults == 0 ? 0 : 1;
}
