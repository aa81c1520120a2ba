#include "platform/sys/AtomicFile.h"

#include "platform/sys/DamagedFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace lovir {

namespace {
// Bytes left before the simulated failure; negative when no failure is armed.
std::atomic<qint64> g_budget{-1};

const QString NoSpace = QStringLiteral("на диске нет места");

// A big file is handed to the disk in steps of this size while it is still being made, so that
// the sync at its end waits for the last step only and not for the whole file.
constexpr qint64 WritebackStep = qint64(8) << 20;

// The system's own reason for the last failed call (errno cleared before it), which the device's
// error string does not always carry ("Unknown error" for a full disk).
QString causeOf(const QSaveFile& f)
{
    if (errno != 0) return QString::fromLocal8Bit(std::strerror(errno));
    return f.errorString().isEmpty() ? NoSpace : f.errorString();
}
} // namespace

AtomicFileWriter::AtomicFileWriter(const QString& path) : m_path(path), m_file(std::make_unique<QSaveFile>(path)) {}

AtomicFileWriter::~AtomicFileWriter()
{
    if (m_file->isOpen()) m_file->cancelWriting();
}

bool AtomicFileWriter::fail(const QString& cause)
{
    m_cause = cause;
    m_error = QStringLiteral("%1: %2").arg(m_path, cause);
    m_failed = true;
    if (m_file->isOpen()) m_file->cancelWriting();
    return false;
}

bool AtomicFileWriter::open()
{
    if (m_failed) return false;
    if (IsDamagedFileKeptInPlace(m_path)) return fail(QStringLiteral("файл не прочитан при запуске и не перезаписывается"));
    // The save file would write the link's target, which may lie anywhere: a link put in the
    // place of a file of the program is refused. Asked again once open, for a link put there
    // meanwhile; one put there later is replaced by the new file, not followed.
    const QString link = QStringLiteral("на месте файла символьная ссылка, файл по ней не перезаписывается");
    if (QFileInfo(m_path).isSymLink()) return fail(link);
    errno = 0;
    if (!m_file->open(QIODevice::WriteOnly)) return fail(causeOf(*m_file));
    if (QFileInfo(m_path).isSymLink()) return fail(link);
    return true;
}

bool AtomicFileWriter::write(const char* data, qint64 length)
{
    if (m_failed || !m_file->isOpen()) return false;
    const qint64 budget = g_budget.load();
    const bool failing = budget >= 0 && budget < length;
    const qint64 n = failing ? budget : length;
    errno = 0;
    if (m_file->write(data, n) != n || failing) {
        // half a file reached the disk: it is thrown away, the target never sees it
        if (failing && AtomicWriteCutHook()) {
            m_file->flush();
            AtomicWriteCutHook()(m_path);
        }
        if (failing) g_budget = 0;
        return fail(failing ? NoSpace : causeOf(*m_file));
    }
    if (budget >= 0) g_budget = budget - n;
    m_written += n;
    if (m_written - m_handedOn >= WritebackStep) startWriteback();
    return true;
}

void AtomicFileWriter::startWriteback()
{
    // Only a request to start writing: a failure shows at the sync of commit(), which still
    // decides whether the file replaces the target.
    if (!m_file->flush()) return;
    ::sync_file_range(m_file->handle(), m_handedOn, m_written - m_handedOn, SYNC_FILE_RANGE_WRITE);
    m_handedOn = m_written;
}

bool AtomicFileWriter::commit()
{
    if (m_failed || !m_file->isOpen()) return false;
    // The last bytes wait in the device's buffer, and QSaveFile::commit() does not see a failure
    // to write them out in every Qt version (it answers true on a full disk): they are written
    // out and synced here, and the temporary file replaces the target only when both worked.
    errno = 0;
    if (!m_file->flush() || m_file->error() != QFileDevice::NoError) return fail(causeOf(*m_file));
    if (::fsync(m_file->handle()) != 0 && errno != EINVAL && errno != EROFS) return fail(causeOf(*m_file));
    errno = 0;
    if (!m_file->commit()) return fail(causeOf(*m_file));
    NoteFileWrite(m_path, true, QString());
    return true;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error, bool say)
{
    AtomicFileWriter f(path);
    const bool ok = f.open() && f.write(data.constData(), data.size()) && f.commit();
    if (!ok) {
        if (error) *error = f.errorString();
        if (!error || say) NoteFileWrite(path, false, f.cause());
    }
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
