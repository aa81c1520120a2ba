// The office link against the stand-in office on loopback: the exchange byte by byte, every
// failure's result and text, the connection questions, the time-outs, and the deferral of
// requests into the database.
#include "OfficeStandIn.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FormatSettings.h"
#include "shifts/OfficeLinkUnit.h"
#include "shifts/RemitPacketUnit.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/TestSupport.h"
#include "platform/ui/Application.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <thread>
#include <unistd.h>

using namespace office;
using office::test::OfficeStandIn;
using lovir::XmlDocument;

namespace {

const QString kCheckNet = QStringLiteral("\rПроверьте сетевое соединение с офисом или обратитесь к Администратору.");

class OfficeLinkTest : public lovir::test::CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        lovir::FormatSettings::useRussian();
        lovir::Clock::setFixed(QDateTime(QDate(2026, 3, 1), QTime(10, 20, 30)));
    }
    void TearDown() override
    {
        lovir::Clock::reset();
        CoreTest::TearDown();
    }
    // A link to the stand-in with short time-outs; sends straight away (no deferral).
    std::unique_ptr<Tdms> Link(quint16 port, bool allowRemit = false)
    {
        auto l = std::make_unique<Tdms>();
        l->SetHost(QStringLiteral("127.0.0.1"));
        l->SetPort(port);
        l->SetTimeouts(2000, 1500);
        l->AllowRemitPacket = allowRemit;
        l->Mode = 3;
        return l;
    }
    static XmlDocument Request(int cls, int cmd)
    {
        return BuildPacket({"CmdClass", "Cmd"}, {cls, cmd}, {"AzsCode", "Session"}, {"17", "42"});
    }
    QStringList Journal94()
    {
        QStringList out;
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query q(&tr, R"(SELECT "EventString" FROM "sysEvents" WHERE "EventCategoryID" = 94 ORDER BY "EventID")");
        q.execute();
        while (q.next()) out << q.value(0).toString();
        return out;
    }
    int PacketRows() { return Scalar(R"(SELECT COUNT(*) FROM "ipRemitPackets")").toInt(); }
};

TEST_F(OfficeLinkTest, KeyRequestThenTheRequestEachFrameByteByByte)
{
    {
        OfficeStandIn office;
        auto link = Link(office.port());
        QStringList trace;
        link->OnTrace = [&](const QString& t) { trace << t; };
        XmlDocument request = Request(50, 4);
        int id = 0;
        ASSERT_EQ(link->SendCommand(request, id), 0) << link->LastError.toStdString();
        EXPECT_EQ(id, -1);
        EXPECT_EQ(trace, QStringList({"STX", "Data", "ETX", "STX", "Data", "ETX"}));
        EXPECT_EQ(link->ReplyMessage, "Принято");

        const auto got = office.received();
        ASSERT_EQ(got.size(), 2);
        // The key request: class 0 command 1 with the next command's pair, no "PDT".
        const XmlDocument& key = got[0].Doc;
        EXPECT_EQ(key.root().toString(-1).remove(' '),
                  "<Packet><CmdClass>0</CmdClass><Cmd>1</Cmd><Data><nextCmd>4</nextCmd><nextCmdClass>50</nextCmdClass></Data></Packet>");
        EXPECT_EQ(got[0].Frame, Frame(Pack(got[0].Field + key.toBytes())));
        EXPECT_NE(got[0].Field, QByteArray(16, '\0'));
        // The request: the office's key in the field, "PDT" last under "Data", in windows-1251.
        EXPECT_EQ(got[1].Field, GuidToBytes(office.sessionKey()));
        EXPECT_EQ(link->ExchangeKey, GuidToBytes(office.sessionKey()));
        EXPECT_EQ(XmlDocument::childText(XmlDocument::child(got[1].Doc.root(), "Data"), "PDT"), "01.03.2026 10:20:30");
        EXPECT_EQ(got[1].Frame, Frame(Pack(got[1].Field + request.toBytes())));
        EXPECT_EQ(got[1].Frame[0], '\x02');
        EXPECT_EQ(got[1].Frame.back(), '\x03');
        EXPECT_TRUE(request.toBytes().contains("encoding=\"windows-1251\""));

        // A second command on the same link uses the key it has.
        XmlDocument again = Request(50, 4);
        EXPECT_EQ(link->SendCommand(again, id), 0);
        EXPECT_EQ(office.received().size(), 3);
        EXPECT_EQ(office.received()[2].Field, GuidToBytes(office.sessionKey()));
    }
}

