// What an office's reply and its name can cost the sender: an element of endless attributes is
// refused before it is read, a stop ends the reading of a long reply, and a name server that
// never answers holds neither a stop nor the connect's time-out.
#include "OfficeStandIn.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "shifts/OfficeLinkUnit.h"
#include "shifts/OfficePacketUnit.h"
#include "shifts/RemitPacketUnit.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using office::test::OfficeStandIn;
using lovir::XmlDocument;

namespace {

// A "done" reply whose data holds one element of attributes and rows of empty elements: the
// field and the document, packed.
QByteArray DoneReply(int attributes, int rows)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>0</CmdClass><Cmd>0</Cmd><Result>0</Result>"
                     "<Message>Принято</Message><Data><Row";
    for (int i = 0; i < attributes; ++i) xml += " a" + QByteArray::number(i) + "=\"\"";
    xml += "/>" + QByteArray("<a b=\"1\"/>").repeated(rows) + "</Data></Packet>";
    return office::Pack(QByteArray(16, '\0') + xml);
}

// A program folder whose database queues one packet for the office.
struct QueuedPacket {
    lovir::test::TempProgramDir dir;
    int id = 0;
    QueuedPacket()
    {
        ::Database db;
        db.open(dir.databasePath(), DatabaseUserName(), DatabasePassword());
        XmlDocument r = office::BuildPacket({"CmdClass", "Cmd"}, {51, 2}, {"N"}, {1});
        int prio = 0;
        office::IsDeferred(r, prio);
        id = TdmRemitPacket(&db).Store(r, prio);
        db.close();
    }
    // Whether the packet is still queued, not marked sent.
    bool queued() const
    {
        ::Database db;
        db.open(dir.databasePath(), DatabaseUserName(), DatabasePassword());
        const bool waiting = Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "ipRemitPackets" WHERE "SendDate" IS NULL AND "RemitPacketID" = :I)",
                                               {{"I", id}})
                                 .toInt()
                             == 1;
        db.close();
        return waiting;
    }
    QStringList senderArguments(const QString& host, quint16 port) const
    {
        return {"--database", dir.databasePath(), "--host", host, "--port", QString::number(port), "--once"};
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LOVIRAZS_HOME", dir.path());
        return env;
    }
};

// Ends a sender still running when the test is over, and says how it ended.
QString Ended(QProcess& sender, int guardMs)
{
    if (!sender.waitForFinished(guardMs)) {
        sender.kill();
        sender.waitForFinished();
        return QStringLiteral("hung; ") + QString::fromLocal8Bit(sender.readAllStandardError());
    }
    return QStringLiteral("exit %1 (%2); ").arg(sender.exitCode()).arg(sender.exitStatus() == QProcess::NormalExit ? "normal" : "crashed")
           + QString::fromLocal8Bit(sender.readAllStandardError());
}

class OfficeInputBounds : public lovir::test::CoreTest {};

} // namespace

TEST_F(OfficeInputBounds, AReplyOfAnElementOfTwentyThousandAttributesIsRefused)
{
    // 200 kB unpacked, inside every cap: read, it would cost the reader seconds; it is refused
    // by its count, and the request counts as not answered.
    OfficeStandIn office;
    office.setRawReply(office::Frame(DoneReply(20000, 0)));
    office.setNextBehaviour(OfficeStandIn::RawReply);
    Tdms link;
    link.SetHost(QStringLiteral("127.0.0.1"));
    link.SetPort(office.port());
    link.AllowRemitPacket = false;
    link.Mode = 3;
    XmlDocument request = office::BuildPacket({"CmdClass", "Cmd"}, {50, 4}, {"AzsCode"}, {"17"});
    int id = 0;
    EXPECT_EQ(link.SendCommand(request, id), 1);
    EXPECT_TRUE(link.RejectReason.contains(QStringLiteral("у элемента <Row> больше 256 атрибутов"))) << link.RejectReason.toStdString();

    // The same reply within the count is taken.
    office.setRawReply(office::Frame(DoneReply(lovir::XmlMaxAttributes, 0)));
    office.setNextBehaviour(OfficeStandIn::RawReply);
    EXPECT_EQ(link.SendCommand(request, id), 0) << link.RejectReason.toStdString();
}

TEST_F(OfficeInputBounds, AStopAskedWhileAReplyIsReadEndsItWithoutTakingIt)
{
    const QByteArray small = DoneReply(0, 1000);
    EXPECT_THROW(office::DecodeReply(small, [] { return true; }), lovir::XmlStoppedError);
    EXPECT_EQ(office::DecodeReply(small, [] { return false; }).Result, 0);

    // The sender stopped while it reads a long reply (6 MB of rows): it ends in order, and the
    // packet whose reply it did not take stays queued.
    QueuedPacket packet;
    OfficeStandIn office;
    office.setRawReply(office::Frame(DoneReply(0, 600000)));
    office.setNextBehaviour(OfficeStandIn::RawReply);
    QProcess sender;
    sender.setProcessEnvironment(packet.environment());
    sender.start(lovir::test::BuildBinDir() + "/LovirRemitSender", packet.senderArguments(QStringLiteral("127.0.0.1"), office.port()));
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return office.received().size() == 2; }, 60000)) << Ended(sender, 0).toStdString();
    ::kill(pid_t(sender.processId()), SIGTERM);
    const QString ended = Ended(sender, 120000);
    EXPECT_TRUE(ended.startsWith(QStringLiteral("exit 0 (normal)"))) << ended.toStdString();
    EXPECT_TRUE(ended.contains(QStringLiteral("Остановлено"))) << ended.toStdString();
    EXPECT_TRUE(packet.queued());
}

