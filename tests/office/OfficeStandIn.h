#pragma once
// The office server as the tests need it: a TCP server on 127.0.0.1 in a thread of its own,
// speaking the link's framing. It answers the key request (with or without "NeedSign"), books
// each request once by its "RemitPacketID" (or by arrival when there is none), refuses one
// whose class or command is no number (result 3), and on command
// refuses, answers with raw bytes, stays silent or drops the connection (for every request or
// for the next one). Its replies name the request's "RemitPacketID"; on command it sends a
// reply again a while later, or puts another packet's reply before the next one.
#include "platform/xml/XmlDocument.h"
#include "shifts/OfficePacketUnit.h"

#include <QByteArray>
#include <QMutex>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QVector>
#include <atomic>
#include <functional>

namespace office::test {

class OfficeStandIn {
public:
    enum Behaviour { Normal, Refuse, RawReply, Silent, Drop };

    struct Received {
        QByteArray Frame;       // the bytes as they came
        QByteArray Field;       // the 16-byte field
        lovir::XmlDocument Doc; // the request
    };

    OfficeStandIn();
    ~OfficeStandIn();
    quint16 port() const { return FPort; }

    // What the next requests meet (the key request included).
    void setBehaviour(Behaviour b) { FBehaviour = b; }
    void setKeyBehaviour(Behaviour b) { FKeyBehaviour = b; }
    // What the next request alone meets (not the key request); the ones after it, the behaviour.
    void setNextBehaviour(Behaviour b) { FNext = b; }
    void setNeedSign(bool on) { FNeedSign = on; }
    // The next request's reply (not the key request's) comes once more, ms after the first.
    void setReplayNext(int ms) { FReplayMs = ms; }
    // The next request's reply (not the key request's) comes twice in one write.
    void setDoubleNext() { FDoubleNext = true; }
    // The replies (not the key request's) carry this 16-byte field; empty: zeros.
    void setReplyField(const QByteArray& field) { QMutexLocker l(&FMutex); FReplyField = field; }
    // The next request's reply (not the key request's) comes right after a "done" reply that
    // names packet Id, in the same write.
    void setInterleaveNext(const QString& id) { QMutexLocker l(&FMutex); FInterleave = id; }
    // Each reply to a request other than the key request comes this much later.
    void setReplyDelay(int ms) { FDelayMs = ms; }
    void setRawReply(const QByteArray& bytes) { QMutexLocker l(&FMutex); FRaw = bytes; }
    void setRefusal(int result, const QString& message) { QMutexLocker l(&FMutex); FRefuseResult = result; FRefuseText = message; }
    // The reply of a request: the XML text after the field (packed and framed by the stand-in).
    static QByteArray ReplyFrame(const QString& Xml, const QByteArray& Field = QByteArray(16, '\0'));

    QVector<Received> received() const;
    // Ids of the requests booked, in booking order (each at most once).
    QStringList booked() const;
    int connections() const { return FConnections; }
    QString sessionKey() const { return FKey; }

private:
    void serve(QTcpSocket* s);
    QByteArray answer(const Received& r);
    QByteArray doneReply(const QString& id) const;

    QThread FThread;
    QTcpServer* FServer = nullptr;
    quint16 FPort = 0;
    mutable QMutex FMutex;
    QVector<Received> FReceived;
    QStringList FBooked;
    QByteArray FRaw;
    int FRefuseResult = 5;
    QString FRefuseText = QStringLiteral("Отказано");
    QString FKey = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    std::atomic<int> FBehaviour{Normal};
    std::atomic<int> FKeyBehaviour{Normal};
    std::atomic<int> FNext{-1};
    std::atomic<bool> FNeedSign{false};
    std::atomic<int> FConnections{0};
    std::atomic<int> FDelayMs{0};
    std::atomic<int> FReplayMs{0};
    std::atomic<bool> FDoubleNext{false};
    QByteArray FReplyField;
    QString FInterleave;
};

} // namespace office::test
