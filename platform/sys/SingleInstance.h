#pragma once
// One instance of the program per machine: a lock file in the system temp folder stands in
// for a global mutex. A stale lock of a process that died is recovered.
#include <QString>
#include <memory>

class QLockFile;

namespace lovir {

class SingleInstance {
public:
    // name: the mutex name, e.g. "Global\LovirAZSDemo"
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    // True when this process holds the lock; false when another instance already has it.
    bool acquire();
    QString lockPath() const { return m_path; }

    // The folder of the lock files: LOVIRAZS_LOCK_DIR when set (tests), else the temp folder.
    static QString lockDir();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace lovir
