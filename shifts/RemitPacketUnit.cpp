/*
 * Keeps deferred packets as database rows and moves them through their states: waiting while
 * "SendDate" is null, then either dated as sent or listed in "ipRemitSkipped". No packet is held
 * in memory between calls, so the tables alone decide what a later round sees.
 */
#include "shifts/RemitPacketUnit.h"

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Win1251.h"

TdmRemitPacket::TdmRemitPacket(::Database* Db) : FDb(Db) {}

int TdmRemitPacket::Store(const lovir::XmlDocument& Request, int Priority)
{
    // The id comes back from the insert itself: the row is committed before the caller hears 0.
    const QVariant id = Query::scalarOnce(FDb,
        QStringLiteral(R"(INSERT INTO "ipRemitPackets" ("Date", "Priority", "Packet", "SendDate")
VALUES (:D, :P, :X, NULL) RETURNING "RemitPacketID")"),
        {{QStringLiteral("D"), lovir::Clock::now()}, {QStringLiteral("P"), Priority}, {QStringLiteral("X"), Request.xml()}});
    return id.toInt();
}

// Priority 10 still counts as High, 11 as Low. Packets set aside are counted too, although Unsent
// leaves them out. With nothing waiting both sums are NULL, which toInt reads as 0.
TdmRemitPacket::Waiting TdmRemitPacket::CountWaiting()
{
    Transaction tr(FDb, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(select sum(case when "ipRemitPackets"."Priority" <= 10 then 1 else 0 end) as hp,
sum(case when "ipRemitPackets"."Priority" > 10 then 1 else 0 end) as lp
from "ipRemitPackets" where "ipRemitPackets"."SendDate" is null)"));
    q.execute();
    Waiting w;
    if (q.next()) {
        w.High = q.value(0).toInt();
        w.Low = q.value(1).toInt();
    }
    tr.commit();
    return w;
}

// Copies the whole queue and ends the transaction before returning, so none stays open while the
// sender talks to the office.
QVector<TdmRemitPacket::Packet> TdmRemitPacket::Unsent()
{
    Transaction tr(FDb, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT "RemitPacketID", "Priority", "Packet" FROM "ipRemitPackets"
WHERE "SendDate" IS NULL AND NOT EXISTS (SELECT 1 FROM "ipRemitSkipped" s WHERE s."RemitPacketID" = "ipRemitPackets"."RemitPacketID")
ORDER BY "Priority", "RemitPacketID")"));
    q.execute();
    QVector<Packet> out;
    while (q.next()) out.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
    tr.commit();
    return out;
}

// The date takes the packet out of both the count and the queue; the row itself stays.
void TdmRemitPacket::MarkSent(int ID, const QDateTime& When)
{
    Query::executeOnce(FDb, QStringLiteral(R"(UPDATE "ipRemitPackets" SET "SendDate" = :D WHERE "RemitPacketID" = :ID)"),
                       {{QStringLiteral("D"), When}, {QStringLiteral("ID"), ID}});
}

// Setting the same packet aside again replaces its date and reason instead of adding a second row.
void TdmRemitPacket::SetAside(int ID, const QString& Reason, const QDateTime& When)
{
    // The reason may be the office's own words: kept in what the column can hold.
    Query::executeOnce(FDb, QStringLiteral(R"(UPDATE OR INSERT INTO "ipRemitSkipped" ("RemitPacketID", "Date", "Reason")
VALUES (:ID, :D, :R) MATCHING ("RemitPacketID"))"),
                       {{QStringLiteral("ID"), ID}, {QStringLiteral("D"), When},
                        {QStringLiteral("R"), lovir::FromWin1251(lovir::ToWin1251(Reason.left(500)))}});
}
