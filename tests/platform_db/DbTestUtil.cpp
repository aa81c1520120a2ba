#include "DbTestUtil.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QString templateDb()
{
    const QString env = qEnvironmentVariable("LOVIRAZS_TEMPLATE_DB");
    if (!env.isEmpty() && QFile::exists(env))
        return env;
    // Outside CTest: build one for this process from the schema scripts.
    static QTemporaryDir dir;
    static QString built;
    if (built.isEmpty()) {
        const QString src = qEnvironmentVariable("LOVIRAZS_SOURCE_DIR", QStringLiteral(LOVIR_TEST_SOURCE_DIR));
        const QString out = dir.filePath(QStringLiteral("template.fdb"));
        QProcess p;
        p.start(src + QStringLiteral("/database/build-db.sh"), {out, QStringLiteral("--async")});
        p.waitForFinished(120000);
        if (p.exitCode() == 0)
            built = out;
    }
    return built;
}

} // namespace

TempDatabase::TempDatabase()
{
    m_path = m_dir.filePath(QStringLiteral("test.fdb"));
    const QString tpl = templateDb();
    if (tpl.isEmpty() || !QFile::copy(tpl, m_path))
        ADD_FAILURE() << "no template database";
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

std::unique_ptr<Database> TempDatabase::connect() const
{
    auto db = std::make_unique<Database>();
    db->open(m_path, QStringLiteral("SYSDBA"), QStringLiteral("quibdam"));
    return db;
}

void TempDatabase::exec(Database &db, const QString &sql) const
{
    Transaction tr(&db, TransactionParams::fromWords({"write", "nowait", "concurrency"}));
    Query q(&tr, sql);
    q.execute();
    tr.commit();
}
