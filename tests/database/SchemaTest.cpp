// The schema as the program relies on it: tables, columns and types, generators,
// procedures, exceptions, seed rows and the shape of the declared foreign keys.
#include "DbFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

using namespace lovir::test;

namespace {

// Every identifier the program's SQL names as a table (after FROM, JOIN, INTO, UPDATE) and
// every column it names as "Table"."Column", read from the program's sources (not the tests).
struct NamedInSources {
    // A file is added at each match, so one that names a table three times is listed three times.
    QMap<QString, QStringList> tables;          // table -> the files naming it
    // The key joins both names with a dot, the same form the schema test builds from the system
    // tables, so the two can be compared directly.
    QMap<QString, QStringList> qualifiedColumns; // "Table"."Column" -> the files naming it
};

// Searches the source text with patterns and does not parse SQL, so a match in a comment counts
// too, and a name without quotes is not found. The result is only as complete as the folder list
// below.
NamedInSources ScanSources()
{
    NamedInSources named;
    // Inside C++ text an identifier's quotes are escaped (\") or, in raw strings, plain.
    static const QRegularExpression table(QStringLiteral(R"re(\b(?:FROM|JOIN|INTO|UPDATE)\s+\\?"(\w+)\\?")re"),
                                          QRegularExpression::CaseInsensitiveOption);
    // The first capture may be a table or an alias, since both look alike in the text; the caller
    // sorts them out.
    static const QRegularExpression column(QStringLiteral(R"re(\\?"(\w+)\\?"\.\\?"(\w+)\\?")re"));
    const QDir root(SourceDir());
    // Folders are relative to the source root. Statements in a folder that is not listed here go
    // unchecked, so a new one has to be added.
    for (const char* folder : {"platform", "core", "devices", "forecourt", "payments", "shifts", "backoffice", "app"}) {
        QDirIterator it(root.filePath(QString::fromLatin1(folder)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            // An unreadable file is passed over silently. The test guards against a scan that
            // finds too little by asking for four names it must contain.
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(f.readAll());
            const QString rel = root.relativeFilePath(path);
            // Only the name inside the quotes is kept: FROM \"dcFuels\" gives dcFuels.
            for (auto m = table.globalMatch(text); m.hasNext();) named.tables[m.next().captured(1)] << rel;
            for (auto m = column.globalMatch(text); m.hasNext();) {
                const auto c = m.next();
                named.qualifiedColumns[c.captured(1) + '.' + c.captured(2)] << rel;
            }
        }
    }
    return named;
}

class Schema : public DbFixture {};

// The template must hold every table and qualified column the program's statements name: a
// table dropped or renamed in the DDL, or misspelt in a statement, fails here, not at a station.
TEST_F(Schema, EveryTableAndColumnTheProgramNamesExists)
{
    // Holds procedures as well as tables, because a statement may select FROM a procedure, and the
    // scan cannot tell the two apart.
    QSet<QString> tables;
    QSet<QString> columns;
    Transaction tr(&db, WriteParams());
    // System names are padded with blanks, hence TRIM. The flag 0 leaves out the server's own
    // relations, and procedures join the list with NULL for a column.
    Query q(&tr, R"(
        SELECT TRIM(r.RDB$RELATION_NAME) AS "Rel", TRIM(rf.RDB$FIELD_NAME) AS "Col"
          FROM RDB$RELATIONS r
          LEFT JOIN RDB$RELATION_FIELDS rf ON rf.RDB$RELATION_NAME = r.RDB$RELATION_NAME
         WHERE r.RDB$SYSTEM_FLAG = 0
        UNION ALL
        SELECT TRIM(RDB$PROCEDURE_NAME), NULL FROM RDB$PROCEDURES)");
    q.execute();
    while (q.next()) {
        tables << q.value("Rel").toString();
        if (!q.value("Col").isNull()) columns << q.value("Rel").toString() + '.' + q.value("Col").toString();
    }
    // The cursor is closed before its transaction ends.
    q.close();
    tr.commit();

    const NamedInSources named = ScanSources();
    // The program reads the settings, the journal and the operators at every start.
    for (const char* t : {"ProgConfig", "sysEvents", "sysUsers", "sysComponentVersions"})
        EXPECT_TRUE(named.tables.contains(QString::fromLatin1(t))) << "the source scan missed " << t;
    // Collected and reported together, so one run shows the full list of mismatches with the files
    // that name them.
    QStringList problems;
    for (auto it = named.tables.begin(); it != named.tables.end(); ++it)
        if (!tables.contains(it.key())) problems << "no table " + it.key() + " (" + it.value().join(", ") + ")";
    for (auto it = named.qualifiedColumns.begin(); it != named.qualifiedColumns.end(); ++it) {
        // The part before the dot. If it is not in the schema it is taken for an alias and
        // skipped; a misspelt table is caught by the loop above only where it follows FROM, JOIN,
        // INTO or UPDATE.
        const QString table = it.key().section('.', 0, 0);
        // An alias ("d"."Name") names no table of the schema.
        if (tables.contains(table) && !columns.contains(it.key()))
            problems << "no column " + it.key() + " (" + it.value().join(", ") + ")";
    }
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// A generator that stood behind a seeded key would hand that key out again, and the insert using
// it would fail as a duplicate. Each one is therefore compared with the highest key of its table.
TEST_F(Schema, GeneratorsTheProgramDrawsExistAndStandPastSeededKeys)
{
    // generator, table, key: every generator the program or an import draws by name
    const QList<QStringList> generators = {
        {"sysGenUserID", "sysUsers", "UserID"}, {"sysGenSessionID", "sysSessions", "SessionID"},
        {"sysGenLocalSessionsID", "sysLocalSessions", "LocalSessionID"},
        {"sysGenWorkbenchsID", "sysWorkbenchs", "WorkbenchID"},
        {"ipGenRemitPacketID", "ipRemitPackets", "RemitPacketID"}, {"flGenOrderID", "flOrders", "OrderID"},
        {"dcGenPumpID", "dcPumps", "PumpID"}, {"dcGenHoseID", "dcHoses", "HoseID"},
        {"dcGenTankID", "dcTanks", "TankID"}, {"dcGenFuelID", "dcFuels", "FuelID"},
        {"dcGenAgentID", "dcAgents", "AgentID"},
        {"dcGenAgentExclusionID", "dcAgentExclusions", "AgentExclusionID"},
        {"dcGenFirmID", "dcFirms", "FirmID"}, {"dcGenStorageID", "dcStorages", "StorageID"},
        {"dcGenNdsID", "dcNds", "NdsID"}, {"dcGenUnitID", "dcUnits", "UnitID"},
        {"dcGenItemsGrpID", "dcItemsGrps", "ItemsGrpID"}, {"dcGenPriceID", "dcPrices", "PriceID"},
        {"dcGenPartnerID", "dcPartners", "PartnerID"}, {"dcGenItemID", "dcItems", "ItemID"},
        {"dcGenItemUnitID", "dcItemUnits", "ItemUnitID"}, {"dcGenItemPriceID", "dcItemPrices", "ItemPriceID"},
        {"dcGenItemSetID", "dcItemSets", "ItemSetID"},
        {"trGenInBillHID", "trInBillH", "InBillHID"}, {"trGenInBillDID", "trInBillD", "InBillDID"},
        {"trGenOutBillHID", "trOutBillH", "OutBillHID"}, {"trGenOutBillDID", "trOutBillD", "OutBillDID"},
        {"trGenMoveItemHID", "trMoveItemH", "MoveItemHID"}, {"trGenMoveItemDID", "trMoveItemD", "MoveItemDID"},
        {"trGenItemRestHID", "trItemRestH", "ItemRestHID"}, {"trGenItemRestDID", "trItemRestD", "ItemRestDID"},
        {"trGenInActHID", "trInActH", "InActHID"}, {"trGenInActDID", "trInActD", "InActDID"},
        {"trGenOutActHID", "trOutActH", "OutActHID"}, {"trGenOutActDID", "trOutActD", "OutActDID"},
        {"trGenFastTradeHID", "trFastTradeH", "FastTradeHID"}, {"trGenFastTradeDID", "trFastTradeD", "FastTradeDID"},
        {"cmGenDebtRestHID", "cmDebtRestH", "DebtRestHID"}, {"cmGenDebtRestDID", "cmDebtRestD", "DebtRestDID"},
    };
    for (const QStringList& g : generators) {
        SCOPED_TRACE(g[0].toStdString());
        // ASSERT ends the test here, since the lines below need the generator to exist.
        ASSERT_EQ(scalar(R"(SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :n)", {{"n", g[0]}}).toInt(), 1);
        // Names from the fixed list above; no value enters the text.
        const double lastKey = number("SELECT COALESCE(MAX(" + Database::quoteIdentifier(g[2]) + "), 0) FROM "
                                      + Database::quoteIdentifier(g[1]));
        // A step of 0 reads the current value without using up a number.
        const double current = double(db.genId(g[0], 0));
        // New groups get negative keys, so the generator must not be above 0, and comparing it
        // with the highest key would mean nothing.
        if (g[0] == "dcGenItemsGrpID")
            EXPECT_LE(current, 0.0) << "local goods groups count downwards";
        else
            EXPECT_GE(current, lastKey);
    }
    // The next partner must get 37 or more.
    EXPECT_GE(db.genId("dcGenPartnerID", 0), 36) << "partner 36 is seeded";
}

// The names are compared exactly, letter case included, because they were created in quotes.
TEST_F(Schema, ProceduresExceptionsAndTheirParameters)
{
    for (const char* proc : {"AutoSesCashCollect", "flHoseRecalculation", "pmDoOrder", "trDoInBill",
                             "trDoOutBill", "trDoMoveItem"})
        EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :n)", {{"n", proc}}).toInt(), 1)
            << proc;
    Transaction tr(&db, WriteParams());
    // Parameter type 0 selects the inputs, and sorting by number gives the order of declaration.
    Query q(&tr, R"(SELECT TRIM(RDB$PARAMETER_NAME) AS "Name" FROM RDB$PROCEDURE_PARAMETERS
                    WHERE RDB$PROCEDURE_NAME = 'pmDoOrder' AND RDB$PARAMETER_TYPE = 0 ORDER BY RDB$PARAMETER_NUMBER)");
    q.execute();
    QStringList params;
    while (q.next()) params << q.value("Name").toString();
    // Fixes names and order together. The same nine names are set by doOrder() in the registers
    // test, so a change to the procedure has to be made in both places.
    EXPECT_EQ(params.join(','), "DocID,AgentID,IsCash,DocTypeID,PartnerID,FuelID,Amount,CashID,DocDateTime");

    for (const char* e : {"EDuplicateRecord", "ESystemValueChange", "EReferenceExist", "EDuplicateCardCode"}) {
        const QString message = scalar(R"(SELECT TRIM(RDB$MESSAGE) FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = :n)",
                                       {{"n", e}}).toString();
        // Each message is the exception's own name with a full stop, for example EDuplicateRecord
        // followed by a dot.
        EXPECT_EQ(message, QString(e) + '.') << e;
    }
}

// Rows are counted and compared with 1, so a setting or key row entered twice fails just as a
// missing one does.
TEST_F(Schema, SeedRowsTheProgramCannotCreate)
{
    for (const char* name : {"ProgramName", "EventsArchiveTime", "AZSName", "AZSCode", "AZSAddress",
                             "EquationVolumeType", "DominantAccountingType", "GasPrice", "UseOfficeServer",
                             "IsSessionPostProcess", "OfficeServerName"})
        EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "ProgConfig" WHERE "Name" = :n)", {{"n", name}}).toInt(), 1) << name;
    EXPECT_EQ(scalar(R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'ProgramName')").toString(), "LovirAZS");
    EXPECT_EQ(scalar(R"(SELECT "sysComponentVersions"."BaseVersion" FROM "sysComponentVersions"
                        WHERE ("sysComponentVersions"."ComponentID" = :ComponentID))", {{"ComponentID", 1}}).toString(),
              "140");

    // The administrator holds every right of every module of this workplace type.
    EXPECT_EQ(scalar(R"(SELECT "Login" FROM "sysUsers" WHERE "UserID" = 0 AND "Deleted" = 0)").toString(), "Администратор");
    // KeyProgList is searched for the text 06 at any position in it.
    const int modules = scalar(R"(SELECT COUNT(*) FROM "sysModules" WHERE "KeyProgList" LIKE '%' || :k || '%')", {{"k", "06"}}).toInt();
    EXPECT_GE(modules, 57);
    // Rights are counted over the whole table, without the 06 filter. A missing right makes the
    // number too small, and a full right on a module outside the list makes it too large.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "sysUsersLaw" WHERE "UserID" = 0 AND "ReadLaw" = 1 AND "WriteLaw" = 1)").toInt(),
              modules);
    // Plug-in numbers must be in capitals and in braces, so that comparing them as text works.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "sysModules" WHERE "PluginID" <> UPPER("PluginID") OR "PluginID" NOT LIKE '{%}')").toInt(), 0);

    // Key-0 rows of every referenced book, and the rows named by number.
    const QList<QStringList> rows = {
        {"dcPartners", "PartnerID", "0"}, {"dcPartners", "PartnerID", "1"}, {"dcPartners", "PartnerID", "36"},
        {"dcAgents", "AgentID", "0"}, {"dcPaymentModes", "PaymentModeID", "0"}, {"dcStorages", "StorageID", "0"},
        {"dcFirms", "FirmID", "0"}, {"dcItemsGrps", "ItemsGrpID", "0"}, {"dcPrices", "PriceID", "0"},
        {"dcNds", "NdsID", "0"}, {"dcNp", "NpID", "0"}, {"dcUnits", "UnitID", "0"}, {"dcItems", "ItemID", "0"},
        {"dcItemUnits", "ItemUnitID", "0"}, {"dcCashes", "CashID", "1"}, {"dcAgentTypes", "AgentTypeID", "2"},
        {"dcLimitActionsTypes", "LimitActionsTypeID", "2"}, {"dcDiscountTypes", "DiscountTypeID", "3"},
        {"sysDocTypes", "DocTypeID", "5"}, {"sysDocTypes", "DocTypeID", "6"}, {"sysDocTypes", "DocTypeID", "7"},
        {"sysDocTypes", "DocTypeID", "11"}, {"sysEventCategores", "EventCategoryID", "94"},
    };
    // Table and column names cannot be bound, so they are quoted into the text; the key is bound
    // as a number.
    for (const QStringList& r : rows)
        EXPECT_EQ(number("SELECT COUNT(*) FROM " + Database::quoteIdentifier(r[0]) + " WHERE "
                         + Database::quoteIdentifier(r[1]) + " = :k", {{"k", r[2].toInt()}}), 1.0)
            << r.join(' ').toStdString();
    // Payment mode 0 exists but belongs to no installed payment kind.
    EXPECT_TRUE(scalar(R"(SELECT "InstID" FROM "dcPaymentModes" WHERE "PaymentModeID" = 0)").isNull());

    // The constants page appends its clause straight to LookupSQL: every text must run so.
    Transaction tr(&db, WriteParams());
    // Each constant carries a piece of SQL that lists its possible values, the name of the key
    // field and the chosen key. The loop runs that SQL in both ways: the whole list, and the one
    // chosen row.
    Query consts(&tr, R"(SELECT "ConstID", "LookupSQL", "IDFieldName", "Value" FROM "sysConsts")");
    consts.execute();
    int count = 0;
    while (consts.next()) {
        ++count;
        const QString lookup = consts.value("LookupSQL").toString();
        SCOPED_TRACE(lookup.toStdString());
        // ORDER BY is added below with no space before it, so a text without the trailing one
        // would run two words together.
        EXPECT_TRUE(lookup.endsWith(' '));
        Query all(&tr, lookup + "ORDER BY \"Name\"");
        all.execute();
        EXPECT_TRUE(all.next());
        // The field name goes in as stored, without quoteIdentifier(), so the stored text must
        // already be written as SQL expects it.
        Query one(&tr, lookup + " WHERE " + consts.value("IDFieldName").toString() + "=:v");
        one.setParam("v", consts.value("Value"));
        one.execute();
        // The seeded value has to point at an existing row.
        EXPECT_TRUE(one.next()) << "constant " << consts.value("ConstID").toInt() << " names no row";
    }
    // Also proves that the loop ran: with an empty table the checks inside it would pass unseen.
    EXPECT_EQ(count, 14);
}

// The generic export follows every declared key by the referenced column's name: a key must
// be named like the column it refers to, never refer to its own table, and never lead to the
// operators' table, whose passwords would then travel in export files.
TEST_F(Schema, ForeignKeysFollowTheNamingRuleAndNeverReachOperators)
{
    Transaction tr(&db, WriteParams());
    // A foreign key's index names the index of the key it refers to, and that leads to the other
    // table. Columns are paired by their position in the two indexes, so a key of two columns
    // gives two rows.
    Query q(&tr, R"(
        SELECT TRIM(c.RDB$RELATION_NAME) AS "Tab", TRIM(s.RDB$FIELD_NAME) AS "Col",
               TRIM(rc.RDB$RELATION_NAME) AS "RefTab", TRIM(rs.RDB$FIELD_NAME) AS "RefCol"
          FROM RDB$RELATION_CONSTRAINTS c
          JOIN RDB$INDICES i ON i.RDB$INDEX_NAME = c.RDB$INDEX_NAME
          JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME
          JOIN RDB$RELATION_CONSTRAINTS rc ON rc.RDB$INDEX_NAME = i.RDB$FOREIGN_KEY
          JOIN RDB$INDEX_SEGMENTS rs ON rs.RDB$INDEX_NAME = i.RDB$FOREIGN_KEY AND rs.RDB$FIELD_POSITION = s.RDB$FIELD_POSITION
         WHERE c.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY')");
    q.execute();
    int keys = 0;
    QStringList problems;
    while (q.next()) {
        ++keys;
        const QString tab = q.value("Tab").toString(), col = q.value("Col").toString();
        const QString refTab = q.value("RefTab").toString(), refCol = q.value("RefCol").toString();
        const QString what = tab + '.' + col + " -> " + refTab + '.' + refCol;
        // A transfer refers to two storages, and two columns of one table cannot both be called
        // StorageID, so the source and destination columns are let through.
        if (col != refCol && col != "SrcStorageID" && col != "DstStorageID") problems << "named unlike its key: " + what;
        if (tab == refTab) problems << "refers to its own table: " + what;
        // The rights table has to refer to the operators and is the one exception.
        if (refTab == "sysUsers" && tab != "sysUsersLaw") problems << "leads to the operators: " + what;
    }
    // Guards against a query that finds nothing, which would leave the problem list empty and
    // pass. What is counted is column pairs.
    EXPECT_GT(keys, 100);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

} // namespace
