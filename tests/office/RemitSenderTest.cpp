// The sender of deferred packets against the stand-in office: packets queued while the office
// is unreachable are delivered in order once it answers; a crash between the office's reply and
// the row's mark sends the packet again and the office still books it once.
#include "OfficeStandIn.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/Application.h"
#include "shifts/OfficeLinkUnit.h"
#include "shifts/OfficePacketUnit.h"
#include "shifts/RemitPacketUnit.h"
#include "shifts/RemitSenderUnit.h"
#include "tests/support/CoreFixture.h"

#include <QTcpServer>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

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

// A stop that comes once the first of three queued packets is delivered, before its mark, ends
// the round after the mark: the others stay queued as they were, the damaged one not set aside,
// and the office gets no other request. Run in a process of its own (a stop, once taken, holds
// for the process).
TEST_F(RemitSenderTest, StopChild)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_SENDER_STOP_CHILD")) GTEST_SKIP() << "run by RemitSenderTest.AStopBetweenQueuedPacketsLeavesTheRestQueued";
    lovir::TerminationSignals termination;
    const QList<int> ids = Queue({{51, 2}, {51, 2}, {51, 2}});
    Exec(R"(UPDATE "ipRemitPackets" SET "Packet" = '<Packet><CmdClass>51</Cm' WHERE "RemitPacketID" = :id)", {{"id", ids[1]}});
    OfficeStandIn office;
    auto link = Link(office.port());
    TRemitSender sender(CommonDM->Database, link.get());
    sender.BeforeMark = [&](int id) {
        if (id == ids[0]) ::kill(::getpid(), SIGTERM);
        return true;
    };
    const TRemitRound r = sender.RunRound();
    EXPECT_EQ(r.Sent, 1);
    EXPECT_EQ(r.LastError, QStringLiteral("Остановлено по сигналу; неотправленные пакеты остались в очереди"));
    EXPECT_EQ(office.booked(), QStringList({QString::number(ids[0])}));
    EXPECT_EQ(Waiting(), 2);
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "ipRemitSkipped")").toInt(), 0);
}

TEST_F(RemitSenderTest, AStopBetweenQueuedPacketsLeavesTheRestQueued)
{
    const auto run = lovir::test::RunSelf(QStringLiteral("RemitSenderTest.StopChild"), {{QStringLiteral("LOVIRAZS_SENDER_STOP_CHILD"), QStringLiteral("1")}});
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

TEST_F(RemitSenderTest, ABadPacketIsSetAsideAndThePacketsBehindItGoOn)
{
    // Four packets of one priority: good, unreadable, one the office refuses as malformed, good.
    const QList<int> ids = Queue({{51, 2}, {51, 2}, {51, 2}, {51, 2}});
    Exec(R"(UPDATE "ipRemitPackets" SET "Packet" = '<Packet><CmdClass>51</Cm' WHERE "RemitPacketID" = :id)", {{"id", ids[1]}});
    Exec(R"(UPDATE "ipRemitPackets" SET "Packet" = '<Packet><CmdClass>x</CmdClass><Cmd>2</Cmd></Packet>' WHERE "RemitPacketID" = :id)",
         {{"id", ids[2]}});
    OfficeStandIn office;
    auto link = Link(office.port());
    TRemitSender sender(CommonDM->Database, link.get());
    const TRemitRound r = sender.RunRound();
    EXPECT_EQ(r.Sent, 2);
    EXPECT_EQ(r.SetAside, 2);
    EXPECT_EQ(r.Waiting, 0);
    EXPECT_TRUE(r.LastError.isEmpty()) << r.LastError.toStdString();
    EXPECT_EQ(office.booked(), QStringList({QString::number(ids[0]), QString::number(ids[3])}));
    // Both bad ones stay in the queue's table, unsent, each with its reason beside it.
    for (int bad : {ids[1], ids[2]}) {
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "ipRemitPackets" WHERE "RemitPacketID" = :id AND "SendDate" IS NULL)", {{"id", bad}}).toInt(), 1);
    }
    EXPECT_TRUE(Scalar(R"(SELECT "Reason" FROM "ipRemitSkipped" WHERE "RemitPacketID" = :id)", {{"id", ids[1]}})
                    .toString().startsWith("Пакет не разобран"));
    EXPECT_EQ(Scalar(R"(SELECT "Reason" FROM "ipRemitSkipped" WHERE "RemitPacketID" = :id)", {{"id", ids[2]}}).toString(),
              "Офис отказал в приеме пакета (код 3): Пакет не разобран");
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 94 AND "EventString" CONTAINING 'отложен')").toInt(), 2);
    // The next round passes over them: nothing is sent again.
    const int before = office.received().size();
    const TRemitRound again = sender.RunRound();
    EXPECT_EQ(again.Sent + again.SetAside, 0);
    EXPECT_EQ(office.received().size(), before);
    // Taken off the list, a packet is in the queue again.
    Exec(R"(DELETE FROM "ipRemitSkipped" WHERE "RemitPacketID" = :id)", {{"id", ids[2]}});
    EXPECT_EQ(TdmRemitPacket(CommonDM->Database).Unsent().size(), 1);
}

