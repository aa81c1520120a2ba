#pragma once
// The store of deferred office packets: requests kept in "ipRemitPackets" until the outside
// sender delivers them, and what the sender needs to deliver them.
#include "platform/xml/XmlDocument.h"

#include <QDateTime>
#include <QString>
#include <QVector>

class Database;

class TdmRemitPacket {
public:
    explicit TdmRemitPacket(::Database* Db);
    // Commits the request's XML text with its priority in one statement and answers the new
    // "RemitPacketID"; raises DbError when the row cannot be stored.
    int Store(const lovir::XmlDocument& Request, int Priority);
    // Packets not yet sent: (priority + 10 and over counts apart, as the order journal shows).
    struct Waiting { int High = 0; int Low = 0; };
    Waiting CountWaiting();

    struct Packet { int ID = 0; int Priority = 0; QString Xml; };
    // Unsent packets in delivery order: lower priority first, then by id; those set aside are
    // left out.
    QVector<Packet> Unsent();
    // Marks a delivered packet (the sender, after the office's done reply).
    void MarkSent(int ID, const QDateTime& When);
    // Sets a packet aside with its reason: it stays unsent and the sender passes over it.
    void SetAside(int ID, const QString& Reason, const QDateTime& When);

private:
    ::Database* FDb;
};
