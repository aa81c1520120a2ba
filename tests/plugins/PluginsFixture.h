#pragma once
// A program folder with a fresh database, the common data module, the journal and the plug-in
// manager, with plain-SQL helpers for operators and rights.
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

class PluginsDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::make_unique<lovir::test::TempProgramDir>();
        responder = std::make_unique<lovir::test::Responder>();
        CommonDM = new TCommonDM();
        EventLog = new TEventLog();
        PluginManager = std::make_shared<TPluginManager>();
        CurrentUserID = 0;
        CurrentSessionID = 0;
    }

    void TearDown() override
    {
        PluginManager.reset();
        CurrentUserID = 0;
        CurrentSessionID = 0;
        delete EventLog;
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = nullptr;
        responder.reset();
        dir.reset();
    }

    void Exec(const QString& sql, const QVariantMap& params = {})
    {
        Transaction tr(CommonDM->Database,
                       TransactionParams::fromWords({"write", "nowait", "rec_version", "read_committed"}));
        Query q(&tr, sql);
        for (auto it = params.begin(); it != params.end(); ++it)
            q.setParam(it.key(), it.value());
        q.execute();
        tr.commit();
    }

    QVariant Scalar(const QString& sql, const QVariantMap& params = {})
    {
        Transaction tr(CommonDM->Database,
                       TransactionParams::fromWords({"read", "nowait", "rec_version", "read_committed"}));
        const QVariant v = Query::scalar(&tr, sql, params);
        tr.commit();
        return v;
    }

    // A live operator with no rights (the database gives a new operator one row per module).
    int AddUser(const QString& login, const QString& psw = "1")
    {
        const int id = int(CommonDM->Database->genId("sysGenUserID"));
        Exec(R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash") VALUES (:id, :login, :psw))",
             {{"id", id}, {"login", login}, {"psw", psw}});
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

    std::unique_ptr<lovir::test::TempProgramDir> dir;
    std::unique_ptr<lovir::test::Responder> responder;
};