// The stand-in's reply as raw bytes: a frame of the field and the text.
QByteArray RawFrame(const QByteArray& text)
{
    return office::Frame(office::Pack(QByteArray(16, '\0') + text));
}

QByteArray DeepReply(int depth)
{
    QByteArray b = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet>";
    for (int i = 0; i < depth; ++i) b += "<a>";
    return b;
}

TEST_F(RemitSenderTest, APacketTheOfficeDoesNotTakeEndsTheRoundAndGoesFirstInTheNext)
{
    // Reachable, but the first packet meets no answer or a broken one: the packets behind it
    // are not sent in that round, nothing is set aside, and the next round sends all in order.
    // The round says why the reply was not taken ("why"; none when the reply was read).
    const struct {
        const char* name;
        OfficeStandIn::Behaviour behaviour;
        QByteArray raw;
        const char* says;
        const char* why;
    } cases[] = {
        {"no answer", OfficeStandIn::Silent, {}, "Не удалось получить ответ", "Офис не ответил за 1 с"},
        {"dropped", OfficeStandIn::Drop, {}, "Соединение было разорванно", "закрыто до конца ответа"},
        {"broken frame", OfficeStandIn::RawReply, "\x07garbage\x03", "Не удалось получить ответ", "Неверное начало пакета"},
        {"no result in the reply", OfficeStandIn::RawReply,
         RawFrame("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><Data/></Packet>"),
         "Ответ офиса не содержит результата приема пакета", nullptr},
        {"another command's reply", OfficeStandIn::RawReply,
         RawFrame("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>51</CmdClass><Cmd>2</Cmd>"
                  "<Result>0</Result><Message>?</Message></Packet>"),
         "?", nullptr},
        {"nested 200,000 deep", OfficeStandIn::RawReply, RawFrame(DeepReply(200000)), "Не удалось получить ответ",
         "вложенность элементов глубже 256 уровней"},
        {"announces a gibibyte", OfficeStandIn::RawReply, "\x02" + QByteArray("\x00\x00\x00\x40", 4) + QByteArray(100000, 'z'),
         "Не удалось получить ответ", "Пакет слишком большой"},
    };
    OfficeStandIn office;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<int> ids = Queue({{51, 2}, {51, 2}, {51, 2}});
        office.setRawReply(c.raw);
        office.setNextBehaviour(c.behaviour);
        const int before = office.received().size();
        auto link = Link(office.port());
        TRemitSender sender(CommonDM->Database, link.get());
        const TRemitRound r = sender.RunRound();
        EXPECT_EQ(r.Sent, 0);
        EXPECT_EQ(r.SetAside, 0);
        EXPECT_EQ(r.Waiting, 3);
        EXPECT_TRUE(r.LastError.startsWith(QStringLiteral("Пакет %1 не доставлен: ").arg(ids[0]))) << r.LastError.toStdString();
        EXPECT_TRUE(r.LastError.contains(QString::fromUtf8(c.says))) << r.LastError.toStdString();
        EXPECT_EQ(r.LastError.contains(QStringLiteral("\rОтвет не принят: ")), c.why != nullptr) << r.LastError.toStdString();
        if (c.why) {
            EXPECT_TRUE(r.LastError.contains(QString::fromUtf8(c.why))) << r.LastError.toStdString();
            EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 94 AND "EventString" CONTAINING :w)",
                             {{"w", QString::fromUtf8(c.why)}}).toInt(), 1);
            Exec(R"(DELETE FROM "sysEvents")");
        }
        QStringList sent;
        for (const auto& got : office.received().mid(before))
            if (XmlDocument::childText(got.Doc.root(), "CmdClass") != "0") sent << XmlDocument::childText(got.Doc.root(), "RemitPacketID");
        EXPECT_EQ(sent, QStringList{QString::number(ids[0])});
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "ipRemitSkipped")").toInt(), 0);
        EXPECT_EQ(Waiting(), 3);

        const int booked = office.booked().size();
        const TRemitRound next = sender.RunRound();
        EXPECT_EQ(next.Sent, 3) << next.LastError.toStdString();
        EXPECT_EQ(office.booked().mid(booked), QStringList({QString::number(ids[0]), QString::number(ids[1]), QString::number(ids[2])}));
        EXPECT_EQ(Waiting(), 0);
    }
    EXPECT_TRUE(responder->shown().isEmpty());
}

