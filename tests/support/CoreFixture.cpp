/*
 * Puts the program's global core in place for a test and clears it away afterwards. CoreTest
 * builds a CoreFixture in SetUp and lends out plain pointers to its folder and responder, which
 * are good until TearDown; statements run on the database of the global CommonDM.
 */
#include "tests/support/CoreFixture.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace lovir::test {

CoreFixture::CoreFixture(bool withEventLog)
    : m_dir(std::make_unique<TempProgramDir>(true))
    , m_responder(std::make_unique<Responder>())
{
    CommonDM = new TCommonDM();
    if (withEventLog) EventLog = new TEventLog();
    InstallExceptHandler();
    ConnectErrorReporter();
}

CoreFixture::~CoreFixture()
{
    UninstallExceptHandler();
    // Null when the fixture was built without a journal, which delete accepts.
    delete EventLog;
    EventLog = nullptr;
    delete CommonDM;
    CommonDM = nullptr;
    m_responder.reset();
    // The folder goes last, once the data module that uses the database in it is gone.
    m_dir.reset();
}

::Database* CoreFixture::database() const
{
    return CommonDM ? CommonDM->Database : nullptr;
}

void CoreFixture::exec(const QString& sql, const QVariantMap& params)
{
    Query::executeOnce(database(), sql, params);
}

QVariant CoreFixture::scalar(const QString& sql, const QVariantMap& params)
{
    return Query::scalarOnce(database(), sql, params);
}

void CoreTest::SetUp()
{
    m_core = std::make_unique<CoreFixture>();
    dir = &m_core->dir();
    responder = &m_core->responder();
}

void CoreTest::TearDown()
{
    dir = nullptr;
    responder = nullptr;
    m_core.reset();
}

} // namespace lovir::test
