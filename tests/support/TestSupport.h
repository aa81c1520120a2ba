#pragma once
// The small fixture library every test links: a temporary program folder with a fresh copy
// of the template database, a scripted responder for message boxes and modal windows, and
// the replaceable clock and exit routine of platform/sys.
#include "platform/sys/Exit.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/Printing.h"

#include <QDir>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <deque>
#include <functional>
#include <memory>

class Database;
class QProcess;
class QWidget;

namespace lovir::test {

// The template database built with the program (no demo data).
QString TemplateDatabasePath();
// The demo database as built (never the program folder's copy, which ./run works in).
QString DemoDatabasePath();
// The build's program folder (bin/ with the runtime tree and the demo database).
QString BuildBinDir();
QString SourceDir();
// Where a test leaves the pictures it takes for a person to look at: a path beside the test
// binary. A binary run whole gets a folder of its own, so that it never races the same case
// run alone at the same time.
QString PicturePath(const QString& name);
// A widget's picture: it must not be one flat colour; with LOVIRAZS_SCREENSHOT_DIR set it is
// written there as <name>.png.
void ExpectPicture(QWidget* w, const QString& name);

// A temporary program folder for one test; it becomes the program folder (ProgramDir) for
// the test's lifetime. withDatabase copies the template as "LovirAZS.fdb" into it.
class TempProgramDir {
public:
    explicit TempProgramDir(bool withDatabase = true);
    ~TempProgramDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& rel) const;   // a system path resolved under the folder
    QString databasePath() const { return filePath(QStringLiteral("LovirAZS.fdb")); }
    void writeFile(const QString& rel, const QByteArray& content) const;
    QByteArray readFile(const QString& rel) const;
    bool exists(const QString& rel) const;

private:
    QTemporaryDir m_dir;
};

// Copies the template database to path.
void CopyTemplateDatabase(const QString& path);

// Another process (isql) holding a database open for its lifetime, as a second program would.
class DatabaseHeldElsewhere {
public:
    explicit DatabaseHeldElsewhere(const QString& path);
    ~DatabaseHeldElsewhere();
    bool holds() const { return m_holds; }
    QString output() const { return m_output; }

private:
    std::unique_ptr<QProcess> m_isql;
    bool m_holds = false;
    QString m_output;
};

// The engine's full validation (gfix -v -full, reading only) of a database no process has open:
// what it found, empty when nothing.
QString ValidateDatabase(const QString& path);
// The validation's findings one a line, as the engine names them (its own service's validation).
QStringList ValidationFindings(const QString& path);
// The engine's sweep (gfix -sweep) of a database no process has open: the record versions no
// transaction can see any more removed. What went wrong, empty when nothing.
QString SweepDatabase(const QString& path);

// Every row of a statement, its cells in order: what a test sums on its own. Values the
// statement does not name are left out.
QList<QVariantList> SelectRows(::Database* db, const QString& sql, const QVariantMap& params = {});

// Answers boxes and modal windows in the order a test scripts them. Each expectation matches
// a box by a part of its text (empty matches any box). A box with no expectation left fails
// the test and is answered with Cancel/No/Ok.
class Responder {
public:
    Responder();
    ~Responder();
    Responder& answer(const QString& textPart, MsgButton button);
    Responder& modal(std::function<int(QWidget*)> driver);
    // The next modal window runs its own loop, as in the program; the driver is called once
    // from inside that loop, with the window shown, and drives it as the operator does (keys).
    // A window the driver leaves open fails the test and is closed.
    Responder& inLoop(std::function<void(QWidget*)> driver);
    Responder& openFile(std::function<QString(const QString&, const QString&)> f);
    Responder& saveFile(std::function<QString(const QString&, const QString&)> f);
    Responder& color(std::function<QColor(const QColor&)> f);
    // Answers folder dialogs (caption, starting folder); empty means cancelled.
    Responder& directory(std::function<QString(const QString&, const QString&)> f);
    // Boxes seen so far.
    const QList<MessageRequest>& shown() const;
    QString lastText() const;
    int pendingAnswers() const { return int(m_answers.size()); }

private:
    struct Expect { QString part; MsgButton button; };
    std::deque<Expect> m_answers;
    // A window answered in place of its loop, or (Own) driven from inside its own.
    struct Modal { bool Own; std::function<int(QWidget*)> Drive; };
    std::deque<Modal> m_modals;
    std::function<QString(const QString&, const QString&)> m_openFile;
    std::function<QString(const QString&, const QString&)> m_saveFile;
    std::function<QColor(const QColor&)> m_color;
    std::function<QString(const QString&, const QString&)> m_directory;
    void install();
};

// How many times slower than the normal build this build's processes run: 3 under
// AddressSanitizer, else 1; LOVIRAZS_TEST_SLOWDOWN (a whole number) overrides it. Waits for another
// process and time bounds of a run scale with it; what a test measures and checks does not.
int SlowDown();

// Processor time, in seconds, of the calling thread: what a bound on work measures, the same
// on a busy machine as on a quiet one (the wall clock is not).
double ThreadCpuSeconds();

// Waits for a child process to end by itself; one still running after timeoutMs (times
// SlowDown()), which only a hang takes, is killed. Whether it ended by itself.
bool EndedByItself(QProcess& process, int timeoutMs = 60000);

// Runs this test program once more on a private Xvfb display (QT_QPA_PLATFORM=xcb), limited to
// the tests of gtestFilter, with the extra environment given; the display is stopped after.
struct ChildRun {
    bool started = false;   // Xvfb and the child started
    bool finished = false;  // within the time allowed
    int exitCode = -1;
    QString output;         // standard output and error of the child, or why it did not start
};
ChildRun RunSelfUnderXvfb(const QString& gtestFilter, const QMap<QString, QString>& environment,
                          const QString& screen = QStringLiteral("1024x768x24"), int timeoutMs = 90000);
// ... with the platform the tests run on: for a case that must have a process of its own (one
// that takes a stop signal, which holds for the process once taken).
ChildRun RunSelf(const QString& gtestFilter, const QMap<QString, QString>& environment, int timeoutMs = 90000);

// Sets (or, with a null value, removes) an environment variable for its lifetime and puts
// back what was there before.
// A lock folder of the database engine for a child process that may die at any moment, under this
// process's own (FIREBIRD_LOCK), removed with the object. The engine's shared mutexes are not
// robust: one that a killed child held would stop every later open in a folder it shared. The
// child's databases may be opened here again once it has ended, never while it runs.
std::unique_ptr<QTemporaryDir> ChildEngineLocks();

// Every process with a file open in the engine's lock folder (FIREBIRD_LOCK), with its state and
// its threads' states: what a failure of an open that waited for the engine tells.
QString EngineLockHolders();

class ScopedEnv {
public:
    explicit ScopedEnv(const char* name, const QByteArray& value = QByteArray());
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_had;
};

// Registers a routine that puts some program-wide state back to its start; the test main runs
// every one after each test, so that the cases of one process do not see each other.
void AtEveryTestEnd(std::function<void()> reset);
void RunTestEndResets();

// Runs f and returns the exit code it ended the program with, or -1 when it returned normally.
int ExitCodeOf(const std::function<void()>& f);

} // namespace lovir::test
