#pragma once
// A fresh database with the program's built-in modules, an operator holding every right, and no
// responder: every window runs its own loop and every box is a real one, answered by keys.
#include "tests/support/Drive.h"
#include "tests/plugins/PluginsFixture.h"

#include "platform/sys/FormatSettings.h"
#include "platform/ui/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

class CursorTest : public PluginsDbTest {
protected:
    void SetUp() override
    {
        PluginsDbTest::SetUp();
        lovir::FormatSettings::useRussian();
        lovir::ClearUiResponder();
        // a key of its own, clear of the demo station's operators
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (900, 'op900', '1'))");
        Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = 1, "WriteLaw" = 1 WHERE "UserID" = 900)");
        CurrentUserID = 900;
    }
    void TearDown() override
    {
        // the core's own responder comes back for the teardown
        PluginsDbTest::TearDown();
    }
};
