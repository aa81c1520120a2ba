#pragma once
// A program folder with a fresh database, the common data module, the journal and the plug-in
// manager over the program's built-in modules, as the settings window and the main window
// reach the trade documents.
#include "platform/db/Database.h"
#include "tests/plugins/PluginsFixture.h"

#include <gtest/gtest.h>
#include <memory>

class Docs2Test : public PluginsDbTest {
protected:
    // An operator holding exactly these rights on one module (none elsewhere), logged in.
    int LogInWithLaw(const QString& pluginID, bool read, bool write)
    {
        const int id = AddOperator();
        Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 0, "WriteLaw" = 0 WHERE "UserID" = :u)", {{"u", id}});
        if (!pluginID.isEmpty()) SetLaw(id, pluginID, read, write);
        CurrentUserID = id;
        return id;
    }
};
