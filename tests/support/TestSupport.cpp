/*
 * Gives the test cases their surroundings: temporary program folders with a database copied from a
 * template, scripted answers to boxes and windows, engine tools run as child processes, and reruns
 * of the test binary itself. Responder installs callbacks that take expected answers from queues,
 * so a case queues them in the order in which the boxes appear. Waits on children are mostly
 * stretched by SlowDown. Several helpers change process-wide state, namely the program folder, the
 * environment and the UI callbacks, and undo it in their destructors, so their lifetime must cover
 * the code under test.
 */
#include "tests/support/TestSupport.h"

#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <ctime>
#include <vector>

namespace lovir::test {

namespace {
// A file that cannot be read gives an empty text, because a process may end between being listed
// and being read.
QString readProc(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()).trimmed() : QString();
}

// "S futex_wait_queue" of /proc/<pid>[/task/<tid>]: the state field of stat and the wait channel.
QString procState(const QString& proc)
{
    // The program's name stands in parentheses before the state and may itself contain ')', so the
    // last one is sought. In "12 (a) b) S 1" the state "S" is found two characters after it. An
    // empty stat gives an empty state.
    const QString stat = readProc(proc + QStringLiteral("/stat"));
    const QString state = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2, 1);
    return state + QLatin1Char(' ') + readProc(proc + QStringLiteral("/wchan"));
}
} // namespace

// The folder is deleted together with the returned object, so the caller must keep that object
// until the child has ended. Null means that the folder could not be created. Passing the path on
// to the child is left to the caller.
std::unique_ptr<QTemporaryDir> ChildEngineLocks()
{
    const QString own = qEnvironmentVariable("FIREBIRD_LOCK");
    auto dir = std::make_unique<QTemporaryDir>((own.isEmpty() ? QDir::tempPath() : own) + QStringLiteral("/child-XXXXXX"));
    return dir->isValid() ? std::move(dir) : nullptr;
}

// Searches /proc for processes with an open file in this process's lock folder and adds the state
// of each of their threads, which shows who waits and on what. Processes whose descriptors this
// user may not read do not appear.
QString EngineLockHolders()
{
    const QString dir = qEnvironmentVariable("FIREBIRD_LOCK");
    QString out = QStringLiteral("\nThe engine's lock folder %1, held by:").arg(dir);
    if (dir.isEmpty()) return out + QStringLiteral(" (no FIREBIRD_LOCK)");
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        // /proc also holds folders that are not processes; those have no numeric name.
        pid.toInt(&number);
        if (!number) continue;
        const QString proc = QStringLiteral("/proc/") + pid;
        QStringList files;
        // QDir::System is needed because many descriptors link to something that is no existing
        // file, such as a pipe or a deleted file.
        for (const QFileInfo& fd : QDir(proc + QStringLiteral("/fd")).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
            const QString target = fd.symLinkTarget();
            // The added slash keeps a folder such as "/tmp/lock2" from matching "/tmp/lock".
            if (target.startsWith(dir + QLatin1Char('/'))) files << QFileInfo(target).fileName();
        }
        if (files.isEmpty()) continue;
        // Arguments in cmdline are separated by zero bytes, which are turned into spaces for
        // reading. The texts are filled in by one arg call, so a "%1" inside a command line is not
        // taken for a placeholder.
        out += QStringLiteral("\n  %1 [%2] %3: %4").arg(pid, procState(proc), readProc(proc + QStringLiteral("/cmdline")).replace(QChar(0), QChar(' ')).left(160), files.join(QLatin1Char(' ')));
        for (const QString& tid : QDir(proc + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            out += QStringLiteral("\n    thread %1 %2 [%3]").arg(tid, readProc(proc + QStringLiteral("/task/%1/comm").arg(tid)), procState(proc + QStringLiteral("/task/") + tid));
    }
    return out;
}

namespace {
// A variable that is set but empty counts as not set.
QString envOr(const char* name, const char* builtIn)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromUtf8(builtIn) : v;
}
} // namespace

QString TemplateDatabasePath()
{
    return envOr("LOVIRAZS_TEMPLATE_DB", LOVIRAZS_TEST_TEMPLATE_DB);
}

