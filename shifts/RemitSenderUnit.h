#pragma once
// The sender of deferred office packets: takes the unsent rows of "ipRemitPackets" in delivery
// order (priority, then id), sends each through the office link with its row id so that the
// office recognises a repeat, and marks a row sent only after the office's done reply. A packet
// that cannot be read, or that the office reads and refuses, is set aside with its reason
// ("ipRemitSkipped") and the packets behind it go on; it is never deleted. So is one the office
// asks to be signed, which this workplace cannot sign: it is not sent. Any other failure
// (the office or the database out of reach, a reply that is none or carries no result) ends the
// round there, so that no packet overtakes it; the next round starts again from
// the first unsent row. It shows no boxes: its failures are journal lines, and lines on stderr
// when the journal cannot be reached.
#include <QString>
#include <functional>

class Database;
class Tdms;

struct TRemitRound {
    int Sent = 0;
    int Waiting = -1;      // rows still in the queue after the round (set aside ones apart); -1 unknown
    int SetAside = 0;      // rows set aside in this round
    QString LastError;     // empty unless the round failed
};

class TRemitSender {
public:
    // Db: an open database; Link: a link set to the office (host, port, time-outs).
    TRemitSender(::Database* Db, Tdms* Link);
    TRemitRound RunRound();
    // Called after the office's done reply and before the row is marked (tests stop here, as a
    // crash would); answering false ends the round without marking.
    std::function<bool(int RemitPacketID)> BeforeMark;

private:
    void journal(const QString& Text);
    void fail(TRemitRound& Round, const QString& Why);
    ::Database* FDb;
    Tdms* FLink;
};

// The sender's program: attaches to the database for each round only; a round that fails says
// why on stderr (and in the journal when it can), --every goes on with the next round, --once
// ends with 1. Bad arguments end with 2.
// Arguments: --database PATH, --host HOST, --port N, --once | --every SECONDS.
int RemitSenderMain(int argc, char** argv);
