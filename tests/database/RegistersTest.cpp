// The registers and shift rows the database keeps from the documents: fuel orders,
// receipts and shift balances, payment registration, trade documents and quick sales.
// A document is never counted twice, whatever is called again.
#include "DbFixture.h"

#include "platform/db/StoredProc.h"

using namespace lovir::test;

namespace {

// Drives the database's own procedures and triggers through plain SQL and reads back what they
// posted. order() and doOrder() write a document the way the program does, while tank() and
// sesTank() read the book figures that follow from it. The tests use the inherited addForecourt()
// and openShift() to set up tank 1, hose 1 and a numbered shift before they write documents.
// Writes are committed before the figures are read, except where a test holds a transaction open
// to look inside it.
class Registers : public DbFixture {
protected:
    // Agent, partner and cash are QVariant so that a case can pass an empty value where the
    // document has none. Registering the same DocID and DocTypeID again is allowed, and the
    // payment test depends on it.
    void doOrder(int docId, const QVariant& agent, int isCash, int docType, const QVariant& partner, int fuel,
                 double amount, const QVariant& cash)
    {
        Transaction tr(&db, WriteParams());
        StoredProc p(&tr, "pmDoOrder");
        p.setParam("DocID", docId);
        p.setParam("AgentID", agent);
        p.setParam("IsCash", isCash);
        p.setParam("DocTypeID", docType);
        p.setParam("PartnerID", partner);
        p.setParam("FuelID", fuel);
        p.setParam("Amount", amount);
        p.setParam("CashID", cash);
        p.setParam("DocDateTime", QDateTime::currentDateTime());
        p.execute();
        // The checks read through db in transactions of their own, so without this commit they
        // would not see the posted rows.
        tr.commit();
    }
    // An order as the dispenser writes it: created at assignment, rewritten at registration.
    int order(double volume, double amount, double mass)
    {
        // The key is drawn before the insert because the update below and the caller both need it.
        const int id = int(db.genId("flGenOrderID"));
        // The row names tank 1, fuel 1 and hose 1, so addForecourt() has to run first. Volume and
        // mass start at zero, and the quantity arrives only with the update.
        exec(R"(INSERT INTO "flOrders" ("OrderID", "Volume", "Amount", "Density", "Mass", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
                VALUES (:o, 0, 0, 740, 0, CURRENT_TIMESTAMP, 1, 1, 1, 0))", {{"o", id}});
        // Both statements commit separately, so the database sees a real change from 0 to the
        // final volume, not one finished insert.
        exec(R"(UPDATE "flOrders" SET "Volume" = :v, "Amount" = :a, "Mass" = :m, "DateTime" = CURRENT_TIMESTAMP
                WHERE "OrderID" = :o)", {{"o", id}, {"v", volume}, {"a", amount}, {"m", mass}});
        return id;
    }
    // A column name cannot be bound as a parameter, so it is put into the text. Pass literals
    // only, spelt exactly as in the schema, since the name stands in quotes.
    double tank(const char* column) { return number(QStringLiteral(R"(SELECT "%1" FROM "dcTanks" WHERE "TankID" = 1)").arg(column)); }
    // Reads the row of tank 1 in the given shift. As in tank(), the column goes into the text,
    // while the shift number is bound.
    double sesTank(int shift, const char* column)
    {
        return number(QStringLiteral(R"(SELECT "%1" FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = 1)").arg(column),
                      {{"s", shift}});
    }
};

TEST_F(Registers, ShiftRowsAndFuelMovementsFollowOrdersAndReceipts)
{
    addForecourt();
    // Opened after addForecourt(), so the start figures must be the 10000, 7400 and 1000 inserted
    // there.
    const int shift = openShift();
    // The shift starts from the tank's book figures and the hose's totalizer.
    EXPECT_EQ(sesTank(shift, "StartFuelVolume"), 10000.0);
    EXPECT_EQ(sesTank(shift, "StartMass"), 7400.0);
    EXPECT_EQ(scalar(R"(SELECT "FuelName" FROM "flSesTanks" WHERE "SessionID" = :s)", {{"s", shift}}).toString(), "АИ-92");
    EXPECT_EQ(number(R"(SELECT "StartAdder" FROM "flSesHoses" WHERE "SessionID" = :s AND "HoseID" = 1)", {{"s", shift}}), 1000.0);

    // The key is kept because this order's payment is changed further down. The masses fit the
    // density of 740: 20 × 0.74 = 14.8 and 5.5 × 0.74 = 4.07, together 18.87.
    const int o = order(20, 1000, 14.8);
    order(5.5, 275, 4.07);
    EXPECT_DOUBLE_EQ(sesTank(shift, "PumpVolume"), 25.5);
    EXPECT_DOUBLE_EQ(sesTank(shift, "PumpMass"), 18.87);
    EXPECT_DOUBLE_EQ(tank("CalculVolume"), 9974.5);
    // Fuel leaving the tank stands in the register as a negative volume under document type 6,
    // while the shift row above counts the same 25.5 as positive.
    EXPECT_DOUBLE_EQ(number(R"(SELECT SUM("Volume") FROM "rgFuels" WHERE "DocTypeID" = 6 AND "SessionID" = :s)", {{"s", shift}}), -25.5);
    // The order journal's payment change rewrites the row without moving any fuel.
    exec(R"(update "flOrders" set "PaymentModeID" = :"PaymentModeID" where "OrderID" = :"old_OrderID")",
         {{"PaymentModeID", 0}, {"old_OrderID", o}});
    EXPECT_DOUBLE_EQ(tank("CalculVolume"), 9974.5);
    // Two orders give two rows. The zero insert of order() leaves no row of its own, and the
    // payment change adds none.
    EXPECT_EQ(number(R"(SELECT COUNT(*) FROM "rgFuels" WHERE "DocTypeID" = 6)"), 2.0);

    // A receipt goes into the book at once (the tank re-reads it), a technical return too.
    exec(R"(INSERT INTO "flRecepts" ("SessionID", "ReceptDateTime", "DocVolume", "Discrepancy", "PartnerID", "DocMass", "FuelID", "TankID", "Amount")
            VALUES (:s, CURRENT_TIMESTAMP, 3000, -2, 2, 2220, 1, 1, 150000))", {{"s", shift}});
    // 9974.5 + 3000. The document's volume is what counts; had the discrepancy of -2 been applied,
    // the result would be 12972.5.
    EXPECT_DOUBLE_EQ(tank("CalculVolume"), 12974.5);
    EXPECT_DOUBLE_EQ(sesTank(shift, "ReceptVolume"), 3000.0);
    exec(R"(insert into "flTechReturns"("Instant","SessionID","FuelID","TankID","Volume","Density","Mass")
            values(CURRENT_TIMESTAMP, :s, 1, 1, 10, 740, 7.4))", {{"s", shift}});
    EXPECT_DOUBLE_EQ(tank("CalculVolume"), 12984.5);
    // The return lowers the pumped volume, 25.5 - 10 = 15.5, and is not counted as a receipt. In
    // the register it is a positive volume under document type 11.
    EXPECT_DOUBLE_EQ(sesTank(shift, "PumpVolume"), 15.5);
    EXPECT_EQ(number(R"(SELECT SUM("Volume") FROM "rgFuels" WHERE "DocTypeID" = 11)"), 10.0);

    // Surplus and loss reach the balance inside the close's transaction, before it re-reads.
    {
        // Both postings and the read after them share this transaction, since the check is about
        // figures that are not yet committed.
        Transaction tr(&db, WriteParams());
        run(&tr, R"(INSERT INTO "flSurplusPosting" ("SessionID", "TankID", "FuelID", "Instant", "Volume", "Mass")
                    VALUES (:s, 1, (SELECT "FuelID" FROM "dcTanks" WHERE "TankID" = 1), CURRENT_TIMESTAMP, 12, 8.9))", {{"s", shift}});
        run(&tr, R"(INSERT INTO "flLossRetirement" ("SessionID", "TankID", "FuelID", "Instant", "Volume", "Mass")
                    VALUES (:s, 1, 1, CURRENT_TIMESTAMP, 3, 2.2))", {{"s", shift}});
        // Read through tr, not through number(), which would not see the uncommitted rows: 12 - 3
        // = 9. Filtering by shift alone is enough because the forecourt has a single tank.
        EXPECT_DOUBLE_EQ(Query::scalar(&tr, R"(SELECT "SurplusVolume" - "LossVolume" FROM "flSesTanks" WHERE "SessionID" = :s)",
                                       {{"s", shift}}).toDouble(), 9.0);
        tr.commit();
    }

    // The open shift's end counter follows the totalizer.
    exec(R"(UPDATE "dcHoses" SET "Adder" = 1025.5 WHERE "HoseID" = 1)");
    // The orders above did not move the totalizer; the test sets it itself, to 1000 plus the 25.5
    // dispensed.
    EXPECT_EQ(number(R"(SELECT "EndAdder" FROM "flSesHoses" WHERE "SessionID" = :s AND "HoseID" = 1)", {{"s", shift}}), 1025.5);
}

// The shift is opened before tank 2 and hose 2 exist, so their shift rows can only come from the
// later inserts. The start figures must be the new rows' own values, 500 and 77.
TEST_F(Registers, TanksAndHosesAddedDuringAShiftJoinIt)
{
    addForecourt();
    const int shift = openShift();
    // The tank goes in before the hose that draws from it.
    exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "Address", "CalculVolume") VALUES (2, 2, 1, 2, 500))");
    exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Adder") VALUES (2, 1, 2, 2, 77))");
    EXPECT_EQ(number(R"(SELECT "StartFuelVolume" FROM "flSesTanks" WHERE "SessionID" = :s AND "TankID" = 2)", {{"s", shift}}), 500.0);
    EXPECT_EQ(number(R"(SELECT "StartAdder" FROM "flSesHoses" WHERE "SessionID" = :s AND "HoseID" = 2)", {{"s", shift}}), 77.0);
}

