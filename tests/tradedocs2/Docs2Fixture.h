#pragma once
// A program folder with a fresh database, the common data module, the journal and the plug-in
// manager over the program's built-in modules, as the settings window and the main window
// reach the trade documents.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Database.h"
#include "tests/support/CoreFixture.h"

#include <gtest/gtest.h>
#include <memory>

class Docs2Test : public lovir::test::CoreTest {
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

    // An operator holding exactly these rights on one module (none elsewhere), logged in.
    int LogInWithLaw(const QString& pluginID, bool read, bool write)
    {
        const int id = int(CommonDM->Database->genId("sysGenUserID"));
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :login, '1'))",
             {{"id", id}, {"login", QStringLiteral("op%1").arg(id)}});
        Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 0, "WriteLaw" = 0 WHERE "UserID" = :u)", {{"u", id}});
        if (!pluginID.isEmpty())
            Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = :r, "WriteLaw" = :w WHERE "UserID" = :u
                    AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))",
                 {{"r", read ? 1 : 0}, {"w", write ? 1 : 0}, {"u", id}, {"p", pluginID}});
        CurrentUserID = id;
        return id;
    }

    template <class T> std::shared_ptr<T> Plugin(const char* guid)
    {
        return std::dynamic_pointer_cast<T>(PluginManager->PluginByID(QString::fromLatin1(guid), true));
    }
};