namespace {

// A name server on a loopback address of its own that never answers. It counts the rounds of
// the lookup: the resolver asks the same question, under the same id, once a round.
class SilentNameServer {
public:
    // On the first free one of a few addresses, so that runs side by side do not meet.
    SilentNameServer()
    {
        FSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53);
        for (int n = 1; n <= 32 && !FBound; ++n) {
            FAddress = QByteArray("127.83.") + QByteArray::number(n) + ".53";
            ::inet_pton(AF_INET, FAddress.constData(), &a.sin_addr);
            FBound = ::bind(FSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        if (FBound) FThread = std::thread([this] { listen(); });
    }
    ~SilentNameServer()
    {
        FEnd = true;
        if (FThread.joinable()) FThread.join();
        ::close(FSocket);
    }
    bool bound() const { return FBound; }
    QByteArray address() const { return FAddress; }
    int questions() const { return FQuestions; }
    // Of the first question since the last call of forget().
    int rounds() const { return FRounds; }
    void forget()
    {
        FFirst = -1;
        FRounds = 0;
    }

private:
    void listen()
    {
        pollfd p{FSocket, POLLIN, 0};
        unsigned char buffer[1500];
        while (!FEnd) {
            if (::poll(&p, 1, 50) <= 0 || ::recv(FSocket, buffer, sizeof buffer, 0) < 2) continue;
            const int id = buffer[0] << 8 | buffer[1];
            if (FFirst < 0) FFirst = id;
            if (id == FFirst) ++FRounds;
            ++FQuestions;
        }
    }
    int FSocket = -1;
    bool FBound = false;
    QByteArray FAddress;
    std::thread FThread;
    std::atomic<bool> FEnd{false};
    std::atomic<int> FQuestions{0};
    std::atomic<int> FFirst{-1};
    std::atomic<int> FRounds{0};
};

} // namespace

TEST_F(OfficeInputBounds, ANameLookupThatNeverAnswersHoldsNeitherAStopNorTheConnectTimeOut)
{
    // The sender asks for the office by name in a mount namespace of its own whose resolver
    // knows only the silent server, asked in 5 rounds. Stopped, it ends at once and does not
    // see the rounds of a second apart through to its connect time-out of 5 s; left alone it
    // ends at that time-out, before the second of rounds 10 s apart. A sender that waited for
    // the lookup would see all 5 rounds.
    SilentNameServer names;
    if (!names.bound()) GTEST_SKIP() << "no port 53 free on 127.83.1-32.53 (or not root)";
    if (QProcess::execute(QStringLiteral("unshare"), {"--mount", "true"}) != 0 || !QFile::exists(QStringLiteral("/etc/resolv.conf")))
        GTEST_SKIP() << "no mount namespace of its own";
    QTemporaryDir etc;
    const struct { const char* name; bool stop; int roundSeconds; int mostRounds; const char* says; } cases[] = {
        {"stopped", true, 1, 3, "Остановлено"},
        {"timed out", false, 10, 1, "не доставлен"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString resolver = etc.filePath(QString::fromLatin1(c.name));
        QFile conf(resolver);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write(QByteArray("nameserver ") + names.address() + "\noptions attempts:5 timeout:" + QByteArray::number(c.roundSeconds) + "\n");
        conf.close();
        QueuedPacket packet;
        names.forget();
        const int before = names.questions();
        QProcess sender;
        sender.setProcessEnvironment(packet.environment());
        sender.start(QStringLiteral("unshare"), QStringList{"--mount", "--", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"",
                                                            resolver, lovir::test::BuildBinDir() + "/LovirRemitSender"}
                                                    + packet.senderArguments(QStringLiteral("office.lovir.test."), 3003));
        ASSERT_TRUE(sender.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return names.questions() > before; }, 60000)) << Ended(sender, 0).toStdString();
        if (c.stop) ::kill(pid_t(sender.processId()), SIGTERM);
        const QString ended = Ended(sender, 120000);
        EXPECT_TRUE(ended.startsWith(c.stop ? QStringLiteral("exit 0 (normal)") : QStringLiteral("exit 1 (normal)"))) << ended.toStdString();
        EXPECT_TRUE(ended.contains(QString::fromUtf8(c.says))) << ended.toStdString();
        EXPECT_LE(names.rounds(), c.mostRounds);
        EXPECT_TRUE(packet.queued());
    }
}