TEST_F(RemitSenderTest, AReplyOfAnotherPacketIsRefusedAndThePacketStaysQueued)
{
    // The office answers the first packet twice, the second reply coming while the next packet
    // waits for its own; or puts a "done" of another packet before its answer. Neither is taken
    // for the packet's answer: it stays queued without a send date, the round says why, and the
    // next round meets the office's real answer (here a refusal, so it is set aside unbooked).
    struct Case {
        const char* name;
        int packets;
        std::function<void(OfficeStandIn&, const QList<int>&)> arrange;
        int sent;   // in the first round
        std::function<QString(const QList<int>&)> why;
    };
    const Case cases[] = {
        {"replayed", 2,
         [](OfficeStandIn& o, const QList<int>&) {
             o.setNextBehaviour(OfficeStandIn::Normal);
             o.setReplayNext(1000);
         },
         1,
         [](const QList<int>& ids) { return QStringLiteral("ответ офиса относится к пакету %1, а отправлен пакет %2").arg(ids[0]).arg(ids[1]); }},
        {"interleaved", 1, [](OfficeStandIn& o, const QList<int>& ids) { o.setInterleaveNext(QString::number(ids[0] + 1000)); }, 0,
         [](const QList<int>& ids) { return QStringLiteral("ответ офиса относится к пакету %1, а отправлен пакет %2").arg(ids[0] + 1000).arg(ids[0]); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(R"(DELETE FROM "ipRemitPackets")");
        Exec(R"(DELETE FROM "sysEvents")");
        QList<std::pair<int, int>> pairs;
        for (int i = 0; i < c.packets; ++i) pairs << std::pair{51, 2};
        const QList<int> ids = Queue(pairs);
        OfficeStandIn office;
        office.setBehaviour(OfficeStandIn::Refuse);
        c.arrange(office, ids);
        auto link = Link(office.port());
        link->SetTimeouts(5000, 5000);
        TRemitSender sender(CommonDM->Database, link.get());
        const TRemitRound r = sender.RunRound();
        const int last = ids.back();
        EXPECT_EQ(r.Sent, c.sent);
        EXPECT_EQ(r.SetAside, 0);
        EXPECT_EQ(r.Waiting, 1);
        const QString why = c.why(ids);
        EXPECT_TRUE(r.LastError.startsWith(QStringLiteral("Пакет %1 не доставлен: ").arg(last))) << r.LastError.toStdString();
        EXPECT_TRUE(r.LastError.endsWith(QStringLiteral("\rОтвет не принят: ") + why)) << r.LastError.toStdString();
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 94 AND "EventString" CONTAINING :w)",
                         {{"w", why}}).toInt(), 1);
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "ipRemitPackets" WHERE "RemitPacketID" = :id AND "SendDate" IS NULL)",
                         {{"id", last}}).toInt(), 1);
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "ipRemitSkipped")").toInt(), 0);

        const TRemitRound next = sender.RunRound();
        EXPECT_EQ(next.Sent, 0);
        EXPECT_EQ(next.SetAside, 1) << next.LastError.toStdString();
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "ipRemitPackets" WHERE "RemitPacketID" = :id AND "SendDate" IS NULL)",
                         {{"id", last}}).toInt(), 1);
        EXPECT_FALSE(office.booked().contains(QString::number(last)));
        Exec(R"(DELETE FROM "ipRemitSkipped")");
    }
}

