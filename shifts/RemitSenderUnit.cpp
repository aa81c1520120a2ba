#include "shifts/RemitSenderUnit.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Machine.h"
#include "shifts/OfficeLinkUnit.h"
#include "shifts/RemitPacketUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

TRemitSender::TRemitSender(::Database* Db, Tdms* Link) : FDb(Db), FLink(Link) {}

void TRemitSender::journal(const QString& Text)
{
    try {
        Query::executeOnce(FDb, QStringLiteral(R"(INSERT INTO "sysEvents" ("DateTime", "EventCategoryID", "EventString", "ComputerName")
VALUES (:D, 94, :S, :C))"),
                           {{QStringLiteral("D"), lovir::Clock::now()},
                            {QStringLiteral("S"), Text.left(500)},
                            {QStringLiteral("C"), lovir::ComputerName()}});
    } catch (...) {
        std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
    }
}

TRemitRound TRemitSender::RunRound()
{
    TRemitRound round;
    TdmRemitPacket store(FDb);
    FLink->AllowRemitPacket = false;   // sent, never deferred again
    FLink->Mode = 3;                   // no questions, no boxes
    const auto packets = store.Unsent();
    round.Waiting = packets.size();
    for (const auto& p : packets) {
        lovir::XmlDocument request;
        try {
            request.loadXml(p.Xml);
        } catch (const std::exception& e) {
            round.LastError = QStringLiteral("Пакет %1 не разобран: %2").arg(p.ID).arg(QString::fromUtf8(e.what()));
            journal(QStringLiteral("RemitSender\r") + round.LastError);
            return round;
        }
        // The office books a packet once by this id, so a packet sent again after a crash
        // between its reply and its mark is not booked twice.
        lovir::XmlDocument::setChildText(request.root(), QStringLiteral("RemitPacketID"), QString::number(p.ID));
        int id = 0;
        if (FLink->SendCommand(request, id) != 0) {
            round.LastError = QStringLiteral("Пакет %1 не доставлен: %2").arg(p.ID).arg(FLink->LastError);
            journal(QStringLiteral("RemitSender\r") + round.LastError);
            FLink->Disconnect();
            return round;
        }
        if (BeforeMark && !BeforeMark(p.ID)) return round;
        store.MarkSent(p.ID, lovir::Clock::now());
        ++round.Sent;
        --round.Waiting;
    }
    return round;
}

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
    for (;;) {
        TRemitRound round;
        {
            // Attached for the round only: beside a running cash desk on the embedded engine the
            // database must be served by the Firebird server instead.
            ::Database db;
            db.open(path, DatabaseUserName(), DatabasePassword());
            Tdms link;
            link.SetHost(parser.value(QStringLiteral("host")));
            link.SetPort(quint16(parser.value(QStringLiteral("port")).toUInt()));
            TRemitSender sender(&db, &link);
            round = sender.RunRound();
            db.close();
        }
        std::printf("sent %d waiting %d\n", round.Sent, round.Waiting);
        std::fflush(stdout);
        if (parser.isSet(QStringLiteral("once"))) return round.LastError.isEmpty() ? 0 : 1;
        QThread::sleep(std::max(1u, parser.value(QStringLiteral("every")).toUInt()));
    }
}
