#pragma once
// The one way the program writes a file it may rewrite (XML, ini, exports, saved previews,
// the error report): the bytes go to a temporary file beside the target, which replaces the
// target only when every byte is on disk. A crash, a full disk or a refused folder leaves the
// old file as it was. A symbolic link in the file's place is refused, never written through.
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QSaveFile;

namespace lovir {

// True when path now holds exactly data; on false the old file, if any, is untouched, and
// error (when given) says why; a caller that asks for no error text has the failure said for it
// (DamagedFile.h), as has one that passes say. The folder must exist.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr, bool say = false);

// The same for a file too big to hold in memory whole: its bytes are written piece by piece,
// and the target is replaced by commit() only. Once a step failed every later one answers
// false; a writer destroyed without a commit leaves the old file as it was.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool open();
    bool write(const char* data, qint64 length);
    bool commit();
    // Why the last step failed: the path and the cause.
    QString errorString() const { return m_error; }
    // The cause alone.
    QString cause() const { return m_cause; }

private:
    bool fail(const QString& cause);
    void startWriteback();
    QString m_path;
    QString m_cause;
    std::unique_ptr<QSaveFile> m_file;
    QString m_error;
    bool m_failed = false;
    // Bytes written, and how many of them the disk was asked to take already.
    qint64 m_written = 0;
    qint64 m_handedOn = 0;
};

// Tests: while alive, writes fail once this many bytes in total have gone to disk, as a full
// disk would make them fail; n = 0 fails at the first byte.
class AtomicWriteFailure {
public:
    explicit AtomicWriteFailure(qint64 bytes);
    ~AtomicWriteFailure();
    AtomicWriteFailure(const AtomicWriteFailure&) = delete;
    AtomicWriteFailure& operator=(const AtomicWriteFailure&) = delete;
};

// Tests: called when an armed failure strikes, with the partial bytes flushed to the disk and
// before they are thrown away (a test kills the process there).
std::function<void(const QString& path)>& AtomicWriteCutHook();

} // namespace lovir