TEST_F(RemitSenderTest, APacketTheOfficeWantsSignedIsSetAsideUnsent)
{
    // No signature can be made here: each packet is set aside with the reason, none goes out,
    // and the round itself did not fail.
    const QList<int> ids = Queue({{51, 2}, {52, 2}});
    OfficeStandIn office;
    office.setNeedSign(true);
    auto link = Link(office.port());
    TRemitSender sender(CommonDM->Database, link.get());
    const TRemitRound r = sender.RunRound();
    EXPECT_EQ(r.Sent, 0);
    EXPECT_EQ(r.SetAside, 2);
    EXPECT_EQ(r.Waiting, 0);
    EXPECT_TRUE(r.LastError.isEmpty()) << r.LastError.toStdString();
    // Only key requests reached the office, one a packet.
    const auto got = office.received();
    ASSERT_EQ(got.size(), 2);
    for (const auto& g : got) EXPECT_EQ(XmlDocument::childText(g.Doc.root(), "Cmd"), "1");
    EXPECT_EQ(XmlDocument::childText(XmlDocument::child(got[1].Doc.root(), "Data"), "nextCmdClass"), "52");
    EXPECT_TRUE(office.booked().isEmpty());
    for (int id : ids) {
        EXPECT_EQ(Scalar(R"(SELECT "Reason" FROM "ipRemitSkipped" WHERE "RemitPacketID" = :id)", {{"id", id}}).toString(),
                  Tdms::UnsignedText());
        EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "ipRemitPackets" WHERE "RemitPacketID" = :id AND "SendDate" IS NULL)", {{"id", id}}).toInt(), 1);
    }
    EXPECT_EQ(Scalar(R"(SELECT COUNT(*) FROM "sysEvents" WHERE "EventCategoryID" = 94 AND "EventString" CONTAINING 'требует подписанный')").toInt(), 2);
    // Once the office no longer asks and the packets are taken off the list, they go.
    office.setNeedSign(false);
    Exec(R"(DELETE FROM "ipRemitSkipped")");
    EXPECT_EQ(sender.RunRound().Sent, 2);
    EXPECT_EQ(office.booked(), QStringList({QString::number(ids[0]), QString::number(ids[1])}));
}

} // namespace

// Real processes killed with SIGKILL: a cash desk queueing packets, killed between two of them,
// and the sender killed at every moment of its rounds. Afterwards every packet whose queueing
// answered 0 is stored once, and the office has booked each exactly once, in delivery order.
#include "platform/db/Transaction.h"

#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <csignal>
#include <cstring>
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
    // each killed child in an engine lock folder of its own: a mutex it held stays there
    const auto deskLocks = lovir::test::ChildEngineLocks();
    QProcessEnvironment deskEnv = env;
    if (deskLocks) deskEnv.insert("FIREBIRD_LOCK", deskLocks->path());
    desk.setProcessEnvironment(deskEnv);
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
        const auto locks = lovir::test::ChildEngineLocks();
        QProcessEnvironment senderEnv = env;
        if (locks) senderEnv.insert("FIREBIRD_LOCK", locks->path());
        sender.setProcessEnvironment(senderEnv);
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

