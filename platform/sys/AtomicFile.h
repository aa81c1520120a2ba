#pragma once
// The one way the program writes a file it may rewrite (XML, ini, exports, saved previews,
// the error report): the bytes go to a temporary file beside the target, which replaces the
// target only when every byte is on disk. A crash, a full disk or a refused folder leaves the
// old file as it was.
#include <QByteArray>
#include <QString>

#include <functional>

namespace lovir {

// True when path now holds exactly data; on false, error (when given) says why and the old
// file, if any, is untouched. The folder must exist.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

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
