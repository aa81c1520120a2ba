/*
 * Copies the template database into a temporary folder and opens connections to that copy; the
 * object has to outlive the connections that use it.
 */
#include "DbTestUtil.h"

#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>


TempDatabase::TempDatabase()
{
    m_path = m_dir.filePath(QStringLiteral("test.fdb"));
    try {
        lovir::test::CopyTemplateDatabase(m_path);
    } catch (const std::exception &e) {
        // Recorded rather than thrown, so the object is still built with its path set.
        ADD_FAILURE() << e.what();
    }
}

std::unique_ptr<Database> TempDatabase::connect() const
{
    auto db = std::make_unique<Database>();
    db->open(m_path, QStringLiteral("SYSDBA"), QStringLiteral("quibdam"));
    return db;
}

void TempDatabase::exec(Database &db, const QString &sql) const
{
    Query::executeOnce(&db, sql);
}
