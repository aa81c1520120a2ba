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

AtomicFileWriter::AtomicFileWriter(const QString& path) : m_path(path), m_file(std::make_unique<QSaveFile>(path)) {}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_file->isOpen()) m_file->cancelWriting();
}

bool AtomicFileWriter::fail(const QString& error)
{
    m_error = error;
    m_failed = true;
    if (m_file->isOpen()) m_file->cancelWriting();
    return false;
}

bool AtomicFileWriter::open()
{
    if (m_failed) return false;
    if (!m_file->open(QIODevice::WriteOnly)) return fail(describe(*m_file, m_path));
    return true;
}

bool AtomicFileWriter::write(const char* data, qint64 length)
{
    if (m_failed || !m_file->isOpen()) return false;
    const qint64 budget = g_budget.load();
    const bool failing = budget >= 0 && budget < length;
    const qint64 n = failing ? budget : length;
    if (m_file->write(data, n) != n || failing) {
        // half a file reached the disk: it is thrown away, the target never sees it
        if (failing && AtomicWriteCutHook()) {
            m_file->flush();
            AtomicWriteCutHook()(m_path);
        }
        if (failing) g_budget = 0;
        return fail(failing ? QStringLiteral("%1: на диске нет места").arg(m_path) : describe(*m_file, m_path));
    }
    if (budget >= 0) g_budget = budget - n;
    return true;
}

bool AtomicFileWriter::commit()
{
    if (m_failed || !m_file->isOpen()) return false;
    if (!m_file->commit()) return fail(describe(*m_file, m_path));
    return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    AtomicFileWriter f(path);
    const bool ok = f.open() && f.write(data.constData(), data.size()) && f.commit();
    if (!ok && error) *error = f.errorString();
    return ok;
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
