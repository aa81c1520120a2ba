// The main routine of every test executable: a QApplication (offscreen), the termination signals
// blocked, the Russian regional settings and locale as the program sets them, an exit routine
// that unwinds instead of ending the process, and a fresh clock and program-wide state for every
// test, so that all the cases also pass run in one process.
#include "platform/db/DbError.h"
#include "platform/sys/Clock.h"
#include "platform/sys/DamagedFile.h"
#include "platform/sys/Exit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/RussianConventions.h"
#include "platform/ui/MessageBox.h"

#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMutex>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The file name of a path: what follows its last slash.
const char* FileNameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Whether an object of the process was loaded under this file name (in any folder), and whether
// any ICU library is loaded at all.
struct IcuLook {
    const char* name;
    bool nameLoaded = false;
    bool anyIcu = false;
};

IcuLook lookAtLoaded(const char* name)
{
    IcuLook look{name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* l = static_cast<IcuLook*>(data);
            const char* loaded = FileNameOf(info->dlpi_name ? info->dlpi_name : "");
            if (std::strcmp(loaded, l->name) == 0) l->nameLoaded = true;
            if (std::strncmp(loaded, "libicuuc.so.", 12) == 0) l->anyIcu = true;
            return 0;
        },
        &look);
    return look;
}
} // namespace

// At its first attach the embedded engine looks for the ICU library by trying some 150 version
// names, each through every library folder, before it reaches the one the system has. Every miss
// maps and unmaps the loader's cache, and each unmap in a process where the engine's threads run
// interrupts every core: a database case spent a third of its time there, and more when cases run
// side by side. Qt has already loaded the system's ICU, which is the one the engine binds in the
// end, so a test process answers the engine's look-ups of ICU names not loaded as not found at
// once. Without an ICU loaded by Qt every look-up goes through.
extern "C" void* dlopen(const char* file, int mode) noexcept
{
    using Open = void* (*)(const char*, int);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    if (file) {
        const char* name = FileNameOf(file);
        if (std::strncmp(name, "libicu", 6) == 0 && std::strstr(name, ".so.")) {
            const IcuLook look = lookAtLoaded(name);
            if (look.anyIcu && !look.nameLoaded) return nullptr;
        }
    }
    return real(file, mode);
}

// The termination signals are blocked in every thread of a test process, as in the program (so
// that the engine's own handler never takes one and shuts the engine down under a case), and a
// blocked mask passes to the programs a case starts. The tools among them (Xvfb, isql, a shell)
// are started with the signals open, as from a shell, so that a case can still end them;
// the program's own binaries block them again themselves.
namespace {
using Exec = int (*)(const char*, char* const*, char* const*);
using ExecV = int (*)(const char*, char* const*);
// Looked up before any case runs: a child between fork and exec takes no loader lock.
const Exec realExecve = reinterpret_cast<Exec>(dlsym(RTLD_NEXT, "execve"));
const ExecV realExecv = reinterpret_cast<ExecV>(dlsym(RTLD_NEXT, "execv"));

void openTerminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
} // namespace

extern "C" int execve(const char* path, char* const argv[], char* const envp[]) noexcept
{
    openTerminationSignals();
    return realExecve(path, argv, envp);
}

extern "C" int execv(const char* path, char* const argv[]) noexcept
{
    openTerminationSignals();
    return realExecv(path, argv);
}

namespace {
class ResetListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        lovir::Clock::reset();
        lovir::FormatSettings::useRussian();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        lovir::ClearUiResponder();
        lovir::Clock::reset();
        lovir::ForgetFileProblems();
        lovir::test::RunTestEndResets();
    }
};

// The engine's first error in a case, told at the case's first failure: the failures that follow
// one ("can't continue after bugcheck", a box with a code) seldom name it.
class EngineErrorListener : public testing::EmptyTestEventListener {
public:
    void note(const QString& text)
    {
        QMutexLocker lock(&m_mutex);
        if (m_first.isEmpty()) m_first = text;
    }

private:
    void OnTestStart(const testing::TestInfo&) override
    {
        QMutexLocker lock(&m_mutex);
        m_first.clear();
        m_told = false;
    }
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.failed()) tell();
    }
    void OnTestEnd(const testing::TestInfo& info) override
    {
        if (info.result()->Failed()) tell();
    }
    void tell()
    {
        QMutexLocker lock(&m_mutex);
        if (m_told || m_first.isEmpty()) return;
        m_told = true;
        std::printf("The database engine's first error in this case:\n%s\n", qPrintable(m_first));
        std::fflush(stdout);
    }
    QMutex m_mutex;
    QString m_first;
    bool m_told = false;
};
} // namespace

namespace {
// Each test binary keeps the database engine's lock files in a folder of its own, which the
// programs and cases it starts inherit (they open its databases). The engine's shared mutexes are
// not robust: a process that dies holding one stops every later open in its folder, so it may stop
// its own binary, never every binary of the run.
void UseOwnEngineLockFolder(const char* argv0)
{
    const QByteArray root = qgetenv("LOVIRAZS_TEST_LOCK_ROOT");
    if (root.isEmpty() || qgetenv("FIREBIRD_LOCK") != root) return;
    QByteArray dir = root + '/' + FileNameOf(argv0) + "-XXXXXX";
    if (!::mkdtemp(dir.data())) return;
    struct stat st {};
    if (::stat(root.constData(), &st) == 0) ::chmod(dir.constData(), st.st_mode & 07777);
    qputenv("FIREBIRD_LOCK", dir);
}
} // namespace

int main(int argc, char** argv)
{
    // First, before any thread starts: every thread inherits the mask.
    lovir::BlockTerminationSignals();
    UseOwnEngineLockFolder(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program starts: Russian conventions whatever the machine's locale.
    lovir::UseRussianConventions();
    lovir::Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    lovir::SetExitHandler([](int code) { throw lovir::ProgramExit(code); });
    testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
    auto* engineErrors = new EngineErrorListener;
    testing::UnitTest::GetInstance()->listeners().Append(engineErrors);
    DbError::setEngineErrorObserver([engineErrors](const DbError& e) { engineErrors->note(e.text()); });
    const int result = RUN_ALL_TESTS();
    DbError::setEngineErrorObserver({});
    return result;
}
