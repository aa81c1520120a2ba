/*
 * Prepares what report tests work on: files on disk, a pair of master and detail tables, and a
 * template that prints them. The tables are created and filled through one helper that commits
 * after each statement. The template's queries read the same two tables, so a change to a table or
 * column name has to be made in both places. The generated values follow from the row numbers
 * alone, so a test can work out the expected totals.
 */
#include "ReportFixture.h"

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QFile>
#include <QVariantMap>
#include <stdexcept>

// An existing file is replaced. A write that fails or stops short returns a different count from
// the content's size, and both end in an exception, so a test does not go on with half a file.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

// Each statement has its own transaction, because a new table has to be committed before the next
// statement can use it. If the statement throws, the commit is not reached.
static void run(Database& db, const QString& sql, const QVariantMap& params = {})
{
    Transaction tr(&db, TransactionParams::concurrencyWrite());
    Query q(&tr, sql);
    for (auto it = params.cbegin(); it != params.cend(); ++it) q.setParam(it.key(), it.value());
    q.execute();
    tr.commit();
}

// The tables must not exist yet, as they are created outright. Zero masters leaves both empty, and
// zero details per master fills only the first.
void CreateMasterDetailTables(Database& db, int masters, int detailsPerMaster)
{
    run(db, QStringLiteral(R"(create table "RepMaster" ("ID" integer not null primary key, "Fuel" varchar(20), "Name" varchar(40)))"));
    run(db, QStringLiteral(R"(create table "RepDetail" ("ID" integer not null primary key, "MasterID" integer not null,
        "Volume" numeric(15,3), "Price" numeric(15,2), "Instant" timestamp))"));
    run(db, QStringLiteral(R"(create index "RepDetail_Master" on "RepDetail" ("MasterID"))"));
    // The rows are generated on the server in one statement. Detail numbers run on across masters:
    // with two each, master 2 gets 3 and 4. Detail 1 has volume 7 x 0.25 + 1 = 2.75, price 46.5
    // and time 08:01; volumes stay between 1 and 100.75. Fuels repeat every four masters, so 1 and
    // 5 share one.
    run(db, QStringLiteral(R"(execute block (masters integer = :Masters, perMaster integer = :PerMaster) as
        declare m integer = 1; declare d integer = 1; declare k integer;
        begin
          while (m <= :masters) do begin
            insert into "RepMaster" values (:m, decode(mod(:m, 4), 0, 'Аи-92', 1, 'Аи-95', 2, 'ДТ', 'Газ'), 'Резервуар № ' || :m);
            k = 0;
            while (k < :perMaster) do begin
              insert into "RepDetail" values (:d, :m, mod(:d * 7, 400) * 0.25 + 1, 45.5 + mod(:d, 10),
                                              dateadd(:d minute to timestamp '2024-03-01 08:00:00'));
              d = d + 1; k = k + 1;
            end
            m = m + 1;
          end
        end)"), {{QStringLiteral("Masters"), masters}, {QStringLiteral("PerMaster"), detailsPerMaster}});
}

// The master query sorts by fuel first because the group breaks whenever the fuel changes;
// unsorted rows would split one fuel into several groups. The detail query runs for the current
// master through its MasterID parameter. The same SUM and COUNT serve the tank, the fuel and the
// whole report, depending on the band they stand in.
QByteArray MasterDetailTemplate()
{
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Отпуск топлива">
  <description>Отпуск по резервуарам
с итогами по топливу</description>
  <query name="Master"><sql>select m."ID", m."Fuel", m."Name" from "RepMaster" m order by m."Fuel", m."ID"</sql></query>
  <query name="Detail"><sql>select d."ID", d."MasterID", d."Volume", d."Price", d."Instant" from "RepDetail" d
    where d."MasterID" = :MasterID order by d."ID"</sql></query>
  <page width="210" height="297" left="15" top="6" right="6" bottom="6" size="8">
    <reportTitle height="10"><text width="180" height="8" size="12" bold="1">[Title]</text></reportTitle>
    <data name="MasterBand" dataset="Master" height="6">
      <header height="6" repeat="1">
        <text width="60" height="6" frame="all" align="center">Строка</text>
        <text left="60" width="40" height="6" frame="all" align="center">Объем, л</text>
        <text left="100" width="40" height="6" frame="all" align="center">Цена</text>
        <text left="140" width="40" height="6" frame="all" align="center">Время</text>
      </header>
      <group condition='Master."Fuel"'>
        <header height="6"><text width="180" height="6" bold="1">Топливо: [Master."Fuel"]</text></header>
        <footer height="6"><text width="180" height="6" bold="1">Итого по [Master."Fuel"]: [FormatNumber(SUM(Detail."Volume"), 2)] л, строк [COUNT(DetailBand)]</text></footer>
      </group>
      <text width="180" height="6" italic="1">Резервуар [Master."ID"] [Master."Name"]</text>
      <data name="DetailBand" dataset="Detail" height="5">
        <param name="MasterID" value='Master."ID"'/>
        <text width="60" height="5" frame="left,bottom">[Line]. [Detail."ID"]</text>
        <text left="60" width="40" height="5" align="right" format="number:2" frame="left,bottom">[Detail."Volume"]</text>
        <text left="100" width="40" height="5" align="right" format="money" frame="left,bottom">[Detail."Price"]</text>
        <text left="140" width="40" height="5" format="datetime" frame="left,right,bottom">[Detail."Instant"]</text>
        <footer height="6"><text width="180" height="6">Резервуар [Master."ID"]: [COUNT()] строк</text></footer>
      </data>
    </data>
    <summary height="8"><text width="180" height="8" bold="1">Всего: [FormatNumber(SUM(Detail."Volume"), 2)] л</text></summary>
    <pageFooter height="6"><text width="180" height="6" align="right">Страница [Page] из [TotalPages]</text></pageFooter>
  </page>
</report>
)");
}
