#include "DbError.h"
#include "FbApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <ibase.h>
#include <iberror.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace Firebird;

DbError::DbError(Kind kind, const QString &text, int sqlCode, long gdsCode)
    : m_kind(kind), m_text(text), m_sqlCode(sqlCode), m_gdsCode(gdsCode), m_what(text.toUtf8())
{
    if (gdsCode)
        m_gdsCodes.append(gdsCode);
}

bool DbError::databaseBusy() const
{
    return m_gdsCodes.contains(isc_already_opened);
}

bool DbError::databaseDamaged() const
{
    return m_damaged;
}

QString DbError::lockConflictText()
{
    return QStringLiteral("Запись заблокирована другим пользователем");
}

namespace {

// Whom the errors the engine reports are shown to besides their callers (the test harness).
QMutex observerMutex;
std::function<void(const DbError &)> observer;

// A folder of this user's alone: made when missing; one that is someone else's or a link is
// not taken.
bool ownFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

// The embedded engine keeps a database file to one process whatever its lock folder, so each
// user may have a folder of their own; the machine-wide one is open only to the engine's group.
QString chooseEngineLockDir()
{
    const QByteArray set = qgetenv("FIREBIRD_LOCK");
    if (!set.isEmpty())
        return QString::fromLocal8Bit(set);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString dir;
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        dir = runtime + QStringLiteral("/LovirAZS-firebird");
    else
        dir = QDir::tempPath() + QStringLiteral("/LovirAZS-firebird-%1").arg(::getuid());
    QByteArray path = QFile::encodeName(dir);
    if (!ownFolder(path)) {
        // The name was taken by another user: a fresh folder beside it.
        path = QFile::encodeName(QDir::tempPath() + QStringLiteral("/LovirAZS-firebird-XXXXXX"));
        if (::mkdtemp(path.data()))
            dir = QFile::decodeName(path);
    }
    // Read by the engine when it loads: before the first call of the client library.
    ::setenv("FIREBIRD_LOCK", QFile::encodeName(dir).constData(), 1);
    return dir;
}

const QString &engineLockDirOnce()
{
    static const QString dir = chooseEngineLockDir();
    return dir;
}

// Paths compared as the engine writes them, with or without the last slash.
QString withoutLastSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Codes of a file that opened and is no database the engine can work with.
bool damagedCodes(const QVector<long> &codes, const QString &ioOperation)
{
    static const long damaged[] = {isc_bad_db_format, isc_db_corrupt, isc_bug_check, isc_bad_checksum, isc_wrong_ods};
    for (long c : damaged)
        if (codes.contains(c))
            return true;
    // cut short: the engine reads past the file's end
    return codes.contains(isc_io_error) && ioOperation == QLatin1String("read");
}

// The words for the failures an operator can do something about, put before the engine's text.
QString explain(const QVector<long> &codes, const QStringList &lines, const QString &ioOperation, long osError)
{
    auto strip = [](const QString &l) { return l.startsWith(QLatin1Char('-')) ? l.mid(1) : l; };
    if (codes.contains(isc_already_opened))
        return QStringLiteral("База данных занята: её файл открыт другой программой на этом компьютере "
                              "(другим экземпляром программы или утилитой). Закройте ту программу и повторите.");
    if (damagedCodes(codes, ioOperation))
        return QStringLiteral("Файл базы данных повреждён, обрезан или не является базой данных. "
                              "Восстановите его из резервной копии.");
    if (codes.contains(isc_io_open_err) && (osError == EACCES || osError == EPERM))
        return QStringLiteral("Нет доступа к файлу базы данных: пользователю, который запустил программу, "
                              "нужны права на его чтение и запись.");
    if (codes.contains(isc_sys_request)) {
        const QString lockDir = withoutLastSlash(engineLockDirOnce());
        for (const QString &l : lines) {
            const QString path = withoutLastSlash(strip(l));
            if (path == lockDir || path.startsWith(lockDir + QLatin1Char('/'))) {
                const QString reason = lines.size() > 1 ? strip(lines.at(1)) : QString();
                return QStringLiteral("Ядро базы данных не может открыть свои файлы блокировок в папке «%1»%2. "
                                      "Папка должна быть доступна на запись пользователю, который запустил программу.")
                    .arg(lockDir, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
            }
        }
    }
    return QString();
}

// How the engine writes a null value into a validation error's arguments.
const char NullValueText[] = "*** null ***";

DbError::Kind classify(const QVector<long> &codes, int sqlCode, bool nullRefused)
{
    static const long lost[] = {isc_network_error, isc_net_read_err, isc_net_write_err,
                                isc_lost_db_connection, isc_conn_lost, isc_att_shutdown,
                                isc_shutdown};
    for (long c : lost)
        if (codes.contains(c))
            return DbError::Kind::LostConnection;
    if (codes.contains(isc_lock_conflict) || codes.contains(isc_update_conflict)
        || codes.contains(isc_deadlock) || codes.contains(isc_lock_timeout) || sqlCode == -913)
        return DbError::Kind::LockConflict;
    if (codes.contains(isc_foreign_key) || sqlCode == -530)
        return DbError::Kind::ForeignKey;
    if (codes.contains(isc_unique_key_violation) || codes.contains(isc_no_dup) || sqlCode == -803)
        return DbError::Kind::Unique;
    if (codes.contains(isc_check_constraint) || sqlCode == -297)
        return DbError::Kind::Check;
    if (nullRefused)
        return DbError::Kind::NotNull;
    return DbError::Kind::General;
}

} // namespace

DbError DbError::fromStatus(const IStatus *status)
{
    const ISC_STATUS *vec = const_cast<IStatus *>(status)->getErrors();
    QVector<long> codes;
    // A validation error is followed by its strings: the column (or variable), then the value.
    bool inValidation = false, nullRefused = false;
    int validationArg = 0;
    // An I/O error is followed by its operation ("open", "read", "lock"...), then the file.
    bool inIo = false;
    QString ioOperation;
    long osError = 0;
    for (const ISC_STATUS *p = vec; p && *p != isc_arg_end;) {
        const ISC_STATUS arg = *p++;
        if (arg == isc_arg_gds) {
            codes.append(long(*p));
            inValidation = *p == isc_not_valid || *p == isc_not_valid_for_var || *p == isc_not_valid_for;
            validationArg = 0;
            inIo = *p == isc_io_error && ioOperation.isEmpty();
        } else if (inValidation && arg == isc_arg_string && ++validationArg == 2) {
            const char *value = reinterpret_cast<const char *>(*p);
            nullRefused = nullRefused || (value && qstrcmp(value, NullValueText) == 0);
        } else if (inIo && arg == isc_arg_string) {
            ioOperation = QString::fromUtf8(reinterpret_cast<const char *>(*p));
            inIo = false;
        } else if (arg == isc_arg_unix && !osError) {
            osError = long(*p);
        }
        if (arg == isc_arg_cstring)
            p += 2;
        else
            ++p;
    }
    const int sqlCode = int(isc_sqlcode(vec));

    // fb_interpret walks the vector one message line at a time.
    QStringList lines;
    const ISC_STATUS *walk = vec;
    char buf[1024];
    while (fb_interpret(buf, sizeof buf, &walk) > 0)
        lines << QString::fromUtf8(buf);
    QString text = lines.join(QLatin1Char('\n'));
    if (text.isEmpty())
        text = QStringLiteral("Ошибка базы данных");
    const QString words = explain(codes, lines, ioOperation, osError);
    if (!words.isEmpty())
        text = words + QLatin1Char('\n') + text;

    DbError e(classify(codes, sqlCode, nullRefused), text, sqlCode, codes.value(0));
    e.m_gdsCodes = codes;
    e.m_damaged = damagedCodes(codes, ioOperation);
    // A named exception of the schema: "exception N", "-Name", "-its message", "-At ...".
    if (codes.contains(isc_except) && lines.size() >= 3) {
        auto strip = [](const QString &l) { return l.startsWith(QLatin1Char('-')) ? l.mid(1) : l; };
        e.m_exceptionName = strip(lines.at(1));
        e.m_exceptionMessage = strip(lines.at(2));
    }
    std::function<void(const DbError &)> tell;
    {
        QMutexLocker lock(&observerMutex);
        tell = observer;
    }
    if (tell)
        tell(e);
    return e;
}

void DbError::setEngineErrorObserver(std::function<void(const DbError &)> f)
{
    QMutexLocker lock(&observerMutex);
    observer = std::move(f);
}

QString dbimpl::engineLockDir()
{
    return engineLockDirOnce();
}

namespace dbimpl {

IMaster *master()
{
    static IMaster *m = (engineLockDirOnce(), fb_get_master_interface());
    return m;
}

IUtil *util()
{
    static IUtil *u = master()->getUtilInterface();
    return u;
}

IProvider *provider()
{
    static IProvider *p = master()->getDispatcher();
    return p;
}

Status::Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}

Status::~Status()
{
    m_status->dispose();
}

bool Status::failed() const
{
    return m_wrapper.getState() & IStatus::STATE_ERRORS;
}

DbError Status::error() const
{
    return DbError::fromStatus(&m_wrapper);
}

void Status::check()
{
    if (failed()) {
        DbError e = error();
        clear();
        throw e;
    }
}

void Status::clear()
{
    m_wrapper.init();
}

} // namespace dbimpl
