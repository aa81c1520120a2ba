/*
 * Carries one request at a time to the office over a blocking TCP socket, or leaves a deferrable
 * one in the database. SendCommand drives the exchange: it drops a connection holding stray bytes,
 * connects, asks for a session key while ExchangeKey is zero, then sends and reads the answer.
 * SendPacket records the field and packet id it sent, and ReadReply takes an answer only if it
 * matches them. Waits run in slices of at most 100 ms so that a stop request ends them by an
 * exception, which the public methods turn into false or a result code. A non-zero FTag mutes the
 * disconnect handler while the link closes the socket itself.
 */
#include "shifts/OfficeLinkUnit.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "shifts/OfficePacketUnit.h"
#include "shifts/RemitPacketUnit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>
#include <QHostAddress>
#include <QUrl>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using lovir::XmlDocument;
using lovir::XmlElement;

namespace {

// Starts with the line break, so it is appended directly to a finished sentence.
const QString kCheckNet = QStringLiteral("\rПроверьте сетевое соединение с офисом или обратитесь к Администратору.");
const QString kNotConnected = QStringLiteral("Не возможно выполнить запрос. Удаленный сервер не подключен.");

// Failure of the connection or of an exchange step. It stays inside the unit: the Tdms methods
// catch it and answer false or 2, putting its text in the journal or in RejectReason.
struct LinkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QString What(std::exception_ptr e)
{
    return ExceptionMessage(e);
}

// The addresses of a host name, within what is left of Ms, in a wait that a stop signal ends (it
// throws then). The system's lookup cannot be cut short and a name server may never answer:
// it runs on a thread of its own, which a lookup given up leaves to end by itself.
QList<QHostAddress> LookUpStoppable(const QString& Host, const QElapsedTimer& T, int Ms)
{
    // Shared by the waiting caller and the detached thread. Whichever lets go last frees it, so a
    // lookup that was given up can still write its result without touching a dead stack frame.
    struct Lookup {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
        QList<QHostAddress> Addresses;
    };
    auto lookup = std::make_shared<Lookup>();
    // The name is converted and copied into the thread, because the caller's string may be gone by
    // the time the lookup ends. A name that cannot be converted comes out empty and yields no
    // addresses.
    std::thread([lookup, name = QUrl::toAce(Host)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Without a socket type the system may list the same address once for each type; the
        // contains test below drops repeats that remain.
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* found = nullptr;
        QList<QHostAddress> addresses;
        if (!name.isEmpty() && ::getaddrinfo(name.constData(), nullptr, &hints, &found) == 0) {
            for (const addrinfo* a = found; a; a = a->ai_next) {
                const QHostAddress address(a->ai_addr);
                if (!address.isNull() && !addresses.contains(address)) addresses << address;
            }
            ::freeaddrinfo(found);
        }
        // The lock is taken after the lookup, not around it; otherwise the waiting side could not
        // wake to notice a stop or the end of its time.
        const std::lock_guard<std::mutex> hold(lookup->Lock);
        lookup->Addresses = std::move(addresses);
        lookup->Finished = true;
        lookup->Done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(lookup->Lock);
    for (;;) {
        // A finished lookup is taken before the stop and the clock are looked at. A failed lookup
        // and one that ran out of time both give an empty list, so the caller sees one case:
        // nothing to connect to.
        if (lookup->Finished) return lookup->Addresses;
        if (lovir::TerminationRequested()) throw LinkError("Обмен с офисом остановлен");
        const qint64 left = Ms - T.elapsed();
        if (left <= 0) return {};
        lookup->Done.wait_for(hold, std::chrono::milliseconds(qMin<qint64>(left, 100)));
    }
}

// Connects as connectToHost and waitForConnected would, in a wait that a stop signal ends (it
// throws then): the socket's own wait, cut into slices, would drop the connect at each one.
bool ConnectStoppable(QTcpSocket* Socket, const QString& Host, quint16 Port, int Ms)
{
    // One clock covers the lookup and every address tried. With Ms = 5000 and a lookup of 2000 ms,
    // 3000 ms remain for all the connects together, and a first address that stays silent can use
    // them up.
    QElapsedTimer t;
    t.start();
    QList<QHostAddress> addresses;
    QHostAddress literal;
    // An address written in digits needs no lookup and so no extra thread.
    if (literal.setAddress(Host))
        addresses << literal;
    else
        addresses = LookUpStoppable(Host, t, Ms);
    for (const QHostAddress& address : std::as_const(addresses)) {
        const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        // Non-blocking, so that connect returns at once and the waiting is done by the poll below,
        // where a stop can be noticed.
        const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        sockaddr_storage to{};
        socklen_t length = 0;
        if (v6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&to);
            a->sin6_family = AF_INET6;
            a->sin6_port = htons(Port);
            const Q_IPV6ADDR ip = address.toIPv6Address();
            // Qt hands out the IPv6 bytes already in network order, so they are copied as they
            // are; the IPv4 address below is a host-order number and needs htonl.
            std::memcpy(&a->sin6_addr, ip.c, sizeof ip.c);
            length = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&to);
            a->sin_family = AF_INET;
            a->sin_port = htons(Port);
            a->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof *a;
        }
        bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), length) == 0;
        // Any other error means this address failed at once; it falls through to the close and the
        // next address is tried.
        if (!connected && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            for (;;) {
                if (lovir::TerminationRequested()) {
                    ::close(fd);
                    // The descriptor does not belong to the socket object yet, so it has to be
                    // closed before the throw or it would leak.
                    throw LinkError("Обмен с офисом остановлен");
                }
                const qint64 left = Ms - t.elapsed();
                if (left <= 0) break;
                // A slice that ends with nothing, or is interrupted by a signal, goes round again.
                // A ready descriptor does not yet mean success: a refused connect also wakes the
                // poll, and SO_ERROR tells the two apart.
                if (::poll(&p, 1, int(qMin<qint64>(left, 100))) > 0) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
                    break;
                }
            }
        }
        // From here the socket object owns the descriptor. If it does not take it, or the connect
        // failed, the descriptor is closed here.
        if (connected && Socket->setSocketDescriptor(fd)) return true;
        ::close(fd);
        if (t.elapsed() >= Ms) break;
    }
    return false;
}

