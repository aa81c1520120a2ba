#pragma once
// A program folder with a fresh database, the common data module, the journal and the plug-in
// manager over the program's built-in modules; operators with chosen rights in plain SQL.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/CoreFixture.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class StationTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        RegisterBuiltInModules();
        PluginManager = std::make_shared<TPluginManager>();
        CurrentUserID = 0;
        CurrentSessionID = 0;
    }

    void TearDown() override
    {
        PluginManager.reset();
        CurrentUserID = 0;
        CurrentSessionID = 0;
        CoreTest::TearDown();
    }

    // An operator holding exactly these rights on one module, logged in.
    int LogInWithLaw(const QString& pluginID, bool read, bool write)
    {
        const int id = int(CommonDM->Database->genId("sysGenUserID"));
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :login, '1'))",
             {{"id", id}, {"login", QStringLiteral("op%1").arg(id)}});
        Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = :r, "WriteLaw" = :w WHERE "UserID" = :u
                AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))",
             {{"r", read ? 1 : 0}, {"w", write ? 1 : 0}, {"u", id}, {"p", pluginID}});
        CurrentUserID = id;
        return id;
    }

    // Moves the generators past the keys a test inserted by hand.
    void SkipKeys()
    {
        for (const char* g : {"dcGenFuelID", "dcGenTankID", "dcGenPumpID", "dcGenHoseID"})
            Scalar(QStringLiteral("SELECT GEN_ID(\"%1\", 100) FROM RDB$DATABASE").arg(QLatin1String(g)));
    }

    int EventCount(int category, const QString& textPart = {})
    {
        return Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = :c
                         AND "EventString" CONTAINING :t)",
                      {{"c", category}, {"t", textPart}})
            .toInt();
    }

    template <class T> std::shared_ptr<T> Plugin(const char* guid)
    {
        return std::dynamic_pointer_cast<T>(PluginManager->PluginByID(QString::fromLatin1(guid), true));
    }

    // The settings window's part: the page placed in a host, shown, then taken out and applied.
    struct Host {
        QWidget window;
        Host() { window.resize(700, 500); }
    };
};
