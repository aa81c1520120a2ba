#include "shifts/RemitSenderUnit.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/DatabaseFile.h"
#include "platform/db/DatabaseOpening.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Exit.h"
#include "platform/sys/Machine.h"
#include "platform/sys/Win1251.h"
#include "platform/ui/Application.h"
#include "shifts/OfficeLinkUnit.h"
#include "shifts/OfficePacketUnit.h"
#include "shifts/RemitPacketUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>

TRemitSender::TRemitSender(::Database* Db, Tdms* Link) : FDb(Db), FLink(Link) {}

void TRemitSender::journal(const QString& Text)
{
    try {
        Query::executeOnce(FDb, QStringLiteral(R"(INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
VALUES (:D, 94, :S, :C))"),
                           {{QStringLiteral("D"), lovir::Clock::now()},
                            {QStringLiteral("S"), lovir::FromWin1251(lovir::ToWin1251(Text.left(500)))},
                            {QStringLiteral("C"), lovir::ComputerName()}});
    } catch (...) {
        std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
    }
}

void TRemitSender::fail(TRemitRound& Round, const QString& Why)
{
    Round.LastError = Why;
    journal(QStringLiteral("RemitSender\r") + Why);
}

TRemitRound TRemitSender::RunRound()
{
    const auto stopped = [] { return QStringLiteral("Остановлено по сигналу; неотправленные пакеты остались в очереди"); };
    TRemitRound round;
    TdmRemitPacket store(FDb);
    FLink->AllowRemitPacket = false;   // sent, never deferred again
    FLink->Mode = 3;                   // no questions, no boxes
    QVector<TdmRemitPacket::Packet> packets;
    try {
        packets = store.Unsent();
    } catch (const std::exception& e) {
        fail(round, QStringLiteral("Очередь пакетов не прочитана: %1").arg(QString::fromUtf8(e.what())));
        return round;
    }
    round.Waiting = packets.size();
    // Sets a packet aside; false (the round failed) when even that cannot be stored.
    auto setAside = [&](int id, const QString& why) {
        try {
            store.SetAside(id, why, lovir::Clock::now());
        } catch (const std::exception& e) {
            fail(round, QStringLiteral("Пакет %1 не отложен (%2): %3").arg(id).arg(why, QString::fromUtf8(e.what())));
            return false;
        }
        journal(QStringLiteral("RemitSender\rПакет %1 отложен: %2").arg(id).arg(why));
        ++round.SetAside;
        --round.Waiting;
        return true;
    };
    for (const auto& p : packets) {
        // A stop ends the round between packets; the ones left stay queued.
        if (lovir::TerminationRequested()) {
            round.LastError = stopped();
            return round;
        }
        lovir::XmlDocument request;
        try {
            request.loadXml(p.Xml);
            if (request.isNull()) throw lovir::XmlError("пустой пакет");
        } catch (const std::exception& e) {
            if (!setAside(p.ID, QStringLiteral("Пакет не разобран: %1").arg(QString::fromUtf8(e.what())))) return round;
            continue;
        }
        // The office books a packet once by this id, so a packet sent again after a crash
        // between its reply and its mark is not booked twice.
        lovir::XmlDocument::setChildText(request.root(), QStringLiteral("RemitPacketID"), QString::number(p.ID));
        int id = 0;
        if (FLink->SendCommand(request, id) != 0) {
            if (FLink->Unsigned) {
                // Never sent: it waits aside until it can be signed. The next packet asks for a
                // key of its own, so that the office decides again for its class.
                FLink->Disconnect();
                if (!setAside(p.ID, FLink->LastError)) return round;
                continue;
            }
            if (FLink->Refused) {
                office::Reply answer;
                answer.Result = FLink->ReplyResult;
                answer.Message = FLink->ReplyMessage;
                if (!setAside(p.ID, office::RefusalReason(answer))) return round;
                continue;
            }
            if (lovir::TerminationRequested()) {
                round.LastError = stopped();
                FLink->Disconnect();
                return round;
            }
            // The office's own words or the link's; and why its reply was not taken, when it was not.
            QString why = QStringLiteral("Пакет %1 не доставлен: %2").arg(p.ID).arg(FLink->LastError);
            if (!FLink->RejectReason.isEmpty()) why += QStringLiteral("\rОтвет не принят: ") + FLink->RejectReason;
            fail(round, why);
            FLink->Disconnect();
            return round;
        }
        if (BeforeMark && !BeforeMark(p.ID)) return round;
        try {
            store.MarkSent(p.ID, lovir::Clock::now());
        } catch (const std::exception& e) {
            // Delivered but not marked: the office knows the id and books it once when it comes again.
            fail(round, QStringLiteral("Пакет %1 доставлен, но не отмечен: %2").arg(p.ID).arg(QString::fromUtf8(e.what())));
            return round;
        }
        ++round.Sent;
        --round.Waiting;
    }
    return round;
}

