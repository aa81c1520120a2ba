#pragma once
// One instance of the program per machine: an exclusive lock on a file in the system temp
// folder stands in for a global mutex. The system drops the lock when its process ends, so a
// lock left by a program that died never blocks the next start. The lock is per machine, not
// per user: a file left by one user is opened (read-only if need be) and locked by the next.
#include <QString>

namespace lovir {

class SingleInstance {
public:
    // name: the mutex name, e.g. "Global\LovirAZSDemo"
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process holds the lock; false when another instance already has it.
    bool acquire();
    void release();
    QString lockPath() const { return m_path; }

    // The folder of the lock files: LOVIRAZS_LOCK_DIR when set (tests), else the temp folder.
    static QString lockDir();

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace lovir