QString DemoDatabasePath()
{
    return envOr("LOVIRAZS_DEMO_DB", LOVIRAZS_TEST_DEMO_DB);
}

QString BuildBinDir()
{
    return envOr("LOVIRAZS_BIN_DIR", LOVIRAZS_TEST_BIN_DIR);
}

QString SourceDir()
{
    return envOr("LOVIRAZS_SOURCE_DIR", LOVIRAZS_TEST_SOURCE_DIR);
}

// With LOVIRAZS_TEST_WHOLE set, even to nothing, pictures go to a subfolder, so they do not
// overwrite those of other runs.
QString PicturePath(const QString& name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    if (qEnvironmentVariableIsSet("LOVIRAZS_TEST_WHOLE")) {
        // Must come before cd, which fails for a missing folder and would leave the path where it
        // was.
        dir.mkpath(QStringLiteral("whole"));
        dir.cd(QStringLiteral("whole"));
    }
    return dir.filePath(name);
}

void ExpectPicture(QWidget* w, const QString& name)
{
    QCoreApplication::processEvents();
    const QImage image = w->grab().toImage();
    // Every third pixel in both directions is compared with the top left one, and the first
    // difference ends the search. An empty image has no difference and so counts as blank.
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 3)
        for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != image.pixel(0, 0);
    EXPECT_TRUE(varied) << name.toStdString() << ": a blank picture";
    // The expectation above does not stop the case, so a blank picture is saved as well and can be
    // looked at.
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(QDir(dir).filePath(name + QStringLiteral(".png"))));
}

// Throws when the template is missing or cannot be copied, so a case does not go on without its
// database.
void CopyTemplateDatabase(const QString& path)
{
    const QString src = TemplateDatabasePath();
    if (src.isEmpty() || !QFileInfo::exists(src))
        throw std::runtime_error("template database not found: set LOVIRAZS_TEMPLATE_DB");
    // QFile::copy does not overwrite an existing file.
    QFile::remove(path);
    if (!QFile::copy(src, path)) throw std::runtime_error("cannot copy the template database");
    // The copy takes over the template's permissions, which may be read-only, while the engine has
    // to write to it.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
}

// Keeps a connection to the database open in a separate process until this object is destroyed.
DatabaseHeldElsewhere::DatabaseHeldElsewhere(const QString& path) : m_isql(std::make_unique<QProcess>())
{
    Database::engineLockDir();
    // Error messages land in m_output too, where they can explain a connection that failed.
    m_isql->setProcessChannelMode(QProcess::MergedChannels);
    m_isql->start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    if (!m_isql->waitForStarted()) return;
    // The marker is joined by the engine, so "heldopen" appears in the output as a result and
    // never as an echo of the command. No exit command follows: the tool keeps its connection
    // while it waits for more input.
    m_isql->write("SET HEADING OFF;\nCONNECT '" + path.toUtf8() + "' USER 'SYSDBA' PASSWORD 'quibdam';\n"
                  "SELECT 'held' || 'open' FROM RDB$DATABASE;\n");
    QElapsedTimer clock;
    clock.start();
    // Ends with the marker, with the end of the tool, or after 30 s times SlowDown. The output is
    // gathered because the marker may arrive in pieces.
    while (!m_output.contains(QStringLiteral("heldopen")) && m_isql->state() == QProcess::Running && clock.elapsed() < 30000 * SlowDown()) {
        m_isql->waitForReadyRead(100);
        m_output += QString::fromLocal8Bit(m_isql->readAll());
    }
    m_holds = m_output.contains(QStringLiteral("heldopen"));
}

// Closing the input lets the tool end and disconnect in the normal way; it is killed only if that
// takes longer than 10 s.
DatabaseHeldElsewhere::~DatabaseHeldElsewhere()
{
    m_isql->closeWriteChannel();
    if (!m_isql->waitForFinished(10000)) {
        m_isql->kill();
        m_isql->waitForFinished();
    }
}

