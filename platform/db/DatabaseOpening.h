#pragma once
// A database opened on a thread of its own. The engine may wait long before it answers: for its
// machine-wide start lock held by another process, for a server that does not answer. The
// thread that asks keeps serving its events and decides how long it waits and when it gives up.
//   DatabaseOpening opening(&db, name, user, password);
//   if (opening.wait([&] { return cancelled; })) opening.result();   // throws what open() threw
// The Database is nobody else's until finished(). Given up (abandon()), it is the thread's, made
// with new and without a parent: the thread deletes it once the engine lets it go. The process
// then ends without its exit handlers (ExitProgramNow), which would wait for that thread.
#include <QString>
#include <functional>
#include <memory>

class Database;

class DatabaseOpening {
public:
    DatabaseOpening(Database* db, const QString& name, const QString& user, const QString& password);
    ~DatabaseOpening();   // waits for the thread unless abandoned
    DatabaseOpening(const DatabaseOpening&) = delete;
    DatabaseOpening& operator=(const DatabaseOpening&) = delete;

    bool finished() const;
    // Serves the events of the calling thread until the open has finished (true) or giveUp,
    // asked every few milliseconds, says so (false).
    bool wait(const std::function<bool()>& giveUp);
    // The same without serving them, for a wait too short for a window to show: the calling
    // thread wakes as the open ends instead of turning its event loop meanwhile.
    bool waitUnserved(const std::function<bool()>& giveUp);
    // After finished(): returns, or throws what open() threw.
    void result() const;
    // Leaves the thread to the engine, the Database with it (see above).
    void abandon();

private:
    Database* m_db = nullptr;
    struct State;
    std::shared_ptr<State> m_state;
};