// Numbers run on from dispenser to dispenser, and inside one by the hose's place in it. Hose 1 on
// dispenser 1 gets 1; on dispenser 2, hose 4 in place 1 gets 2 and hose 3 in place 2 gets 3. Hose
// 2 on the removed dispenser and the deleted hose 5 get 0.
TEST_F(Registers, ThroughNumbersCoverLiveHosesOfLiveDispensersOnly)
{
    addForecourt();
    exec(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (2, 2, 2))");
    exec(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (3, 3, 3))");
    // Hoses entered out of order; one deleted, one on a removed dispenser.
    exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump") VALUES (2, 3, 1, 1))");
    exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump") VALUES (3, 2, 1, 2))");
    exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump") VALUES (4, 2, 1, 1))");
    // The deleted hose starts with number 9, so the expected 0 proves that the procedure clears an
    // old number and does not merely skip the row.
    exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Deleted", "Num") VALUES (5, 1, 1, 2, 1, 9))");
    // Hose 2 itself stays undeleted, so its 0 has to come from the state of its dispenser.
    exec(R"(UPDATE "dcPumps" SET "Deleted" = 1 WHERE "PumpID" = 3)");
    exec(R"(EXECUTE PROCEDURE "flHoseRecalculation")");
    // LIST joins values in the order the rows reach it, so the sorting is done in the inner query.
    EXPECT_EQ(scalar(R"(SELECT LIST("HoseID" || '=' || "Num") FROM (SELECT "HoseID", "Num" FROM "dcHoses" ORDER BY "HoseID"))").toString(),
              "1=1,2=0,3=3,4=2,5=0");
}

