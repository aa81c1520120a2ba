/*
 * Runs a loopback TCP server in a thread of its own and answers the framed packets a client sends.
 * serve() gathers bytes into a whole frame, records it, gets the reply from answer() and writes it
 * with whatever repeat or foreign reply a test has asked for. The test thread sets the behaviour
 * while the server thread reads it: numbers and flags are atomics, while the texts, byte arrays
 * and lists that change are guarded by FMutex. One-shot settings are cleared as they are read, and
 * the key request leaves them alone. Delays sleep in the server thread, so they hold up its other
 * connections too.
 */
#include "OfficeStandIn.h"

#include <QEventLoop>
#include <QSemaphore>

namespace office::test {

using lovir::XmlDocument;

// The field goes in front of the XML inside the packed part, the same layout serve() cuts apart in
// a request, so it should be 16 bytes long.
QByteArray OfficeStandIn::ReplyFrame(const QString& Xml, const QByteArray& Field)
{
    XmlDocument d;
    d.loadXml(Xml);
    return Frame(Pack(Field + d.toBytes()));
}

// Returns only once the server has tried to listen, so port() can be used straight away. The
// semaphore also orders the plain FPort write before the test's reads, and keeps the captured
// local alive until the lambda is done with it.
OfficeStandIn::OfficeStandIn()
{
    QSemaphore ready;
    FThread.start();
    // The server lives in the thread: created there, serving there.
    QObject* anchor = new QObject;
    // The move comes before invokeMethod, which then queues the lambda to the new thread's event
    // loop instead of running it here. The server, created inside as a child of anchor, belongs to
    // that thread.
    anchor->moveToThread(&FThread);
    QMetaObject::invokeMethod(anchor, [this, &ready, anchor] {
        FServer = new QTcpServer(anchor);
        FServer->listen(QHostAddress::LocalHost, 0);
        FPort = FServer->serverPort();
        QObject::connect(FServer, &QTcpServer::newConnection, FServer, [this] {
            while (QTcpSocket* s = FServer->nextPendingConnection()) {
                ++FConnections;
                serve(s);
            }
        });
        ready.release();
    });
    ready.acquire();
    QObject::connect(&FThread, &QThread::finished, anchor, &QObject::deleteLater);
}

OfficeStandIn::~OfficeStandIn()
{
    // The lambdas use this object's members, so the thread has to be over before they go. A sleep
    // in progress is waited out.
    FThread.quit();
    FThread.wait();
}

// The reader and the raw bytes belong to one connection and live as long as the readyRead lambda
// that holds them.
void OfficeStandIn::serve(QTcpSocket* s)
{
    auto reader = std::make_shared<FrameReader>();
    auto raw = std::make_shared<QByteArray>();
    QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, reader, raw] {
        while (s->bytesAvailable() > 0) {
            // One byte at a time, so a frame ends exactly at its last byte and the start of the
            // next request stays in the socket for the following turn of the loop.
            const QByteArray chunk = s->read(1);
            raw->append(chunk);
            if (reader->Feed(chunk) == FrameReader::NeedMore) continue;
            Received r;
            r.Frame = *raw;
            if (reader->state() == FrameReader::Done) {
                const QByteArray plain = Unpack(reader->Payload);
                r.Field = plain.left(16);
                r.Doc.loadBytes(plain.mid(16));
            }
            *reader = FrameReader();
            raw->clear();
            {
                QMutexLocker l(&FMutex);
                FReceived.push_back(r);
            }
            const bool key = ReadPacketInt(r.Doc, QStringLiteral("CmdClass")) == 0 && ReadPacketInt(r.Doc, QStringLiteral("Cmd")) == 1;
            QByteArray before;
            if (!key) {
                // doneReply() reads FReplyField, so it is called with the lock held.
                QMutexLocker l(&FMutex);
                if (!FInterleave.isNull()) before = doneReply(FInterleave);
                FInterleave = QString();
            }
            const int replay = key ? 0 : FReplayMs.exchange(0);
            const bool twice = !key && FDoubleNext.exchange(false);
            const QByteArray reply = answer(r);
            // Null and empty differ here: Drop returns a null array and the connection is closed,
            // while Silent returns an empty one and the connection stays open with no reply
            // written. RawReply closes it too if no raw bytes were ever set.
            if (reply.isNull()) {
                s->disconnectFromHost();
                return;
            }
            s->write(before + reply + (twice ? reply : QByteArray()));
            s->flush();
            if (replay > 0) {
                // The office's own repeat: the request behind this one meets it first.
                s->waitForBytesWritten(1000);
                QThread::msleep(ulong(replay));
                s->write(reply);
                s->flush();
            }
        }
    });
}

