// bench_report: preparing a master-detail report with group sums, a summary and page numbers
// over 10,000 detail rows, beside the floor: reading the same rows from the database.
#include "BenchStat.h"
#include "tests/report/ReportFixture.h"

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/sys/FormatSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace lovir::report;

// Compares Report::prepare with plain reading of the same rows, both through one read transaction
// on a private copy of the database. The test tables are created first, then the transaction is
// set up and the report's query factory is bound to it. bench::Compare calls the two timed
// lambdas, and the printed page count comes from the last prepared report.
int main(int argc, char** argv)
{
    // The platform plugin is chosen when QApplication is constructed, so this has to come before
    // it; a value already set is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    lovir::FormatSettings::useRussian();
    const int masters = 100, perMaster = 100;
    // a copy of the demo database, with the measured tables added
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LovirAZS.fdb"));
    if (!dir.isValid() || !QFile::copy(QStringLiteral(LOVIRAZS_BENCH_DEMO_DB), path)) {
        std::fprintf(stderr, "no demo database in %s\n", LOVIRAZS_BENCH_BIN_DIR);
        return 1;
    }
    // QFile::copy carries the source's permissions over, so a read-only demo file would give a
    // copy that cannot take the new tables.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    Database db;
    db.open(path, QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    CreateMasterDetailTables(db, masters, perMaster);
    // Begun after the tables are filled, because a snapshot does not show rows committed later.
    Transaction tr(&db, TransactionParams::concurrencyRead());

    // floor: the master rows, then each master's detail rows, every value read
    auto readRows = [&] {
        // Counts the non-null values, so each field is really fetched: 100 masters of 3 fields and
        // 10,000 details of 5 give 50,300 when none is null.
        qint64 values = 0;
        Query m(&tr, QStringLiteral(R"(select m."ID", m."Fuel", m."Name" from "RepMaster" m order by m."Fuel", m."ID")"));
        Query d(&tr, QStringLiteral(R"(select d."ID", d."MasterID", d."Volume", d."Price", d."Instant" from "RepDetail" d
            where d."MasterID" = :MasterID order by d."ID")"));
        m.execute();
        // Master numbers are collected first, so the master rows are read to the end before the
        // first detail query runs.
        QVector<int> ids;
        while (m.next()) {
            for (int i = 0; i < m.fieldCount(); ++i) values += m.value(i).isValid();
            ids << m.value(0).toInt();
        }
        for (int id : ids) {
            d.setParam(QStringLiteral("MasterID"), id);
            d.execute();
            while (d.next())
                for (int i = 0; i < d.fieldCount(); ++i) values += d.value(i).isValid();
            // Closes this master's result before the same prepared query runs for the next one.
            d.close();
        }
        return values;
    };
    Report report;
    report.setQueryFactory(DbQueryFactory(&tr));
    report.loadFromText(MasterDetailTemplate(), QStringLiteral("bench.fr3"));
    report.setVariable(QStringLiteral("Title"), QStringLiteral("Отпуск топлива"));

    qint64 values = 0;
    // Times one call in milliseconds; the report's loading and setup above stay out of both
    // figures.
    auto timed = [](auto&& f) {
        QElapsedTimer t;
        t.start();
        f();
        return t.nsecsElapsed() / 1e6;
    };
    const bench::Comparison c = bench::Compare(7, [&] { return timed([&] { values = readRows(); }); },
                                               [&] { return timed([&] { report.prepare(); }); });
    const auto& pages = report.prepared().pages;
    std::printf("rows: %d detail rows under %d masters (%lld values read)\n", masters * perMaster, masters, values);
    std::printf("pages: %zu\n", pages.size());
    std::printf("floor (read the rows): %.1f ms\n", c.floorMs);
    std::printf("prepare: %.1f ms\n", c.programMs);
    std::printf("ratio: %.2f\n", c.ratio());
    return 0;
}
