/*
 * Turns Firebird event notifications, which arrive on a thread of the client library, into
 * eventAlert signals in the alerter's own thread. registerEvents() queues one Block per group of
 * names; the block's Callback stores the new counts under a mutex and posts a call of deliver(),
 * which takes the counts, queues the block again and reports how far each count grew. The list of
 * blocks has no lock of its own, so registering, unregistering and delivery belong in the
 * alerter's thread.
 */
#include "EventAlerter.h"
#include "Database.h"
#include "FbApi.h"

#include <QMutexLocker>
#include <QtEndian>
#include <atomic>

using namespace Firebird;
using dbimpl::Status;

// One registration: the event parameter block (names with the counts last seen) and the
// buffer the callback fills with the server's new counts.
struct EventAlerter::Block
{
    QStringList names;
    QByteArray counts;          // event parameter block as last acknowledged
    QByteArray result;          // as delivered by the callback
    IEvents *events = nullptr;
    Callback *callback = nullptr;
    bool first = true;
    // Passed to the queued call instead of a pointer: the block may be deleted before that call
    // runs.
    int id = 0;
};

class EventAlerter::Callback : public IEventCallbackImpl<Callback, CheckStatusWrapper>
{
public:
    Callback(EventAlerter *owner, Block *block) : m_owner(owner), m_block(block), m_id(block->id) {}

    void eventCallbackFunction(unsigned length, const ISC_UCHAR *events) override
    {
        QMutexLocker lock(&m_mutex);
        // After detach() the block may already be deleted, so nothing of it is touched once the
        // owner is null.
        if (!m_owner)
            return;
        m_block->result = QByteArray(reinterpret_cast<const char *>(events), int(length));
        EventAlerter *owner = m_owner;
        const int id = m_id;
        // The owner is alive here: its destructor must pass detach(), which waits for this mutex.
        // A call still queued when the owner goes is dropped by Qt.
        QMetaObject::invokeMethod(owner, [owner, id] { owner->deliver(id); }, Qt::QueuedConnection);
    }

    void detach()
    {
        QMutexLocker lock(&m_mutex);
        m_owner = nullptr;
    }
    // Leaves the stored result empty, so a second queued call for the same block finds nothing and
    // stops.
    QByteArray takeResult()
    {
        QMutexLocker lock(&m_mutex);
        return std::exchange(m_block->result, QByteArray());
    }

    // The count starts at 0; registerEvents() takes the alerter's own reference, and retire()
    // gives it up or stores it.
    void addRef() override { ++m_refs; }
    int release() override
    {
        if (--m_refs == 0) {
            delete this;
            return 0;
        }
        return 1;
    }

private:
    QMutex m_mutex;
    EventAlerter *m_owner;
    Block *m_block;
    int m_id;
    std::atomic<int> m_refs{0};
};

namespace {

// Layout: a version byte, then for each name its length in one byte, its text and a 4-byte count.
// "AB" alone gives 1, 2, 'A', 'B', 0, 0, 0, 0.
QByteArray buildBlock(const QStringList &names)
{
    QByteArray b;
    b.append(char(1));      // EPB_version1
    for (const QString &n : names) {
        const QByteArray name = n.toUtf8();
        b.append(char(name.size()));
        b.append(name);
        b.append(4, '\0');
    }
    return b;
}

// Counts of each event in an event parameter block.
QVector<quint32> countsOf(const QByteArray &b)
{
    QVector<quint32> out;
    // Starts behind the version byte. For the single name "AB", p goes from 1 to 4, the count is
    // read from bytes 4 to 7, and p ends at 8.
    int p = 1;
    while (p < b.size()) {
        const int len = quint8(b[p]);
        p += 1 + len;
        if (p + 4 > b.size())
            break;
        out << qFromLittleEndian<quint32>(b.constData() + p);
        p += 4;
    }
    return out;
}

// The engine may still be inside a callback whose registration was just cancelled: such a
// callback is kept, detached, until its database object goes, after its attachment.
class RetiredCallbacks : public QObject
{
public:
    using QObject::QObject;
    ~RetiredCallbacks() override
    {
        for (IReferenceCounted *c : std::as_const(callbacks))
            c->release();
    }
    QVector<IReferenceCounted *> callbacks;
};

void retire(Database *db, IReferenceCounted *callback)
{
    if (!db || !db->connected()) {
        callback->release();
        return;
    }
    auto *keep = db->findChild<RetiredCallbacks *>(QString(), Qt::FindDirectChildrenOnly);
    if (!keep)
        keep = new RetiredCallbacks(db);
    keep->callbacks << callback;
}

} // namespace