namespace {
// A tool of the engine (gfix, fbsvcmgr) on the embedded engine, with this process's lock folder:
// its output, and why it failed.
QString EngineTool(const QString& tool, const QStringList& args)
{
    Database::engineLockDir();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(tool, args);
    if (!p.waitForStarted()) return tool + QStringLiteral(" did not start: ") + p.errorString();
    // Failures come back as text and not as exceptions. The wordings "did not" and "ended with"
    // are searched for by ValidationFindings, so they must change together.
    if (!p.waitForFinished(120000 * SlowDown())) {
        p.kill();
        p.waitForFinished();
        return tool + QStringLiteral(" did not finish in time");
    }
    const QString out = QString::fromLocal8Bit(p.readAll()).trimmed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 ended with %2: %3").arg(tool).arg(p.exitCode()).arg(out);
    return out;
}

QString Gfix(const QStringList& args, const QString& path)
{
    return EngineTool(QStringLiteral("gfix"),
                      args + QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"), QStringLiteral("quibdam"), path});
}
} // namespace

// With -n the findings are reported and not repaired, so the file stays as the case left it. An
// empty result means that the tool succeeded and printed nothing.
QString ValidateDatabase(const QString& path)
{
    return Gfix({QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-n")}, path);
}

QStringList ValidationFindings(const QString& path)
{
    // gfix counts its findings only; the service's validation names each.
    const QString out = EngineTool(QStringLiteral("fbsvcmgr"),
                                   {QStringLiteral("service_mgr"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), QStringLiteral("-password"),
                                    QStringLiteral("quibdam"), QStringLiteral("action_validate"), QStringLiteral("dbname"), path});
    // The phrases of EngineTool's own failures are kept as findings too; otherwise a tool that
    // never ran would look like a database without findings.
    QStringList found;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QString l = line.simplified();
        if (l.contains(QLatin1String("Warning:")) || l.contains(QLatin1String("Error")) || l.contains(QLatin1String("ended with")) ||
            l.contains(QLatin1String("did not")))
            found << l;
    }
    return found;
}

QString SweepDatabase(const QString& path)
{
    return Gfix({QStringLiteral("-sweep")}, path);
}

// Makes the new folder the program's folder for the lifetime of this object. Two such objects at
// once would disturb each other, since the program folder is one setting for the process.
TempProgramDir::TempProgramDir(bool withDatabase)
{
    if (!m_dir.isValid()) throw std::runtime_error("cannot create a temporary folder");
    SetProgramDir(m_dir.path());
    if (withDatabase) CopyTemplateDatabase(databasePath());
}

// The body runs before m_dir is destroyed, so the program lets go of the folder before it is
// deleted.
TempProgramDir::~TempProgramDir()
{
    SetProgramDir(QString());
}

QString TempProgramDir::filePath(const QString& rel) const
{
    return ResolvePath(m_dir.path(), rel);
}

// Creates missing parent folders and replaces a file that is already there.
void TempProgramDir::writeFile(const QString& rel, const QByteArray& content) const
{
    const QString p = filePath(rel);
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write test file");
    f.write(content);
}

// A missing file reads as empty; exists() tells the two apart.
QByteArray TempProgramDir::readFile(const QString& rel) const
{
    QFile f(filePath(rel));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

bool TempProgramDir::exists(const QString& rel) const
{
    return QFileInfo::exists(filePath(rel));
}

Responder::Responder()
{
    install();
}

// The installed callbacks hold a pointer to this object and must be gone before it is. Answers and
// drivers still queued are dropped without a failure.
Responder::~Responder()
{
    ClearUiResponder();
    SetUnansweredHandler({});
}

void Responder::install()
{
    UiResponder r;
    r.message = [this](const MessageRequest& req) -> MsgButton {
        while (!m_answers.empty()) {
            // The front answer is used up whether it fits or not. If "сохранить" is expected and
            // another box comes, the case fails, the box gets NoButton, and the next box meets the
            // next answer. An empty part fits every box.
            Expect e = m_answers.front();
            m_answers.pop_front();
            if (e.part.isEmpty() || req.text.contains(e.part) || req.caption.contains(e.part)) return e.button;
            ADD_FAILURE() << "Unexpected box: " << req.text.toStdString() << "\n  expected one containing: "
                          << e.part.toStdString();
            return NoButton;
        }
        return NoButton;
    };
    r.modal = [this](QWidget* w) -> int {
        if (m_modals.empty()) {
            ADD_FAILURE() << "Unexpected modal window: " << w->metaObject()->className();
            return 0;
        }
        // Taken off the queue before it runs, so that a window opened by the driver finds the next
        // entry at the front.
        auto f = std::move(m_modals.front().Drive);
        m_modals.pop_front();
        return f(w);
    };
    r.ownLoop = [this](QWidget* w) {
        // Shares the queue with modal(), so the order across both kinds counts. An entry not meant
        // for an own loop stays queued, and false tells the caller that nothing was taken.
        if (m_modals.empty() || !m_modals.front().Own) return false;
        auto f = std::move(m_modals.front().Drive);
        m_modals.pop_front();
        // The window's loop starts only after this callback returns, so the driver is put off to
        // the first turn of that loop. The window may be gone before or after the driver runs,
        // hence the QPointer and the two checks.
        QTimer::singleShot(0, w, [f = std::move(f), window = QPointer<QWidget>(w)] {
            if (!window || !window->isVisible()) return;
            f(window);
            if (!window || !window->isVisible()) return;
            ADD_FAILURE() << "The driver left the window open: " << window->metaObject()->className();
            // Without this the window's loop would go on and the case would hang.
            window->close();
        });
        return true;
    };
    r.openFile = [this](const QString& caption, const QString& filter) -> QString {
        return m_openFile ? m_openFile(caption, filter) : QString();
    };
    r.saveFile = [this](const QString& caption, const QString& filter) -> QString {
        return m_saveFile ? m_saveFile(caption, filter) : QString();
    };
    r.color = [this](const QColor& initial) -> QColor {
        return m_color ? m_color(initial) : QColor();
    };
    r.directory = [this](const QString& caption, const QString& dir) -> QString {
        return m_directory ? m_directory(caption, dir) : QString();
    };
    SetUiResponder(std::move(r));
    SetUnansweredHandler([](const MessageRequest& req) {
        // An open that timed out names who held the engine: the box alone cannot.
        const bool engineWait = req.text.contains(QStringLiteral("не открылась за"));
        ADD_FAILURE() << "Unanswered box: [" << req.caption.toStdString() << "] " << req.text.toStdString()
                      << (engineWait ? EngineLockHolders().toStdString() : std::string());
    });
}

Responder& Responder::saveFile(std::function<QString(const QString&, const QString&)> f)
{
    m_saveFile = std::move(f);
    return *this;
}

Responder& Responder::color(std::function<QColor(const QColor&)> f)
{
    m_color = std::move(f);
    return *this;
}

Responder& Responder::directory(std::function<QString(const QString&, const QString&)> f)
{
    m_directory = std::move(f);
    return *this;
}

// Queues one answer for one box; textPart is looked for in both the text and the caption.
Responder& Responder::answer(const QString& textPart, MsgButton button)
{
    m_answers.push_back({textPart, button});
    return *this;
}

Responder& Responder::modal(std::function<int(QWidget*)> driver)
{
    m_modals.push_back({false, std::move(driver)});
    return *this;
}

Responder& Responder::inLoop(std::function<void(QWidget*)> driver)
{
    // A window with its own loop takes no result from the driver, so 0 merely fits the common
    // signature.
    m_modals.push_back({true, [driver = std::move(driver)](QWidget* w) {
                            driver(w);
                            return 0;
                        }});
    return *this;
}

Responder& Responder::openFile(std::function<QString(const QString&, const QString&)> f)
{
    m_openFile = std::move(f);
    return *this;
}

const QList<MessageRequest>& Responder::shown() const
{
    return ShownMessages();
}

QString Responder::lastText() const
{
    return ShownMessages().isEmpty() ? QString() : ShownMessages().last().text;
}

// Processor time of the calling thread, so sleeping and waiting do not count. Only the difference
// between two calls says something; 2 s and 500000000 ns give 2.5.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// False means that the process had to be killed, or that it was not running at the call. The
// second wait collects the killed process.
bool EndedByItself(QProcess& process, int timeoutMs)
{
    if (process.waitForFinished(timeoutMs * SlowDown())) return true;
    process.kill();
    process.waitForFinished();
    return false;
}

// Factor for time limits. A positive number in the variable wins; zero, a negative number or other
// text is ignored. An address sanitizer build gets 3, so a limit of 10 s becomes 30 s.
int SlowDown()
{
    bool set = false;
    const int v = qEnvironmentVariableIntValue("LOVIRAZS_TEST_SLOWDOWN", &set);
    if (set && v > 0) return v;
#if defined(__SANITIZE_ADDRESS__)
    return 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 3;
#endif
#endif
    return 1;
}

ChildRun RunSelfUnderXvfb(const QString& gtestFilter, const QMap<QString, QString>& environment, const QString& screen,
                          int timeoutMs)
{
    ChildRun run;
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        run.output = QStringLiteral("Xvfb is needed");
        return run;
    }
    // Xvfb picks a free display itself and writes its number when it is ready.
    QProcess server;
    server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), screen,
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted()) {
        run.output = QStringLiteral("Xvfb did not start");
        return run;
    }
    // The number may arrive in pieces, so reading goes on to the line break: "9" and then "9\n" is
    // display 99, not 9.
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(10000)) number += server.readAllStandardOutput();
    bool ok = false;
    const int display = number.trimmed().toInt(&ok);
    if (!ok) {
        run.output = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(server.readAllStandardError());
        server.kill();
        server.waitForFinished(5000);
        return run;
    }
    // Inserted after the caller's values, so these two win. The platform must be named, because
    // the test main routine chooses offscreen when it is empty.
    QMap<QString, QString> onDisplay = environment;
    onDisplay.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    onDisplay.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Blocks until the child has ended, so the display server outlives its client.
    run = RunSelf(gtestFilter, onDisplay, timeoutMs);
    server.terminate();
    server.waitForFinished(5000);
    return run;
}

