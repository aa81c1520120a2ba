#pragma once
// What every bench does before it measures: Qt offscreen with the Russian conventions, message
// boxes counted instead of waiting for a person (a box means something went wrong), and a
// private copy of the built demo database in a temporary program folder.
#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>

namespace bench {

inline void UseOffscreen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Each run on the same heap. glibc otherwise moves its mmap and trim thresholds after what the
// run before freed, so a run that allocates less may find its big buffers (a window's backing
// store, a picture) handed back to the system and pay their page faults again, which a fresh
// process pays on either side alike.
inline void SteadyHeap()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Call after the application object exists; Boxes counts every box shown.
inline void CountBoxes(int& Boxes)
{
    lovir::FormatSettings::useRussian();
    lovir::UiResponder r;
    r.message = [&Boxes](const lovir::MessageRequest& m) {
        ++Boxes;
        std::fprintf(stderr, "box: %s\n", qPrintable(lovir::DisplayText(m.text)));
        return lovir::Ok;
    };
    lovir::SetUiResponder(r);
}

// The demo database of the build, copied writable into Dir, with an ini folder beside it.
inline QString CopyDemoDatabase(const QTemporaryDir& Dir)
{
    const QString db = Dir.filePath(QStringLiteral("LovirAZS.fdb"));
    QFile::copy(QStringLiteral(LOVIRAZS_BENCH_DEMO_DB), db);
    QFile(db).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QDir(Dir.path()).mkpath(QStringLiteral("ini"));
    return db;
}

// The program's common objects over the folder Dir, made as the program makes them at start.
inline void StartProgram(const QTemporaryDir& Dir, bool CatchErrors = true)
{
    lovir::SetProgramDir(Dir.path());
    RegisterBuiltInModules();
    CommonDM = new TCommonDM();
    EventLog = new TEventLog();
    if (CatchErrors) InstallExceptHandler();
}

// The demo station copied into Dir and the program started over it, its boxes counted in Boxes.
inline void StartDemo(const QTemporaryDir& Dir, int& Boxes, bool CatchErrors = true)
{
    CountBoxes(Boxes);
    CopyDemoDatabase(Dir);
    StartProgram(Dir, CatchErrors);
}

inline void StopProgram(bool CatchErrors = true)
{
    if (CatchErrors) UninstallExceptHandler();
    delete EventLog;
    EventLog = nullptr;
    delete CommonDM;
    CommonDM = nullptr;
}

} // namespace bench
