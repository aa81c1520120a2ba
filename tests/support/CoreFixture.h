#pragma once
// A working core for tests: a temporary program folder with a fresh copy of the template
// database, the common data module connected to it, the event journal and the error reporter,
// and a scripted responder. Everything is torn down in reverse order.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

class Database;

namespace lovir::test {

class CoreFixture {
public:
    explicit CoreFixture(bool withEventLog = true);
    ~CoreFixture();

    TempProgramDir& dir() { return *m_dir; }
    Responder& responder() { return *m_responder; }
    ::Database* database() const;
    // Runs one statement with named values in a transaction of its own, committed at once.
    void exec(const QString& sql, const QVariantMap& params = {});
    QVariant scalar(const QString& sql, const QVariantMap& params = {});

private:
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<Responder> m_responder;
};

// The same core as a GoogleTest fixture: set up before each test, torn down after it.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Exec(const QString& sql, const QVariantMap& params = {}) { m_core->exec(sql, params); }
    QVariant Scalar(const QString& sql, const QVariantMap& params = {}) { return m_core->scalar(sql, params); }

    TempProgramDir* dir = nullptr;
    Responder* responder = nullptr;

private:
    std::unique_ptr<CoreFixture> m_core;
};

} // namespace lovir::test
