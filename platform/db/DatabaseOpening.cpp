/*
 * Runs Database::open on a worker thread and lets the caller wait with or without serving events,
 * collect the outcome or give up. The worker and this object share State, which outlives whichever
 * of them ends first. The worker stores its error, sets done under the mutex, then wakes the
 * waiter. abandon() decides under the same mutex who deletes the Database, so exactly one side
 * does.
 */
#include "DatabaseOpening.h"
#include "Database.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

struct DatabaseOpening::State {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable finished;   // notified once done is set
    bool abandoned = false;          // under the mutex, as done is set
    QEventLoop* waiting = nullptr;   // under the mutex: the loop to wake when done
};

DatabaseOpening::DatabaseOpening(Database* db, const QString& name, const QString& user, const QString& password)
    : m_state(std::make_shared<State>())
{
    // The thread holds the state too: given up, it still has where to put its result.
    m_state->thread = std::thread([state = m_state, db, name, user, password] {
        try {
            db->open(name, user, password);
        } catch (...) {
            // An exception leaving the thread function would end the program; it is kept for
            // result().
            state->error = std::current_exception();
        }
        bool abandoned = false;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            // The release pairs with the acquire in finished(): whoever sees done also sees error.
            state->done.store(true, std::memory_order_release);
            abandoned = state->abandoned;
            // Queued, since a quit that came before exec() would be lost; posted, it waits until
            // the loop runs.
            if (state->waiting) QMetaObject::invokeMethod(state->waiting, &QEventLoop::quit, Qt::QueuedConnection);
        }
        state->finished.notify_all();
        // Nobody waits for it any more: it is closed and goes with the thread.
        if (abandoned) delete db;
    });
    m_db = db;
}

DatabaseOpening::~DatabaseOpening()
{
    // Not joinable after abandon(), so only an open not given up is waited for.
    if (m_state->thread.joinable()) m_state->thread.join();
}

bool DatabaseOpening::finished() const
{
    return m_state->done.load(std::memory_order_acquire);
}

bool DatabaseOpening::wait(const std::function<bool()>& giveUp)
{
    if (finished()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished() || giveUp()) loop.quit();
    });
    poll.start(20);
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // Checked again under the mutex: the open may have ended since the first check, and then
        // nobody would wake the loop.
        if (m_state->done.load(std::memory_order_acquire)) return true;
        m_state->waiting = &loop;
    }
    if (!giveUp()) loop.exec();
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // The loop is about to be destroyed; after this the worker cannot reach it.
        m_state->waiting = nullptr;
    }
    return finished();
}

bool DatabaseOpening::waitUnserved(const std::function<bool()>& giveUp)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    while (!m_state->done.load(std::memory_order_acquire)) {
        lock.unlock();
        // Asked with the mutex free, so the worker can finish meanwhile; an open that ended just
        // then still counts as finished.
        if (giveUp()) return finished();
        lock.lock();
        m_state->finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_state->done.load(std::memory_order_acquire); });
    }
    return true;
}

void DatabaseOpening::result() const
{
    if (m_state->error) std::rethrow_exception(m_state->error);
}

void DatabaseOpening::abandon()
{
    if (!m_state->thread.joinable()) return;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        done = m_state->done.load(std::memory_order_acquire);
        m_state->abandoned = !done;
    }
    // The worker saw abandoned as false and left the Database alone, so it is deleted here.
    if (done) {
        m_state->thread.join();
        delete m_db;
    } else {
        m_state->thread.detach();
    }
}
