#include "DbError.h"
#include "FbApi.h"

#include <ibase.h>
#include <iberror.h>

using namespace Firebird;

DbError::DbError(Kind kind, const QString &text, int sqlCode, long gdsCode)
    : m_kind(kind), m_text(text), m_sqlCode(sqlCode), m_gdsCode(gdsCode), m_what(text.toUtf8())
{
    if (gdsCode)
        m_gdsCodes.append(gdsCode);
}

QString DbError::lockConflictText()
{
    return QStringLiteral("Запись заблокирована другим пользователем");
}

namespace {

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
    for (const ISC_STATUS *p = vec; p && *p != isc_arg_end;) {
        const ISC_STATUS arg = *p++;
        if (arg == isc_arg_gds) {
            codes.append(long(*p));
            inValidation = *p == isc_not_valid || *p == isc_not_valid_for_var || *p == isc_not_valid_for;
            validationArg = 0;
        } else if (inValidation && arg == isc_arg_string && ++validationArg == 2) {
            const char *value = reinterpret_cast<const char *>(*p);
            nullRefused = nullRefused || (value && qstrcmp(value, NullValueText) == 0);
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

    DbError e(classify(codes, sqlCode, nullRefused), text, sqlCode, codes.value(0));
    e.m_gdsCodes = codes;
    // A named exception of the schema: "exception N", "-Name", "-its message", "-At ...".
    if (codes.contains(isc_except) && lines.size() >= 3) {
        auto strip = [](const QString &l) { return l.startsWith(QLatin1Char('-')) ? l.mid(1) : l; };
        e.m_exceptionName = strip(lines.at(1));
        e.m_exceptionMessage = strip(lines.at(2));
    }
    return e;
}

namespace dbimpl {

IMaster *master()
{
    static IMaster *m = fb_get_master_interface();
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
