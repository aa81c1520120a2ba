// Shift close: on a demo database copy, a shift of 10,000 orders (three fuels, three payment
// modes, ten hoses) closed through TCloseSessionForm::Execute, from Ок to the shift report shown
// offscreen, with the registrar's payment-mode and hose reports and its Z report. The floor runs
// the same database work bare: the shift and tank rows, both registrar queries, the closing
// writes and the commit, and the standard report's selects read to the end. After each run the
// shift is opened again in place, so every run closes the same 10,000 orders.
#include "BenchSetup.h"
#include "BenchStat.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "devices/DriverManagerUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "shifts/CloseSessionFrm.h"
#include "shifts/RegReportsUnit.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QPushButton>
#include <cstdio>

namespace {
// Measures how much the closing form, the registrar reports and the shown report add to the bare
// database work of a shift close. MakeShift fills session 1 once; after that FloorRun and
// ProgramRun each close it and call Reopen after taking their time, so the next run finds it open.
// ProgramRun has no direct hold on the dialogs: it installs a UI responder that presses the form's
// button and answers the report window. The session, the global ids, the registrar and its
// settings must all be in place before the first run.
constexpr int Orders = 10000;
// The demo's cash, discount and card payment modes.
constexpr int PaymentModes[] = {1, 2, 4};
const QString FRID = QStringLiteral("{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A07}");

// For statements whose result is not wanted. It does not commit; that is left to the owner of tr.
void Exec(Transaction& tr, const QString& sql, const QVariantMap& params = {})
{
    Query::scalar(&tr, sql, params);
}

// Returns the session number, 1, which Reopen also has written into its SQL; the two must change
// together.
int MakeShift()
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Exec(tr, QStringLiteral(R"(INSERT INTO "sysWorkbenchs" ("WorkbenchID", "Name") VALUES (1, 'Касса'))"));
    Exec(tr, QStringLiteral(R"(INSERT INTO "sysSessions" ("SessionID", "UserName", "StartDateTime", "UserID")
                               VALUES (1, 'Иванов И.И.', CURRENT_TIMESTAMP, 1))"));
    Exec(tr, QStringLiteral(R"(INSERT INTO "sysLocalSessions" ("SessionID", "UserID", "WorkbenchID", "StartDateTime")
                               VALUES (1, 1, 1, CURRENT_TIMESTAMP))"));
    // Tank and fuel are looked up from the hose. The joins are inner, so a hose number missing
    // from the demo data would insert no row and raise no error, leaving the shift short of
    // orders.
    Query q(&tr, QStringLiteral(R"(INSERT INTO "flOrders" ("Volume", "Amount", "Mass", "DateTime", "TankID", "FuelID", "HoseID",
                                       "PaymentModeID", "Remark", "SessionID")
                                   SELECT :v, :a, 0, CURRENT_TIMESTAMP, h."TankID", t."FuelID", h."HoseID", :pm, :r, 1
                                     FROM "dcHoses" h JOIN "dcTanks" t ON t."TankID" = h."TankID" WHERE h."HoseID" = :h)"));
    for (int i = 0; i < Orders; ++i) {
        // Volumes run from 10 to 39 and the amount is the volume times 52: for i = 31 that is 11
        // and 572.
        q.setParam(QStringLiteral("v"), 10 + i % 30);
        q.setParam(QStringLiteral("a"), (10 + i % 30) * 52);
        q.setParam(QStringLiteral("pm"), PaymentModes[i % 3]);
        // Every seventh order carries a remark. Since 3 and 7 share no factor, each of the three
        // payment modes gets orders with and without it, which makes six groups in the report
        // selects.
        q.setParam(QStringLiteral("r"), i % 7 == 0 ? QStringLiteral("Ромашка") : QString());
        q.setParam(QStringLiteral("h"), 1 + i % 10);
        q.execute();
    }
    tr.commit();
    return 1;
}

// Clears only the end dates. The tank volumes written by a close stay, which does no harm to the
// floor's next run because it computes them afresh from flSesTanks instead of adding to them.
void Reopen()
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Exec(tr, QStringLiteral(R"(UPDATE "sysSessions" SET "EndDateTime" = NULL WHERE "SessionID" = 1)"));
    Exec(tr, QStringLiteral(R"(UPDATE "sysLocalSessions" SET "EndDateTime" = NULL WHERE "SessionID" = 1)"));
    tr.commit();
}

// The standard report's selects for the shift, every row read, details once per master row.
void ReadReportRows(Transaction& tr, int SessionID)
{
    // Runs one select and returns its rows as a copy, so a master result is complete before its
    // detail selects start. Callers pick columns by position, which makes the column order in the
    // SQL matter.
    auto all = [&](const QString& sql, const QVariantMap& p) {
        Query q(&tr, sql);
        for (auto it = p.begin(); it != p.end(); ++it) q.setParam(it.key(), it.value());
        q.execute();
        QVector<QVector<QVariant>> rows;
        while (q.next()) rows << q.row();
        return rows;
    };
    const QVariantMap s{{QStringLiteral("SessionID"), SessionID}};
    all(QStringLiteral(R"(SELECT "SessionID", "SessionNum", "UserName", "StartDateTime", "EndDateTime" FROM "sysSessions" WHERE "SessionID" = :SessionID)"), s);
    // TankID must stay the first column, since tank.at(0) feeds the hose select below.
    for (const auto& tank : all(QStringLiteral(R"(SELECT "TankID", "TankNum", "FuelName", "StartFuelVolume", "ReceptVolume", "PumpVolume",
            "FactFuelVolume", "Density", "Mass", "LossVolume", "SurplusVolume" FROM "flSesTanks" WHERE "SessionID" = :SessionID ORDER BY "TankNum")"), s))
        all(QStringLiteral(R"(SELECT "HoseID", "StartAdder", "EndAdder", "AdderSize" FROM "flSesHoses"
                              WHERE "SessionID" = :SessionID AND "TankID" = :TankID ORDER BY "PumpNum", "NumInPump")"),
            {{QStringLiteral("SessionID"), SessionID}, {QStringLiteral("TankID"), tank.at(0)}});
    all(QStringLiteral(R"(SELECT * FROM "flSesHoses" WHERE "SessionID" = :SessionID ORDER BY "ThroughNumber")"), s);
    // One row for each payment mode and remark, used as at(0) and at(2) below. A missing remark is
    // turned into an empty string both here and in the detail select; compared as NULL it would
    // match nothing, and those orders would drop out of the sums.
    for (const auto& g : all(QStringLiteral(R"(SELECT DISTINCT o."PaymentModeID", p."Name", COALESCE(o."Remark", '') FROM "flOrders" o
            JOIN "dcPaymentModes" p ON p."PaymentModeID" = o."PaymentModeID" WHERE o."SessionID" = :SessionID ORDER BY 2, 3)"), s))
        all(QStringLiteral(R"(SELECT f."Name", SUM(o."Volume"), SUM(o."Amount") FROM "flOrders" o JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
                              WHERE o."SessionID" = :SessionID AND o."PaymentModeID" = :pm AND COALESCE(o."Remark", '') = :r
                              GROUP BY f."HotKey", f."Name" ORDER BY f."HotKey")"),
            {{QStringLiteral("SessionID"), SessionID}, {QStringLiteral("pm"), g.at(0)}, {QStringLiteral("r"), g.at(2)}});
    // The remaining selects have no details. They run and are read even for a shift without such
    // rows, as their cost belongs to the floor too.
    all(QStringLiteral(R"(SELECT * FROM "flRecepts" WHERE "SessionID" = :SessionID)"), s);
    all(QStringLiteral(R"(SELECT * FROM "flTechReturns" WHERE "SessionID" = :SessionID)"), s);
    all(QStringLiteral(R"(SELECT a."Name", l."Amount", g."Volume" FROM "rgLimits" l JOIN "dcAgents" a ON a."AgentID" = l."AgentID"
                          JOIN "rgFuels" g ON g."DocTypeID" = l."DocTypeID" AND g."DocID" = l."DocID"
                          WHERE l."SessionID" = :SessionID AND l."AgentID" > 0)"), s);
    all(QStringLiteral(R"(SELECT * FROM "rgCoupons" WHERE "SessionID" = :SessionID)"), s);
    all(QStringLiteral(R"(SELECT "PostNum", SUM("Volume"), SUM("Amount"), COUNT(*) FROM "flGasOrders" WHERE "SessionID" = :SessionID GROUP BY 1)"), s);
    all(QStringLiteral(R"(SELECT * FROM "flGasOrders" WHERE "SessionID" = :SessionID)"), s);
    all(QStringLiteral(R"(SELECT "PaymentModeID", SUM("Volume"), SUM("Amount") FROM "flGasOrders" WHERE "SessionID" = :SessionID GROUP BY 1)"), s);
}

// Uses two transactions in turn: a writing one for the reads and updates up to the commit, then a
// snapshot for the report's selects.
double FloorRun(int SessionID)
{
    QElapsedTimer t;
    t.start();
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    tr.start();
    // The value is dropped; only the cost counts. The subquery looks for the open session, one
    // reason the shift has to be reopened between runs.
    Query::scalar(&tr, QStringLiteral(R"(SELECT s."SessionNum" FROM "sysSessions" s WHERE s."SessionID" = (SELECT "SessionID" FROM "sysOpenSessionID"))"));
    {
        Query q(&tr, QStringLiteral(R"(SELECT * FROM "flSesTanks" WHERE "SessionID" = :s ORDER BY "TankNum")"));
        q.setParam(QStringLiteral("s"), SessionID);
        q.execute();
        // Fetching is part of the work being measured, so the rows are read to the end although
        // nothing is kept.
        while (q.next()) {}
    }
    ReadPaymentModeRepRows(&tr, SessionID);
    ReadHoseRepRows(&tr, SessionID);
    // One instant is taken for both updates, so the local and the main session end at the same
    // moment.
    const QVariantMap s{{QStringLiteral("s"), SessionID}, {QStringLiteral("now"), QDateTime::currentDateTime()}};
    Exec(tr, QStringLiteral(R"(UPDATE "sysLocalSessions" SET "EndDateTime" = :now WHERE "SessionID" = :s AND "WorkbenchID" = 1)"), s);
    // Start plus received minus pumped: 5000 + 2000 - 300 gives 6700. The EXISTS condition leaves
    // tanks without a row for this shift alone; without it their volume would be set to NULL.
    Exec(tr, QStringLiteral(R"(UPDATE "dcTanks" t SET "CalculVolume" = (SELECT st."StartFuelVolume" + st."ReceptVolume" - st."PumpVolume"
                               FROM "flSesTanks" st WHERE st."SessionID" = :s AND st."TankID" = t."TankID")
                               WHERE EXISTS (SELECT 1 FROM "flSesTanks" st WHERE st."SessionID" = :s AND st."TankID" = t."TankID"))"),
         {{QStringLiteral("s"), SessionID}});
    Exec(tr, QStringLiteral(R"(UPDATE "sysSessions" SET "EndDateTime" = :now WHERE "SessionID" = :s)"), s);
    tr.commit();
    // Created after the commit, so its snapshot includes the end date and tank volumes just
    // written.
    Transaction rd(CommonDM->Database, TransactionParams::concurrencyRead());
    ReadReportRows(rd, SessionID);
    // Taken before Reopen, so undoing the close is not charged to the floor.
    const double ms = t.nsecsElapsed() / 1e6;
    Reopen();
    return ms;
}

double ProgramRun(int& Failures)
{
    // Started inside the modal handler, not here, so building the form and opening it are left out
    // of the time.
    QElapsedTimer t;
    lovir::UiResponder r;
    r.message = [](const lovir::MessageRequest& m) {
        std::fprintf(stderr, "box: %s\n", qPrintable(lovir::DisplayText(m.text)));
        return lovir::Ok;
    };
    r.modal = [&t](QWidget* w) {
        // Execute brings up its windows through this handler. Only the closing form is operated:
        // the click does the whole close before it returns, and the form's own result is passed
        // back.
        if (auto* f = qobject_cast<TCloseSessionForm*>(w)) {
            t.start();   // from Ок
            // The button is found by its object name, so renaming it in the form breaks this run.
            f->findChild<QPushButton*>(QStringLiteral("OkBtn"))->click();
            return f->result();
        }
        return 0;   // the report was shown
    };
    lovir::SetUiResponder(r);
    bool ok = false;
    {
        // The form lives only in this block and is destroyed before the time is read, so its
        // teardown is included in the figure.
        TCloseSessionForm f;
        f.SetLayoutStorage(false);
        ok = f.Execute(0);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (!ok) ++Failures;
    // Runs after a failed close as well, so one failure does not leave the shift closed for the
    // next run.
    Reopen();
    return ms;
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
    const QString patterns = QStringLiteral(LOVIRAZS_BENCH_BIN_DIR "/ReportPatterns");
    QDirIterator it(patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        // Keeps the subfolders: ReportPatterns/A/b.fr3 under the binary directory lands in
        // ReportPatterns/A/b.fr3 under the temporary one.
        const QString to = dir.filePath(QStringLiteral("ReportPatterns/") + QDir(patterns).relativeFilePath(f));
        // QFile::copy does not create missing directories, so the target folder is made first.
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(f, to);
    }
    bench::StartProgram(dir);
    const int session = MakeShift();
    // These three globals must match the rows MakeShift wrote: session 1, user 1 and workbench 1.
    CurrentSessionID = session;
    CurrentUserID = 1;
    WorkbenchID = 1;
    CreateDriverManager();
    auto fr = std::dynamic_pointer_cast<TVirtualFRSetupFrame>(DriverManager->CreateNewInstance(
        QStringLiteral("{BAF94BEB-AF1C-461B-B32E-FF16A3324E86}"), QStringLiteral("ФР-эмулятор"), FRID, QString()));
    TVirtualFRSetupFrame::SetDocumentPresenter([](const QString&, const QStringList&) {});
    fr->OpenSession(1, QStringLiteral("bench"), QString());
    {
        // Names the registrar created above and switches on its payment-mode and hose reports.
        // FloorRun always runs both queries, so with these off the two sides would no longer do
        // the same work.
        lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        ini.writeString(QStringLiteral("Sessions"), QStringLiteral("OptionalReportRegistrator"), FRID);
        ini.writeBool(QStringLiteral("Sessions"), QStringLiteral("PaymentModeReport"), true);
        ini.writeBool(QStringLiteral("Sessions"), QStringLiteral("HoseReport"), true);
    }
    int failures = 0;
    const bench::Comparison c = bench::Compare(3, [&] { return FloorRun(session); }, [&] { return ProgramRun(failures); });
    // ProgramRun leaves its own UI responder installed, so box counting is set up again for the
    // rest of the program.
    bench::CountBoxes(boxes);
    // FloorRun writes no journal rows itself, so this counts the program's closes. Compare is
    // given 3 and four closes are expected, one program run more than that number; changing the 3
    // means changing both 4s below.
    const int events = Query::scalarOnce(CommonDM->Database,
                                         QStringLiteral(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 26)")).toInt();
    std::printf("floor (the same statements bare: shift and tank rows, registrar queries, closing writes, commit, report selects): %.1f ms\n",
                c.floorMs);
    std::printf("close of a shift of %d orders through Execute, from Ок to the report shown: %.1f ms\n", Orders, c.programMs);
    std::printf("closes: %d (expected 4), failures: %d, boxes: %d\n", events, failures, boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    // Lets go of the registrar before its manager is released, and the manager before the program
    // is stopped.
    fr.reset();
    ReleaseDriverManager();
    bench::StopProgram();
    // The timings do not affect the exit code; only a message box, a failed close or a wrong
    // number of closes does.
    return boxes == 0 && failures == 0 && events == 4 ? 0 : 1;
}