EventAlerter::EventAlerter(Database *db, QObject *parent) : QObject(parent), m_db(db)
{
    if (db)
        connect(db, &Database::aboutToClose, this, &EventAlerter::unregisterEvents);
}

EventAlerter::~EventAlerter()
{
    unregisterEvents();
}

void EventAlerter::setEvents(const QStringList &names)
{
    // New names take effect at once only if the alerter was listening; otherwise they wait for
    // registerEvents().
    const bool was = isRegistered();
    unregisterEvents();
    m_names = names;
    if (was)
        registerEvents();
}

void EventAlerter::registerEvents()
{
    if (isRegistered() || m_names.isEmpty())
        return;
    if (!m_db || !m_db->connected())
        throw DbError(DbError::Kind::General, QStringLiteral("Нет соединения с базой данных"));
    // 32 names make three blocks of 15, 15 and 2.
    for (int i = 0; i < m_names.size(); i += 15) {
        auto *b = new Block;
        static std::atomic<int> lastId{0};
        b->id = ++lastId;
        b->names = m_names.mid(i, 15);
        b->counts = buildBlock(b->names);
        b->callback = new Callback(this, b);
        b->callback->addRef();
        // Listed before it is queued, so that a failure in queue() lets unregisterEvents() remove
        // this block together with the earlier ones.
        m_blocks << b;
        try {
            queue(b);
        } catch (const DbError &) {
            unregisterEvents();
            throw;
        }
    }
}

void EventAlerter::queue(Block *b)
{
    Status st;
    IEvents *ev = m_db->attachment()->queEvents(&st, b->callback, unsigned(b->counts.size()),
                                                reinterpret_cast<const unsigned char *>(b->counts.constData()));
    if (st.failed())
        m_db->raise(st.error());
    b->events = ev;
}

void EventAlerter::deliver(int id)
{
    Block *b = nullptr;
    for (Block *x : std::as_const(m_blocks))
        if (x->id == id)
            b = x;
    if (!b)
        return;
    const QByteArray result = b->callback->takeResult();
    if (result.isEmpty())
        return;
    if (b->events) {
        b->events->release();
        b->events = nullptr;
    }
    // The counts are running totals: 3 before and 5 after means two new events. The old ones must
    // be read before they are overwritten below.
    const QVector<quint32> before = countsOf(b->counts);
    const QVector<quint32> after = countsOf(result);
    b->counts = result;
    const bool first = std::exchange(b->first, false);
    // A registration delivers once. Queuing again with the counts just received lets the server
    // report whatever was posted in between.
    if (m_db && m_db->connected()) {
        try {
            queue(b);
        } catch (const DbError &) {
            // the connection is gone; Database has reported it
        }
    }
    // the first call only tells the counts the server had when we registered
    if (first)
        return;
    for (int i = 0; i < b->names.size() && i < after.size() && i < before.size(); ++i)
        if (after[i] > before[i])
            emit eventAlert(b->names[i], int(after[i] - before[i]));
}

void EventAlerter::unregisterEvents()
{
    // Emptied first, so isRegistered() is false from here on and a deliver() still waiting finds
    // no block.
    const QList<Block *> blocks = std::exchange(m_blocks, {});
    for (Block *b : blocks) {
        // Must come before the block is deleted: a callback running on the other thread writes
        // into it until detached.
        b->callback->detach();
        if (b->events) {
            Status st;
            b->events->cancel(&st);
            // A successful cancel() gives up the interface itself; only a failed one leaves it to
            // be released here.
            if (st.failed())
                b->events->release();
            b->events = nullptr;
        }
        retire(m_db, b->callback);
        delete b;
    }
}
