#pragma once
// A program folder with a fresh database, the common data module, the journal and the plug-in
// manager over the program's built-in modules; operators with chosen rights in plain SQL.
#include "platform/db/Database.h"
#include "tests/plugins/PluginsFixture.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class StationTest : public PluginsDbTest {
protected:
    // An operator holding exactly these rights on one module, logged in.
    int LogInWithLaw(const QString& pluginID, bool read, bool write)
    {
        const int id = AddOperator();
        SetLaw(id, pluginID, read, write);
        CurrentUserID = id;
        return id;
    }

    // Moves the generators past the keys a test inserted by hand.
    void SkipKeys()
    {
        for (const char* g : {"dcGenFuelID", "dcGenTankID", "dcGenPumpID", "dcGenHoseID"})
            Scalar(QStringLiteral("SELECT GEN_ID(\"%1\", 100) FROM RDB$DATABASE").arg(QLatin1String(g)));
    }

    // The settings window's part: the page placed in a host, shown, then taken out and applied.
    struct Host {
        QWidget window;
        Host() { window.resize(700, 500); }
    };
};
