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
    delete EventLog;
    EventLog = nullptr;
    delete CommonDM;
    CommonDM = nullptr;
    m_responder.reset();
    m_dir.reset();
}

::Database* CoreFixture::database() const
{
    return CommonDM ? CommonDM->Database : nullptr;
}

void CoreFixture::exec(const QString& sql, const QVariantMap& params)
{
    Transaction tr(database(), TransactionParams::fromWords({QStringLiteral("write"), QStringLiteral("nowait"),
                                                             QStringLiteral("rec_version"), QStringLiteral("read_committed")}));
    Query q(&tr, sql);
    for (auto it = params.begin(); it != params.end(); ++it) q.setParam(it.key(), it.value());
    q.execute();
    tr.commit();
}

QVariant CoreFixture::scalar(const QString& sql, const QVariantMap& params)
{
    Transaction tr(database(), TransactionParams::fromWords({QStringLiteral("read"), QStringLiteral("nowait"),
                                                             QStringLiteral("rec_version"), QStringLiteral("read_committed")}));
    const QVariant v = Query::scalar(&tr, sql, params);
    if (tr.inTransaction()) tr.commit();
    return v;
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
