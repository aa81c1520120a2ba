#pragma once
// A file the program reads and writes back (Instance.xml, PaymentModes.xml, the ini files, ...)
// that exists but cannot be read is never overwritten in silence: it is moved aside beside
// itself as "<name>.damaged-<yyyyMMdd-HHmmss>", and the program says so once, in a box and the
// journal; the file is written again only with what the program then holds. Where it cannot be
// moved (a read-only folder) it stays where it is, and no atomic write replaces it in this run.
//
// The same reporter says which file could not be written and why, once until a write of that
// file succeeds again.
#include <QString>
#include <QStringList>

#include <functional>

namespace lovir {

// The program installs its reporter (journal, and a box unless journalOnly) once it can
// journal; what was said before goes to it then, in order. Without one a text goes to the
// warning log.
using FileProblemReporter = std::function<void(const QString& text, bool journalOnly)>;
void SetFileProblemReporter(FileProblemReporter reporter);
void ReportFileProblem(const QString& text);
// A repair the operator need not act on: the journal alone.
void JournalFileProblem(const QString& text);

// path exists and could not be read for the reason why: moves it aside, says so, and returns
// the text said.
QString SetDamagedFileAside(const QString& path, const QString& why);

// True while path is a damaged file that could not be moved aside.
bool IsDamagedFileKeptInPlace(const QString& path);

// A write of path failed (error names the file and the cause) or succeeded: a failure is said
// once, until a write of the same file succeeds.
void NoteFileWrite(const QString& path, bool ok, const QString& error);

// Why a file's bytes cannot be taken as text of the program's own files: a NUL or another
// control character a text file never holds. Empty when the bytes look like text.
QString NotTextReason(const QByteArray& bytes);

// Tests: forgets the files kept in place, the failures said and the texts not yet delivered.
void ForgetFileProblems();
// Tests: the texts said since the last ForgetFileProblems, in order.
QStringList SaidFileProblems();

} // namespace lovir
