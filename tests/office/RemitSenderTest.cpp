// The sender of deferred packets against the stand-in office: packets queued while the office
// is unreachable are delivered in order once it answers; a crash between the office's reply and
// the row's mark sends the packet again and the office still books it once.
#include "OfficeStandIn.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/FormatSettings.h"
#include "shifts/OfficeLinkUnit.h"
#include "shifts/OfficePacketUnit.h"
#include "shifts/RemitPacketUnit.h"
#include "shifts/RemitSenderUnit.h"
#include "tests/support/CoreFixture.h"

#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

using office::test::OfficeStandIn;
using lovir::XmlDocument;

namespace {

class RemitSenderTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
    }
    // Queues requests as the cash desk does, with the link deferring them.
    QList<int> Queue(const QList<std::pair<int, int>>& pairs)
    {
        QList<int> ids;
        Tdms link;
        link.Mode = 3;
        for (const auto& [cls, cmd] : pairs) {
            XmlDocument r = office::BuildPacket({"CmdClass", "Cmd"}, {cls, cmd}, {"N"}, {ids.size() + 1});
            int id = 0;
            EXPECT_EQ(link.SendCommand(r, id), 0);
            ids << id;
        }
        return ids;
    }
    static std::unique_ptr<Tdms> Link(quint16 port)
    {
        auto l = std::make_unique<Tdms>();
        l->SetHost("127.0.0.1");
        l->SetPort(port);
        l->SetTimeouts(1000, 1000);
        return l;
    }
    int Waiting() { return TdmRemitPacket(CommonDM->Database).CountWaiting().High; }
};

TEST_F(RemitSenderTest, QueuedWhileUnreachableThenDeliveredInOrder)
{
    // Priorities 9, 1, 0, 1, 3: delivered 0, 1, 1, 3, 9, each group by id.
    const QList<int> ids = Queue({{200, 5}, {50, 2}, {51, 2}, {51, 3}, {54, 9}});
    quint16 dead;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        dead = s.serverPort();
    }
    auto down = Link(dead);
    TRemitSender offline(CommonDM->Database, down.get());
    const TRemitRound r0 = offline.RunRound();
    EXPECT_EQ(r0.Sent, 0);
    EXPECT_FALSE(r0.LastError.isEmpty());
    EXPECT_EQ(Waiting(), 5);
    EXPECT_GE(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 94 AND "EventString" STARTING WITH 'RemitSender')").toInt(), 1);
    EXPECT_TRUE(responder->shown().isEmpty());   // no boxes

    OfficeStandIn office;
    auto up = Link(office.port());
    TRemitSender sender(CommonDM->Database, up.get());
    const TRemitRound r1 = sender.RunRound();
    EXPECT_EQ(r1.Sent, 5);
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(office.booked(), QStringList({QString::number(ids[2]), QString::number(ids[1]), QString::number(ids[3]),
                                            QString::number(ids[4]), QString::number(ids[0])}));
    EXPECT_EQ(sender.RunRound().Sent, 0);
}

TEST_F(RemitSenderTest, ACrashBetweenReplyAndMarkIsBookedOnce)
{
    const QList<int> ids = Queue({{51, 2}, {51, 3}, {200, 5}});
    OfficeStandIn office;
    auto link = Link(office.port());
    {
        TRemitSender sender(CommonDM->Database, link.get());
        sender.BeforeMark = [&](int id) { return id != ids[1]; };   // "dies" after the second reply
        EXPECT_EQ(sender.RunRound().Sent, 1);
    }
    EXPECT_EQ(Waiting(), 2);
    TRemitSender again(CommonDM->Database, link.get());
    EXPECT_EQ(again.RunRound().Sent, 2);
    EXPECT_EQ(Waiting(), 0);
    // The second packet went twice and was booked once.
    int sentSecond = 0;
    for (const auto& r : office.received())
        if (XmlDocument::childText(r.Doc.root(), "RemitPacketID") == QString::number(ids[1])) ++sentSecond;
    EXPECT_EQ(sentSecond, 2);
    EXPECT_EQ(office.booked(), QStringList({QString::number(ids[0]), QString::number(ids[1]), QString::number(ids[2])}));
}

} // namespace

// Real processes killed with SIGKILL: a cash desk queueing packets, killed between two of them,
// and the sender killed at every moment of its rounds. Afterwards every packet whose queueing
// answered 0 is stored once, and the office has booked each exactly once, in delivery order.
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <sys/types.h>