// One case of the payment table: the arguments for doOrder(), then the sums expected afterwards.
// The document itself is not listed, because docType chooses it: 6 means the fuel order, other
// values the quick sale.
struct Payment {
    const char* what;
    QVariant agent;
    int isCash;
    int docType;
    QVariant partner;
    double amount;
    // Empty in the coupon case, where no registrar takes part.
    QVariant cash;
    // Signed sums: a return makes limits and debts negative, and a debit card payment lowers the
    // card's rest. The cash figure covers cash 1 in the open shift only.
    double limits, debts, cashes, cardRest;   // the sums each register holds for the document
};

// The cases share one fuel order and one quick sale, so each registration must also replace what
// the previous case left. For example, the first case puts 1000 into the cash, and the second,
// non-cash on the same order, must bring that back to 0.
TEST_F(Registers, PaymentRegistrationFillsTheRegistersOnce)
{
    addForecourt();
    const int shift = openShift();
    // The partner goes in first because the three agents below refer to it. They differ in agent
    // type, 0, 1 and 2, and the type decides which registers a payment reaches.
    exec(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "SaleDebt") VALUES (40, 'ООО Ромашка', 'ООО Ромашка', 100000))");
    exec(R"(INSERT INTO "dcAgents" ("AgentID", "PartnerID", "AgentTypeID", "Code") VALUES (10, 40, 0, 'V-1'))");   // pay sheet
    exec(R"(INSERT INTO "dcAgents" ("AgentID", "PartnerID", "AgentTypeID", "Code") VALUES (11, 40, 1, 'D-1'))");   // discount card
    exec(R"(INSERT INTO "dcAgents" ("AgentID", "PartnerID", "AgentTypeID", "Code") VALUES (12, 40, 2, 'C-1'))");   // debit card
    const int fuelOrder = order(20, 1000, 14.8);
    const int sale = int(db.genId("trGenFastTradeHID"));
    exec(R"(INSERT INTO "trFastTradeH" ("FastTradeHID", "IsReturn", "CashID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "AgentID", "PaymentModeID")
            VALUES (:h, 0, 1, 0, CURRENT_TIMESTAMP, 1, 1, 1, 0, 0))", {{"h", sale}});

    // A pay sheet of 1000 raises limits and debts; a discount card paid in cash raises limits and
    // cash; a debit card raises limits and debts and takes 1000 off the card. Without an agent
    // only cash moves, and only when isCash is 1. Cash number 7 does not exist here, and its money
    // is expected on cash 1.
    const QList<Payment> cases = {
        {"plain fuel sale in cash", QVariant(), 1, 6, QVariant(), 1000, 1, 0, 0, 1000, 0},
        {"non-cash plain fuel sale", QVariant(), 0, 6, QVariant(), 1000, 1, 0, 0, 0, 0},
        {"coupons without a registrar", QVariant(), 0, 6, QVariant(), 1000, QVariant(), 0, 0, 0, 0},
        {"fuel on a pay sheet", 10, 0, 6, 40, 1000, 1, 1000, 1000, 0, 0},
        {"fuel on a discount card", 11, 1, 6, 40, 1000, 1, 1000, 0, 1000, 0},
        {"fuel on a debit card", 12, 0, 6, 40, 1000, 1, 1000, 1000, 0, -1000},
        {"plain shop sale", QVariant(), 1, 5, 1, 250.5, 1, 0, 0, 250.5, 0},
        {"shop return on a pay sheet", 10, 0, 5, 40, -250.5, 1, -250.5, -250.5, 0, 0},
        {"cash number the station does not keep", QVariant(), 1, 6, QVariant(), 1000, 7, 0, 0, 1000, 0},
    };
    for (const Payment& c : cases) {
        SCOPED_TRACE(c.what);
        const int doc = c.docType == 6 ? fuelOrder : sale;
        // Cleared once per case and not between the two calls, so the sum holds this case alone
        // and a second posting would still show as double.
        exec(R"(DELETE FROM "rgCardRests")");
        for (int call = 0; call < 2; ++call) {   // registered twice: counted once
            // A shop sale carries no fuel, so it passes 0 there.
            doOrder(doc, c.agent, c.isCash, c.docType, c.partner, c.docType == 6 ? 1 : 0, c.amount, c.cash);
            // The type is needed beside the number: orders and quick sales draw from separate
            // generators, so their numbers may coincide.
            const QVariantMap k{{"t", c.docType}, {"d", doc}};
            // COALESCE turns the sum over no rows into 0, which is the expected figure where a
            // register is left untouched.
            EXPECT_DOUBLE_EQ(number(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgLimits" WHERE "DocTypeID" = :t AND "DocID" = :d)", k), c.limits);
            EXPECT_DOUBLE_EQ(number(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgDebts" WHERE "DocTypeID" = :t AND "DocID" = :d)", k), c.debts);
            EXPECT_DOUBLE_EQ(number(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgCashes" WHERE "DocTypeID" = :t AND "DocID" = :d
                                       AND "CashID" = 1 AND "SessionID" = :s)", {{"t", c.docType}, {"d", doc}, {"s", shift}}), c.cashes);
            EXPECT_DOUBLE_EQ(number(R"(SELECT COALESCE(SUM("RestDelta"), 0) FROM "rgCardRests" WHERE "DocTypeID" = :t AND "DocID" = :d)", k),
                             c.cardRest);
        }
    }
    // The pay sheet's agent and fuel are what the limits and the shift report read.
    doOrder(fuelOrder, 10, 0, 6, 40, 1, 1000, 1);
    // The register keeps the fuel number given to doOrder() as its GroupID. This last registration
    // is also non-cash, so it removes the 1000 that the final case had left in the cash.
    EXPECT_EQ(scalar(R"(SELECT "GroupID" FROM "rgLimits" WHERE "DocTypeID" = 6 AND "DocID" = :d AND "AgentID" = 10)",
                     {{"d", fuelOrder}}).toInt(), 1);

    // The close's cash collection empties the cash.
    doOrder(sale, QVariant(), 1, 5, 1, 0, 250.5, 1);
    // Receipts and payouts are both entered as positive amounts; the table decides the sign.
    exec(R"(insert into "cmCashReceipt" ("CashID", "SessionID", "Instant", "Amount") values (1, :s, CURRENT_TIMESTAMP, 500))", {{"s", shift}});
    exec(R"(insert into "cmCashOut" ("CashID", "SessionID", "Instant", "Amount") values (1, :s, CURRENT_TIMESTAMP, 100))", {{"s", shift}});
    // 250.5 from the shop sale, plus 500 received, less 100 paid out. The fuel order adds nothing,
    // having just become a pay sheet.
    EXPECT_DOUBLE_EQ(number(R"(SELECT SUM("Amount") FROM "rgCashes" WHERE "CashID" = 1)"), 650.5);
    // The second collection finds an empty cash and must leave it at 0, not take the same money
    // out again.
    for (int call = 0; call < 2; ++call) {
        exec(R"(EXECUTE PROCEDURE "AutoSesCashCollect" (:s))", {{"s", shift}});
        EXPECT_DOUBLE_EQ(number(R"(SELECT SUM("Amount") FROM "rgCashes" WHERE "CashID" = 1)"), 0.0);
    }
}

