#pragma once
// EventAlerter: listens for named database events (POST_EVENT) on a Database.
//   EventAlerter a(&db);  a.setEvents({"OnLockHose", "flOrdersChangeEvent"});
//   connect(&a, &EventAlerter::eventAlert, ...);  a.registerEvents();
// Firebird calls back on a thread of its own; the alerter hands each event (name, count)
// to the thread it lives in (the user-interface thread) through a queued call, and queues
// for the next delivery at once. Events posted in one transaction are merged and arrive
// only after its commit. Unregistered when the database closes or the alerter goes.

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>

class Database;

class EventAlerter : public QObject
{
    Q_OBJECT
public:
    explicit EventAlerter(Database *db, QObject *parent = nullptr);
    ~EventAlerter() override;

    void setEvents(const QStringList &names);
    QStringList events() const { return m_names; }
    void registerEvents();
    void unregisterEvents();
    bool isRegistered() const { return !m_blocks.isEmpty(); }

signals:
    void eventAlert(const QString &name, int count);

private:
    struct Block;
    class Callback;
    void deliver(int blockId);
    void queue(Block *block);

    QPointer<Database> m_db;
    QStringList m_names;
    QList<Block *> m_blocks;    // Firebird takes at most 15 names per registration
};
