/*
 * Keeps the database side of one quick sale. The header and its lines are edited in one write
 * transaction, while the goods list, prices and tax rates are read through a separate read
 * transaction. NewHeader appends a header whose insert hook fills and posts it at once, so its key
 * exists before the first line, and each new line takes that key. Goods rows and prices are cached
 * for the length of a sale, so ForgetPrices has to be called when the next one starts. Work not
 * yet committed is rolled back when the object is destroyed.
 */
#include "payments/FastTrade/FastTradeDMUnit.h"

#include "core/CommonDMUnit.h"
#include "platform/sys/Clock.h"

namespace FastTrade {

namespace {

// The lines' tax rates are looked up in the rates read with the form (NdsTax), and their goods'
// registrar departments in the goods read for the sale (FRDepartment), not joined here: every
// line written would read them back once more.
const char* const LineColumns = R"(d."FastTradeDID", d."FastTradeHID", d."ItemID", d."ItemUnitID", d."Quantity", d."Price",
       d."Amount", d."NdsID", d."NdsAmount", d."NpID", d."NpAmount", d."Total",
       i."Name" AS "ItemName", u."Name" AS "UnitName"
  FROM "trFastTradeD" d
  LEFT JOIN "dcItems" i ON i."ItemID" = d."ItemID"
  LEFT JOIN "dcItemUnits" iu ON iu."ItemUnitID" = d."ItemUnitID"
  LEFT JOIN "dcUnits" u ON u."UnitID" = iu."UnitID")";

// A written line as the select shows it: the post needs no refresh after the write.
const char* const ReturningLine = R"(RETURNING "FastTradeDID", "FastTradeHID", "ItemID", "ItemUnitID", "Quantity", "Price", "Amount",
       "NdsID", "NdsAmount", "NpID", "NpAmount", "Total",
       (SELECT "Name" FROM "dcItems" WHERE "ItemID" = "trFastTradeD"."ItemID") AS "ItemName",
       (SELECT u."Name" FROM "dcItemUnits" iu JOIN "dcUnits" u ON u."UnitID" = iu."UnitID"
         WHERE iu."ItemUnitID" = "trFastTradeD"."ItemUnitID") AS "UnitName")";

// The text runs on into FROM, so its users add only WHERE and ORDER BY. The inner join needs a
// unit row for the goods' own UnitID: goods without one are not returned. Goods without a group
// stay, with PriceID 0. The CASE is needed because joining a NULL ExtCode to the name would give
// NULL.
const char* const GoodsColumns = R"(i."ItemID", i."ItemsGrpID", i."IsSet", COALESCE(g."PriceID", 0) AS "PriceID", i."Name",
       CASE WHEN i."ExtCode" IS NULL THEN i."Name" ELSE i."ExtCode" || ' - ' || i."Name" END AS "ExtCodeName",
       i."UnitID", u."ItemUnitID", i."NdsID", i."NpID", i."ItemCode", i."IsService", i."FRDepartment"
  FROM "dcItems" i
  JOIN "dcItemUnits" u ON u."ItemID" = i."ItemID" AND u."UnitID" = i."UnitID"
  LEFT JOIN "dcItemsGrps" g ON g."ItemsGrpID" = i."ItemsGrpID")";

} // namespace

