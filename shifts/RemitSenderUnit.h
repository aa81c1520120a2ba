#pragma once
// The sender of deferred office packets: takes the unsent rows of "ipRemitPackets" in delivery
// order (priority, then id), sends each through the office link with its row id so that the
// office recognises a repeat, and marks a row sent only after the office's done reply. A failure
// ends the round; the next round starts again from the first unsent row. It shows no boxes: its
// failures are journal lines.
#include <QString>
#include <functional>

class Database;
class Tdms;

struct TRemitRound {
    int Sent = 0;
    int Waiting = 0;       // rows still unsent after the round
    QString LastError;     // empty when the round delivered everything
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
    ::Database* FDb;
    Tdms* FLink;
};

// The sender's program: attaches to the database for each round only.
// Arguments: --database PATH, --host HOST, --port N, --once | --every SECONDS.
int RemitSenderMain(int argc, char** argv);
