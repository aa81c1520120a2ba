// A workplace killed in the middle of a sale: what the database holds afterwards, and what the
// next start makes of it.
#include "FastSaleFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

using namespace FastTrade;

namespace {
const char* const kPoint = "LOVIRAZS_FASTSALE_KILL";
}

// Runs only as the child of the test below: a sale of oil and water, stopped by SIGKILL.
TEST_F(FastSale, KilledChild)
{
    const QByteArray point = qgetenv(kPoint);
    if (point.isEmpty()) GTEST_SKIP() << "run by KillingTheWorkplaceLeavesOneBooking";
    std::cout << "DIR=" << dir->path().toStdString() << std::endl;
    CommitPointHook() = [point](TCommitPoint p) {
        if (QByteArray::number(int(p)) == point) ::raise(SIGKILL);
    };
    auto* f = Open();
    ASSERT_TRUE(f);
    Pick(1);
    Pick(3);
    PayCash(QStringLiteral("1000"));
    QTest::keyClick(f->Widget("ItemGrid"), Qt::Key_Tab);
    QTest::keyClick(f->Widget("OrderGrid"), Qt::Key_Return);
    FAIL() << "not killed";
}

TEST_F(FastSale, KillingTheWorkplaceLeavesOneBooking)
{
    const struct {
        TCommitPoint point;
        const char* name;
        int pending;
        lovir::MsgButton answer;   // to the question at the next start
        int stockRows, cashRows;
    } cases[] = {
        {TCommitPoint::Stored, "stored, not paid, dropped", 1, lovir::MsgButton::No, 0, 0},
        {TCommitPoint::Stored, "stored, not paid, registered", 1, lovir::MsgButton::Yes, 2, 1},
        {TCommitPoint::Stored, "stored, left for the operator to look at the tape", 1, lovir::MsgButton::Cancel, 2, 0},
        {TCommitPoint::Printed, "printed, not registered", 2, lovir::MsgButton::Yes, 2, 1},
        {TCommitPoint::Registered, "registered", 0, lovir::MsgButton::NoButton, 2, 1},
    };
    // The killed workplaces run side by side, each in a folder of its own; each is then checked
    // in turn here.
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<std::unique_ptr<QTemporaryDir>> locks;
    for (const auto& c : cases) {
        auto& child = children.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (auto& l = locks.emplace_back(lovir::test::ChildEngineLocks())) env.insert(QStringLiteral("FIREBIRD_LOCK"), l->path());
        env.insert(QString::fromLatin1(kPoint), QString::number(int(c.point)));
        child->setProcessEnvironment(env);
        // Unread while another child is waited for: its messages go straight to this log.
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=FastSale.KilledChild")});
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        QProcess& child = *children[i];
        SCOPED_TRACE(c.name);
        // One may have ended while an earlier one was checked.
        ASSERT_TRUE(child.state() == QProcess::NotRunning || child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString();
        const qsizetype at = out.indexOf(QStringLiteral("DIR="));
        ASSERT_GE(at, 0) << out.toStdString();
        const QString childDir = out.mid(at + 4).section(QLatin1Char('\n'), 0, 0).trimmed();

        // This workplace starts again on what the killed one left.
        delete EventLog;
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = nullptr;
        QFile::remove(dir->databasePath());
        ASSERT_TRUE(QFile::copy(childDir + QStringLiteral("/LovirAZS.fdb"), dir->databasePath()));
        QDir(childDir).removeRecursively();
        CommonDM = new TCommonDM();
        EventLog = new TEventLog();
        EventLog->OnLog = [this](quint8 c, const QString& t) { journal << QStringLiteral("%1|%2").arg(c).arg(t); };
        const int doc = Count(QStringLiteral(R"(SELECT MAX("FastTradeHID") FROM "trFastTradeH")"));
        ASSERT_GT(doc, 0);
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT "Pending" FROM "trFastTradeH" WHERE "FastTradeHID" = :d)"), {{"d", doc}}), c.pending);
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), 2);

        journal.clear();
        if (c.answer != lovir::MsgButton::NoButton) responder->answer(QStringLiteral("на сумму 735,00"), c.answer);
        FinishPendingSales();
        EXPECT_EQ(responder->pendingAnswers(), 0);
        if (c.pending == 1) {
            // The receipt may be on the tape: the operator is sent to look, and no default
            // answer either books or deletes the sale.
            ASSERT_FALSE(responder->shown().isEmpty());
            const lovir::MessageRequest& asked = responder->shown().last();
            EXPECT_TRUE(asked.text.contains(QStringLiteral("Чек мог быть напечатан"))) << asked.text.toStdString();
            EXPECT_TRUE(asked.text.contains(QStringLiteral("Проверьте ленту"))) << asked.text.toStdString();
            EXPECT_EQ(asked.defaultButton, lovir::MsgButton::Cancel);
        }
        if (c.pending != 0) {
            EXPECT_TRUE(journal.filter(QStringLiteral("незавершенная продажа №1 на сумму 735.00")).size() == 1)
            << journal.join('\n').toStdString();
        }
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgItemRests" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}),
                  c.stockRows);
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), c.cashRows);
        if (c.cashRows) {
            EXPECT_EQ(Money(QStringLiteral(R"(SELECT "Amount" FROM "rgCashes" WHERE "DocTypeID" = 5 AND "DocID" = :d)"), {{"d", doc}}), M("735"));
        }
        const bool left = c.answer == lovir::MsgButton::Cancel;
        EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH" WHERE "Pending" <> 0)")), left ? 1 : 0);
        // Nothing is asked a second time, unless the sale was left for later.
        if (left) responder->answer(QStringLiteral("на сумму 735,00"), lovir::MsgButton::No);
        FinishPendingSales();
        EXPECT_TRUE(responder->shown().size() <= (left ? 2 : 1));
        if (left) {
            EXPECT_EQ(Count(QStringLiteral(R"(SELECT COUNT(*) FROM "trFastTradeH")")), 0);
        }
        responder.reset();
        responder = std::make_unique<lovir::test::Responder>();
    }
}