// A blocking wait of the socket cut into slices, so that a stop signal ends it within a moment
// (it throws then). wait(ms) is the socket's own wait; going() says whether one that answered
// false may still end well, only its time having run out.
bool SlicedWait(qint64 Ms, const std::function<bool(int)>& Wait, const std::function<bool()>& Going)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        if (lovir::TerminationRequested()) throw LinkError("Обмен с офисом остановлен");
        // Checked before the wait, so a limit of zero or less answers false without calling Wait
        // at all.
        const qint64 left = Ms - t.elapsed();
        if (left <= 0) return false;
        if (Wait(int(qMin<qint64>(left, 100)))) return true;
        // A false from Wait may mean just that its slice of up to 100 ms ran out. Going separates
        // that from a lost connection, which ends the wait early instead of using up the whole
        // limit.
        if (!Going()) return false;
    }
}

} // namespace

// Sixteen zero bytes stand for having no key, so the first exchange of a new link begins with a
// key request.
Tdms::Tdms(QObject* Parent) : QObject(Parent), ExchangeKey(16, '\0'), FClient(new QTcpSocket(this))
{
    lovir::IniFile ini(QStringLiteral("Ini\\LocalSetting.ini"));
    AllowRemitPacket = ini.readBool(QStringLiteral("IPTerminal"), QStringLiteral("AllowRemitPacket"), true);
    // Runs for a connection lost from outside; the link's own aborts set FTag first and are passed
    // over. A loss in the middle of SendCommand is also noted in Dropped, from which its finish
    // step chooses the operator's text.
    connect(FClient, &QTcpSocket::disconnected, this, [this] {
        if (FTag != 0) return;
        if (Busy) Dropped = true;
        if (OnDisconnect) OnDisconnect();
    });
}

Tdms::~Tdms()
{
    // The tag is set and left set, so that closing the socket here cannot call OnDisconnect on an
    // owner that is itself being torn down.
    FTag = -1;
    FClient->abort();
}

void Tdms::SetHost(const QString& Host)
{
    // Another host means another connection and another key, so both are dropped. Setting the same
    // host again keeps them.
    if (!FHost.isEmpty() && FHost != Host) Disconnect();
    FHost = Host;
}

void Tdms::SetPort(quint16 Port)
{
    // Takes effect at the next connect; an open connection is left as it is.
    FPort = Port;
}

