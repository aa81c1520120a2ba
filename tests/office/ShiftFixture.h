/*
 * Fills a database with one fixed station and one closed shift, purely by handing SQL text to the
 * caller's exec callback. AddStation writes the reference rows and AddShift the session with its
 * documents, which point back to those rows by literal id, so AddStation has to run first. The ids
 * are fixed, so the pair is meant for a database that does not hold these rows yet. Amounts,
 * volumes and masses agree with each other, so changing one number usually means changing the rows
 * derived from it.
 */
#pragma once
// A closed shift with rows for every section of the shift export and for the generic export:
// one fuel in one tank, hose 3 of dispenser 1, a pipeline, orders (two plain ones on hose 3,
// one of an agent whose card has a password, two of the office kind), a pipeline sale and
// receipt, a tanker receipt, a quick sale, cash, a coupon, a card movement and two hose locks
// (one before the shift).
#include "tests/support/CoreFixture.h"

#include <ostream>

namespace office::test {

// AddShift writes 10 as a literal in its SQL, so this constant and those statements have to change
// together.
inline constexpr int kShiftID = 10;
// Stored as the PMID of payment mode 102, the mode that orders 4 and 5 are paid with.
inline constexpr const char* kOfficeKind = "{BBC2CA8E-0AD9-4774-BCC5-103490224A1C}";

inline void AddStation(lovir::test::CoreTest* t, const std::function<void(const QString&)>& exec)
{
    (void)t;
    // The price 50.5 is the base of the order amounts in AddShift: 10.5 litres give 530.25, and
    // 20.25 litres give 1022.625, stored as 1022.63.
    exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price", "ExtCode") VALUES (1, 1, 'АИ-92', 'Бензин АИ-92', 50.5, 'F92'))");
    // CalculMass follows from the volume at density 0.74: 10000 * 0.74 = 7400.
    exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "CalculVolume", "CalculMass", "Address",
            "ExtCode", "DeadRest", "DeadRestLiter") VALUES (1, 1, 1, 20000, 2800, 10000, 7400, 1, 'T1', 100, 150.5))");
    exec(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (1, 1, 1))");
    // Num 3 and NumInPump 1 differ on purpose of the data: an export that mixes up the two
    // numberings shows a different value.
    exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "Num", "NumInPump", "Address", "Adder") VALUES (3, 1, 1, 3, 1, 1, 1000))");
    // DuctID 1 carries Number 2, so the key and the visible number can be told apart in the
    // output.
    exec(R"(INSERT INTO "dcDucts" ("DuctID", "Number", "DuctTypeID", "Name", "TankID", "FuelID") VALUES (1, 2, 2, 'Труба', 1, 1))");
    exec(R"(INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID", "ExtCode")
            VALUES (101, 'Наличные', '{11111111-0000-0000-0000-000000000001}', '{7B7C50C4-9BD9-4A90-9B29-B86116DD9A09}', 'PM1'))");
    // The one statement here built with arg(): %1 becomes kOfficeKind, so the SQL must hold no
    // other %n marker.
    exec(QStringLiteral(R"(INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID", "ExtCode")
            VALUES (102, 'Офис', '{11111111-0000-0000-0000-000000000002}', '%1', 'PMO'))").arg(kOfficeKind));
    exec(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "PriceID", "Inn", "ExtCode") VALUES (5, 'Ромашка', 'ООО Ромашка', 1, '7700000001', 'P5'))");
    // Agent 5 belongs to partner 5. The card movement, the limit row and the quick sale in
    // AddShift all name this agent.
    exec(R"(INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "Enable", "Password", "ExtCode")
            VALUES (5, 'CARD5', 5, 0, 'Петров', 1, 'тайна', 'A5'))");
    exec(R"(INSERT INTO "dcItems" ("ItemID", "ExtCode", "Name", "FullName", "ItemsGrpID", "NdsID", "UnitID", "ItemCode", "FRDepartment", "Hash")
            VALUES (101, 'I101', 'Масло', 'Масло моторное', 0, 1, 1, '4600000000001', 2, 'h101'))");
    // Clears prices already stored for item 101, so that the insert below leaves it a single one,
    // 150.25 on price list 1.
    exec(R"(DELETE FROM "dcItemPrices" WHERE "ItemID" = 101)");
    exec(R"(INSERT INTO "dcItemPrices" ("ItemPriceID", "ItemID", "PriceID", "Value") VALUES (101, 101, 1, 150.25))");
}