namespace {

// A whole number in [Min, Max] or the reason it is not.
bool ReadNumber(const QString& Text, const char* Option, uint Min, uint Max, uint& Value)
{
    bool ok = false;
    Value = Text.trimmed().toUInt(&ok);
    if (ok && Value >= Min && Value <= Max) return true;
    std::fprintf(stderr, "--%s: \"%s\" не число от %u до %u\n", Option, Text.toLocal8Bit().constData(), Min, Max);
    return false;
}

} // namespace

int RemitSenderMain(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("database"), QStringLiteral("База данных"), QStringLiteral("path")});
    parser.addOption({QStringLiteral("host"), QStringLiteral("Сервер офиса"), QStringLiteral("host"), QStringLiteral("localhost")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("Порт"), QStringLiteral("port"), QString::number(Tdms::DefaultPort)});
    parser.addOption({QStringLiteral("once"), QStringLiteral("Один проход")});
    parser.addOption({QStringLiteral("every"), QStringLiteral("Проход каждые N секунд"), QStringLiteral("seconds"), QStringLiteral("60")});
    parser.process(app);
    const QString path = parser.value(QStringLiteral("database"));
    if (path.isEmpty()) {
        std::fprintf(stderr, "--database is required\n");
        return 2;
    }
    uint port = 0, every = 0;
    if (!ReadNumber(parser.value(QStringLiteral("port")), "port", 1, 65535, port)) return 2;
    if (!ReadNumber(parser.value(QStringLiteral("every")), "every", 1, 86400, every)) return 2;
    const bool once = parser.isSet(QStringLiteral("once"));
    // kill or Ctrl+C ends it in order at any moment: the round stops at its next wait or step,
    // the database is closed, and what was not marked sent stays queued. The signals are read
    // here, never by the engine's threads (main blocked them before any thread started).
    lovir::TerminationSignals termination;
    for (;;) {
        TRemitRound round;
        {
            // Attached for the round only: beside a running cash desk on the embedded engine the
            // database must be served by the Firebird server instead.
            auto attachment = std::make_unique<::Database>();
            ::Database& db = *attachment;
            // A file of this computer: its folder's use, as a desk holds it, so that the upgrade
            // does not replace the file under the round, and the round waits for the upgrade.
            std::unique_ptr<lovir::DatabaseFolderUse> folder;
            if (!lovir::NamesServer(path)) folder = std::make_unique<lovir::DatabaseFolderUse>(path);
            if (folder && folder->upgradeRunning())
                round.LastError = QStringLiteral("База данных %1 недоступна: её сейчас обновляет сценарий database/upgrade-db.sh").arg(path);
            else {
                // Off this thread: the engine may wait for its start lock held by another process,
                // and a stop must not wait with it.
                DatabaseOpening opening(&db, path, DatabaseUserName(), DatabasePassword());
                if (!opening.wait([] { return lovir::TerminationRequested(); })) {
                    opening.abandon();
                    attachment.release();   // the opening's thread deletes it
                    std::fprintf(stderr, "Остановлено до открытия базы данных %s\n", path.toLocal8Bit().constData());
                    // The engine's thread still waits inside it: no exit handler may wait for it.
                    lovir::ExitProgramNow(0);
                }
                try {
                    opening.result();
                } catch (const std::exception& e) {
                    round.LastError = QStringLiteral("База данных %1 недоступна: %2").arg(path, QString::fromUtf8(e.what()));
                }
            }
            if (round.LastError.isEmpty()) {
                Tdms link;
                link.SetHost(parser.value(QStringLiteral("host")));
                link.SetPort(quint16(port));
                TRemitSender sender(&db, &link);
                round = sender.RunRound();
                try {
                    db.close();
                } catch (const std::exception&) {
                    // A connection already lost: the round said so, nothing is left to close.
                }
            }
        }
        const QByteArray waiting = round.Waiting < 0 ? QByteArray("?") : QByteArray::number(round.Waiting);
        std::printf("sent %d waiting %s set aside %d\n", round.Sent, waiting.constData(), round.SetAside);
        std::fflush(stdout);
        if (!round.LastError.isEmpty()) {
            std::fprintf(stderr, "%s\n", round.LastError.toLocal8Bit().constData());
            std::fflush(stderr);
        }
        // A stop ends in order with 0, whatever the round it cut short.
        if (lovir::TerminationRequested()) return 0;
        if (once) return round.LastError.isEmpty() ? 0 : 1;
        QEventLoop wait;
        QTimer::singleShot(std::chrono::seconds(every), &wait, &QEventLoop::quit);
        if (!lovir::TerminationRequested()) wait.exec();
        if (lovir::TerminationRequested()) return 0;
    }
}