// The datasets and queries hold pointers to the two transactions. The class declares the
// transactions first, so they are built before their users and destroyed after them.
TFastTradeDM::TFastTradeDM(QObject* Parent)
    : QObject(Parent),
      ReadTransaction(CommonDM->Database, TransactionParams::readCommittedRead()),
      WriteTransaction(CommonDM->Database, TransactionParams::readCommittedWrite()),
      HDataSet(&WriteTransaction, &WriteTransaction),
      DDataSet(&WriteTransaction, &WriteTransaction),
      ItemDataSet(&ReadTransaction),
      FPriceQuery(&ReadTransaction, QStringLiteral(R"(SELECT "Value" FROM "dcItemPrices" WHERE "ItemID" = :ItemID AND "PriceID" = :PriceID)")),
      FRestQuery(&WriteTransaction,
                 QStringLiteral(R"(SELECT SUM("Quantity") AS "Rest" FROM "rgItemRests"
                                    WHERE "StorageID" = :StorageID AND "ItemID" = :ItemID
                                      AND NOT ("DocTypeID" = 5 AND "DocID" = :DocID))")),
      // the goods' other columns come from the goods list, where the scan puts the cursor
      FBarcodeQuery(&ReadTransaction, QStringLiteral(R"(SELECT FIRST 1 i."ItemID" FROM "dcItems" i
                                                        JOIN "dcItemUnits" u ON u."ItemID" = i."ItemID" AND u."UnitID" = i."UnitID"
                                                        WHERE i."ItemID" <> 0 AND i."IsSet" <> -1 AND i."ItemCode" = :Code)")),
      FGoodsQuery(&ReadTransaction, QStringLiteral("SELECT FIRST 1 %1 WHERE i.\"ItemID\" = :ItemID").arg(QLatin1String(GoodsColumns)))
{
    HDataSet.setSelectSql(QStringLiteral(R"(SELECT * FROM "trFastTradeH" WHERE "FastTradeHID" = :FastTradeHID)"));
    HDataSet.setParam(QStringLiteral("FastTradeHID"), 0);
    // Pending and PendingWorkbenchID are not in the insert, so a new header takes the table's
    // defaults for them; the update below writes them when the sale is stored.
    HDataSet.setInsertSql(QStringLiteral(
        R"(INSERT INTO "trFastTradeH" ("FastTradeHID", "IsReturn", "CashID", "NDoc", "DateDoc", "PriceID", "PartnerID",
                                        "StorageID", "WithinNDS", "AgentID", "PaymentModeID")
           VALUES (:FastTradeHID, COALESCE(:IsReturn, 0), :CashID, :NDoc, :DateDoc, :PriceID, :PartnerID, :StorageID,
                   COALESCE(:WithinNDS, 0), :AgentID, :PaymentModeID))"));
    HDataSet.setUpdateSql(QStringLiteral(
        R"(UPDATE "trFastTradeH" SET "IsReturn" = :IsReturn, "PaymentModeID" = :PaymentModeID, "Pending" = :Pending,
                  "PendingWorkbenchID" = :PendingWorkbenchID, "AgentID" = :AgentID, "PartnerID" = :PartnerID
            WHERE "FastTradeHID" = :OLD_FastTradeHID)"));
    HDataSet.setRefreshSql(QStringLiteral(R"(SELECT * FROM "trFastTradeH" WHERE "FastTradeHID" = :FastTradeHID)"));
    HDataSet.setGenerator(QStringLiteral("FastTradeHID"), QStringLiteral("trGenFastTradeHID"));

    DDataSet.setSelectSql(QStringLiteral("SELECT %1 WHERE d.\"FastTradeHID\" = :FastTradeHID ORDER BY d.\"FastTradeDID\"")
                              .arg(QLatin1String(LineColumns)));
    DDataSet.setRefreshSql(QStringLiteral("SELECT %1 WHERE d.\"FastTradeDID\" = :FastTradeDID").arg(QLatin1String(LineColumns)));
    // Quantity, Price and Total have no COALESCE, so they must be set before the post; tax fields
    // left empty are stored as 0.
    DDataSet.setInsertSql(QStringLiteral(
        R"(INSERT INTO "trFastTradeD" ("FastTradeDID", "FastTradeHID", "ItemID", "ItemUnitID", "Quantity", "Price", "Amount",
                                        "NdsID", "NdsAmount", "NpID", "NpAmount", "Total")
           VALUES (:FastTradeDID, :FastTradeHID, :ItemID, :ItemUnitID, :Quantity, :Price, COALESCE(:Amount, 0),
                   COALESCE(:NdsID, 0), COALESCE(:NdsAmount, 0), COALESCE(:NpID, 0), COALESCE(:NpAmount, 0), :Total) %1)")
                              .arg(QLatin1String(ReturningLine)));
    DDataSet.setUpdateSql(QStringLiteral(
        R"(UPDATE "trFastTradeD" SET "ItemID" = :ItemID, "ItemUnitID" = :ItemUnitID, "Quantity" = :Quantity, "Price" = :Price,
                  "Amount" = :Amount, "NdsID" = :NdsID, "NdsAmount" = :NdsAmount, "NpID" = :NpID, "NpAmount" = :NpAmount,
                  "Total" = :Total
            WHERE "FastTradeDID" = :OLD_FastTradeDID %1)")
                              .arg(QLatin1String(ReturningLine)));
    DDataSet.setDeleteSql(QStringLiteral(R"(DELETE FROM "trFastTradeD" WHERE "FastTradeDID" = :OLD_FastTradeDID)"));
    DDataSet.setGenerator(QStringLiteral("FastTradeDID"), QStringLiteral("trGenFastTradeDID"));
    DDataSet.setMaster(&HDataSet);

    DDataSet.afterInsert = [this](DataSet& d) { d.setFieldValue(QStringLiteral("FastTradeHID"), HeaderID()); };
    // A negative amount or quantity is taken as its absolute value.
    DDataSet.beforePost = [](DataSet& d) {
        // A return is marked by IsReturn in the header, not by a minus sign, so a quantity of -2
        // is posted as 2 and a price of -50 as 50.
        for (const char* f : {"Quantity", "Price", "Amount", "NdsAmount", "NpAmount", "Total"}) {
            const QString name = QLatin1String(f);
            const Currency v = CurrencyFromVariant(d.fieldByName(name));
            if (v < Currency()) d.setFieldValue(name, QVariant::fromValue(-v));
        }
    };

    // The append is completed inside its own hook: the constants are read afresh, the fields
    // filled and the row posted. On failure the half-made row is cancelled before the form is
    // told, and the exception goes on to the caller of NewHeader unless the callback throws one of
    // its own.
    HDataSet.afterInsert = [this](DataSet& h) {
        LoadConsts();
        h.setFieldValue(QStringLiteral("CashID"), Consts.CashID);
        h.setFieldValue(QStringLiteral("NDoc"), 0);
        h.setFieldValue(QStringLiteral("DateDoc"), lovir::Clock::now());
        h.setFieldValue(QStringLiteral("PriceID"), Consts.PriceID);
        h.setFieldValue(QStringLiteral("PartnerID"), Consts.PartnerID);
        h.setFieldValue(QStringLiteral("StorageID"), Consts.StorageID);
        h.setFieldValue(QStringLiteral("AgentID"), 0);
        h.setFieldValue(QStringLiteral("PaymentModeID"), 0);
        try {
            h.post();
        } catch (...) {
            h.cancel();
            if (OnHeaderRefused) OnHeaderRefused();
            throw;
        }
    };

    // GrpID 0 switches the group condition off, so one statement serves both the whole list and a
    // single group.
    ItemDataSet.setSelectSql(QStringLiteral(
        "SELECT %1 WHERE i.\"ItemID\" <> 0 AND i.\"IsSet\" <> -1 AND (:GrpID = 0 OR i.\"ItemsGrpID\" = :GrpID) ORDER BY i.\"Name\"")
                                 .arg(QLatin1String(GoodsColumns)));
    ItemDataSet.setParam(QStringLiteral("GrpID"), 0);
    ItemDataSet.setAllowedOperations(0);
}

// The datasets are closed before the transactions they read through are ended. The rollback drops
// a header and lines that were never committed; a sale already committed is not touched by it.
TFastTradeDM::~TFastTradeDM()
{
    ItemDataSet.close();
    DDataSet.close();
    HDataSet.close();
    if (WriteTransaction.inTransaction()) WriteTransaction.rollback();
    if (ReadTransaction.inTransaction()) ReadTransaction.rollback();
}

// The set has to be closed and opened again for the new group to take effect, so the cursor does
// not stay on the goods it was on.
void TFastTradeDM::OpenItems(int GroupID)
{
    ItemDataSet.close();
    ItemDataSet.setParam(QStringLiteral("GrpID"), GroupID);
    ItemDataSet.open();
}

QList<QPair<int, QString>> TFastTradeDM::Groups()
{
    QList<QPair<int, QString>> list;
    Query q(&ReadTransaction, QStringLiteral(R"(SELECT "ItemsGrpID", "Name" FROM "dcItemsGrps" ORDER BY "Name")"));
    q.execute();
    while (q.next()) list << qMakePair(q.value(0).toInt(), q.value(1).toString());
    return list;
}

void TFastTradeDM::LoadRates()
{
    FNds.clear();
    Query q(&ReadTransaction, QStringLiteral(R"(SELECT "NdsID", "Tax" FROM "dcNds")"));
    q.execute();
    while (q.next()) FNds.insert(q.value(0).toInt(), q.currency(1));
}

// The price category of the goods' group goes before the one from the constants, which is used
// when the group has none (0). A missing price is cached as 0 too, so it is not asked for again
// until ForgetPrices.
Currency TFastTradeDM::CatalogPrice(int ItemID, int GroupPriceID)
{
    const int priceID = GroupPriceID != 0 ? GroupPriceID : Consts.PriceID;
    // The goods take the upper 32 bits and the price category the lower: goods 5 with category 2
    // give 5 * 4294967296 + 2 = 21474836482. The quint32 cast keeps a negative category from
    // spreading into the goods' half.
    const qint64 key = (qint64(ItemID) << 32) | quint32(priceID);
    auto it = FPrices.constFind(key);
    if (it != FPrices.constEnd()) return *it;
    FPriceQuery.setParam(QStringLiteral("ItemID"), ItemID);
    FPriceQuery.setParam(QStringLiteral("PriceID"), priceID);
    FPriceQuery.execute();
    const Currency price = FPriceQuery.next() ? FPriceQuery.currency(0) : Currency();
    FPriceQuery.close();
    FPrices.insert(key, price);
    return price;
}

// Not cached: each call asks the database again, for the storage in Consts, so LoadConsts has to
// come first.
QVariant TFastTradeDM::Rest(int ItemID)
{
    FRestQuery.setParam(QStringLiteral("StorageID"), Consts.StorageID);
    FRestQuery.setParam(QStringLiteral("ItemID"), ItemID);
    FRestQuery.setParam(QStringLiteral("DocID"), HeaderID());
    FRestQuery.execute();
    QVariant rest;
    // SUM over no rows still returns one row, holding NULL, so finding a row is not enough: the
    // value is tested as well, and an invalid QVariant tells "no stock rows" from a sum of 0.
    if (FRestQuery.next() && !FRestQuery.isNull(0)) rest = QVariant::fromValue(FRestQuery.currency(0));
    FRestQuery.close();
    return rest;
}

// Copies the first row into the map by field name. The caller sets the parameters beforehand; when
// nothing is found the map is left as it was.
static bool ReadGoods(Query& q, QVariantMap& Goods)
{
    q.execute();
    const bool found = q.next();
    if (found)
        for (int i = 0; i < q.fieldCount(); ++i) Goods.insert(q.fieldName(i), q.value(i));
    q.close();
    return found;
}

int TFastTradeDM::FindBarcode(const QString& Code)
{
    FBarcodeQuery.setParam(QStringLiteral("Code"), Code);
    FBarcodeQuery.execute();
    const int itemID = FBarcodeQuery.next() ? FBarcodeQuery.value(0).toInt() : 0;
    FBarcodeQuery.close();
    return itemID;
}

// Only goods that were found are cached, so a missing key is looked up again on each call. The
// query has no group or IsSet condition and therefore also finds goods the list does not show.
bool TFastTradeDM::FindItem(int ItemID, QVariantMap& Goods)
{
    if (auto it = FGoods.constFind(ItemID); it != FGoods.constEnd()) {
        Goods = *it;
        return true;
    }
    FGoodsQuery.setParam(QStringLiteral("ItemID"), ItemID);
    if (!ReadGoods(FGoodsQuery, Goods)) return false;
    FGoods.insert(ItemID, Goods);
    return true;
}

int TFastTradeDM::FRDepartment(int ItemID)
{
    QVariantMap goods;
    return FindItem(ItemID, goods) ? goods.value(QStringLiteral("FRDepartment")).toInt() : 0;
}

// Unlike FindItem, this also remembers the 0 given for missing goods.
int TFastTradeDM::GroupPriceID(int ItemID)
{
    if (auto it = FGroupPrices.constFind(ItemID); it != FGroupPrices.constEnd()) return *it;
    QVariantMap goods;
    const int price = FindItem(ItemID, goods) ? goods.value(QStringLiteral("PriceID")).toInt() : 0;
    FGroupPrices.insert(ItemID, price);
    return price;
}

// The append runs the insert hook, so on return the header is posted and HeaderID gives its key; a
// refused insert comes out of here as an exception.
void TFastTradeDM::NewHeader()
{
    if (!HDataSet.isOpen()) HDataSet.open();
    HDataSet.append();
}

int TFastTradeDM::HeaderID() const
{
    return HDataSet.isOpen() && !HDataSet.isEmpty() ? HDataSet.fieldByName(QStringLiteral("FastTradeHID")).toInt() : 0;
}

} // namespace FastTrade