// The sender's program where its database, its office or its arguments fail it: no abort, a
// clear line on stderr, 1 from --once (2 for bad arguments); --every goes on until everything
// is out, each packet once and in order.
namespace {

struct SenderExit {
    bool crashed = false;
    int code = -1;
    QString err;
};

QProcessEnvironment SenderEnv(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOVIRAZS_HOME", home);
    return env;
}

SenderExit RunSender(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(lovir::test::BuildBinDir() + "/LovirRemitSender", args);
    SenderExit r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    r.code = p.exitCode();
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

QList<int> StorePackets(::Database* db, int count)
{
    QList<int> ids;
    for (int i = 0; i < count; ++i) {
        XmlDocument r = office::BuildPacket({"CmdClass", "Cmd"}, {51, 2}, {"N"}, {i});
        ids << TdmRemitPacket(db).Store(r, 0);
    }
    return ids;
}

QStringList Numbers(const QList<int>& ids)
{
    QStringList s;
    for (int id : ids) s << QString::number(id);
    return s;
}

// A sender running --every in the background; its stderr read as it comes.
struct EverySender {
    EverySender(const QString& db, quint16 port, const QProcessEnvironment& env)
    {
        p.setProcessEnvironment(env);
        p.start(lovir::test::BuildBinDir() + "/LovirRemitSender",
                {"--database", db, "--host", "127.0.0.1", "--port", QString::number(port), "--every", "1"});
        EXPECT_TRUE(p.waitForStarted());
    }
    ~EverySender()
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    }
    // Waits until stderr holds the text (after what was seen before); false on time-out.
    bool WaitFor(const QString& text, int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            err += QString::fromLocal8Bit(p.readAllStandardError());
            const qsizetype at = err.indexOf(text, seen);
            if (at >= 0) {
                seen = at + text.size();
                return true;
            }
            if (p.state() == QProcess::NotRunning) return false;
            p.waitForReadyRead(200);
        }
        return false;
    }
    // Waits for a round that left nothing waiting (its stdout line).
    bool WaitForEmptyQueue(int ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            out += QString::fromLocal8Bit(p.readAllStandardOutput());
            if (out.contains("waiting 0 ")) return true;
            if (p.state() == QProcess::NotRunning) return false;
            p.waitForReadyRead(200);
        }
        return false;
    }
    void Stop()
    {
        p.kill();
        p.waitForFinished();
    }
    // A signal as kill or Ctrl+C sends it: the sender must end by itself, soon and with 0.
    bool EndsOn(int sig)
    {
        // A sender that runs every so often ends only by the signal; the wait only ends a hang.
        ::kill(pid_t(p.processId()), sig);
        if (!lovir::test::EndedByItself(p)) return false;
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool Running() const { return p.state() == QProcess::Running; }
    QString out;
    QProcess p;
    QString err;
    qsizetype seen = 0;
};

template <class F> bool WaitUntil(F done, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(100);
    }
    return true;
}

