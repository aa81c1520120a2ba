#pragma once
// A program folder with a fresh database, the common data module, the journal and the plug-in
// manager over the program's built-in modules, with plain-SQL helpers for operators and rights.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/CoreFixture.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

class PluginsDbTest : public lovir::test::CoreTest {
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

    // A live operator with no rights (the database gives a new operator one row per module).
    int AddUser(const QString& login, const QString& psw = "1")
    {
        const int id = int(CommonDM->Database->genId("sysGenUserID"));
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :login, :psw))",
             {{"id", id}, {"login", login}, {"psw", psw}});
        return id;
    }

    // A live operator named after its key ("op<key>").
    int AddOperator()
    {
        const int id = int(CommonDM->Database->genId("sysGenUserID"));
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :login, '1'))",
             {{"id", id}, {"login", QStringLiteral("op%1").arg(id)}});
        return id;
    }

    void SetLaw(int userID, const QString& pluginID, bool read, bool write)
    {
        Exec(R"(UPDATE "sysUsersLaw" SET "ReadLaw" = :r, "WriteLaw" = :w WHERE "UserID" = :u
                AND "ModuleID" = (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = :p))",
             {{"r", read ? 1 : 0}, {"w", write ? 1 : 0}, {"u", userID}, {"p", pluginID}});
    }

    int EventCount(int category, const QString& textPart = {})
    {
        return Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = :c
                         AND "EventString" CONTAINING :t)",
                      {{"c", category}, {"t", textPart}})
            .toInt();
    }

    // The demo station's reference rows (fuels, tanks, dispensers, goods, documents, a past shift)
    // as the demo database holds them.
    void LoadDemoStation()
    {
        QFile script(lovir::test::SourceDir() + QStringLiteral("/database/demo/01-station.sql"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(script.readAll());
        text.remove(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption));
        for (const QString& statement : text.split(QLatin1Char(';')))
            if (!statement.trimmed().isEmpty()) Exec(statement.trimmed());
        Exec(R"(EXECUTE PROCEDURE "flHoseRecalculation")");
    }

    template <class T> std::shared_ptr<T> Plugin(const char* guid)
    {
        return std::dynamic_pointer_cast<T>(PluginManager->PluginByID(QString::fromLatin1(guid), true));
    }
};