// ReplyMs limits two things separately: the writing out of a request in SendPacket and the reading
// of a whole frame in readFrame.
void Tdms::SetTimeouts(int ConnectMs, int ReplyMs)
{
    FConnectMs = ConnectMs;
    FReplyMs = ReplyMs;
}

bool Tdms::Connected() const
{
    return FClient->state() == QAbstractSocket::ConnectedState;
}

// Closes at once without sending what is still buffered, and forgets the key, so the next
// SendCommand has to ask for a new one. FNeedSign may stay, since it is replaced together with the
// key.
void Tdms::Disconnect()
{
    FTag = -1;
    FClient->abort();
    FTag = 0;
    ExchangeKey = QByteArray(16, '\0');
}

// A key of the wrong length counts as none, so SendCommand replaces it instead of sending it.
bool Tdms::keyIsZero() const
{
    return ExchangeKey.size() != 16 || ExchangeKey.count('\0') == 16;
}

bool Tdms::staleBytes()
{
    if (!Connected()) return false;
    // The zero wait fetches bytes that have reached the system but not yet the socket object,
    // which on a blocked thread has no event loop to read them. It can also discover that the
    // other side has closed, so callers look at Connected afterwards.
    return FClient->bytesAvailable() > 0 || FClient->waitForReadyRead(0);
}

// Writes from the main thread alone; on another thread, or without a journal, the text is dropped
// silently.
void Tdms::log(const QString& Text, const char* Code)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread() || !EventLog) return;
    EventLog->Error(QStringLiteral("Tdms\r") + Text + QStringLiteral("\r") + QLatin1String(Code), 0);
}

void Tdms::trace(const QString& Text)
{
    if (OnTrace) OnTrace(Text);
}

// True does not promise a connection: mode 4 makes no attempt, mode 3 answers true after a failed
// one, and so does Ignore in mode 2. SendPacket therefore tests Connected itself before writing.
bool Tdms::Connect(quint8 M, int Timeout)
{
    // Kept even when the link is already connected, because the mode also decides later whether
    // failures are journalled or shown.
    Mode = M;
    if (M == 4) return true;
    if (Connected()) return true;
    try {
        for (;;) {
            // The socket must be idle before it can take a new descriptor. The tag around the
            // abort keeps this reset from being reported as a lost connection.
            FTag = -1;
            FClient->abort();
            FTag = 0;
            // Every retry starts with the full time-out again.
            if (ConnectStoppable(FClient, FHost, FPort, Timeout < 0 ? FConnectMs : Timeout)) return Connected();
            FTag = -1;
            FClient->abort();
            FTag = 0;
            if (M == 3) return true;
            const QString caption = QStringLiteral("Ошибка соединения с сервером");
            const QString text = QStringLiteral("Не удалось подключится к удаленному серверу.\r\n\r\nПовторить попытку соединения ?");
            if (M == 2) {
                const lovir::MsgButton b = lovir::ShowMessage(text, caption, lovir::MsgIcon::Error,
                                                              lovir::Abort | lovir::Retry | lovir::Ignore, lovir::Retry);
                if (b == lovir::Retry) continue;
                return b == lovir::Ignore;
            }
            if (lovir::ShowMessage(text, caption, lovir::MsgIcon::Error, lovir::Retry | lovir::Cancel) == lovir::Retry)
                continue;
            return false;
        }
    } catch (...) {
        // A stop request during the connect arrives here as an exception and ends the loop without
        // another question.
        log(QStringLiteral("Не удалось соедениться с удаленным сервером!\r") + What(std::current_exception()), "");
        return false;
    }
}

QString Tdms::UnsignedText()
{
    return QStringLiteral("Офис требует подписанный пакет, а подписать его на этом рабочем месте нечем. Пакет не отправлен.");
}

