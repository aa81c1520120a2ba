// The schema as the program relies on it: tables, columns and types, generators,
// procedures, exceptions, seed rows and the shape of the declared foreign keys.
#include "DbFixture.h"

#include <QMap>
#include <QSet>

using namespace lovir::test;

namespace {

// Table Column:Type ... with S smallint, I integer, N<k> NUMERIC(18,k), T timestamp,
// V<n> varchar(n), B text blob, D double, C computed.
const char* const kInventory = R"(
ProgConfig Name:V50 BoolValue:S IntegerValue:I StringValue:V255 Description:V255
cmCashOut CashOutID:I CashID:I SessionID:I Instant:T Amount:N2
cmCashReceipt CashReceiptID:I CashID:I SessionID:I Instant:T Amount:N2
cmDebtRestD DebtRestDID:I DebtRestHID:I PartnerID:I IsCredit:S Amount:N2
cmDebtRestH DebtRestHID:I NDoc:I DateDoc:T Rem:V500
dcAgentExclusions AgentExclusionID:I AgentID:I FuelID:I DiscountValue:N2 DiscountTypeID:I Limit:N2 LimitPeriod:S LimiAction:I CachePeriod:S DiscountThreshold:N2
dcAgentTypes AgentTypeID:I Name:V50
dcAgents AgentID:I Code:V40 PartnerID:I AgentTypeID:I Name:V50 Password:V50 CarNumber:V10 CarName:V50 Enable:S FinalAgentDate:T VerifyFinalAgentDate:S DiscountValue:N2 DiscountType:I DiscountThreshold:N2 CachePeriod:S Limit:N2 LimitPeriod:S LimitAction:I UseLimitDefault:S UseDiscountDefault:S ExtCode:V10
dcCalibTables TankID:I Level:I Volume:N2
dcCashes CashID:I Name:V50
dcDiscountTypes DiscountTypeID:I Name:V50
dcDucts DuctID:I Number:I DuctTypeID:I Name:V50 TankID:I FuelID:I Deleted:S
dcFirms FirmID:I ExtCode:V10 Name:V50 FullName:V100 Inn:V12 OKPO:V8 KPP:V9 LegalAddress:V100 RealAddress:V100 Account:V20 BankName:V50 BankAddress:V100 LoroAccount:V20 BIC:V9 Rem:V500 Hash:V32
dcFuels FuelID:I HotKey:S Name:V7 FullName:V50 Price:N2 RegSection:S ExtCode:V10 Color:I Deleted:S
dcHoses HoseID:I PumpID:I TankID:I Num:S NumInPump:S Address:S Adder:N2 AdderOffset:N2 AdderSize:I Discrete:D Deleted:S
dcItemPrices ItemPriceID:I ItemID:I PriceID:I Value:N2
dcItemSets ItemSetID:I OwnerID:I ItemID:I Quantity:N3
dcItemUnits ItemUnitID:I ItemID:I UnitID:I Factor:N2
dcItems ItemID:I ExtCode:V15 Name:V50 FullName:V100 ItemsGrpID:I NdsID:I NpID:I UnitID:I IsService:S ItemCode:V40 FRDepartment:I Country:V50 Rem:V500 IsSet:S Hash:V32
dcItemsGrps ItemsGrpID:I ParentID:I ExtCode:V10 Name:V50 PriceID:I Rem:V500 Hash:V32
dcLimitActionsTypes LimitActionsTypeID:I Name:V50
dcNds NdsID:I ExtCode:V10 Name:V50 Tax:N2 Rem:V500
dcNp NpID:I ExtCode:V10 Name:V50 Tax:N2 Rem:V500
dcPartners PartnerID:I PartnersGrpID:I Name:V50 FullName:V50 PriceID:I LegalAddress:V100 RealAddress:V100 Inn:V12 OKPO:V8 KPP:V9 BIC:V9 Account:V20 LoroAccount:V20 BankName:V50 BankAddress:V100 Rem:V500 ExtCode:V10 SaleDebt:N2 Limit:N2 LimitAction:I LimitPeriod:S DiscoutValue:N2 DiscountType:I DiscountThreshold:N2 CachePeriod:S
dcPaymentModes PaymentModeID:I Name:V50 InstID:V38 PMID:V38 Config:B Color:I ExtCode:V10
dcPrices PriceID:I ExtCode:V10 Name:V50 BasePriceID:I ProcentValue:N2 CurrencyValue:N2 WithinNDS:S Rem:V500
dcPumps PumpID:I Num:S DeviceGUID:V38 Address:S Deleted:S
dcStorages StorageID:I ExtCode:V10 Name:V50 FullName:V50 FirmID:I Rem:V500
dcTanks TankID:I Num:S FuelID:I MaxVolume:N2 MaxHeight:I DeadRest:I DeadRestLiter:N2 WaterAlarm:I CalculVolume:N2 CalculMass:N2 Address:S LevelGauge:V38 GaugeAddress:S IsCalibTable:S IsNonDimensional:S ExtCode:V10 Deleted:S
dcUnits UnitID:I ExtCode:V10 Name:V50 FullName:V50 Rem:V500
flDosePass DosePassID:I TankID:I BeginInstant:T FinishInstant:T Dose:N2
flGasOrders GasOrderID:I SessionID:I PostNum:S OrderNum:I Volume:N2 Amount:N2 DateTime:T Pressure:N2 Temperature:N1 ClientName:V50 CardCode:V40 CarNumber:V10 IsCash:S PaymentModeID:I
flInDuctOrders InDuctOrderID:I OrderNum:I SessionID:I DuctID:I FuelID:I TankID:I Volume:N2 Amount:N2 Mass:N2 Density:N2 Temperature:N1 AccountingType:I
flLockHoses LockHoseID:I Num:I WorkbenchID:I UserID:I DateTime:T HoseID:I Action:S Description:V500
flLossRetirement LossRetirementID:I SessionID:I TankID:I FuelID:I Instant:T Volume:N2 Mass:N2
flOrders OrderID:I OrderNum:I SessionID:I Volume:N2 Amount:N2 Density:N2 Mass:N2 Temperature:N1 DateTime:T TankID:I FuelID:I HoseID:I PaymentModeID:I Remark:V10 ExtData:B UID:V32
flOutDuctOrders OutDuctOrderID:I SessionID:I DuctID:I TankID:I FuelID:I PaymentModeID:I Volume:N2 Amount:N2 Mass:N2 Density:N2 Temperature:N1 AccountingType:I
flRecepts ReceptID:I SessionID:I ReceptDateTime:T DocVolume:N2 Discrepancy:N2 PartnerID:I DocNumber:V10 DocCarNumber:V10 DocMass:N2 DocDensity:N3 DocTemperature:I FuelID:I TankID:I Amount:N2
flSesDucts SessionID:I DuctID:I StartAdder:N2 EndAdder:N2
flSesHoses SessionID:I HoseID:I TankID:I ThroughNumber:S StartAdder:N2 EndAdder:N2 AdderSize:I TankNum:S FuelName:V7 PumpNum:S NumInPump:S
flSesTanks SessionID:I TankID:I FuelName:V7 TankNum:S Price:N2 StartFuelVolume:N2 ReceptVolume:N2 PumpVolume:N2 FactFuelVolume:N2 Density:N2 Temperature:N1 Height:I Mass:N2 Water:I InDuctVolume:N2 OutDuctVolume:N2 LossVolume:N2 SurplusVolume:N2 InDuctMass:N2 OutDuctMass:N2 PumpMass:N2 ReceptMass:N2 LossMass:N2 SurplusMass:N2 StartMass:N2 DominantAccountingType:I
flSurplusPosting SurplusPostingID:I SessionID:I TankID:I FuelID:I Instant:T Volume:N2 Mass:N2
flTankLevelEvents TankLevelEventID:I TankID:I Instant:T Level:I
flTechReturns TechReturnID:I Instant:T SessionID:I FuelID:I TankID:I Volume:N2 Density:N2 Mass:N2
ipRemitPackets RemitPacketID:I Date:T Priority:I Packet:B SendDate:T
rgCardRests CardRestID:I AgentID:I DateTime:T DocTypeID:I DocID:I FuelName:V7 CardCode:V40 Volume:N2 Amount:N2 Price:N2 RestDelta:N2 RestAfter:N2 SessionID:I
rgCashes CashMoveID:I DocTypeID:I DocID:I CashID:I Amount:N2 SessionID:I Instant:T
rgCoupons CouponID:I DocID:I DocTypeID:I SessionID:I Date:T Volume:N2 Amount:N2 VolumeFact:N2 CouponCode:V40 CouponFuelCode:V20 CouponFuelName:V50 CouponNomCode:V20 CouponVolume:V20 CouponExpDate:T
rgDebts DebtID:I PartnerID:I Date:T Amount:N2 DocTypeID:I DocID:I
rgFuels FuelMoveID:I DocTypeID:I DocID:I SessionID:I Instant:T FuelID:I TankID:I Volume:N2 Mass:N2
rgItemRests ItemRestID:I DocTypeID:I DocID:I LineID:I StorageID:I ItemID:I Quantity:N3 Date:T
rgLimits LimitID:I AgentID:I PartnerID:I GroupID:I DocID:I DocTypeID:I Date:T Amount:N2 SessionID:I
sysComponentVersions ComponentID:I BaseVersion:V20
sysConsts ConstID:I Name:V100 Value:I Rem:V500 LookupSQL:V100 IDFieldName:V63
sysDescriptions DescriptionID:I Description:B
sysDocTypes DocTypeID:I Name:V50
sysEventCategores EventCategoryID:S EventCategoryName:V50 Color:I
sysEvents EventID:I DateTime:T EventCategoryID:S EventString:V500 ComputerName:V15 Hash:I
sysLocalSessions LocalSessionID:I SessionID:I UserID:I WorkbenchID:I StartDateTime:T EndDateTime:T RegFault:S
sysModules ModuleID:I Name:V50 KeyProgList:V100 WriteMask:S PluginID:V38
sysSessions SessionID:I SessionNum:I UserName:V50 StartDateTime:T EndDateTime:T RegFault:S UserID:I Deleted:S
sysUsers UserID:I Login:V50 PswHash:V256 ExtCode:V15 Deleted:S Name:C
sysUsersLaw UserLawID:I UserID:I ModuleID:I ReadLaw:S WriteLaw:S
sysWorkbenchs WorkbenchID:I Name:V50 GUID:V38 WorkbenchTypeID:I ComputerName:V50 Deleted:S
sysYesNo YesNoID:I Name:V10
trFastTradeD FastTradeDID:I FastTradeHID:I ItemID:I ItemUnitID:I Quantity:N3 Price:N2 Amount:N2 NdsID:I NdsAmount:N2 NpID:I NpAmount:N2 Total:N2
trFastTradeH FastTradeHID:I IsReturn:S CashID:I NDoc:I DateDoc:T PriceID:I PartnerID:I StorageID:I Rem:V500 WithinNDS:S AgentID:I PaymentModeID:I SessionID:I
trInActD InActDID:I InActHID:I ItemID:I Quantity:N3 ItemUnitID:I
trInActH InActHID:I NDoc:I DateDoc:T StorageID:I Rem:V500
trInBillD InBillDID:I InBillHID:I ItemID:I Quantity:N3 ItemUnitID:I Price:N2 Amount:N2 NdsID:I NdsAmount:N2 NpID:I NpAmount:N2 Total:N2
trInBillH InBillHID:I NDoc:I DateDoc:T PriceID:I PartnerID:I StorageID:I IsReturn:I Rem:V500 WithinNDS:I
trItemRestD ItemRestDID:I ItemRestHID:I ItemID:I Quantity:N3 ItemUnitID:I Price:N2 Amount:N2 NdsID:I NdsAmount:N2 NpID:I NpAmount:N2 Total:N2
trItemRestH ItemRestHID:I NDoc:I DateDoc:T PriceID:I PartnerID:I StorageID:I Rem:V500 WithinNDS:I
trMoveItemD MoveItemDID:I MoveItemHID:I ItemID:I Quantity:N3 ItemUnitID:I
trMoveItemH MoveItemHID:I NDoc:I DateDoc:T SrcStorageID:I DstStorageID:I Rem:V500
trOutActD OutActDID:I OutActHID:I ItemID:I Quantity:N3 ItemUnitID:I
trOutActH OutActHID:I NDoc:I DateDoc:T StorageID:I Rem:V500
trOutBillD OutBillDID:I OutBillHID:I ItemID:I Quantity:N3 ItemUnitID:I Price:N2 Amount:N2 NdsID:I NdsAmount:N2 NpID:I NpAmount:N2 Total:N2
trOutBillH OutBillHID:I IsReturn:I NDoc:I DateDoc:T PriceID:I PartnerID:I StorageID:I Rem:V500 WithinNDS:I
)";