namespace {

const char* const kQueueChildEnv = "LOVIRAZS_TEST_QUEUE_DB";

int Unsent(const QString& path)
{
    ::Database db;
    db.open(path, DatabaseUserName(), DatabasePassword());
    const int n = Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "ipRemitPackets" WHERE "SendDate" IS NULL)").toInt();
    db.close();
    return n;
}

// The queueing process: stores packets one by one as the link does and says so after each.
TEST(RemitSenderProcess, QueueChild)
{
    const QByteArray path = qgetenv(kQueueChildEnv);
    if (path.isEmpty()) GTEST_SKIP() << "run by KilledProcessesLoseAndRepeatNothing";
    ::Database db;
    db.open(QString::fromLocal8Bit(path), DatabaseUserName(), DatabasePassword());
    for (int i = 0; i < 1000; ++i) {
        XmlDocument r = office::BuildPacket({"CmdClass", "Cmd"}, {51, i % 2 ? 3 : 2}, {"N"}, {i});
        int prio = 0;
        office::IsDeferred(r, prio);
        const int id = TdmRemitPacket(&db).Store(r, prio);
        std::printf("stored %d\n", id);
        std::fflush(stdout);
        QThread::msleep(20);
    }
}

TEST(RemitSenderProcess, KilledProcessesLoseAndRepeatNothing)
{
    lovir::test::TempProgramDir dir;
    const QString path = dir.databasePath();

    // The cash desk, killed after its third answered packet.
    QProcess desk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kQueueChildEnv, path);
    env.insert("LOVIRAZS_HOME", dir.path());
    desk.setProcessEnvironment(env);
    desk.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RemitSenderProcess.QueueChild"});
    ASSERT_TRUE(desk.waitForStarted());
    QList<int> answered;
    QByteArray out;
    while (answered.size() < 3 && desk.waitForReadyRead(20000)) {
        out += desk.readAllStandardOutput();
        answered.clear();
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("stored ")) answered << line.mid(7).toInt();
    }
    ::kill(pid_t(desk.processId()), SIGKILL);
    desk.waitForFinished();
    out += desk.readAllStandardOutput();
    answered.clear();
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("stored ")) answered << line.mid(7).toInt();
    ASSERT_GE(answered.size(), 3);

    QList<int> stored;
    {
        ::Database db;
        db.open(path, DatabaseUserName(), DatabasePassword());
        Transaction tr(&db, TransactionParams::readCommittedRead());
        Query q(&tr, R"(SELECT "RemitPacketID" FROM "ipRemitPackets" ORDER BY "RemitPacketID")");
        q.execute();
        while (q.next()) stored << q.value(0).toInt();
        tr.commit();
        db.close();
    }
    for (int id : answered) EXPECT_EQ(stored.count(id), 1) << id;
    // Delivery order: priority, then id.
    QList<std::pair<int, int>> order;
    for (int id : stored) order << std::pair{(id - stored.first()) % 2 ? 1 : 0, id};
    std::sort(order.begin(), order.end());
    QStringList expected;
    for (const auto& o : order) expected << QString::number(o.second);

    // The sender, killed at growing moments of its rounds (a start on a busy machine takes
    // long), then let finish until everything is out.
    OfficeStandIn office;
    auto runSender = [&](int killAfterMs) {
        QProcess sender;
        sender.setProcessEnvironment(env);
        sender.start(lovir::test::BuildBinDir() + "/LovirRemitSender",
                     {"--database", path, "--host", "127.0.0.1", "--port", QString::number(office.port()), "--once"});
        ASSERT_TRUE(sender.waitForStarted());
        if (!sender.waitForFinished(killAfterMs)) {
            ::kill(pid_t(sender.processId()), SIGKILL);
            sender.waitForFinished();
        }
    };
    const int delays[] = {30, 100, 200, 350, 500, 700, 1000, 1500, 2500};
    for (int round = 0; round < 18 && Unsent(path) > 0; ++round) runSender(delays[round % 9]);
    for (int round = 0; round < 5 && Unsent(path) > 0; ++round) runSender(60000);
    EXPECT_EQ(Unsent(path), 0);
    EXPECT_EQ(office.booked(), expected);
}

} // namespace
