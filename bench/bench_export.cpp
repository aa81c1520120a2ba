// Generic "DataPacket" export: on a demo database copy, 1,000 incoming bills of 100 lines
// (100,000 line rows) exported as the export window does (a new document, the bills announced,
// one object per bill, the file saved), beside a floor that reads the same rows and the rows they refer to bare: one
// select per table met, every value read, then writes as many bytes as the program's file holds to a file of its own
// in one write, through to the disk.
#include "BenchSetup.h"
#include "BenchStat.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Application.h"
#include "shifts/ExportUnit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int Bills = 1000;
constexpr int Lines = 100;

void MakeBills()
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
    Query h(&tr, QStringLiteral(R"(INSERT INTO "trInBillH" ("InBillHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID")
                                   VALUES (:ID, :ID, CURRENT_TIMESTAMP, 2, 2, 1))"));
    Query d(&tr, QStringLiteral(R"(INSERT INTO "trInBillD" ("InBillDID", "InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price",
                                   "Amount", "NdsID", "NpID", "Total") VALUES (:ID, :H, :I, 1.5, 0, 12.5, 18.75, 1, 0, 18.75))"));
    for (int b = 1; b <= Bills; ++b) {
        h.setParam(QStringLiteral("ID"), 100000 + b);
        h.execute();
        for (int l = 0; l < Lines; ++l) {
            d.setParam(QStringLiteral("ID"), 1000000 + b * Lines + l);
            d.setParam(QStringLiteral("H"), 100000 + b);
            d.setParam(QStringLiteral("I"), 1 + l % 4);
            d.execute();
        }
    }
    tr.commit();
}

double LastBuiltMs = 0, LastSavedMs = 0;

double ProgramRun(const QString& file, int& objects)
{
    QElapsedTimer t;
    t.start();
    dataexport::CreateExportDocument();
    QVector<int> keys;
    for (int b = 1; b <= Bills; ++b) keys.push_back(100000 + b);
    dataexport::ExpectObjects(0, keys);
    for (int b = 1; b <= Bills; ++b) dataexport::ExportObject(0, 100000 + b, QStringLiteral("Приходная накладная №%1").arg(b));
    const qint64 built = t.elapsed();
    dataexport::SaveExportDocument(file);
    LastBuiltMs = double(built);
    LastSavedMs = double(t.elapsed() - built);
    const double ms = double(t.elapsed());
    objects = dataexport::ExportedObjectCount();
    return ms;
}

// The tables the export meets, each read whole by one select, every value read; then the file's
// bytes (made beforehand: what they say is the program's work) written and synced.
double FloorRun(const QStringList& tables, const QByteArray& bytes, const QString& file, qint64& values)
{
    QFile::remove(file);
    QElapsedTimer t;
    t.start();
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    values = 0;
    for (const QString& table : tables) {
        Query q(&tr, QStringLiteral("SELECT * FROM ") + Database::quoteIdentifier(table));
        q.execute();
        while (q.next())
            for (int i = 0; i < q.fieldCount(); ++i) values += q.value(i).isValid() ? 1 : 0;
    }
    tr.commit();
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush() || ::fsync(out.handle()) != 0)
        std::fprintf(stderr, "floor: %s not written\n", qPrintable(file));
    out.close();
    return double(t.elapsed());
}

} // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreen();
    lovir::Application app(argc, argv);
    int boxes = 0;
    QTemporaryDir dir;
    bench::StartDemo(dir, boxes);
    MakeBills();
    dataexport::SetExportDatabase(CommonDM->Database);

    const QString file = dir.filePath(QStringLiteral("Export.XML"));
    int objects = 0;
    ProgramRun(file, objects);
    const QStringList tables = dataexport::ExportedTables();
    qint64 values = 0;
    const QByteArray bytes(QFile(file).size(), ' ');
    const QString floorFile = dir.filePath(QStringLiteral("Floor.XML"));
    const bench::Comparison c =
        bench::Compare(3, [&] { return FloorRun(tables, bytes, floorFile, values); }, [&] { return ProgramRun(file, objects); });
    std::printf("floor (one select per table met, %d tables, %lld values read, %.1f MB written and synced): %.1f ms\n",
                int(tables.size()), values, bytes.size() / 1e6, c.floorMs);
    std::printf("%d bills of %d lines exported and saved (%.1f MB): %.1f ms\n", Bills, Lines, QFile(file).size() / 1e6, c.programMs);
    std::printf("of the last run: building %.1f ms, saving the file (written through to the disk) %.1f ms\n", LastBuiltMs, LastSavedMs);
    std::printf("objects: %d (expected %d), boxes: %d\n", objects, Bills, boxes);
    std::printf("ratio: %.2f\n", c.ratio());
    // To compare the file of one build with another's.
    if (const QString keep = qEnvironmentVariable("BENCH_KEEP_FILE"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(file, keep);
    }
    dataexport::SetExportDatabase(nullptr);
    bench::StopProgram();
    return boxes == 0 && objects == Bills ? 0 : 1;
}