QString TypeCode(int type, int scale, int length, bool computed)
{
    if (computed) return QStringLiteral("C");
    switch (type) {
    case 7: return QStringLiteral("S");
    case 8: return QStringLiteral("I");
    case 16: return scale ? QStringLiteral("N%1").arg(-scale) : QStringLiteral("L");
    case 35: return QStringLiteral("T");
    case 37: return QStringLiteral("V%1").arg(length);
    case 261: return QStringLiteral("B");
    case 27: return QStringLiteral("D");
    default: return QStringLiteral("?%1").arg(type);
    }
}

class Schema : public DbFixture {};

TEST_F(Schema, EveryTableAndColumnHasItsNameTypeAndPlace)
{
    QMap<QString, QStringList> actual;
    Transaction tr(&db, WriteParams());
    Query q(&tr, R"(
        SELECT TRIM(rf.RDB$RELATION_NAME) AS "Rel", TRIM(rf.RDB$FIELD_NAME) AS "Col", f.RDB$FIELD_TYPE AS "Type",
               COALESCE(f.RDB$FIELD_SCALE, 0) AS "Scale", COALESCE(f.RDB$CHARACTER_LENGTH, 0) AS "Len",
               IIF(f.RDB$COMPUTED_SOURCE IS NULL, 0, 1) AS "Computed"
          FROM RDB$RELATION_FIELDS rf
          JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE
          JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME
         WHERE r.RDB$SYSTEM_FLAG = 0
         ORDER BY rf.RDB$RELATION_NAME, rf.RDB$FIELD_POSITION)");
    q.execute();
    while (q.next())
        actual[q.value("Rel").toString()] << q.value("Col").toString() + ':'
                + TypeCode(q.value("Type").toInt(), q.value("Scale").toInt(), q.value("Len").toInt(),
                           q.value("Computed").toInt() == 1);

    QStringList problems;
    QSet<QString> expectedTables;
    for (const QString& line : QString::fromUtf8(kInventory).split('\n', Qt::SkipEmptyParts)) {
        QStringList parts = line.split(' ', Qt::SkipEmptyParts);
        const QString table = parts.takeFirst();
        expectedTables << table;
        if (!actual.contains(table)) {
            problems << "missing table " + table;
            continue;
        }
        if (actual[table] != parts)
            problems << table + ": expected " + parts.join(' ') + "\n   found " + actual[table].join(' ');
    }
    for (const QString& table : actual.keys())
        if (!expectedTables.contains(table)) problems << "unexpected table " + table;
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_EQ(expectedTables.size(), 79);
}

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
    ASSERT_EQ(generators.size(), 39);
    for (const QStringList& g : generators) {
        SCOPED_TRACE(g[0].toStdString());
        ASSERT_EQ(scalar(R"(SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :n)", {{"n", g[0]}}).toInt(), 1);
        // Names from the fixed list above; no value enters the text.
        const double lastKey = number("SELECT COALESCE(MAX(" + Database::quoteIdentifier(g[2]) + "), 0) FROM "
                                      + Database::quoteIdentifier(g[1]));
        const double current = double(db.genId(g[0], 0));
        if (g[0] == "dcGenItemsGrpID")
            EXPECT_LE(current, 0.0) << "local goods groups count downwards";
        else
            EXPECT_GE(current, lastKey);
    }
    EXPECT_GE(db.genId("dcGenPartnerID", 0), 36) << "partner 36 is seeded";
}