TEST_F(OfficeLinkTest, ARequestTheOfficeWantsSignedIsNotSentAndSaysWhy)
{
    // No signature can be made here: the request never leaves, and the link does not answer done.
    for (quint8 mode : {quint8(3), quint8(1)}) {
        SCOPED_TRACE(mode);
        OfficeStandIn office;
        office.setNeedSign(true);
        auto link = Link(office.port());
        link->Mode = mode;
        if (mode != 3) responder->answer("требует подписанный пакет", lovir::Ok);
        XmlDocument request = Request(50, 4);
        int id = 0;
        EXPECT_EQ(link->SendCommand(request, id), 1);
        EXPECT_TRUE(link->Unsigned);
        EXPECT_FALSE(link->Refused);
        EXPECT_EQ(link->LastError, Tdms::UnsignedText());
        ASSERT_EQ(office.received().size(), 1);   // the key request alone
        EXPECT_EQ(XmlDocument::childText(office.received()[0].Doc.root(), "Cmd"), "1");
        EXPECT_TRUE(office.booked().isEmpty());
        // Said to the operator and kept in the journal, except by the sender, which journals it
        // with the packet it sets aside.
        const QStringList journal = Journal94();
        if (mode == 3) {
            EXPECT_TRUE(journal.isEmpty());
        } else {
            ASSERT_FALSE(journal.isEmpty());
            EXPECT_TRUE(journal.last().contains(Tdms::UnsignedText())) << journal.last().toStdString();
        }
        EXPECT_EQ(responder->pendingAnswers(), 0);
        // The next request on the link is refused the same way, not sent.
        XmlDocument again = Request(50, 4);
        if (mode != 3) responder->answer("требует подписанный пакет", lovir::Ok);
        EXPECT_EQ(link->SendCommand(again, id), 1);
        EXPECT_TRUE(link->Unsigned);
        EXPECT_EQ(office.received().size(), 1);
    }
}