TEST(RemitSenderProcess, FailuresAreRoundsThatFailWithAReason)
{
    lovir::test::TempProgramDir dir;
    const QString path = dir.databasePath();
    {
        ::Database db;
        db.open(path, DatabaseUserName(), DatabasePassword());
        StorePackets(&db, 1);
        db.close();
    }
    quint16 closed;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        closed = s.serverPort();
    }
    OfficeStandIn office;
    const QString port = QString::number(office.port());
    const struct {
        const char* name;
        QStringList args;
        int code;
        const char* says;
        bool upgrading = false;   // the upgrade holds the database's folder
    } cases[] = {
        {"no database", {"--database", dir.path() + "/nothere.fdb", "--host", "127.0.0.1", "--port", port}, 1, "недоступна"},
        {"not a database", {"--database", dir.path() + "/Instance.xml", "--host", "127.0.0.1", "--port", port}, 1, "недоступна"},
        {"wrong host", {"--database", path, "--host", "no-such-office.invalid", "--port", port}, 1, "не доставлен"},
        {"closed port", {"--database", path, "--host", "127.0.0.1", "--port", QString::number(closed)}, 1, "не доставлен"},
        {"port abc", {"--database", path, "--port", "abc"}, 2, "--port"},
        {"port 70000", {"--database", path, "--port", "70000"}, 2, "--port"},
        {"port 0", {"--database", path, "--port", "0"}, 2, "--port"},
        {"every -5", {"--database", path, "--every", "-5"}, 2, "--every"},
        {"the upgrade at work", {"--database", path, "--host", "127.0.0.1", "--port", port}, 1, "обновляет сценарий", true},
    };
    dir.writeFile("Instance.xml", "<InstanceList/>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess upgrade;   // the folder's lock, as database/upgrade-db.sh holds it
        if (c.upgrading) {
            upgrade.start("flock", {"-o", dir.path(), "-c", "echo held; sleep 60"});
            ASSERT_TRUE(upgrade.waitForReadyRead(10000));
        }
        const SenderExit r = RunSender(c.args + QStringList{"--once"}, SenderEnv(dir.path()));
        if (c.upgrading) {
            upgrade.kill();
            upgrade.waitForFinished();
        }
        EXPECT_FALSE(r.crashed) << r.err.toStdString();
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("terminate")) << r.err.toStdString();
    }
    EXPECT_EQ(Unsent(path), 1);
    EXPECT_TRUE(office.booked().isEmpty());
    // A reply nested without end (a few KB packed) is a failed round, not the end of the process.
    office.setRawReply(RawFrame(DeepReply(200000)));
    office.setNextBehaviour(OfficeStandIn::RawReply);
    const SenderExit deep = RunSender({"--database", path, "--host", "127.0.0.1", "--port", port, "--once"}, SenderEnv(dir.path()));
    EXPECT_FALSE(deep.crashed) << deep.err.toStdString();
    EXPECT_EQ(deep.code, 1) << deep.err.toStdString();
    EXPECT_TRUE(deep.err.contains("не доставлен")) << deep.err.toStdString();
    EXPECT_EQ(Unsent(path), 1);
    // With the office there, the same call delivers and ends with 0.
    const SenderExit ok = RunSender({"--database", path, "--host", "127.0.0.1", "--port", port, "--once"}, SenderEnv(dir.path()));
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_EQ(Unsent(path), 0);
}

TEST(RemitSenderProcess, EveryGoesOnUntilTheDatabaseAndTheOfficeAreBack)
{
    lovir::test::TempProgramDir dir;
    const QString path = dir.databasePath();
    QList<int> ids;
    {
        ::Database db;
        db.open(path, DatabaseUserName(), DatabasePassword());
        ids = StorePackets(&db, 3);
        db.close();
    }
    const QString away = path + ".away";
    ASSERT_TRUE(QFile::rename(path, away));
    OfficeStandIn office;
    office.setBehaviour(OfficeStandIn::Drop);
    EverySender sender(path, office.port(), SenderEnv(dir.path()));
    ASSERT_TRUE(sender.WaitFor("недоступна")) << sender.err.toStdString();
    ASSERT_TRUE(sender.WaitFor("недоступна")) << "a second round after the first failed";
    ASSERT_TRUE(QFile::rename(away, path));
    ASSERT_TRUE(sender.WaitFor("не доставлен")) << sender.err.toStdString();
    office.setBehaviour(OfficeStandIn::Normal);
    EXPECT_TRUE(WaitUntil([&] { return office.booked().size() == 3; })) << sender.err.toStdString();
    EXPECT_TRUE(sender.Running());
    EXPECT_EQ(office.booked(), Numbers(ids));
    EXPECT_TRUE(sender.WaitForEmptyQueue()) << sender.out.toStdString();
    // The embedded engine serves one process: the sender goes before the file is read here.
    EXPECT_TRUE(sender.EndsOn(SIGTERM)) << "after rounds that attached the database";
    EXPECT_EQ(Unsent(path), 0);
}