TEST_F(Schema, ProceduresExceptionsAndTheirParameters)
{
    for (const char* proc : {"AutoSesCashCollect", "flHoseRecalculation", "pmDoOrder", "trDoInBill",
                             "trDoOutBill", "trDoMoveItem"})
        EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = :n)", {{"n", proc}}).toInt(), 1)
            << proc;
    Transaction tr(&db, WriteParams());
    Query q(&tr, R"(SELECT TRIM(RDB$PARAMETER_NAME) AS "Name" FROM RDB$PROCEDURE_PARAMETERS
                    WHERE RDB$PROCEDURE_NAME = 'pmDoOrder' AND RDB$PARAMETER_TYPE = 0 ORDER BY RDB$PARAMETER_NUMBER)");
    q.execute();
    QStringList params;
    while (q.next()) params << q.value("Name").toString();
    EXPECT_EQ(params.join(','), "DocID,AgentID,IsCash,DocTypeID,PartnerID,FuelID,Amount,CashID,DocDateTime");

    for (const char* e : {"EDuplicateRecord", "ESystemValueChange", "EReferenceExist", "EDuplicateCardCode"}) {
        const QString message = scalar(R"(SELECT TRIM(RDB$MESSAGE) FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = :n)",
                                       {{"n", e}}).toString();
        EXPECT_EQ(message, QString(e) + '.') << e;
    }
}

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
    const int modules = scalar(R"(SELECT COUNT(*) FROM "sysModules" WHERE "KeyProgList" LIKE '%' || :k || '%')", {{"k", "06"}}).toInt();
    EXPECT_GE(modules, 57);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "sysUsersLaw" WHERE "UserID" = 0 AND "ReadLaw" = 1 AND "WriteLaw" = 1)").toInt(),
              modules);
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
    for (const QStringList& r : rows)
        EXPECT_EQ(number("SELECT COUNT(*) FROM " + Database::quoteIdentifier(r[0]) + " WHERE "
                         + Database::quoteIdentifier(r[1]) + " = :k", {{"k", r[2].toInt()}}), 1.0)
            << r.join(' ').toStdString();
    EXPECT_TRUE(scalar(R"(SELECT "InstID" FROM "dcPaymentModes" WHERE "PaymentModeID" = 0)").isNull());

    // The constants page appends its clause straight to LookupSQL: every text must run so.
    Transaction tr(&db, WriteParams());
    Query consts(&tr, R"(SELECT "ConstID", "LookupSQL", "IDFieldName", "Value" FROM "sysConsts")");
    consts.execute();
    int count = 0;
    while (consts.next()) {
        ++count;
        const QString lookup = consts.value("LookupSQL").toString();
        SCOPED_TRACE(lookup.toStdString());
        EXPECT_TRUE(lookup.endsWith(' '));
        Query all(&tr, lookup + "ORDER BY \"Name\"");
        all.execute();
        EXPECT_TRUE(all.next());
        Query one(&tr, lookup + " WHERE " + consts.value("IDFieldName").toString() + "=:v");
        one.setParam("v", consts.value("Value"));
        one.execute();
        EXPECT_TRUE(one.next()) << "constant " << consts.value("ConstID").toInt() << " names no row";
    }
    EXPECT_EQ(count, 14);
}

// The generic export follows every declared key by the referenced column's name: a key must
// be named like the column it refers to, never refer to its own table, and never lead to the
// operators' table, whose passwords would then travel in export files.
TEST_F(Schema, ForeignKeysFollowTheNamingRuleAndNeverReachOperators)
{
    Transaction tr(&db, WriteParams());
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
        if (col != refCol && col != "SrcStorageID" && col != "DstStorageID") problems << "named unlike its key: " + what;
        if (tab == refTab) problems << "refers to its own table: " + what;
        if (refTab == "sysUsers" && tab != "sysUsersLaw") problems << "leads to the operators: " + what;
    }
    EXPECT_GT(keys, 100);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

} // namespace
