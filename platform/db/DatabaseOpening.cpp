#include "DatabaseOpening.h"
#include "Database.h"

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

struct DatabaseOpening::State {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread thread;
    std::mutex mutex;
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
            state->error = std::current_exception();
        }
        bool abandoned = false;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            state->done.store(true, std::memory_order_release);
            abandoned = state->abandoned;
            if (state->waiting) QMetaObject::invokeMethod(state->waiting, &QEventLoop::quit, Qt::QueuedConnection);
        }
        // Nobody waits for it any more: it is closed and goes with the thread.
        if (abandoned) delete db;
    });
    m_db = db;
}

DatabaseOpening::~DatabaseOpening()
{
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
        if (m_state->done.load(std::memory_order_acquire)) return true;
        m_state->waiting = &loop;
    }
    if (!giveUp()) loop.exec();
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->waiting = nullptr;
    }
    return finished();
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
    if (done) {
        m_state->thread.join();
        delete m_db;
    } else {
        m_state->thread.detach();
    }
}