// The session goes in first because the statements after it either update rows of session 10 or
// insert rows that name it.
inline void AddShift(const std::function<void(const QString&)>& exec)
{
    exec(R"(INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime", "EndDateTime", "RegFault", "UserID")
            VALUES (10, 7, 'Иванов', '2026-03-01 08:00:00', '2026-03-01 20:00:00', 0, 0))");
    // An UPDATE, not an INSERT: the tank rows of session 10 must exist once the session is added,
    // and with no matching row this would change nothing and raise no error. Mass is the actual
    // volume by density: 9960.25 * 0.74 = 7370.585, stored as 7370.59.
    exec(R"(UPDATE "flSesTanks" SET "StartFuelVolume" = 10000, "FactFuelVolume" = 9960.25, "Density" = 0.74, "Temperature" = 12.5,
            "Height" = 1500, "Mass" = 7370.59, "Water" = 3 WHERE "SessionID" = 10)");
    // Also relies on rows being there already. The counter moves by 1500 - 500 = 1000, the volume
    // of the pipeline sale below.
    exec(R"(UPDATE "flSesDucts" SET "StartAdder" = 500, "EndAdder" = 1500 WHERE "SessionID" = 10)");
    // Masses are volume * 0.74 rounded to two places, for example 20.25 * 0.74 = 14.985, stored as
    // 14.99. Orders 1 to 3 leave ExtData out; 4 and 5 set it.
    const char* orders[] = {
        R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "Density", "Mass", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
           VALUES (1, 1, 10, 10.5, 530.25, 0.74, 7.77, '2026-03-01 09:00:00', 1, 1, 3, 101))",
        R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "Density", "Mass", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
           VALUES (2, 2, 10, 20.25, 1022.63, 0.74, 14.99, '2026-03-01 10:00:00', 1, 1, 3, 101))",
        R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "Density", "Mass", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
           VALUES (3, 3, 10, 40, 2020, 0.74, 29.6, '2026-03-01 11:00:00', 1, 1, 3, 101))",
        R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "Density", "Mass", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID", "ExtData")
           VALUES (4, 4, 10, 5, 252.5, 0.74, 3.7, '2026-03-01 12:00:00', 1, 1, 3, 102, '<Bag><Car>А123</Car><Empty/></Bag>'))",
        R"(INSERT INTO "flOrders" ("OrderID", "OrderNum", "SessionID", "Volume", "Amount", "Density", "Mass", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID", "ExtData")
           VALUES (5, 5, 10, 6, 303, 0.74, 4.44, '2026-03-01 13:00:00', 1, 1, 3, 102, ''))",
    };
    // The literals are narrow strings and order 4 holds Cyrillic text, so they have to be decoded
    // as UTF-8.
    for (const char* o : orders) exec(QString::fromUtf8(o));
    // DocID 3 with the same time and amount, 2020, ties this row to order 3 and makes it the
    // agent's order.
    exec(R"(INSERT INTO "rgLimits" ("LimitID", "AgentID", "PartnerID", "DocID", "DocTypeID", "Date", "Amount", "SessionID")
            VALUES (1, 5, 5, 3, 6, '2026-03-01 11:00:00', 2020, 10))");
    // 1000 litres at 50.5 give 50500, and at 0.74 a mass of 740.
    exec(R"(INSERT INTO "flOutDuctOrders" ("OutDuctOrderID", "SessionID", "DuctID", "TankID", "FuelID", "PaymentModeID", "Volume",
            "Amount", "Mass", "Density", "Temperature", "AccountingType") VALUES (1, 10, 1, 1, 1, 101, 1000, 50500, 740, 0.74, 11.5, 0))");
    exec(R"(INSERT INTO "flRecepts" ("ReceptID", "SessionID", "ReceptDateTime", "DocVolume", "PartnerID", "DocMass", "DocDensity",
            "FuelID", "TankID", "Amount") VALUES (1, 10, '2026-03-01 14:00:00', 5000, 5, 3700, 0.745, 1, 1, 200000))");
    exec(R"(INSERT INTO "flInDuctOrders" ("InDuctOrderID", "OrderNum", "SessionID", "DuctID", "FuelID", "TankID", "Volume", "Amount",
            "Mass", "Density", "Temperature", "AccountingType") VALUES (1, 1, 10, 1, 1, 1, 300, 15150, 222, 0.74, 10, 1))");
    // The header comes before its line, which refers to it through FastTradeHID 1.
    exec(R"(INSERT INTO "trFastTradeH" ("FastTradeHID", "IsReturn", "CashID", "NDoc", "DateDoc", "PriceID", "PartnerID", "AgentID",
            "PaymentModeID", "SessionID") VALUES (1, 0, 1, 17, '2026-03-01 15:00:00', 1, 5, 5, 101, 10))");
    // Two pieces at 150.25, the item's own price, give 300.5.
    exec(R"(INSERT INTO "trFastTradeD" ("FastTradeDID", "FastTradeHID", "ItemID", "Quantity", "Price", "Amount", "NdsID", "Total")
            VALUES (1, 1, 101, 2, 150.25, 300.5, 1, 300.5))");
    // The two cash rows repeat the amounts and times of orders 1 and 2, so the cash of the shift
    // is 530.25 + 1022.63 = 1552.88.
    exec(R"(INSERT INTO "rgCashes" ("CashMoveID", "DocTypeID", "DocID", "CashID", "Amount", "SessionID", "Instant")
            VALUES (1, 6, 1, 1, 530.25, 10, '2026-03-01 09:00:00'))");
    exec(R"(INSERT INTO "rgCashes" ("CashMoveID", "DocTypeID", "DocID", "CashID", "Amount", "SessionID", "Instant")
            VALUES (2, 6, 2, 1, 1022.63, 10, '2026-03-01 10:00:00'))");
    // VolumeFact 9.5 is less than the coupon's 10 litres, so the two columns cannot be swapped
    // unnoticed. Amount is 10 * 50.5 = 505.
    exec(R"(INSERT INTO "rgCoupons" ("CouponID", "DocID", "DocTypeID", "SessionID", "Date", "Volume", "Amount", "VolumeFact",
            "CouponCode", "CouponFuelName", "CouponVolume") VALUES (1, 1, 6, 10, '2026-03-01 16:00:00', 10, 505, 9.5, 'C1', 'АИ-92', '10'))");
    // The charge of order 3: RestDelta -2020 leaving 7980 means the card held 10000 before it.
    exec(R"(INSERT INTO "rgCardRests" ("CardRestID", "AgentID", "DateTime", "DocTypeID", "DocID", "FuelName", "CardCode", "Volume",
            "Amount", "Price", "RestDelta", "RestAfter", "SessionID") VALUES (1, 5, '2026-03-01 11:00:00', 6, 3, 'АИ-92', 'CARD5', 40, 2020, 50.5, -2020, 7980, 10))");
    // These rows carry no session id, so only the time places them: 07:00 falls before the 08:00
    // start, and 17:00 below falls inside the shift.
    exec(R"(INSERT INTO "flLockHoses" ("LockHoseID", "Num", "UserID", "DateTime", "HoseID", "Action", "Description")
            VALUES (1, 1, 0, '2026-03-01 07:00:00', 3, 1, 'до смены'))");
    exec(R"(INSERT INTO "flLockHoses" ("LockHoseID", "Num", "UserID", "DateTime", "HoseID", "Action", "Description")
            VALUES (2, 2, 0, '2026-03-01 17:00:00', 3, 1, 'ремонт'))");
}

} // namespace office::test
