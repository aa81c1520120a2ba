#pragma once
// A fresh copy of the template database, opened through the program's database layer,
// with short helpers for one-statement transactions.
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace lovir::test {

inline TransactionParams WriteParams()
{
    return TransactionParams::readCommittedWrite();
}

class DbFixture : public testing::Test {
protected:
    void SetUp() override
    {
        db.open(dir.databasePath(), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    }
    void TearDown() override { db.close(); }

    // Runs one statement in a transaction of its own and commits it.
    void exec(const QString& sql, const QVariantMap& params = {}) { Query::executeOnce(&db, sql, params); }
    static void run(Transaction* tr, const QString& sql, const QVariantMap& params = {})
    {
        Query q(tr, sql);
        for (auto it = params.begin(); it != params.end(); ++it) q.setParam(it.key(), it.value());
        q.execute();
    }
    QVariant scalar(const QString& sql, const QVariantMap& params = {}) { return Query::scalarOnce(&db, sql, params); }
    double number(const QString& sql, const QVariantMap& params = {})
    {
        return scalar(sql, params).toDouble();
    }
    // The server's text of the error f raises, or an empty text when it raises none.
    static QString errorOf(const std::function<void()>& f, DbError::Kind* kind = nullptr)
    {
        try {
            f();
        } catch (const DbError& e) {
            if (kind) *kind = e.kind();
            return e.text();
        }
        return {};
    }

    // A small forecourt: fuel 1 in tank 1, dispenser 1 with hose 1 drawing from it.
    void addForecourt()
    {
        exec(R"(INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price") VALUES (1, 1, 'АИ-92', 'Бензин АИ-92', 50))");
        exec(R"(INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "CalculVolume", "CalculMass", "Address")
                VALUES (1, 1, 1, 20000, 2800, 10000, 7400, 1))");
        exec(R"(INSERT INTO "dcPumps" ("PumpID", "Num", "Address") VALUES (1, 1, 1))");
        exec(R"(INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (1, 1, 1, 1, 1, 1000))");
    }
    // Opens a shift as the shifts plug-in does (the database numbers it).
    int openShift()
    {
        const int id = int(db.genId(QStringLiteral("sysGenSessionID")));
        exec(R"(INSERT INTO "sysSessions" ("SessionID", "UserName", "StartDateTime", "RegFault", "UserID")
                VALUES (:id, 'Администратор', CURRENT_TIMESTAMP, 0, 0))", {{"id", id}});
        return id;
    }

    TempProgramDir dir;
    Database db;
};

} // namespace lovir::test
