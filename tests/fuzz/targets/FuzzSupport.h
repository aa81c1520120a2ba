#pragma once
// What every fuzz target shares: a Qt core application (text codecs, paths) made once, and a
// private program folder in memory for readers that take a file.
//
// The program folder is a fresh folder on /dev/shm (the temporary folder when there is none):
// the path resolver lists each folder a path passes through, and a shared /tmp of hundreds of
// entries made that listing, not the reader, the cost of every input. A file given by its
// system path ("ini\Setting.ini") is resolved as the program resolves it, inside that folder.
#include "platform/sys/DamagedFile.h"
#include "platform/sys/Paths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline const QString& ScratchDir()
{
    static QTemporaryDir* dir = [] {
        auto* d = QDir(QStringLiteral("/dev/shm")).exists() ? new QTemporaryDir(QStringLiteral("/dev/shm/lovir-fuzz-XXXXXX"))
                                                            : new QTemporaryDir();
        if (!d->isValid()) {
            std::fprintf(stderr, "no scratch folder: %s\n", qPrintable(d->errorString()));
            std::abort();
        }
        return d;
    }();
    static const QString path = dir->path();
    return path;
}

inline void EnsureApp()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        QCoreApplication* a = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
        lovir::SetProgramDir(ScratchDir());
        // The scratch folder goes with the process, however the run ends.
        std::atexit([] { QDir(ScratchDir()).removeRecursively(); });
        return a;
    }();
    (void)app;
}

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes the input to a file under the program folder; its real path. name is a system path
// ("ini\Setting.ini"); its folders are made once. The writing is the harness's, so its path is
// resolved once per name.
inline QString AsFile(const uint8_t* data, size_t size, const char* name)
{
    EnsureApp();
    static QHash<QByteArray, QString> resolved;
    QString& path = resolved[QByteArray(name)];
    if (path.isEmpty()) path = lovir::ResolvePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::abort();
        }
    }
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    // A damaged input is set aside by its reader: what the last one left goes, unsaid.
    static const bool quiet = [] {
        lovir::SetFileProblemReporter([](const QString&, bool) {});
        return true;
    }();
    (void)quiet;
    lovir::ForgetFileProblems();
    const QString file = path.section(QLatin1Char('/'), -1);
    QDir folder(path.section(QLatin1Char('/'), 0, -2));
    for (const QString& aside : folder.entryList({file + QStringLiteral(".damaged-*")}, QDir::AllEntries | QDir::Hidden | QDir::System))
        if (!folder.remove(aside)) QDir(folder.filePath(aside)).removeRecursively();
    return path;
}

} // namespace fuzz