// Stock of item 1 and the settlement with partner 2 are carried from document to document, so each
// expected figure builds on the one before. Stock in storage 1 goes 30, 20, -20, 20, 15, 14; the
// debt goes -3600, -2400, -900, 0, 2400.
TEST_F(Registers, TradeDocumentsPostStockAndSettlementsOnce)
{
    // A goods item sold by the piece and by the box of 10.
    exec(R"(INSERT INTO "dcItems" ("ItemID", "Name", "UnitID", "NdsID", "FRDepartment") VALUES (1, 'Масло', 1, 1, 16))");
    // Inserting the item alone is enough: the database adds its base unit with factor 1 and a
    // price row for each price with a positive number.
    EXPECT_EQ(number(R"(SELECT COUNT(*) FROM "dcItemUnits" WHERE "ItemID" = 1 AND "UnitID" = 1 AND "Factor" = 1)"), 1.0);
    EXPECT_EQ(number(R"(SELECT COUNT(*) FROM "dcItemPrices" WHERE "ItemID" = 1)"),
              number(R"(SELECT COUNT(*) FROM "dcPrices" WHERE "PriceID" > 0)"));
    exec(R"(INSERT INTO "dcUnits" ("UnitID", "Name") VALUES (5, 'кор'))");
    exec(R"(INSERT INTO "dcItemUnits" ("ItemUnitID", "ItemID", "UnitID", "Factor") VALUES (50, 1, 5, 10))");
    // The database created this unit row, so its key has to be looked up.
    const int piece = scalar(R"(SELECT "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 1 AND "UnitID" = 1)").toInt();
    // Both lambdas query afresh at each call, and an item or partner without rows counts as 0.
    auto stock = [&] { return number(R"(SELECT COALESCE(SUM("Quantity"), 0) FROM "rgItemRests" WHERE "ItemID" = 1 AND "StorageID" = 1)"); };
    auto debt = [&] { return number(R"(SELECT COALESCE(SUM("Amount"), 0) FROM "rgDebts" WHERE "PartnerID" = 2)"); };

    // An imported incoming bill: money columns left out, posted twice.
    exec(R"(INSERT INTO "trInBillH" ("InBillHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "WithinNDS")
            VALUES (1, 0, CURRENT_TIMESTAMP, 2, 2, 1, 1))");
    // Three boxes of 10 at 1200 a box: 30 pieces and 3600 in money. The amounts are NULL so that
    // posting has to work them out.
    exec(R"(INSERT INTO "trInBillD" ("InBillDID", "InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "NpID", "NpAmount", "Total")
            VALUES (1, 1, 1, 3, 50, 1200, NULL, 1, NULL, 0, NULL, NULL))");
    for (int call = 0; call < 2; ++call) {
        exec(R"(EXECUTE PROCEDURE "trDoInBill" (:h))", {{"h", 1}});
        EXPECT_EQ(stock(), 30.0);
        EXPECT_EQ(debt(), -3600.0) << "the station owes the supplier";
    }
    // 600 is a sixth of 3600, which is what a 20 percent tax already contained in the price comes
    // to: 3600 × 20 / 120.
    EXPECT_EQ(number(R"(SELECT "NdsAmount" FROM "trInBillD" WHERE "InBillDID" = 1)"), 600.0);
    // The bill was entered with number 0, and the database gave it the first one.
    EXPECT_EQ(scalar(R"(SELECT "NDoc" FROM "trInBillH" WHERE "InBillHID" = 1)").toInt(), 1);

    // Editing a line reposts; turning the bill into a return reverses it; deleting removes it.
    exec(R"(UPDATE "trInBillD" SET "Quantity" = 2, "Total" = 2400 WHERE "InBillDID" = 1)");
    // Two boxes of 10. No procedure is called after the update, so changing the line must repost
    // by itself.
    EXPECT_EQ(stock(), 20.0);
    EXPECT_EQ(debt(), -2400.0);
    exec(R"(UPDATE "trInBillH" SET "IsReturn" = 1 WHERE "InBillHID" = 1)");
    // The whole movement changes sign, from 20 to -20, and the stock may fall below zero. Clearing
    // the flag afterwards has to restore the 20.
    EXPECT_EQ(stock(), -20.0);
    exec(R"(UPDATE "trInBillH" SET "IsReturn" = 0 WHERE "InBillHID" = 1)");

    // A fresh line (all zeros) moves nothing.
    exec(R"(INSERT INTO "trInBillD" ("InBillDID", "InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "NpID", "NpAmount", "Total")
            VALUES (2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))");
    EXPECT_EQ(stock(), 20.0);

    // Transfer to a second storage, posted twice.
    exec(R"(INSERT INTO "dcStorages" ("StorageID", "Name", "FirmID") VALUES (2, 'Склад', 1))");
    exec(R"(INSERT INTO "trMoveItemH" ("MoveItemHID", "NDoc", "DateDoc", "SrcStorageID", "DstStorageID") VALUES (1, 0, CURRENT_TIMESTAMP, 1, 2))");
    exec(R"(INSERT INTO "trMoveItemD" ("MoveItemDID", "MoveItemHID", "ItemID", "Quantity", "ItemUnitID") VALUES (1, 1, 1, 5, :u))", {{"u", piece}});
    exec(R"(EXECUTE PROCEDURE "trDoMoveItem" (:h))", {{"h", 1}});
    exec(R"(EXECUTE PROCEDURE "trDoMoveItem" (:h))", {{"h", 1}});
    // 20 - 5, as the line is in pieces with factor 1. A transfer counted twice would leave 10.
    EXPECT_EQ(stock(), 15.0);
    EXPECT_EQ(number(R"(SELECT SUM("Quantity") FROM "rgItemRests" WHERE "ItemID" = 1 AND "StorageID" = 2)"), 5.0);

    // An outgoing bill to partner 2 and an opening settlement.
    exec(R"(INSERT INTO "trOutBillH" ("OutBillHID", "IsReturn", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "WithinNDS")
            VALUES (1, 0, 0, CURRENT_TIMESTAMP, 1, 2, 1, 1))");
    // One piece for 1500 takes the stock from 15 to 14 and moves the settlement from -2400 to
    // -900.
    exec(R"(INSERT INTO "trOutBillD" ("OutBillDID", "OutBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "NpID", "NpAmount", "Total")
            VALUES (1, 1, 1, 1, :u, 1500, 1500, 1, 250, 0, 0, 1500))", {{"u", piece}});
    exec(R"(EXECUTE PROCEDURE "trDoOutBill" (:h))", {{"h", 1}});
    EXPECT_EQ(stock(), 14.0);
    EXPECT_EQ(debt(), -900.0);
    exec(R"(INSERT INTO "cmDebtRestH" ("DebtRestHID", "NDoc", "DateDoc") VALUES (1, 1, CURRENT_TIMESTAMP))");
    // An entry with IsCredit 1 adds its amount, so 900 brings the balance to exactly 0. The insert
    // posts it without a procedure call.
    exec(R"(INSERT INTO "cmDebtRestD" ("DebtRestDID", "DebtRestHID", "PartnerID", "IsCredit", "Amount") VALUES (1, 1, 2, 1, 900))");
    EXPECT_EQ(debt(), 0.0);
    EXPECT_EQ(scalar(R"(SELECT "NDoc" FROM "cmDebtRestH" WHERE "DebtRestHID" = 1)").toInt(), 1);

    // Deleting a header takes its lines and its register rows along.
    exec(R"(DELETE FROM "trInBillH" WHERE "InBillHID" = 1)");
    EXPECT_EQ(number(R"(SELECT COUNT(*) FROM "trInBillD")"), 0.0);
    EXPECT_EQ(number(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 1)"), 0.0);
    // With the incoming bill's -2400 gone, 1500 + 900 is left.
    EXPECT_EQ(debt(), 2400.0) << "the outgoing bill and the opening settlement remain";
}

