#include "platform/sys/AtomicFile.h"

#include <QSaveFile>

#include <atomic>

namespace lovir {

namespace {
// Bytes left before the simulated failure; negative when no failure is armed.
std::atomic<qint64> g_budget{-1};

QString describe(const QSaveFile& f, const QString& path)
{
    return QStringLiteral("%1: %2").arg(path, f.errorString());
}
} // namespace

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = describe(f, path);
        return false;
    }
    qint64 length = data.size();
    const qint64 budget = g_budget.load();
    const bool failing = budget >= 0 && budget < length;
    if (failing) length = budget;
    if (f.write(data.constData(), length) != length || failing) {
        // half a file reached the disk: it is thrown away, the target never sees it
        if (failing && AtomicWriteCutHook()) {
            f.flush();
            AtomicWriteCutHook()(path);
        }
        if (error) *error = failing ? QStringLiteral("%1: на диске нет места").arg(path) : describe(f, path);
        f.cancelWriting();
        if (failing) g_budget = 0;
        return false;
    }
    if (budget >= 0) g_budget = budget - length;
    if (!f.commit()) {
        if (error) *error = describe(f, path);
        return false;
    }
    return true;
}

std::function<void(const QString&)>& AtomicWriteCutHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

AtomicWriteFailure::AtomicWriteFailure(qint64 bytes)
{
    g_budget = bytes < 0 ? 0 : bytes;
}

AtomicWriteFailure::~AtomicWriteFailure()
{
    g_budget = -1;
}

} // namespace lovir