// The engine, once loaded, takes these signals for itself: the sender still ends on them, also
// while its rounds fail.
TEST(RemitSenderProcess, EveryEndsOnTerminationSignals)
{
    lovir::test::TempProgramDir dir;
    OfficeStandIn office;
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        EverySender sender(dir.path() + "/nothere.fdb", office.port(), SenderEnv(dir.path()));
        ASSERT_TRUE(sender.WaitFor("недоступна")) << sender.err.toStdString();
        ASSERT_TRUE(sender.WaitFor("недоступна")) << sender.err.toStdString();
        EXPECT_TRUE(sender.EndsOn(sig)) << sender.err.toStdString();
    }
}

// The database served by a Firebird server that stops in the middle of a round and starts again
// (run by scripts/fb-server-test.sh, skipped otherwise).
TEST(RemitSenderServer, ServerStoppedAndStartedAgain)
{
    const QString server = qEnvironmentVariable("LOVIRAZS_SERVER_DB");
    const QString pidFile = qEnvironmentVariable("LOVIRAZS_SERVER_PIDFILE");
    if (server.isEmpty() || pidFile.isEmpty()) GTEST_SKIP() << "run through scripts/fb-server-test.sh";
    QList<int> ids;
    {
        ::Database db;
        db.open(server, DatabaseUserName(), qEnvironmentVariable("LOVIRAZS_SERVER_PASSWORD"));
        // The sender attaches as every workplace does.
        Query::executeOnce(&db, QStringLiteral("ALTER USER SYSDBA PASSWORD '%1' USING PLUGIN Srp").arg(DatabasePassword()));
        ids = StorePackets(&db, 4);
        db.close();
    }
    const QString hostPort = server.section(':', 0, 0);
    const quint16 fbPort = quint16(hostPort.section('/', 1, 1).toUInt());
    auto serverUp = [&] {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", fbPort);
        return s.waitForConnected(500);
    };
    auto readPid = [&] {
        QFile f(pidFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    };
    lovir::test::TempProgramDir dir(false);
    OfficeStandIn office;
    office.setReplyDelay(3000);   // a round long enough to stop the server in it
    EverySender sender(server, office.port(), SenderEnv(dir.path()));
    ASSERT_TRUE(WaitUntil([&] { return office.booked().size() >= 1; })) << sender.err.toStdString();
    // The server stops while the office answers the first packet: the mark fails.
    const qint64 pid = readPid();
    ASSERT_GT(pid, 0);
    // Gone: no process, or one only waiting to be reaped by the script that started it.
    auto gone = [&] {
        if (::kill(pid_t(pid), 0) != 0) return true;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        return stat.open(QIODevice::ReadOnly) && QString::fromLatin1(stat.readAll()).section(QLatin1Char(')'), -1).trimmed().startsWith(QLatin1Char('Z'));
    };
    // Killed, as a crash or a power cut takes it: an orderly shutdown waits for its attachments
    // and on a loaded machine outlasts the office's answer, so the mark would not fail.
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return gone() && !serverUp(); }, 30000));
    // The round in progress fails at its mark; the next ones at the attach.
    EXPECT_TRUE(sender.WaitFor("не отмечен")) << sender.err.toStdString();
    ASSERT_TRUE(sender.WaitFor("недоступна")) << sender.err.toStdString();
    EXPECT_TRUE(sender.Running());
    // Started again with the environment the script gave it.
    qint64 again = 0;
    ASSERT_TRUE(QProcess::startDetached(qEnvironmentVariable("LOVIRAZS_SERVER_BIN"), {}, QString(), &again));
    {
        QFile f(pidFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray::number(again) + '\n');
    }
    ASSERT_TRUE(WaitUntil(serverUp, 30000));
    office.setReplyDelay(0);
    EXPECT_TRUE(WaitUntil([&] { return office.booked().size() == 4; }, 90000)) << sender.err.toStdString();
    EXPECT_EQ(office.booked(), Numbers(ids));
    ::Database db;
    db.open(server, DatabaseUserName(), DatabasePassword());
    EXPECT_TRUE(WaitUntil([&] {
        return Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "ipRemitPackets" WHERE "SendDate" IS NULL)").toInt() == 0;
    }));
    db.close();
    EXPECT_TRUE(sender.Running());
    std::printf("stderr of the sender:\n%s\n", qPrintable(sender.err));
}

} // namespace