// Two transactions are compared: the sale's own, which must see its uncommitted lines, and the
// separate ones that number() uses, which must not. Rolling back has to undo the stock movement
// with no further cleaning up.
TEST_F(Registers, QuickSaleSeesItsOwnStockAndLeavesNoTraceWhenAbandoned)
{
    openShift();
    exec(R"(INSERT INTO "dcItems" ("ItemID", "Name", "UnitID", "FRDepartment") VALUES (1, 'Вода', 1, 16))");
    exec(R"(INSERT INTO "trItemRestH" ("ItemRestHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID") VALUES (1, 0, CURRENT_TIMESTAMP, 2, 1, 1))");
    const int unit = scalar(R"(SELECT "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 1 AND "UnitID" = 1)").toInt();
    // The opening stock of 10 is posted by this insert alone.
    exec(R"(INSERT INTO "trItemRestD" ("ItemRestDID", "ItemRestHID", "ItemID", "Quantity", "ItemUnitID") VALUES (1, 1, 1, 10, :u))", {{"u", unit}});
    // Shared by both views of the stock, so a difference between them can only come from the
    // transaction used.
    const QString rest = R"(SELECT SUM("Quantity") AS "Rest" FROM "rgItemRests" WHERE "StorageID" = :StorageID AND "ItemID" = :ItemID)";

    // Kept open over several statements. The lines go through run(), because exec() would commit
    // each of them.
    Transaction sale(&db, WriteParams());
    run(&sale, R"(INSERT INTO "trFastTradeH" ("FastTradeHID", "IsReturn", "CashID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "AgentID", "PaymentModeID")
                  VALUES (1, 0, 1, 0, CURRENT_TIMESTAMP, 1, 1, 1, 0, 0))");
    run(&sale, R"(INSERT INTO "trFastTradeD" ("FastTradeDID", "FastTradeHID", "ItemID", "ItemUnitID", "Quantity", "Price", "Amount", "NdsID", "NdsAmount", "NpID", "NpAmount", "Total")
                  VALUES (1, 1, 1, :u, 3, 45, 0, 0, 0, 0, 0, 135))", {{"u", unit}});
    // 10 - 3, seen before any commit.
    EXPECT_EQ(Query::scalar(&sale, rest, {{"StorageID", 1}, {"ItemID", 1}}).toDouble(), 7.0);
    EXPECT_EQ(number(rest, {{"StorageID", 1}, {"ItemID", 1}}), 10.0) << "another workplace sees no uncommitted sale";
    sale.rollback();
    EXPECT_EQ(number(rest, {{"StorageID", 1}, {"ItemID", 1}}), 10.0);

    // A return adds to the stock as a positive quantity of a quick sale.
    Transaction ret(&db, WriteParams());
    run(&ret, R"(INSERT INTO "trFastTradeH" ("FastTradeHID", "IsReturn", "CashID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID")
                 VALUES (2, 1, 1, 0, CURRENT_TIMESTAMP, 1, 1, 1))");
    // The line's quantity is positive, as in a sale; IsReturn in the header makes it add to the
    // stock. The header must therefore be inserted first.
    run(&ret, R"(INSERT INTO "trFastTradeD" ("FastTradeDID", "FastTradeHID", "ItemID", "ItemUnitID", "Quantity", "Price", "Total")
                 VALUES (2, 2, 1, :u, 2, 45, 90))", {{"u", unit}});
    ret.commit();
    // The abandoned sale left no rows, so this sum is the return's 2 alone.
    EXPECT_EQ(number(R"(SELECT SUM("Quantity") FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "Quantity" > 0)"), 2.0);
    // Entered as 0, so a number of 1 or more shows that the database assigned one. Its exact value
    // is not fixed here.
    EXPECT_GE(scalar(R"(SELECT "NDoc" FROM "trFastTradeH" WHERE "FastTradeHID" = 2)").toInt(), 1);
}

} // namespace
