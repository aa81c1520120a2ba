// The sender stopped by kill or Ctrl+C at each moment of a round, against an office on loopback
// that holds it there: it ends within seconds, in order, the database is closed (another
// process opens it at once) and the queue keeps every packet not booked.
#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/xml/XmlDocument.h"
#include "shifts/OfficePacketUnit.h"
#include "shifts/RemitPacketUnit.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

using lovir::XmlDocument;

namespace {

enum class Moment { Connecting, Sending, Waiting, Replied };

int ListeningSocket(int backlog, quint16& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// The office, one connection: it answers the key request, then holds the sender at the moment
// asked for: reading none of the request, answering half a frame and waiting, or answering
// whole. At = the sender is there.
class HoldingOffice {
public:
    explicit HoldingOffice(Moment m) : FMoment(m)
    {
        if (m == Moment::Connecting) {
            // A full accept queue: the sender's SYN is dropped and its connect waits.
            FListen = ListeningSocket(0, FPort);
            FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(FPort);
            EXPECT_EQ(::connect(FFiller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
            return;
        }
        FListen = ListeningSocket(4, FPort);
        FThread = std::thread([this] { serve(); });
    }
    ~HoldingOffice()
    {
        FEnd = true;
        if (FThread.joinable()) FThread.join();
        if (FConn >= 0) ::close(FConn);
        if (FFiller >= 0) ::close(FFiller);
        ::close(FListen);
    }
    quint16 port() const { return FPort; }
    bool at() const { return FAt; }
    bool requestRead() const { return FRequestRead; }

private:
    // Waits for fd to be readable while the test runs.
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        while (!FEnd) {
            if (::poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    // One whole frame, or empty when the peer went.
    QByteArray readFrame()
    {
        office::FrameReader reader;
        while (reader.state() == office::FrameReader::NeedMore) {
            if (!readable(FConn)) return {};
            char c;
            // Byte by byte: what follows the frame stays on the socket.
            if (::recv(FConn, &c, 1, 0) != 1) return {};
            reader.Feed(QByteArray(&c, 1));
        }
        return reader.state() == office::FrameReader::Done ? reader.Payload : QByteArray();
    }
    void send(const QByteArray& bytes) { [[maybe_unused]] const ssize_t n = ::send(FConn, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL); }
    static QByteArray reply(const QString& inner)
    {
        XmlDocument d;
        d.loadXml(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>0</CmdClass><Cmd>0</Cmd>"
                                 "<Result>0</Result>%1</Packet>").arg(inner));
        return office::Frame(office::Pack(QByteArray(16, '\0') + d.toBytes()));
    }
    void serve()
    {
        if (!readable(FListen)) return;
        FConn = ::accept(FListen, nullptr, nullptr);
        if (readFrame().isEmpty()) return;   // the key request
        send(reply(QStringLiteral("<Message/><Data><SessionKey>{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}</SessionKey></Data>")));
        if (FMoment == Moment::Sending) {
            // The request starts to come and is never read: the sender's buffers fill.
            if (readable(FConn)) FAt = true;
            return;
        }
        if (readFrame().isEmpty()) return;
        FRequestRead = true;
        const QByteArray done = reply(QStringLiteral("<Message>Принято</Message>"));
        send(FMoment == Moment::Waiting ? done.left(done.size() / 2) : done);
        FAt = true;
        // Holds the connection open until the test ends.
        while (!FEnd) QThread::msleep(20);
    }

    Moment FMoment;
    int FListen = -1;
    int FFiller = -1;
    int FConn = -1;
    quint16 FPort = 0;
    std::thread FThread;
    std::atomic<bool> FEnd{false};
    std::atomic<bool> FAt{false};
    std::atomic<bool> FRequestRead{false};
};

// Whether the sender has a connect of its own to the port waiting (SYN_SENT).
bool ConnectWaiting(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QString remote = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && cols[2].endsWith(remote.toLatin1()) && cols[3] == "02") return true;
    }
    return false;
}

// The threads of the process that would take a stop signal themselves (not blocked there).
QStringList ThreadsTakingSignals(qint64 pid)
{
    QStringList open;
    const quint64 wanted = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
    for (const QString& tid : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(tid));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.startsWith("SigBlk:")) continue;
            const quint64 blocked = line.mid(7).trimmed().toULongLong(nullptr, 16);
            if ((blocked & wanted) != wanted) open << tid;
        }
    }
    return open;
}

template <class F> bool WaitFor(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(10);
    }
    return true;
}

// The sender, one round, on the folder's database and the office at port.
void StartOnce(QProcess& sender, const lovir::test::TempProgramDir& dir, quint16 port)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOVIRAZS_HOME", dir.path());
    sender.setProcessEnvironment(env);
    sender.start(lovir::test::BuildBinDir() + "/LovirRemitSender",
                 {"--database", dir.databasePath(), "--host", "127.0.0.1", "--port", QString::number(port), "--once"});
}

} // namespace