// Starts this same executable again for the filtered cases, in an environment of its own, so that
// state, crashes and exits stay out of the calling process.
ChildRun RunSelf(const QString& gtestFilter, const QMap<QString, QString>& environment, int timeoutMs)
{
    ChildRun run;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.begin(); it != environment.end(); ++it) env.insert(it.key(), it.value());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + gtestFilter});
    run.started = child.waitForStarted();
    run.finished = EndedByItself(child, timeoutMs);
    // A crash, or the kill after the time limit, gives -1. The code is worth reading only when
    // started and finished are both true.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    run.output = QString::fromLocal8Bit(child.readAll());
    return run;
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name)
    , m_old(qgetenv(name))
    , m_had(qEnvironmentVariableIsSet(name))
{
    // A null value removes the variable, while an empty one that is not null sets it to nothing.
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value);
}

// m_had separates a variable that was empty from one that did not exist. Nested objects for the
// same name must end in reverse order, or an older value is put back too late.
ScopedEnv::~ScopedEnv()
{
    if (m_had) qputenv(m_name.constData(), m_old);
    else qunsetenv(m_name.constData());
}

namespace {
std::vector<std::function<void()>>& testEndResets()
{
    // Built at first use, because other files register their resets during static initialization,
    // whose order between files is not fixed.
    static std::vector<std::function<void()>> resets;
    return resets;
}
} // namespace

// There is no way to take a reset out again, so what it captures must live until the last test has
// ended.
void AtEveryTestEnd(std::function<void()> reset)
{
    testEndResets().push_back(std::move(reset));
}

void RunTestEndResets()
{
    for (const auto& reset : testEndResets()) reset();
}

// Relies on the exit handler that throws ProgramExit, as the test main routine installs it. -1
// stands for a function that returned without an exit; other exceptions pass through.
int ExitCodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

QList<QVariantList> SelectRows(::Database* db, const QString& sql, const QVariantMap& params)
{
    Transaction tr(db, TransactionParams::concurrencyRead());
    Query q(&tr, sql);
    // Names are matched without regard to case, so "id" in params fills a parameter reported as
    // "ID". Entries that the statement does not use are ignored.
    for (const QString& name : q.paramNames())
        for (auto it = params.begin(); it != params.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0) q.setParam(name, it.value());
    q.execute();
    // The values are copied into the list while the query is open, so the result outlives query
    // and transaction. No match gives an empty list.
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.fields().size(); ++i) row << q.value(i);
        rows << row;
    }
    return rows;
}

} // namespace lovir::test
