/*
 * Keeps one mutex-guarded record of file problems and passes each text to an installed reporter
 * or, without one, to the warning log and a backlog. Setting a damaged file aside and noting a
 * failed write both build a text and send it down this path, each remembering absolute paths so
 * that a lasting trouble is not repeated. Callers that are about to write ask whether a path was
 * left in place.
 */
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
struct DamagedState {
    QMutex lock;
    FileProblemReporter reporter;
    QList<std::pair<QString, bool>> undelivered;   // said before a reporter was installed
    // The latest 100 texts at most, kept whether or not a reporter took them.
    QStringList said;
    QSet<QString> keptInPlace;   // absolute paths
    QSet<QString> failedWrites;  // absolute paths
};

DamagedState& damagedState()
{
    // Built on first use, so a problem met during static initialisation already finds it.
    static DamagedState s;
    return s;
}

QString key(const QString& path)
{
    // Relative and absolute spellings of a path give one key, and the file need not exist. Links
    // are not resolved: two links to one file are two keys.
    return QFileInfo(path).absoluteFilePath();
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}
} // namespace

void SetFileProblemReporter(FileProblemReporter reporter)
{
    QList<std::pair<QString, bool>> pending;
    {
        QMutexLocker l(&damagedState().lock);
        damagedState().reporter = std::move(reporter);
        // An empty reporter leaves the backlog waiting for a later one.
        if (damagedState().reporter) pending.swap(damagedState().undelivered);
    }
    for (const auto& [text, journalOnly] : pending) damagedState().reporter(text, journalOnly);
}

namespace {
void say(const QString& text, bool journalOnly)
{
    FileProblemReporter reporter;
    {
        QMutexLocker l(&damagedState().lock);
        // a tool that never installs a reporter keeps the latest ones only
        constexpr qsizetype Kept = 100;
        if (damagedState().said.size() >= Kept) damagedState().said.removeFirst();
        damagedState().said << text;
        // Copied under the lock and called after its release: the mutex is not recursive, so a
        // reporter that itself asks for the said texts would otherwise deadlock.
        reporter = damagedState().reporter;
        if (!reporter) {
            if (damagedState().undelivered.size() >= Kept) damagedState().undelivered.removeFirst();
            damagedState().undelivered.append({text, journalOnly});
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
    // exists() follows links and answers false for a dangling one, hence the second test. A second
    // file set aside within the same second gets the ending "-2", the next "-3".
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    QString text;
    // A rename moves a file and a directory alike, and needs no reading.
    if (QDir().rename(path, aside)) {
        text = QStringLiteral("Файл «%1» не прочитан: %2.\r\nОн сохранён как «%3»; программа запишет файл заново с тем, что будет настроено.")
                   .arg(shown(path), why, QFileInfo(aside).fileName());
    } else {
        {
            QMutexLocker l(&damagedState().lock);
            // An empty result means that this path was already reported as left in place.
            if (damagedState().keptInPlace.contains(key(path))) return QString();
            damagedState().keptInPlace.insert(key(path));
        }
        text = QStringLiteral("Файл «%1» не прочитан: %2.\r\nОтложить его в сторону не удалось; файл оставлен как есть и в этом сеансе не перезаписывается.")
                   .arg(shown(path), why);
    }
    ReportFileProblem(text);
    return text;
}

bool IsDamagedFileKeptInPlace(const QString& path)
{
    QMutexLocker l(&damagedState().lock);
    // The first test spares making the path absolute in the usual case of no such file.
    return !damagedState().keptInPlace.isEmpty() && damagedState().keptInPlace.contains(key(path));
}

void NoteFileWrite(const QString& path, bool ok, const QString& error)
{
    {
        QMutexLocker l(&damagedState().lock);
        if (ok) {
            if (!damagedState().failedWrites.isEmpty()) damagedState().failedWrites.remove(key(path));
            return;
        }
        if (damagedState().failedWrites.contains(key(path))) return;
        // Recorded before the lock is released; the report follows outside it, because say() takes
        // the same mutex. Failure, failure, success, failure gives two messages.
        damagedState().failedWrites.insert(key(path));
    }
    ReportFileProblem(QStringLiteral("Не удалось записать файл «%1»: %2.\r\nПрежнее содержимое файла сохранено.")
                          .arg(shown(path), error));
}

QString NotTextReason(const QByteArray& bytes)
{
    for (const char c : bytes) {
        // Where plain char is signed, bytes from 0x80 up would compare below 0x20, and UTF-8
        // Cyrillic would be refused.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            return u == 0 ? QStringLiteral("в файле нулевые байты") : QStringLiteral("в файле управляющий символ %1").arg(u);
    }
    return QString();
}

void ForgetFileProblems()
{
    // The installed reporter stays.
    QMutexLocker l(&damagedState().lock);
    damagedState().undelivered.clear();
    damagedState().said.clear();
    damagedState().keptInPlace.clear();
    damagedState().failedWrites.clear();
}

QStringList SaidFileProblems()
{
    QMutexLocker l(&damagedState().lock);
    return damagedState().said;
}

} // namespace lovir