TEST(RemitSenderStop, AStopAtEachMomentOfARoundEndsItInOrder)
{
    const struct Case {
        const char* name;
        Moment moment;
        int sig;
        int afterMs;   // after the sender is at the moment
    } cases[] = {
        {"connecting", Moment::Connecting, SIGTERM, 200},
        {"sending", Moment::Sending, SIGTERM, 300},
        {"waiting for the reply", Moment::Waiting, SIGTERM, 300},
        {"waiting for the reply, Ctrl+C", Moment::Waiting, SIGINT, 300},
        // the whole reply in: parsed, then the mark written
        {"replied, at once", Moment::Replied, SIGTERM, 0},
        {"replied, 5 ms", Moment::Replied, SIGTERM, 5},
        {"replied, 20 ms", Moment::Replied, SIGTERM, 20},
        {"replied, 60 ms", Moment::Replied, SIGTERM, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lovir::test::TempProgramDir dir;
        const QString path = dir.databasePath();
        int id = 0;
        {
            ::Database db;
            db.open(path, DatabaseUserName(), DatabasePassword());
            XmlDocument r = office::BuildPacket({"CmdClass", "Cmd"}, {51, 2}, {"N"}, {1});
            if (c.moment == Moment::Sending) {
                // Larger than what the sockets' buffers hold, and packed little smaller.
                QString noise(8 << 20, Qt::Uninitialized);
                static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
                for (QChar& ch : noise) ch = QLatin1Char(alphabet[QRandomGenerator::global()->bounded(64)]);
                XmlDocument::setChildText(r.root(), QStringLiteral("Noise"), noise);
            }
            int prio = 0;
            office::IsDeferred(r, prio);
            id = TdmRemitPacket(&db).Store(r, prio);
            db.close();
        }
        HoldingOffice office(c.moment);
        QProcess sender;
        StartOnce(sender, dir, office.port());
        ASSERT_TRUE(sender.waitForStarted());
        const bool there = c.moment == Moment::Connecting ? WaitFor([&] { return ConnectWaiting(office.port()); }, 30000)
                                                          : WaitFor([&] { return office.at(); }, 30000);
        ASSERT_TRUE(there) << sender.readAllStandardError().toStdString();
        QThread::msleep(c.afterMs);
        if (c.moment != Moment::Replied) {
            EXPECT_EQ(ThreadsTakingSignals(sender.processId()), QStringList()) << "threads of the sender that take a stop signal";
        }
        ::kill(pid_t(sender.processId()), c.sig);
        // The office holds the sender as long as the test runs: it ends by the stop or hangs.
        const bool ended = lovir::test::EndedByItself(sender);
        const QString err = QString::fromLocal8Bit(sender.readAllStandardError());
        ASSERT_TRUE(ended) << "still running a minute after the signal; " << err.toStdString();
        EXPECT_EQ(sender.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(sender.exitCode(), 0) << err.toStdString();
        if (c.moment != Moment::Replied) {
            EXPECT_TRUE(err.contains("Остановлено")) << err.toStdString();
        }

        // The database is free, and the packet is queued unless the office took it and its mark
        // was written.
        ::Database db;
        ASSERT_NO_THROW(db.open(path, DatabaseUserName(), DatabasePassword()));
        EXPECT_EQ(Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "ipRemitPackets")").toInt(), 1);
        const bool sent = Query::scalarOnce(&db, R"(SELECT COUNT(*) FROM "ipRemitPackets" WHERE "SendDate" IS NOT NULL AND "RemitPacketID" = :I)",
                                            {{"I", id}})
                              .toInt()
                          == 1;
        if (c.moment != Moment::Replied) {
            EXPECT_FALSE(sent);
        }
        if (sent) {
            EXPECT_TRUE(office.requestRead());
        }
        db.close();
    }
}

// Another process holds the engine's machine-wide start lock: the sender's open waits for it,
// and a stop still ends the sender at once.
TEST(RemitSenderStop, AStopWhileTheEngineWaitsForItsStartLockEndsIt)
{
    lovir::test::TempProgramDir dir;
    QTemporaryDir engineLocks;
    const int held = ::open(QFile::encodeName(engineLocks.filePath(QStringLiteral("fb_init"))).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    QProcess sender;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LOVIRAZS_HOME", dir.path());
    env.insert("FIREBIRD_LOCK", engineLocks.path());
    sender.setProcessEnvironment(env);
    sender.start(lovir::test::BuildBinDir() + "/LovirRemitSender", {"--database", dir.databasePath(), "--port", "1", "--once"});
    ASSERT_TRUE(sender.waitForStarted());
    EXPECT_FALSE(sender.waitForFinished(1500)) << "the open did not wait for the engine";
    ::kill(pid_t(sender.processId()), SIGTERM);
    // The engine's start lock is held as long as the test runs: it ends by the stop or hangs.
    const bool ended = lovir::test::EndedByItself(sender);
    ::close(held);
    const QString err = QString::fromLocal8Bit(sender.readAllStandardError());
    ASSERT_TRUE(ended) << "still running a minute after the signal";
    EXPECT_EQ(sender.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sender.exitCode(), 0);
    EXPECT_TRUE(err.contains("Остановлено до открытия базы данных")) << err.toStdString();
}