QByteArray OfficeStandIn::answer(const Received& r)
{
    const bool key = ReadPacketInt(r.Doc, QStringLiteral("CmdClass")) == 0 && ReadPacketInt(r.Doc, QStringLiteral("Cmd")) == 1;
    int b = key ? FKeyBehaviour.load() : FBehaviour.load();
    if (!key) {
        // Normal is 0, so -1 has to mean "nothing set". After setNextBehaviour(Refuse) FNext is 1:
        // this request takes the 1 and puts -1 back, and the next one falls back to FBehaviour.
        const int next = FNext.exchange(-1);
        if (next >= 0) b = next;
    }
    // Sleeps before taking the lock, so a test can call received() or booked() during the delay.
    if (!key && FDelayMs > 0) QThread::msleep(ulong(FDelayMs.load()));
    QMutexLocker l(&FMutex);
    const QByteArray field = key || FReplyField.isEmpty() ? QByteArray(16, '\0') : FReplyField;
    switch (b) {
    case Silent: return QByteArray("");
    case Drop: return QByteArray();
    case RawReply: return FRaw;
    case Refuse: {
        const QString id = XmlDocument::childText(r.Doc.root(), QStringLiteral("RemitPacketID"));
        // Returns before the booking below, so a refused request is not in booked(). The text and
        // the id go in through one two-argument arg(), so a percent mark in the refusal text is
        // not taken for a placeholder.
        return ReplyFrame(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>0</CmdClass>"
                                         "<Cmd>0</Cmd><Result>%1</Result><Message>%2</Message>%3</Packet>")
                              .arg(FRefuseResult)
                              .arg(FRefuseText, id.isEmpty() ? QString() : QStringLiteral("<RemitPacketID>%1</RemitPacketID>").arg(id)),
                          field);
    }
    default: break;
    }
    if (key)
        return ReplyFrame(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>0</CmdClass>"
                                         "<Cmd>0</Cmd><Result>0</Result><Message/><Data><SessionKey>%1</SessionKey>%2</Data></Packet>")
                              .arg(FKey, FNeedSign ? QStringLiteral("<NeedSign/>") : QString()));
    // A request without a class and command it can read is refused as malformed, as a real
    // office refuses what it cannot book.
    if (ReadPacketInt(r.Doc, QStringLiteral("CmdClass")) < 0 || ReadPacketInt(r.Doc, QStringLiteral("Cmd")) < 0)
        return ReplyFrame(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>0</CmdClass>"
                                         "<Cmd>0</Cmd><Result>3</Result><Message>Пакет не разобран</Message></Packet>"),
                          field);
    // Booked once by the sender's row id; a request without one is booked by arrival.
    const QString packet = XmlDocument::childText(r.Doc.root(), QStringLiteral("RemitPacketID"));
    // serve() has already recorded this request, so the count includes it and any key request:
    // after one key request the first request without an id becomes "#2". That id stays in
    // FBooked, and the reply names no packet.
    const QString id = packet.isEmpty() ? QStringLiteral("#%1").arg(FReceived.size()) : packet;
    if (!FBooked.contains(id)) FBooked << id;
    return doneReply(packet);
}

// Expects the caller to hold FMutex. Taking it here would deadlock, as QMutex is not recursive by
// default.
QByteArray OfficeStandIn::doneReply(const QString& id) const
{
    return ReplyFrame(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Packet><CmdClass>0</CmdClass>"
                                     "<Cmd>0</Cmd><Result>0</Result><Message>Принято</Message>%1</Packet>")
                          .arg(id.isEmpty() ? QString() : QStringLiteral("<RemitPacketID>%1</RemitPacketID>").arg(id)),
                      FReplyField.isEmpty() ? QByteArray(16, '\0') : FReplyField);
}

QVector<OfficeStandIn::Received> OfficeStandIn::received() const
{
    QMutexLocker l(&FMutex);
    return FReceived;
}

QStringList OfficeStandIn::booked() const
{
    QMutexLocker l(&FMutex);
    return FBooked;
}

} // namespace office::test
