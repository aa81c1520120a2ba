#pragma once
// The office link: carries a request packet to the office server over TCP and reads its reply,
// or leaves the request in the database for the outside sender. Blocking on the calling thread,
// with a connect and a reply time-out so that a silent office cannot hold the cash desk.
// Result codes: 0 done, 1 not done (refused or failed exchange), 2 error.
#include "platform/xml/XmlDocument.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

class QTcpSocket;

class Tdms : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 3003;

    explicit Tdms(QObject* Parent = nullptr);
    ~Tdms() override;

    void SetHost(const QString& Host);
    void SetPort(quint16 Port);
    QString Host() const { return FHost; }
    quint16 Port() const { return FPort; }
    // Milliseconds; a connect that takes longer fails, a reply that takes longer is a failed read.
    void SetTimeouts(int ConnectMs, int ReplyMs);

    // Mode: 1 Retry/Cancel question, 2 Abort/Retry/Ignore, 3 no question (True), 4 no attempt.
    // Timeout -1: the link's connect time-out.
    bool Connect(quint8 Mode, int Timeout = -1);
    bool Connected() const;
    void Disconnect();

    // Stores a deferred request (PacketID = its row) or exchanges it with the office.
    int SendCommand(lovir::XmlDocument& Request, int& PacketID);
    int SendPacket(const QByteArray& Key, bool NeedSign, const lovir::XmlDocument& Request);
    int ReadReply();
    int GetSessionKey(int NextCmd, int NextCmdClass, bool& NeedSign, QByteArray& Key);

    const lovir::XmlDocument& Reply() const { return FReply; }
    int ReplyCmdClass = -1;
    int ReplyCmd = -1;
    int ReplyResult = -1;
    QString LastError;
    QString ReplyMessage;
    // Why the last reply was not taken (broken, or the answer to another request); empty when
    // it was or none was read. LastError keeps the operator's text, this one the cause.
    QString RejectReason;
    // Set by SendCommand when the office read the request itself and refused it (not the key
    // request, not a failed exchange): a done reply's class and command with a result above 0.
    bool Refused = false;
    // Set by SendCommand when the office asked for the field step and it cannot be performed:
    // the request was not sent.
    bool Unsigned = false;

    bool AllowRemitPacket = true;
    bool ShowErrors = false;
    bool Busy = false;
    bool Dropped = false;
    quint8 Mode = 0;
    QByteArray ExchangeKey;   // 16 bytes, zero without a key (Disconnect clears it)

    std::function<void(const QString&)> OnTrace;
    std::function<void()> OnDisconnect;

    // The transformation of the packed payload: the identity, here only.
    static QByteArray Transform(const QByteArray& Bytes) { return Bytes; }
    static QByteArray InverseTransform(const QByteArray& Bytes) { return Bytes; }
    // The field step an office may ask for ("NeedSign"): this workplace holds no means of
    // signing, so the step cannot be performed and a request that needs it is not sent.
    static bool SignField(QByteArray& /*Field*/) { return false; }
    static QString UnsignedText();

private:
    void log(const QString& Text, const char* Code);
    void trace(const QString& Text);
    QByteArray readFrame();
    bool keyIsZero() const;
    // Whether bytes nobody asked for wait on the connection (a reply repeated or one that came
    // late): they are no answer to the next request.
    bool staleBytes();

    QTcpSocket* FClient = nullptr;
    QString FHost;
    quint16 FPort = DefaultPort;
    int FConnectMs = 5000;
    int FReplyMs = 30000;
    int FTag = 0;
    bool FNeedSign = false;
    lovir::XmlDocument FReply;
    // What the request of the exchange was sent with: its reply must belong to it.
    QByteArray FSentField;
    QString FSentPacketID;
};

// The one entry the shift report (and anyone else) calls to hand a request to the office:
// the host is the configuration value OfficeServerName, a link is made for this one call. Answers SendCommand's result;
// LastError receives the link's text.
int SendToOffice(lovir::XmlDocument& Request, int& PacketID, QString* LastError = nullptr, quint8 Mode = 2);
