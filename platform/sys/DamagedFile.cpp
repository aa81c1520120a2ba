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
struct State {
    QMutex lock;
    FileProblemReporter reporter;
    QList<std::pair<QString, bool>> undelivered;   // said before a reporter was installed
    QStringList said;
    QSet<QString> keptInPlace;   // absolute paths
    QSet<QString> failedWrites;  // absolute paths
};

State& state()
{
    static State s;
    return s;
}

QString key(const QString& path)
{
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
        QMutexLocker l(&state().lock);
        state().reporter = std::move(reporter);
        if (state().reporter) pending.swap(state().undelivered);
    }
    for (const auto& [text, journalOnly] : pending) state().reporter(text, journalOnly);
}

namespace {
void say(const QString& text, bool journalOnly)
{
    FileProblemReporter reporter;
    {
        QMutexLocker l(&state().lock);
        // a tool that never installs a reporter keeps the latest ones only
        constexpr qsizetype Kept = 100;
        if (state().said.size() >= Kept) state().said.removeFirst();
        state().said << text;
        reporter = state().reporter;
        if (!reporter) {
            if (state().undelivered.size() >= Kept) state().undelivered.removeFirst();
            state().undelivered.append({text, journalOnly});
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
                   .arg(shown(path), why, QFileInfo(aside).fileName());
    } else {
        {
            QMutexLocker l(&state().lock);
            if (state().keptInPlace.contains(key(path))) return QString();
            state().keptInPlace.insert(key(path));
        }
        text = QStringLiteral("Файл «%1» не прочитан: %2.\r\nОтложить его в сторону не удалось; файл оставлен как есть и в этом сеансе не перезаписывается.")
                   .arg(shown(path), why);
    }
    ReportFileProblem(text);
    return text;
}

bool IsDamagedFileKeptInPlace(const QString& path)
{
    QMutexLocker l(&state().lock);
    return !state().keptInPlace.isEmpty() && state().keptInPlace.contains(key(path));
}

void NoteFileWrite(const QString& path, bool ok, const QString& error)
{
    {
        QMutexLocker l(&state().lock);
        if (ok) {
            if (!state().failedWrites.isEmpty()) state().failedWrites.remove(key(path));
            return;
        }
        if (state().failedWrites.contains(key(path))) return;
        state().failedWrites.insert(key(path));
    }
    ReportFileProblem(QStringLiteral("Не удалось записать файл «%1»: %2.\r\nПрежнее содержимое файла сохранено.")
                          .arg(shown(path), error));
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
    QMutexLocker l(&state().lock);
    state().undelivered.clear();
    state().said.clear();
    state().keptInPlace.clear();
    state().failedWrites.clear();
}

QStringList SaidFileProblems()
{
    QMutexLocker l(&state().lock);
    return state().said;
}

} // namespace lovir