// Answers 0 both for a request the office accepted and for one merely stored; in the second case
// PacketID is the stored row, otherwise -1. Failures reported by GetSessionKey, SendPacket or
// ReadReply become 1, even where those answered 2; 2 is left for exceptions such as no connection
// or a failed store.
int Tdms::SendCommand(XmlDocument& Request, int& PacketID)
{
    PacketID = -1;
    Refused = false;
    Unsigned = false;
    RejectReason.clear();
    int result = 1;
    try {
        XmlElement data = XmlDocument::ensureChild(Request.root(), QStringLiteral("Data"));
        // Stamped into the caller's document if it has no time yet, so a request handed over again
        // keeps its first one.
        if (XmlDocument::child(data, QStringLiteral("PDT")).isNull())
            XmlDocument::setText(data.appendChild(QStringLiteral("PDT")),
                                 lovir::FormatSettings::current().formatDateTime(lovir::Clock::now()));

        int priority = 0;
        // Decided before anything touches the network, so a deferrable request can be stored while
        // the office is out of reach. For example, CmdClass 51 with Cmd 3 is stored with priority
        // 1.
        if (AllowRemitPacket && office::IsDeferred(Request, priority)) {
            PacketID = TdmRemitPacket(CommonDM->Database).Store(Request, priority);
            return 0;
        }

        // A connection holding bytes nobody asked for is out of step with its office: the
        // request goes on a new one, with a new key.
        if (staleBytes()) {
            trace(QStringLiteral("Соединение с непрошенными данными закрыто"));
            Disconnect();
        }
        Busy = true;
        // Cleared after the stale connection was closed, so that what is noted from here on
        // belongs to this exchange.
        Dropped = false;
        // Every ordinary end of the exchange passes through here to clear Busy. A connection lost
        // on the way replaces LastError but leaves the result as it is.
        auto finish = [&](int r) {
            Busy = false;
            if (Dropped)
                LastError = QStringLiteral("Соединение было разорванно в процессе обмена данными с офисом") + kCheckNet;
            return r;
        };
        // Modes 4 and 0 would leave this call without a usable choice, so both connect with the
        // Abort/Retry/Ignore question. Connect stores that mode in the link.
        const quint8 mode = Mode == 4 ? 2 : Mode;
        if (!Connected() && !Connect(mode == 0 ? 2 : mode, -1)) {
            Busy = false;
            throw LinkError(kNotConnected.toStdString());
        }
        // The key and the signing demand are stored after the key exchange succeeded, and later
        // requests on the link use the same pair.
        if (keyIsZero()) {
            bool needSign = false;
            QByteArray key;
            if (GetSessionKey(office::ReadPacketInt(Request, QStringLiteral("Cmd")),
                              office::ReadPacketInt(Request, QStringLiteral("CmdClass")), needSign, key) != 0)
                return finish(1);
            ExchangeKey = key;
            FNeedSign = needSign;
        }
        if (SendPacket(ExchangeKey, FNeedSign, Request) != 0) return finish(1);
        if (ReadReply() != 0) return finish(1);
        // Acceptance needs all three numbers to be 0. A reply of 0, 0 and 5 is a refusal with code
        // 5; one without a Result reads as 0, 0 and -1 and counts as broken, not as refused.
        if (ReplyCmdClass == 0 && ReplyCmd == 0 && ReplyResult == 0) {
            result = 0;
        } else {
            // A refusal carries the done reply's class and command and a result above 0; a reply
            // without them is broken, and the office may not have read the request at all.
            Refused = ReplyCmdClass == 0 && ReplyCmd == 0 && ReplyResult > 0;
            LastError = ReplyMessage;
            if (!Refused && LastError.trimmed().isEmpty()) LastError = QStringLiteral("Ответ офиса не содержит результата приема пакета");
            if (ShowErrors) lovir::ShowMessage(LastError, QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
        }
        return finish(result);
    } catch (...) {
        Busy = false;
        if (Mode != 3) log(QStringLiteral("SendCommand\r") + What(std::current_exception()), "091729EA");
        LastError = QStringLiteral("Обращение к офису завершилось ошибкой") + kCheckNet;
        return 2;
    }
}

// Sent with a fresh random GUID in place of the key and without the signing step, since neither is
// known yet. The command that will follow is named in the request. Key is set when 0 is answered;
// an answer with an unusable key ends in the handler below with 2.
int Tdms::GetSessionKey(int NextCmd, int NextCmdClass, bool& NeedSign, QByteArray& Key)
{
    NeedSign = false;
    try {
        const QByteArray g = office::GuidToBytes(QUuid::createUuid().toString(QUuid::WithBraces));
        XmlDocument request = office::BuildPacket({QStringLiteral("CmdClass"), QStringLiteral("Cmd")}, {0, 1},
                                                  {QStringLiteral("nextCmd"), QStringLiteral("nextCmdClass")},
                                                  {NextCmd, NextCmdClass});
        if (SendPacket(g, false, request) != 0) return 1;
        if (ReadReply() != 0) return 1;
        if (ReplyCmdClass != 0 || ReplyCmd != 0 || ReplyResult != 0) {
            LastError = ReplyMessage;
            return 1;
        }
        Key = office::SessionKeyOf(FReply, NeedSign);
        return 0;
    } catch (...) {
        log(QStringLiteral("GetSessionKey\r") + What(std::current_exception()), "E9DDEF89");
        LastError = QStringLiteral("Не удалось получить сетевой ключ для соединения с офисом") + kCheckNet;
        return 2;
    }
}

int Tdms::SendPacket(const QByteArray& Key, bool NeedSign, const XmlDocument& Request)
{
    // Emptied first, so that a send given up early leaves no earlier request's marks for a reply
    // to be compared with.
    FSentField.clear();
    FSentPacketID.clear();
    try {
        if (!Connected()) throw LinkError(kNotConnected.toStdString());
        // Looked at again just before the write, because bytes may have come since SendCommand
        // looked, for instance behind the key reply. The request would otherwise be paired with an
        // answer that is not its own.
        if (staleBytes()) {
            RejectReason = QStringLiteral("на соединении с офисом до запроса оказались данные, о которых не спрашивали");
            throw LinkError((RejectReason + QStringLiteral(": запрос не отправлен")).toStdString());
        }
        // Brought to exactly 16 bytes, since the receiving side cuts the document off at that
        // fixed place.
        QByteArray field = Key.left(16);
        field.resize(16, '\0');
        // Ends with 1 before a byte is written, so the connection stays in step and can be used
        // again.
        if (NeedSign && !SignField(field)) {
            Unsigned = true;
            LastError = UnsignedText();
            if (Mode != 3) log(QStringLiteral("SendPacket\r") + LastError, "5B0FDC56");
            return 1;
        }
        // The field and the XML are packed together, then transformed, then framed; a reply is
        // undone in the opposite order by readFrame, InverseTransform and DecodeReply.
        const QByteArray packed = Transform(office::Pack(field + Request.toBytes()));
        const QByteArray frame = office::Frame(packed);
        FSentField = field;
        FSentPacketID = XmlDocument::childText(Request.root(), QStringLiteral("RemitPacketID")).trimmed();
        // This fills the socket's buffer; the loop below drives the bytes out, as no event loop
        // runs meanwhile.
        if (FClient->write(frame) != frame.size()) throw LinkError(FClient->errorString().toStdString());
        QElapsedTimer t;
        t.start();
        while (FClient->bytesToWrite() > 0) {
            // A wait may end well after part of the bytes, so the loop goes on until the buffer is
            // empty. A failed wait or spent time is an error if bytes are still left, and not if
            // the last ones have just gone.
            const auto writing = [this] { return FClient->state() == QAbstractSocket::ConnectedState && FClient->bytesToWrite() > 0; };
            if (!SlicedWait(qMax<qint64>(1, FReplyMs - t.elapsed()), [this](int ms) { return FClient->waitForBytesWritten(ms); }, writing)
                || t.elapsed() >= FReplyMs)
                if (FClient->bytesToWrite() > 0)
                    throw LinkError(("Запрос не отправлен: " + FClient->errorString()).toStdString());
        }
        return 0;
    } catch (...) {
        if (Mode != 3) log(QStringLiteral("SendPacket\r") + What(std::current_exception()), "5B0FDC55");
        LastError = QStringLiteral("Не удалось отправить запрос в офис") + kCheckNet;
        return 2;
    }
}

// Reads one whole frame or throws. The reply time-out runs for the frame as a whole, not from
// piece to piece, and is looked at when no bytes are waiting.
QByteArray Tdms::readFrame()
{
    office::FrameReader reader;
    QElapsedTimer t;
    t.start();
    int traced = 0;
    while (reader.state() == office::FrameReader::NeedMore) {
        // Waiting bytes are read before the connection's state matters, so an answer sent just
        // before the office closed is still taken.
        if (FClient->bytesAvailable() == 0) {
            const qint64 left = FReplyMs - t.elapsed();
            if (FClient->state() != QAbstractSocket::ConnectedState)
                throw LinkError("Соединение с офисом закрыто до конца ответа");
            if (left <= 0 || !SlicedWait(left, [this](int ms) { return FClient->waitForReadyRead(ms); }, [this] {
                    return FClient->state() == QAbstractSocket::ConnectedState && FClient->bytesAvailable() == 0;
                })) {
                // The wait can fail although bytes came in during it, for example when data and
                // the close arrive together.
                if (FClient->bytesAvailable() > 0) continue;
                if (FClient->state() != QAbstractSocket::ConnectedState)
                    throw LinkError("Соединение с офисом закрыто до конца ответа");
                throw LinkError(QStringLiteral("Офис не ответил за %1 с").arg(FReplyMs / 1000.0).toStdString());
            }
            continue;
        }
        // Read as it arrives: the length field decides nothing about how much is held at once.
        // Nothing past the frame is taken: what follows stays on the connection, where the next
        // request finds it and does not take it for its answer.
        reader.Feed(FClient->read(qMin<qint64>(qMin(FClient->bytesAvailable(), reader.Wanted()), 1 << 20)));
        // One piece may complete several steps or none; the counter keeps each from being traced
        // twice.
        for (; traced < reader.Steps.size(); ++traced) trace(reader.Steps[traced]);
    }
    if (reader.state() == office::FrameReader::Broken) throw office::PacketError(reader.Error.toStdString());
    return reader.Payload;
}

int Tdms::ReadReply()
{
    // Reset before reading, and filled again after the reply has passed every check, so a failed
    // read cannot leave an earlier reply's result in view.
    ReplyCmdClass = ReplyCmd = ReplyResult = -1;
    ReplyMessage.clear();
    RejectReason.clear();
    FReply = XmlDocument();
    try {
        const QByteArray payload = readFrame();
        QByteArray plain;
        try {
            plain = InverseTransform(payload);
        } catch (...) {
            throw office::PacketError("Ошибка расшифровки пакета");
        }
        office::Reply r = office::DecodeReply(plain, lovir::TerminationRequested);
        // Besides the link's key, the reply may come under the key it carries itself, as the
        // answer to a key request can. SessionKeyOf throws when there is none, which is normal for
        // other replies.
        QList<QByteArray> keys{ExchangeKey};
        try {
            bool sign = false;
            keys << office::SessionKeyOf(r.Doc, sign);
        } catch (const office::PacketError&) {
            // a reply that carries no key
        }
        const QString mismatch = office::ReplyMismatch(r, FSentField, FSentPacketID, keys);
        // A well-formed reply to some other request is treated like a broken one: nothing of it
        // reaches the public fields except the cause in RejectReason.
        if (!mismatch.isEmpty()) throw office::PacketError(mismatch.toStdString());
        FReply = std::move(r.Doc);
        ReplyCmdClass = r.CmdClass;
        ReplyCmd = r.Cmd;
        ReplyResult = r.Result;
        ReplyMessage = r.Message;
        return 0;
    } catch (...) {
        const QString why = What(std::current_exception());
        RejectReason = why;
        trace(why);
        if (Mode != 3) {
            const QString text = QStringLiteral("Не удалось получить ответ от сервера.") + why;
            // Through the journal: the operator sees the box and the failure stays recorded.
            if (EventLog && QThread::currentThread() == QCoreApplication::instance()->thread())
                EventLog->Error(text, 0);
            else
                lovir::ShowMessage(text, QStringLiteral("Ошибка"), lovir::MsgIcon::Error);
        }
        LastError = QStringLiteral("Не удалось получить ответ на запрос из офиса") + kCheckNet;
        return 2;
    }
}

// The link lives for this one call, so each exchanged request gets its own connection and key, on
// the default port. ShowErrors stays off: a refusal is not shown here, and its text reaches the
// caller through LastError.
int SendToOffice(XmlDocument& Request, int& PacketID, QString* LastError, quint8 Mode)
{
    Tdms link;
    link.Mode = Mode;
    if (CommonDM) link.SetHost(CommonDM->GetProgConfig(QStringLiteral("OfficeServerName"), true).toString());
    const int r = link.SendCommand(Request, PacketID);
    if (LastError) *LastError = link.LastError;
    return r;
}
