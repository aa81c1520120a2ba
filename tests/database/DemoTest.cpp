// The demo station: built from the scripts in a few seconds, with a working station in it,
// while the template the tests copy holds none of it.
#include "DbFixture.h"

#include <QProcess>

#include <sys/resource.h>

using namespace lovir::test;

namespace {

class Demo : public DbFixture {};

// Processor time of the finished child processes and theirs, in seconds.
double childrenCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(Demo, BuildsInAFewSecondsWithAWorkingStation)
{
    const QString out = dir.filePath("demo/LovirAZS.fdb");
    // The machine is shared: the processor time of the build is set against that of the bare
    // schema built in the same run, and the wall clock only catches a build that hangs.
    auto build = [&](const QString& path, const QStringList& options) {
        const double before = childrenCpuSeconds();
        QProcess p;
        p.start(SourceDir() + "/database/build-db.sh", QStringList{path} + options);
        EXPECT_TRUE(p.waitForFinished(300000));   // only ends a hung build
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return childrenCpuSeconds() - before;
    };
    const double schemaCpu = build(dir.filePath("bare/LovirAZS.fdb"), {});
    const double demoCpu = build(out, {"--demo"});
    ASSERT_FALSE(HasFailure());
    EXPECT_LT(demoCpu, 2 * schemaCpu + 1.0) << "the demo took " << demoCpu << " s, the bare schema " << schemaCpu << " s";
    EXPECT_LT(demoCpu, 20.0);

    Database demo;
    demo.open(out, "SYSDBA", "masterkey");
    Transaction tr(&demo, WriteParams());
    auto count = [&](const QString& sql) { return Query::scalar(&tr, sql).toInt(); };
    EXPECT_FALSE(Query::scalar(&tr, R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSName')").toString().isEmpty());
    EXPECT_FALSE(Query::scalar(&tr, R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSCode')").toString().isEmpty());
    EXPECT_FALSE(Query::scalar(&tr, R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSAddress')").toString().isEmpty());
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "dcFuels" WHERE "Deleted" = 0)"), 3);
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "dcTanks" t WHERE t."Deleted" = 0 AND t."IsCalibTable" = 1
                       AND (SELECT COUNT(*) FROM "dcCalibTables" c WHERE c."TankID" = t."TankID") >= 2)"), 3);
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "dcPumps" WHERE "Deleted" = 0)"), 4);
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "dcPumps" p WHERE (SELECT COUNT(*) FROM "dcHoses" h
                       WHERE h."PumpID" = p."PumpID" AND h."Deleted" = 0) NOT BETWEEN 2 AND 3)"), 0);
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "dcHoses" WHERE "Deleted" = 0 AND "Num" = 0)"), 0) << "every hose numbered";
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "dcPaymentModes" WHERE "InstID" IS NOT NULL
                       AND "PMID" = '{7B7C50C4-9BD9-4A90-9B29-B86116DD9A09}')"), 2) << "cash, and the bank card on the terminal";
    EXPECT_GE(count(R"(SELECT COUNT(*) FROM "dcItems" i WHERE i."ItemID" > 0 AND EXISTS (SELECT 1 FROM "dcItemPrices" p
                       WHERE p."ItemID" = i."ItemID" AND p."PriceID" = 1 AND p."Value" > 0))"), 3);
    EXPECT_GE(count(R"(SELECT COUNT(*) FROM (SELECT "ItemID" FROM "rgItemRests" WHERE "StorageID" = 1
                       GROUP BY "ItemID" HAVING SUM("Quantity") > 0))"), 3);
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "sysUsers" WHERE "Deleted" = 0 AND "UserID" <> 0)"), 2);
    // The operators hold every right of the desk and the books, none on the users and their
    // rights; the administrator holds them all.
    const QString users = QStringLiteral("'{DD1D43B2-E416-48CB-95C5-F355A2421F19}'");
    const QString law = QStringLiteral(R"(SELECT COUNT(*) FROM "sysUsersLaw" l JOIN "sysModules" m ON m."ModuleID" = l."ModuleID" WHERE )");
    EXPECT_EQ(count(law + R"(l."UserID" IN (1, 2) AND m."PluginID" = )" + users + R"( AND (l."ReadLaw" = 1 OR l."WriteLaw" = 1))"), 0);
    EXPECT_EQ(count(law + R"(l."UserID" IN (1, 2) AND m."PluginID" <> )" + users + R"( AND (l."ReadLaw" = 1 AND l."WriteLaw" = 1))"),
              2 * (count(R"(SELECT COUNT(*) FROM "sysModules")") - 1));
    EXPECT_EQ(count(law + R"(l."UserID" = 0 AND m."PluginID" = )" + users + R"( AND l."ReadLaw" = 1 AND l."WriteLaw" = 1)"), 1);
    // Every kind of payment the desk offers, each non-cash one on a registrar category of its
    // own: cash, the discount, the coupons, the debit cards, the bank card, technical pumping.
    EXPECT_EQ(count(R"(SELECT COUNT(DISTINCT "PMID") FROM "dcPaymentModes" WHERE "InstID" IS NOT NULL)"), 5);
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "dcPaymentModes" WHERE "InstID" IS NOT NULL)"), 6);
    EXPECT_EQ(count(R"(SELECT COUNT(*) FROM "dcPaymentModes" WHERE "Config" LIKE '%<IsOnHand>0</IsOnHand>%'
                       AND "Config" NOT LIKE '%<PayCategory>%')"), 0) << "a non-cash kind printing its sales as cash";
    EXPECT_EQ(count(R"(SELECT COUNT(DISTINCT SUBSTRING("Config" FROM POSITION('<PayCategory>' IN "Config") FOR 15))
                       FROM "dcPaymentModes" WHERE "Config" LIKE '%<PayCategory>%')"), 3);
    // Generators stand past the demo's keys.
    EXPECT_GE(demo.genId("dcGenHoseID", 0), 10);
    EXPECT_LE(demo.genId("dcGenItemsGrpID", 0), -2);

    // The template holds no station.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "dcFuels")").toInt(), 0);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "sysUsers")").toInt(), 1);
}

} // namespace