TEST_F(OfficeLinkTest, RefusalsAndBrokenRepliesEndInTheirResultAndText)
{
    const QByteArray goodReply = OfficeStandIn::ReplyFrame(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>0</CmdClass><Cmd>0</Cmd><Result>0</Result></Packet>");
    const QString readFailed = QStringLiteral("Не удалось получить ответ на запрос из офиса") + kCheckNet;
    const struct {
        const char* name;
        OfficeStandIn::Behaviour behaviour;
        QByteArray raw;
        int result;
        QString lastError;
        QString box;   // part of the box text, empty: none
    } cases[] = {
        {"refused", OfficeStandIn::Refuse, {}, 1, "Отказано", {}},
        {"bad first byte", OfficeStandIn::RawReply, "\x07" + goodReply.mid(1), 1, readFailed, "Неверное начало пакета"},
        {"bad closing byte", OfficeStandIn::RawReply, goodReply.left(goodReply.size() - 1) + QByteArray(1, '\0'), 1, readFailed,
         "Неверное окончание пакета"},
        {"negative length", OfficeStandIn::RawReply, QByteArray("\x02\xFB\xFF\xFF\xFF", 5), 1, readFailed, "Неверная длина пакета"},
        {"bad marker", OfficeStandIn::RawReply, Frame("\x01\x02\x03\x04zzzz"), 1, readFailed, "Ошибка CRC"},
        {"broken zlib", OfficeStandIn::RawReply, Frame(QByteArray("\xAA\xAA\x00\x00zzzz", 8)), 1, readFailed, "Ошибка распаковки пакета"},
        {"under 16 bytes", OfficeStandIn::RawReply, Frame(Pack("short")), 1, readFailed, "Пакет короче сетевого ключа"},
        {"malformed XML", OfficeStandIn::RawReply, Frame(Pack(QByteArray(16, 'k') + "<Packet><Cmd>")), 1, readFailed, "Ответ офиса"},
        // an office that announces far more than any packet is left at the length, not waited for
        {"announces a gibibyte", OfficeStandIn::RawReply, "\x02" + QByteArray("\x00\x00\x00\x40", 4) + QByteArray(100000, 'z'), 1,
         readFailed, "Пакет слишком большой"},
        {"no result", OfficeStandIn::RawReply,
         OfficeStandIn::ReplyFrame("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><Data/></Packet>"), 1,
         "Ответ офиса не содержит результата приема пакета", {}},
        {"dropped", OfficeStandIn::Drop, {}, 1,
         QStringLiteral("Соединение было разорванно в процессе обмена данными с офисом") + kCheckNet, "закрыто"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeStandIn office;
        office.setBehaviour(c.behaviour);
        office.setRawReply(c.raw);
        office.setRefusal(5, "Отказано");
        auto link = Link(office.port());
        link->Mode = 1;   // boxes and journal lines shown
        if (!c.box.isEmpty()) responder->answer(c.box, lovir::Ok);
        XmlDocument request = Request(50, 4);
        int id = 0;
        EXPECT_EQ(link->SendCommand(request, id), c.result);
        EXPECT_EQ(link->LastError, c.lastError);
        EXPECT_EQ(link->Refused, c.behaviour == OfficeStandIn::Refuse);
        EXPECT_FALSE(link->Busy);
        if (!c.box.isEmpty()) {
            EXPECT_TRUE(responder->lastText().startsWith("Не удалось получить ответ от сервера.")) << responder->lastText().toStdString();
            ASSERT_FALSE(Journal94().isEmpty());
            EXPECT_TRUE(Journal94().last().contains(c.box));
        }
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
    // A refusal shows its message only when asked to.
    OfficeStandIn office;
    office.setBehaviour(OfficeStandIn::Refuse);
    office.setRefusal(5, "Смена уже принята");
    auto link = Link(office.port());
    link->ShowErrors = true;
    responder->answer("Смена уже принята", lovir::Ok);
    XmlDocument request = Request(50, 4);
    int id = 0;
    EXPECT_EQ(link->SendCommand(request, id), 1);
    EXPECT_EQ(link->ReplyResult, 5);
    EXPECT_EQ(responder->shown().last().caption, "Ошибка");
}

TEST_F(OfficeLinkTest, AReplyOfTenMillionTinyElementsIsRefusedInBoundedWorkAndMemory)
{
    // 40 kB on the wire, 40 MB unpacked (inside the unpacked cap): refused by its elements in
    // a few seconds of processor time, the tree never grown past the reader's limit.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet>" + QByteArray("<a/>").repeated(10000000) + "</Packet>";
    OfficeStandIn office;
    office.setRawReply(Frame(Pack(QByteArray(16, '\0') + xml)));
    xml = QByteArray();
    office.setNextBehaviour(OfficeStandIn::RawReply);
    auto link = Link(office.port());
    link->SetTimeouts(2000, 60000 * lovir::test::SlowDown());   // only ends a hung exchange
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double cpu = lovir::test::ThreadCpuSeconds();
    XmlDocument request = Request(50, 4);
    int id = 0;
    EXPECT_EQ(link->SendCommand(request, id), 1);
    EXPECT_LT(lovir::test::ThreadCpuSeconds() - cpu, 20.0 * lovir::test::SlowDown()) << "s of processor time";   // about 1.5 s in the normal build
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 1024l * 1024) << "kB";   // the unbounded tree took gigabytes
    EXPECT_TRUE(link->RejectReason.contains(QStringLiteral("в документе больше 1\u00a0000\u00a0000 элементов"))) << link->RejectReason.toStdString();
    EXPECT_EQ(link->LastError, QStringLiteral("Не удалось получить ответ на запрос из офиса") + kCheckNet);
}

TEST_F(OfficeLinkTest, BytesLeftOnTheConnectionAreNoReplyToTheNextRequest)
{
    // The office repeats its "done" after the link has read the first, a while later or in the
    // same write: the link reads its one frame and no further, and the next request over the
    // same link does not take the repeat for its answer: it goes on a new connection and meets
    // the office's real answer, a refusal.
    for (const bool sameWrite : {false, true}) {
        SCOPED_TRACE(sameWrite ? "in the same write" : "100 ms later");
        OfficeStandIn office;
        if (sameWrite) office.setDoubleNext();
        else office.setReplayNext(100);
        auto link = Link(office.port());
        XmlDocument first = Request(50, 4);
        int id = 0;
        EXPECT_EQ(link->SendCommand(first, id), 0);
        EXPECT_EQ(link->ReplyMessage, "Принято");
        QThread::msleep(400);
        office.setBehaviour(OfficeStandIn::Refuse);
        XmlDocument second = Request(50, 4);
        EXPECT_EQ(link->SendCommand(second, id), 1);
        EXPECT_TRUE(link->Refused);
        EXPECT_EQ(link->ReplyResult, 5);
        EXPECT_EQ(office.connections(), 2);
    }
}

TEST_F(OfficeLinkTest, AReplyIsTakenWithNoFieldOrTheRequestsAndRefusedWithAnother)
{
    const QByteArray foreign = GuidToBytes(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    const struct {
        const char* name;
        QByteArray field;   // of the office's reply; empty: the request's own
        int result;
    } cases[] = {
        {"zeros", QByteArray(16, '\0'), 0},
        {"the request's", {}, 0},
        {"another key", foreign, 1},
        {"the request's with one byte changed", {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfficeStandIn office;
        QByteArray field = c.field.isEmpty() ? GuidToBytes(office.sessionKey()) : c.field;
        if (c.field.isEmpty() && c.result != 0) field[15] = char(field[15] ^ 1);
        office.setReplyField(field);
        auto link = Link(office.port());
        XmlDocument request = Request(50, 4);
        int id = 0;
        EXPECT_EQ(link->SendCommand(request, id), c.result);
        EXPECT_EQ(office.booked().size(), 1);
        if (c.result == 0) {
            EXPECT_EQ(link->ReplyMessage, "Принято");
            EXPECT_TRUE(link->RejectReason.isEmpty()) << link->RejectReason.toStdString();
        } else {
            EXPECT_EQ(link->RejectReason, QStringLiteral("ответ офиса пришел с сетевым ключом %1, а запрос отправлен с ключом %2")
                                              .arg(GuidFromBytes(field), office.sessionKey()));
            EXPECT_EQ(link->LastError, QStringLiteral("Не удалось получить ответ на запрос из офиса") + kCheckNet);
        }
    }
}

TEST_F(OfficeLinkTest, ASilentOfficeEndsWithinTheTimeOut)
{
    // Ended by its own time-out (not before it), and says so.
    OfficeStandIn office;
    office.setKeyBehaviour(OfficeStandIn::Silent);
    auto link = Link(office.port());
    XmlDocument request = Request(50, 4);
    int id = 0;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(link->SendCommand(request, id), 1);
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_TRUE(link->RejectReason.contains(QStringLiteral("Офис не ответил за 1.5 с"))) << link->RejectReason.toStdString();
    EXPECT_EQ(link->LastError, QStringLiteral("Не удалось получить ответ на запрос из офиса") + kCheckNet);
}

// A stop ends the wait for a silent office as the stop, not as the time-out. Run in a process
// of its own (a stop, once taken, holds for the process).
TEST_F(OfficeLinkTest, StopChild)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_LINK_STOP_CHILD")) GTEST_SKIP() << "run by OfficeLinkTest.AStopEndsTheWaitForASilentOffice";
    lovir::TerminationSignals termination;
    OfficeStandIn office;
    office.setKeyBehaviour(OfficeStandIn::Silent);
    auto link = Link(office.port());
    link->SetTimeouts(2000, 3000);
    // The stop comes once the key request is in, while the link waits for its reply.
    std::thread stopper([&] {
        while (office.received().isEmpty()) QThread::msleep(5);
        ::kill(::getpid(), SIGTERM);
    });
    XmlDocument request = Request(50, 4);
    int id = 0;
    EXPECT_EQ(link->SendCommand(request, id), 1);
    stopper.join();
    EXPECT_TRUE(link->RejectReason.contains(QStringLiteral("Обмен с офисом остановлен"))) << link->RejectReason.toStdString();
}

TEST_F(OfficeLinkTest, AStopEndsTheWaitForASilentOffice)
{
    const auto run = lovir::test::RunSelf(QStringLiteral("OfficeLinkTest.StopChild"), {{QStringLiteral("LOVIRAZS_LINK_STOP_CHILD"), QStringLiteral("1")}});
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

TEST_F(OfficeLinkTest, OfficeDownUnderEachConnectionMode)
{
    // A port nobody listens on.
    quint16 dead;
    {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        dead = s.serverPort();
    }
    const QString question = QStringLiteral("Не удалось подключится к удаленному серверу.");
    const QString notConnected = QStringLiteral("Обращение к офису завершилось ошибкой") + kCheckNet;
    const QString notSent = QStringLiteral("Не удалось отправить запрос в офис") + kCheckNet;

    auto link = Link(dead);
    // Mode 1: Retry asks again, Cancel gives up.
    responder->answer(question, lovir::Retry).answer(question, lovir::Cancel);
    EXPECT_FALSE(link->Connect(1, -1));
    // Mode 2: Abort gives up, Ignore goes on as connected.
    responder->answer(question, lovir::Retry).answer(question, lovir::Abort);
    EXPECT_FALSE(link->Connect(2, -1));
    responder->answer(question, lovir::Ignore);
    EXPECT_TRUE(link->Connect(2, -1));
    EXPECT_EQ(responder->shown().last().caption, "Ошибка соединения с сервером");
    EXPECT_EQ(responder->shown().last().defaultButton, lovir::Retry);
    // Modes 3 and 4 ask nothing; another number is mode 1.
    const int before = responder->shown().size();
    EXPECT_TRUE(link->Connect(3, -1));
    EXPECT_TRUE(link->Connect(4, -1));
    EXPECT_EQ(responder->shown().size(), before);
    responder->answer(question, lovir::Cancel);
    EXPECT_FALSE(link->Connect(7, -1));

    // SendCommand: a refused connection is an error (2); Ignore lets the key request fail to
    // be written (1).
    link->Mode = 1;
    responder->answer(question, lovir::Cancel).answer("SendCommand", lovir::Ok);
    XmlDocument request = Request(50, 4);
    int id = 0;
    EXPECT_EQ(link->SendCommand(request, id), 2);
    EXPECT_EQ(link->LastError, notConnected);
    EXPECT_TRUE(Journal94().last().contains("Не возможно выполнить запрос. Удаленный сервер не подключен."));

    link->Mode = 4;   // sends as mode 2
    responder->answer(question, lovir::Ignore).answer("SendPacket", lovir::Ok);
    XmlDocument second = Request(50, 4);
    EXPECT_EQ(link->SendCommand(second, id), 1);
    EXPECT_EQ(link->LastError, notSent);
    EXPECT_TRUE(Journal94().last().startsWith("Tdms\rSendPacket\rНе возможно выполнить запрос. Удаленный сервер не подключен."));

    // Mode 3 asks and logs nothing.
    link->Mode = 3;
    const int boxes = responder->shown().size();
    XmlDocument third = Request(50, 4);
    EXPECT_EQ(link->SendCommand(third, id), 1);
    EXPECT_EQ(responder->shown().size(), boxes);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(OfficeLinkTest, DeferredRequestsAreStoredAndOthersSentAtOnce)
{
    OfficeStandIn office;
    auto link = Link(office.port(), true);
    const struct { int cls, cmd, prio; } pairs[] = {{50, 2, 1}, {50, 3, 2}, {50, 6, 2}, {51, 2, 0}, {51, 3, 1}, {52, 2, 0},
                                                    {52, 3, 1}, {53, 10, 2}, {53, 13, 0}, {54, 9, 3}, {200, 5, 9}};
    for (const auto& p : pairs) {
        XmlDocument request = Request(p.cls, p.cmd);
        int id = 0;
        ASSERT_EQ(link->SendCommand(request, id), 0);
        ASSERT_GT(id, 0);
        Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
        Query q(&tr, R"(SELECT "Priority", "SendDate", "Packet", "Date" FROM "ipRemitPackets" WHERE "RemitPacketID" = :ID)");
        q.setParam("ID", id);
        q.execute();
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), p.prio) << p.cls << "/" << p.cmd;
        EXPECT_TRUE(q.isNull(1));
        EXPECT_EQ(q.value(2).toString(), request.xml());
        EXPECT_TRUE(q.value(2).toString().contains("<PDT>01.03.2026 10:20:30</PDT>"));
        EXPECT_EQ(q.value(3).toDateTime(), lovir::Clock::now());
    }
    EXPECT_TRUE(office.received().isEmpty());
    EXPECT_EQ(TdmRemitPacket(CommonDM->Database).CountWaiting().High, 11);

    // Class 50 command 4 goes at once.
    XmlDocument now = Request(50, 4);
    int id = 0;
    EXPECT_EQ(link->SendCommand(now, id), 0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(office.received().size(), 2);
    EXPECT_EQ(PacketRows(), 11);

    // With AllowRemitPacket 0 in the settings nothing is stored.
    dir->writeFile("Ini\\LocalSetting.ini", "[IPTerminal]\r\nAllowRemitPacket=0\r\n");
    Tdms strict;
    EXPECT_FALSE(strict.AllowRemitPacket);
    strict.SetHost("127.0.0.1");
    strict.SetPort(office.port());
    strict.Mode = 3;
    XmlDocument report = Request(200, 5);
    EXPECT_EQ(strict.SendCommand(report, id), 0);
    EXPECT_EQ(PacketRows(), 11);
    EXPECT_EQ(office.booked().size(), 2);
    EXPECT_TRUE(Tdms().AllowRemitPacket == false);
}

} // namespace
