#include "platform/sys/DamagedFile.h"

#include "platform/sys/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QtDebug>

namespace lovir {

namespace {
struct FileProblemState {
    QMutex lock;
    FileProblemReporter reporter;
    QList<std::pair<QString, bool>> undelivered;   // said before a reporter was installed
    QStringList said;
    QSet<QString> keptInPlace;   // absolute paths
    QSet<QString> failedWrites;  // absolute paths
};

FileProblemState& fileState()
{
    static FileProblemState s;
    return s;
}

QString fileKey(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

QString shownPath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}
} // namespace

void SetFileProblemReporter(FileProblemReporter reporter)
{
    QList<std::pair<QString, bool>> pending;
    {
        QMutexLocker l(&fileState().lock);
        fileState().reporter = std::move(reporter);
        if (fileState().reporter) pending.swap(fileState().undelivered);
    }
    for (const auto& [text, journalOnly] : pending) fileState().reporter(text, journalOnly);
}

namespace {
void say(const QString& text, bool journalOnly)
{
    FileProblemReporter reporter;
    {
        QMutexLocker l(&fileState().lock);
        // a tool that never installs a reporter keeps the latest ones only
        constexpr qsizetype Kept = 100;
        if (fileState().said.size() >= Kept) fileState().said.removeFirst();
        fileState().said << text;
        reporter = fileState().reporter;
        if (!reporter) {
            if (fileState().undelivered.size() >= Kept) fileState().undelivered.removeFirst();
            fileState().undelivered.append({text, journalOnly});
        }
    }
    if (reporter) reporter(text, journalOnly);
    else qWarning().noquote() << text;
}
} // namespace

void ReportFileProblem(const QString& text)
{
    say(text, false);
}

void JournalFileProblem(const QString& text)
{
    say(text, true);
}

QString SetDamagedFileAside(const QString& path, const QString& why)
{
    const QString stamp = Clock::now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    QString text;
    // A rename moves a file and a directory alike, and needs no reading.
    if (QDir().rename(path, aside)) {
        text = QStringLiteral("Файл «%1» не прочитан: %2.\r\nОн сохранён как «%3»; программа запишет файл заново с тем, что будет настроено.")
                   .arg(shownPath(path), why, QFileInfo(aside).fileName());
    } else {
        {
            QMutexLocker l(&fileState().lock);
            if (fileState().keptInPlace.contains(fileKey(path))) return QString();
            fileState().keptInPlace.insert(fileKey(path));
        }
        text = QStringLiteral("Файл «%1» не прочитан: %2.\r\nОтложить его в сторону не удалось; файл оставлен как есть и в этом сеансе не перезаписывается.")
                   .arg(shownPath(path), why);
    }
    ReportFileProblem(text);
    return text;
}

bool IsDamagedFileKeptInPlace(const QString& path)
{
    QMutexLocker l(&fileState().lock);
    return !fileState().keptInPlace.isEmpty() && fileState().keptInPlace.contains(fileKey(path));
}

void NoteFileWrite(const QString& path, bool ok, const QString& error)
{
    {
        QMutexLocker l(&fileState().lock);
        if (ok) {
            if (!fileState().failedWrites.isEmpty()) fileState().failedWrites.remove(fileKey(path));
            return;
        }
        if (fileState().failedWrites.contains(fileKey(path))) return;
        fileState().failedWrites.insert(fileKey(path));
    }
    ReportFileProblem(QStringLiteral("Не удалось записать файл «%1»: %2.\r\nПрежнее содержимое файла сохранено.")
                          .arg(shownPath(path), error));
}

QString NotTextReason(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            return u == 0 ? QStringLiteral("в файле нулевые байты") : QStringLiteral("в файле управляющий символ %1").arg(u);
    }
    return QString();
}

void ForgetFileProblems()
{
    QMutexLocker l(&fileState().lock);
    fileState().undelivered.clear();
    fileState().said.clear();
    fileState().keptInPlace.clear();
    fileState().failedWrites.clear();
}

QStringList SaidFileProblems()
{
    QMutexLocker l(&fileState().lock);
    return fileState().said;
}

} // namespace lovir
