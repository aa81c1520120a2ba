/*
 * Runs one SQL statement over the Firebird client interface and converts values between QVariant
 * and the binary messages the server uses. execute() prepares the text if it changed, builds an
 * input message from the parameter values and either opens a cursor or runs the statement
 * directly. next() brings each row into a shared output buffer and decodes it at once, so the
 * value getters read only decoded copies. The cursor depends on the transaction and the statement
 * on the connection; signals from both close them in time. Exact decimals stay scaled integers
 * throughout and never pass through a double on their way to or from the server.
 */
#include "Query.h"
#include "StatementLog.h"
#include "Database.h"
#include "FbApi.h"
#include "platform/sys/OperatorText.h"
#include "SqlParams.h"
#include "Transaction.h"

#include <QDateTime>
#include <ibase.h>

#include "platform/sys/FormatSettings.h"
#include "platform/sys/Win1251.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

using namespace Firebird;
using dbimpl::Status;

namespace {

constexpr unsigned CS_NONE = 0;
constexpr unsigned CS_OCTETS = 1;
constexpr unsigned CS_UTF8 = 4;

// 10^n for 0 <= n <= 18.
qint64 pow10(int n)
{
    qint64 r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

// Not a DbError: encodeParams() turns it into one that names the parameter, while
// CurrencyFromVariant() lets it through to the caller.
[[noreturn]] void overflow()
{
    throw std::overflow_error("Currency overflow");
}

// Rounds halves away from zero. With four decimals, 2.5 is raw 25000: quotient 2, remainder 5000,
// twice that reaches 10000, so the result is 3; -2.5 gives -3.
qint64 roundedToLongLong(lovir::Currency c)
{
    const qint64 q = c.raw() / lovir::Currency::Scale;
    const qint64 r = c.raw() % lovir::Currency::Scale;
    if (2 * (r < 0 ? -r : r) >= lovir::Currency::Scale)
        return q + (r < 0 ? -1 : 1);
    return q;
}

// "12.5000" becomes "12.5" and "3.0000" becomes "3". Text without a point returns early, so "100"
// keeps its zeros; otherwise the point stops the loop.
QString trimmedPlain(const QString &plain)
{
    if (!plain.contains(QLatin1Char('.')))
        return plain;
    qsizetype e = plain.size();
    while (plain[e - 1] == u'0')
        --e;
    if (plain[e - 1] == u'.')
        --e;
    return plain.left(e);
}

// Exact numbers in QVariants convert like numbers do (toDouble, toString, toLongLong).
void registerMetaTypes()
{
    // The static initializer runs the registrations once per process, however many queries are
    // built.
    static const bool done = [] {
        using lovir::Currency;
        QMetaType::registerConverter<Currency, double>(&Currency::toDouble);
        QMetaType::registerConverter<Currency, QString>(
            [](const Currency &c) { return trimmedPlain(c.toPlainString(4)); });
        QMetaType::registerConverter<Currency, qlonglong>(&roundedToLongLong);
        QMetaType::registerConverter<Currency, int>([](const Currency &c) { return int(roundedToLongLong(c)); });
        QMetaType::registerConverter<DbNumeric, double>(&DbNumeric::toDouble);
        QMetaType::registerConverter<DbNumeric, QString>([](const DbNumeric &n) { return trimmedPlain(n.toString()); });
        QMetaType::registerConverter<DbNumeric, qlonglong>([](const DbNumeric &n) { return n.rescaled(0).value; });
        QMetaType::registerConverter<DbNumeric, int>([](const DbNumeric &n) { return int(n.rescaled(0).value); });
        return true;
    }();
    Q_UNUSED(done);
}

// Bool is left out on purpose: CurrencyFromVariant() refuses it as a number, and encodeParams()
// tests for it separately.
bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

} // namespace

// Turns a column's length in bytes into characters: 80 bytes of UTF8 are 20 characters.
unsigned dbimpl::bytesPerChar(unsigned charSet)
{
    switch (charSet) {
    case 3: return 3;                                  // UNICODE_FSS
    case 4: case 69: return 4;                         // UTF8, GB18030
    case 5: case 6: case 44: case 56: case 57: case 67: case 68: return 2;
    default: return 1;
    }
}

DbError dbimpl::textTooLong(const QString &field, qsizetype limit, qsizetype typed)
{
    return DbError(DbError::Kind::Check,
                   QStringLiteral("Текст поля \"%1\" длиннее %2 символов (введено %3)").arg(field).arg(limit).arg(typed));
}

void dbimpl::refuseControlCharacter(const QString &field, const QString &text)
{
    if (const QString control = lovir::ControlCharacterIn(text); !control.isEmpty())
        throw DbError(DbError::Kind::Check, QStringLiteral("Текст поля \"%1\" содержит %2, который нельзя сохранить").arg(field, control));
}

double DbNumeric::toDouble() const
{
    if (scale >= 0)
        return double(value);
    // through the decimal text, so 0.1 reads as the double nearest to 0.1
    return toString().toDouble();
}

QString DbNumeric::toString() const
{
    const bool neg = value < 0;
    // Negated as unsigned, because the smallest 64-bit value has no positive counterpart in
    // qint64.
    const quint64 a = neg ? 0ULL - quint64(value) : quint64(value);
    QString digits = QString::number(a);
    if (scale > 0)
        digits += QString(scale, QLatin1Char('0'));
    if (scale < 0) {
        // Padding guarantees a digit before the point: 5 with scale -2 becomes "005", then "0.05";
        // 12345 with scale -2 becomes "123.45".
        digits = digits.rightJustified(1 - scale, QLatin1Char('0'));
        digits.insert(digits.size() + scale, QLatin1Char('.'));
    }
    return neg ? QLatin1Char('-') + digits : digits;
}

DbNumeric DbNumeric::rescaled(int newScale) const
{
    qint64 v = value;
    // A smaller scale means more decimals, so the value grows: 7 with scale 0 becomes 700 with
    // scale -2. Each step is checked, and overflow throws instead of wrapping.
    if (newScale < scale) {
        for (int i = newScale; i < scale; ++i)
            if (__builtin_mul_overflow(v, qint64(10), &v))
                overflow();
    } else if (newScale > scale) {
        const int n = newScale - scale;
        if (n > 18)
            return DbNumeric{0, newScale};
        // Drops decimals, rounding halves away from zero: 12345 at scale -2 brought to 0 leaves
        // 123 and remainder 45, so 123; 12350 leaves 50 and gives 124.
        const qint64 d = pow10(n);
        const qint64 r = v % d;   // |r| < d <= 10^18: no overflow below
        v /= d;
        if (2 * (r < 0 ? -r : r) >= d)
            v += r < 0 ? -1 : 1;
    }
    return DbNumeric{v, newScale};
}

lovir::Currency CurrencyFromVariant(const QVariant &v, bool *ok)
{
    using lovir::Currency;
    if (ok)
        *ok = true;
    // A null counts as zero and as success, so a caller that must tell NULL from 0 has to test the
    // variant itself.
    if (!v.isValid() || v.isNull())
        return Currency();
    const int t = v.typeId();
    if (t == qMetaTypeId<Currency>())
        return v.value<Currency>();
    if (t == qMetaTypeId<DbNumeric>())
        return CurrencyFromDb(v.value<DbNumeric>());
    if (isIntegerType(t)) {
        // Values above the signed 64-bit maximum would turn negative in the cast below, so they
        // throw.
        if (t == QMetaType::ULongLong || t == QMetaType::ULong) {
            const qulonglong u = v.toULongLong();
            if (u > qulonglong(std::numeric_limits<qint64>::max()))
                overflow();
            return Currency::fromInt(qint64(u));
        }
        return Currency::fromInt(v.toLongLong());
    }
    if (t == QMetaType::Double || t == QMetaType::Float)
        return Currency::fromDouble(v.toDouble());
    if (t == QMetaType::QString) {
        QString text = v.toString();
        // Grouping marks are taken out before parsing: the configured separator, the no-break
        // space and the plain space. Whether the rest is a number is told by fromString() through
        // ok.
        text.remove(lovir::FormatSettings::current().thousandSeparator);
        text.remove(QChar(0x00A0));
        text.remove(QLatin1Char(' '));
        return Currency::fromString(text, ok);
    }
    // Types with no numeric meaning here, such as bool or dates, give zero with ok false. A caller
    // that passes no ok cannot tell this from a real zero.
    if (ok)
        *ok = false;
    return Currency();
}

// The client library's side of a query. The three interface pointers are owned here and given up
// together in freeStatement().
struct Query::Impl
{
    IStatement *stmt = nullptr;
    IMessageMetadata *inMeta = nullptr;
    IMessageMetadata *outMeta = nullptr;
    // Holds one row message; each fetch overwrites it, which is why fetchInto() copies the values
    // out.
    QByteArray outBuf;
    // Byte positions in outBuf of each column's value and of its null indicator, in the order of
    // m_fields.
    QVector<unsigned> outOffset, outNullOffset;
    unsigned stmtType = 0;
    bool hasCursor = false;
    // The text stmt was prepared from; prepare() compares it with m_sql to decide whether the
    // statement can be used again.
    QString preparedSql;
    QMetaObject::Connection dbConn, trConn;
};

Query::Query(Transaction *transaction, const QString &sql, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    registerMetaTypes();
    setTransaction(transaction);
    setSql(sql);
}

Query::~Query()
{
    // The cursor goes before the statement it was opened from.
    close();
    freeStatement();
}

void Query::setTransaction(Transaction *transaction)
{
    if (transaction == m_tr)
        return;
    close();
    // Cut first, so that the former transaction or database ending no longer closes this query's
    // cursor.
    QObject::disconnect(d->trConn);
    QObject::disconnect(d->dbConn);
    // A prepared statement belongs to the connection, not to the transaction, so it is kept when
    // both transactions are on the same database.
    if (m_tr && transaction && m_tr->database() != transaction->database())
        freeStatement();
    m_tr = transaction;
    if (m_tr) {
        // A cursor cannot outlive its transaction, so it is closed before the end. The statement
        // stays and can run in the next transaction.
        d->trConn = connect(m_tr, &Transaction::aboutToEnd, this, [this] { close(); });
        if (m_tr->database())
            d->dbConn = connect(m_tr->database(), &Database::aboutToClose, this, [this] {
                close();
                freeStatement();
            });
    }
}

void Query::setSql(const QString &sql)
{
    // Setting the same text again keeps the prepared statement and the parameter values; a
    // different text discards both.
    if (sql == m_sql)
        return;
    close();
    freeStatement();
    m_sql = sql;
    const ParsedSql p = parseSqlParams(sql);
    m_names = p.names;
    // One slot per marker in the text, not per name: a name written twice has two slots.
    m_values = QVector<QVariant>(m_names.size());
}

namespace {
// A parameter's name as written and as asked for, case aside. The length first: a data set binds
// each of its fields by name at every write.
bool SameParamName(const QString &written, const QString &asked)
{
    return written.size() == asked.size() && written.compare(asked, Qt::CaseInsensitive) == 0;
}
} // namespace

// Each name once, in the spelling of its first use; markers without a name are skipped.
QStringList Query::paramNames() const
{
    QStringList out;
    for (const QString &n : m_names)
        if (!n.isEmpty() && std::none_of(out.cbegin(), out.cend(), [&n](const QString &o) { return SameParamName(o, n); }))
            out << n;
    return out;
}

bool Query::hasParam(const QString &name) const
{
    return m_names.contains(name, Qt::CaseInsensitive);
}

// Fills every slot that carries the name, so a parameter written twice in the statement needs one
// call. An unknown name throws.
void Query::setParam(const QString &name, const QVariant &value)
{
    bool found = false;
    for (int i = 0; i < m_names.size(); ++i)
        if (SameParamName(m_names[i], name)) {
            m_values[i] = value;
            found = true;
        }
    if (!found)
        throw DbError(DbError::Kind::General, QStringLiteral("Параметр %1 не найден").arg(name));
}

// Counts markers from zero. This reaches unnamed markers and also a single use of a repeated name.
void Query::setParam(int index, const QVariant &value)
{
    if (index < 0 || index >= m_values.size())
        throw DbError(DbError::Kind::General, QStringLiteral("Нет параметра с номером %1").arg(index));
    m_values[index] = value;
}

// Returns the first matching slot. Unlike setParam(), an unknown name gives an invalid value
// instead of an error.
QVariant Query::param(const QString &name) const
{
    for (int i = 0; i < m_names.size(); ++i)
        if (SameParamName(m_names[i], name))
            return m_values[i];
    return {};
}

// Invalid values are sent as NULL. The names and the prepared statement are kept.
void Query::clearParams()
{
    m_values.fill(QVariant());
}

// Goes through the database's raise() so that the database learns of the failure. The throw below
// serves a query that has no database and makes sure this method does not return.
void Query::fail(const DbError &e)
{
    if (m_tr && m_tr->database())
        m_tr->database()->raise(e);
    throw e;
}

// Leaves the cursor alone, so callers close() first. Clearing preparedSql makes the next prepare()
// start afresh.
void Query::freeStatement()
{
    Status st;
    if (d->inMeta) d->inMeta->release();
    if (d->outMeta) d->outMeta->release();
    d->inMeta = d->outMeta = nullptr;
    if (d->stmt) {
        d->stmt->free(&st);
        // A successful free() gives up the interface itself; it is released here only when that
        // failed.
        if (st.failed())
            d->stmt->release();
    }
    d->stmt = nullptr;
    d->preparedSql.clear();
    m_fields.clear();
}

// False until the statement is prepared, whatever the SQL text says.
bool Query::isSelect() const
{
    return d->stmt && d->hasCursor;
}

void Query::prepare()
{
    // Repeated runs with new parameter values stop here and cost no further preparation.
    if (d->stmt && d->preparedSql == m_sql)
        return;
    freeStatement();
    if (!m_tr)
        throw DbError(DbError::Kind::General, QStringLiteral("Запросу не назначена транзакция"));
    Database *db = m_tr->database();
    if (!db || !db->connected())
        throw DbError(DbError::Kind::General, QStringLiteral("Нет соединения с базой данных"));
    // The server prepares within a transaction, so the handle passed below must already exist.
    m_tr->ensureStarted();

    // The server gets the parser's rewritten text, while m_names from setSql() keeps the names in
    // the order of the markers.
    const QByteArray text = parseSqlParams(m_sql).sql.toUtf8();
    Status st;
    // Length 0 means the text ends at its terminating null; 3 is the SQL dialect.
    IStatement *stmt = db->attachment()->prepare(&st, m_tr->handle(), 0, text.constData(), 3,
                                                 IStatement::PREPARE_PREFETCH_METADATA);
    if (st.failed())
        fail(st.error());
    // Stored before the checks begin, so that freeStatement() inside check() also frees a
    // statement that is only partly described.
    d->stmt = stmt;
    // each call clears the status of the one before: check every step
    auto check = [&] {
        if (st.failed()) {
            const DbError e = st.error();
            freeStatement();
            fail(e);
        }
    };
    d->stmtType = stmt->getType(&st);
    check();
    // Decides the route in runStatement(): a cursor read row by row through next(), or a direct
    // run with at most one row.
    d->hasCursor = stmt->getFlags(&st) & IStatement::FLAG_HAS_CURSOR;
    check();
    d->inMeta = stmt->getInputMetadata(&st);
    check();
    d->outMeta = stmt->getOutputMetadata(&st);
    check();
    const unsigned n = d->outMeta->getCount(&st);
    check();
    m_fields.resize(int(n));
    d->outOffset.resize(int(n));
    d->outNullOffset.resize(int(n));
    IMessageMetadata *out = d->outMeta;
    for (unsigned i = 0; i < n; ++i) {
        DbField &f = m_fields[int(i)];
        f.name = QString::fromUtf8(out->getAlias(&st, i));
        check();
        f.fieldName = QString::fromUtf8(out->getField(&st, i));
        check();
        f.relation = QString::fromUtf8(out->getRelation(&st, i));
        check();
        f.type = out->getType(&st, i);
        check();
        f.subType = out->getSubType(&st, i);
        check();
        f.scale = out->getScale(&st, i);
        check();
        f.length = out->getLength(&st, i);
        check();
        f.charSet = out->getCharSet(&st, i);
        check();
        d->outOffset[int(i)] = out->getOffset(&st, i);
        check();
        d->outNullOffset[int(i)] = out->getNullOffset(&st, i);
        check();
    }
    // Allocated once per preparation and used for every row; the offsets above point into it.
    d->outBuf = QByteArray(int(out->getMessageLength(&st)), '\0');
    check();
    if (unsigned(m_names.size()) != d->inMeta->getCount(&st)) {
        // the parser and the server disagree about the markers: refuse rather than misbind
        const DbError e(DbError::Kind::General,
                        QStringLiteral("Число параметров запроса не совпадает: %1").arg(m_sql));
        freeStatement();
        throw e;
    }
    // Set last: after a failure above it stays empty, and the next call prepares again.
    d->preparedSql = m_sql;
}

namespace {

// Reads a whole blob into bytes.
QByteArray readBlob(Status &st, IAttachment *att, ITransaction *tra, ISC_QUAD *id)
{
    QByteArray out;
    IBlob *blob = att->openBlob(&st, tra, id, 0, nullptr);
    if (st.failed())
        return out;
    char buf[32768];
    for (;;) {
        unsigned len = 0;
        const int rc = blob->getSegment(&st, sizeof buf, buf, &len);
        // RESULT_SEGMENT means the segment was longer than the buffer and its rest comes with the
        // next call, so both results carry data to keep.
        if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
            out.append(buf, int(len));
        else
            break;
    }
    // What was read so far is returned even on failure, so the caller has to look at st before
    // using it.
    if (st.failed()) {
        blob->release();
        return out;
    }
    blob->close(&st);
    return out;
}

// The server's new blob id goes straight to *id. Errors are left in st for the caller to check.
void writeBlob(Status &st, IAttachment *att, ITransaction *tra, ISC_QUAD *id, const QByteArray &data, bool text)
{
    // text is sent in the connection's character set and converted by the server
    const unsigned char bpbText[] = {isc_bpb_version1, isc_bpb_source_type, 1, 1,
                                     isc_bpb_source_interp, 1, CS_UTF8,
                                     isc_bpb_target_type, 1, 1};
    IBlob *blob = text ? att->createBlob(&st, tra, id, sizeof bpbText, bpbText)
                       : att->createBlob(&st, tra, id, 0, nullptr);
    if (st.failed())
        return;
    // 70000 bytes go out as 32768, 32768 and 4464. Empty data sends no segment but still creates a
    // blob, so an empty text is not stored as NULL.
    for (qsizetype pos = 0; pos < data.size(); pos += 32768) {
        const qsizetype len = std::min<qsizetype>(32768, data.size() - pos);
        blob->putSegment(&st, unsigned(len), data.constData() + pos);
        if (st.failed()) {
            blob->release();
            return;
        }
    }
    blob->close(&st);
}

QDate decodeDate(ISC_DATE v)
{
    unsigned y = 0, m = 0, dd = 0;
    dbimpl::util()->decodeDate(v, &y, &m, &dd);
    return QDate(int(y), int(m), int(dd));
}

QTime decodeTime(ISC_TIME v)
{
    unsigned h = 0, m = 0, s = 0, frac = 0;
    dbimpl::util()->decodeTime(v, &h, &m, &s, &frac);
    // Firebird counts in ten-thousandths of a second: 1234 becomes 123 milliseconds, and the last
    // digit is lost. encodeTime() multiplies by 10 for the way back.
    return QTime(int(h), int(m), int(s), int(frac / 10));
}

ISC_DATE encodeDate(const QDate &d)
{
    return dbimpl::util()->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
}

ISC_TIME encodeTime(const QTime &t)
{
    return dbimpl::util()->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()),
                                      unsigned(t.msec() * 10));
}

// One input value as it goes into the message: the type we send and the value.
struct InValue
{
    // In encodeParams() this and the next four fields first hold the server's description of the
    // parameter; an encoder then replaces them with what is really sent.
    unsigned type = SQL_NULL;
    int subType = 0;
    int scale = 0;
    unsigned length = 0;
    unsigned charSet = 0;
    bool null = true;
    QByteArray bytes;     // text or blob content
    qint64 i64 = 0;
    double dbl = 0;
    bool boolean = false;
    ISC_DATE date = 0;
    ISC_TIME time = 0;
    bool blobText = false;
};

// The scale travels with the integer: 12.5 as a Currency is 125000 with scale -4, and the server
// does the conversion to the column's own scale.
void sendInt64(InValue &p, qint64 value, int scale = 0)
{
    p.type = SQL_INT64;
    p.i64 = value;
    p.scale = scale;
    p.length = sizeof(ISC_INT64);
}

void sendText(InValue &p, const QByteArray &bytes, unsigned charSet)
{
    // The longest VARCHAR Firebird takes, in bytes and not characters. encodeParams() turns this
    // exception into a DbError that names the parameter.
    if (bytes.size() > 32765)
        throw std::length_error("text longer than 32765 bytes");
    p.type = SQL_VARYING;
    p.bytes = bytes;
    p.charSet = charSet;
    // An empty text is declared one byte long, while bindInput() still writes a count of 0, so it
    // arrives empty.
    p.length = unsigned(std::max<qsizetype>(1, bytes.size()));
}

using Encoder = void (*)(const QVariant &, InValue &);

// How each QVariant type is sent; the server converts to the parameter's declared type.
struct Binding
{
    QMetaType type;
    Encoder encode;
};

// Matches the exact type. A null result means the type has no encoder, which encodeParams()
// reports as an unsupported value.
const Binding *findBinding(QMetaType type)
{
    static const Encoder asInt = [](const QVariant &v, InValue &p) { sendInt64(p, v.toLongLong()); };
    static const Encoder asUInt = [](const QVariant &v, InValue &p) {
        const qulonglong u = v.toULongLong();
        // Sent as a signed 64-bit number, so a larger value would arrive negative.
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            throw std::overflow_error("integer out of range");
        sendInt64(p, qint64(u));
    };
    static const Encoder asDouble = [](const QVariant &v, InValue &p) {
        p.type = SQL_DOUBLE;
        p.dbl = v.toDouble();
        p.length = sizeof(double);
    };
    static const Binding table[] = {
        {QMetaType::fromType<bool>(), [](const QVariant &v, InValue &p) {
             // Reached when the parameter is not BOOLEAN, for instance a flag kept in a SMALLINT
             // column; encodeParams() handles real BOOLEAN parameters before it looks for an
             // encoder.
             p.type = SQL_SHORT;
             p.i64 = v.toBool() ? 1 : 0;
             p.length = sizeof(short);
         }},
        {QMetaType::fromType<int>(), asInt},
        {QMetaType::fromType<uint>(), asInt},
        {QMetaType::fromType<qlonglong>(), asInt},
        {QMetaType::fromType<qulonglong>(), asUInt},
        {QMetaType::fromType<short>(), asInt},
        {QMetaType::fromType<ushort>(), asInt},
        {QMetaType::fromType<long>(), asInt},
        {QMetaType::fromType<ulong>(), asUInt},
        {QMetaType::fromType<char>(), asInt},
        {QMetaType::fromType<signed char>(), asInt},
        {QMetaType::fromType<uchar>(), asInt},
        {QMetaType::fromType<double>(), asDouble},
        {QMetaType::fromType<float>(), asDouble},
        {QMetaType::fromType<lovir::Currency>(), [](const QVariant &v, InValue &p) {
             sendInt64(p, v.value<lovir::Currency>().raw(), -4);
         }},
        {QMetaType::fromType<DbNumeric>(), [](const QVariant &v, InValue &p) {
             const DbNumeric n = v.value<DbNumeric>();
             // A positive scale is multiplied out first: 12 with scale 2 is sent as 1200 with
             // scale 0.
             if (n.scale > 0) {
                 sendInt64(p, n.rescaled(0).value);
             } else {
                 sendInt64(p, n.value, n.scale);
             }
         }},
        {QMetaType::fromType<QDateTime>(), [](const QVariant &v, InValue &p) {
             // Date and time are sent as the QDateTime shows them; its time zone is not
             // transmitted.
             const QDateTime dt = v.toDateTime();
             p.type = SQL_TIMESTAMP;
             p.date = encodeDate(dt.date());
             p.time = encodeTime(dt.time());
             p.length = sizeof(ISC_TIMESTAMP);
         }},
        {QMetaType::fromType<QDate>(), [](const QVariant &v, InValue &p) {
             p.type = SQL_TYPE_DATE;
             p.date = encodeDate(v.toDate());
             p.length = sizeof(ISC_DATE);
         }},
        {QMetaType::fromType<QTime>(), [](const QVariant &v, InValue &p) {
             p.type = SQL_TYPE_TIME;
             p.time = encodeTime(v.toTime());
             p.length = sizeof(ISC_TIME);
         }},
        {QMetaType::fromType<QByteArray>(), [](const QVariant &v, InValue &p) {
             // Sent as OCTETS so that the bytes are not taken for text in some character set.
             sendText(p, v.toByteArray(), CS_OCTETS);
         }},
        {QMetaType::fromType<QString>(), [](const QVariant &v, InValue &p) {
             sendText(p, v.toString().toUtf8(), CS_UTF8);
         }},
    };
    for (const Binding &b : table)
        if (b.type == type)
            return &b;
    return nullptr;
}

// Unnamed markers are shown counting from one: index 0 reads "№1".
QString paramLabel(const QString &name, int index)
{
    return name.isEmpty() ? QStringLiteral("№%1").arg(index + 1) : name;
}

// Which characters the database can store, by its own character set; null: any (the server judges).
using CharTest = bool (*)(char32_t);

CharTest storableChars(const Database *db)
{
    if (dbimpl::defaultCharset(db) == QLatin1String("WIN1251"))
        return &lovir::Win1251Has;
    return nullptr;
}

// A text refused here names its parameter (the column it is written to) instead of ending in the
// server's transliteration or truncation error. The server describes a text parameter in the
// connection's character set, so the column's own set is taken to be the database's: the schema
// declares no other.
void checkText(const QString &label, const QString &text, const InValue &p, CharTest storable)
{
    // These two character sets hold bytes rather than characters, so neither length nor content
    // can be judged here.
    if (p.charSet == CS_NONE || p.charSet == CS_OCTETS)
        return;
    const bool blob = p.type == SQL_BLOB;
    if (!blob && p.type != SQL_TEXT && p.type != SQL_VARYING)
        return;
    dbimpl::refuseControlCharacter(label, text);
    // A blob has no length limit, marked by -1. For other texts the byte length becomes
    // characters: 80 bytes in UTF8 allow 20.
    const qsizetype chars = blob ? -1 : qsizetype(p.length / dbimpl::bytesPerChar(p.charSet));
    // text.size() counts UTF-16 units, which are never fewer than the characters, so a text that
    // fits by this measure needs no conversion.
    if (!storable && (blob || text.size() <= chars))
        return;
    const QList<uint> codes = text.toUcs4();
    if (chars >= 0 && codes.size() > chars) {
        // With a limit of 5, "abc" and four blanks shrinks from 7 to 5 and passes; "abcdef" and a
        // blank stops at 6 on the f and is refused.
        qsizetype kept = codes.size();
        while (kept > chars && codes[kept - 1] == u' ')   // blanks past the end the server drops
            --kept;
        if (kept > chars)
            throw dbimpl::textTooLong(label, chars, codes.size());
    }
    if (!storable)
        return;
    // Checks the whole text, including blanks past the limit, and reports the first character the
    // database cannot hold, such as U+0416 for code 416 hex.
    for (const uint c : codes)
        if (!storable(char32_t(c))) {
            const char32_t shown = char32_t(c);
            throw DbError(DbError::Kind::Check,
                          QStringLiteral("Текст поля \"%1\" содержит символ «%2» (U+%3), который нельзя сохранить в базе данных")
                              .arg(label, QString::fromUcs4(&shown, 1),
                                   QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'))));
        }
}

// The input values by the server's description of the parameters.
QVector<InValue> encodeParams(IMessageMetadata *inMeta, const QStringList &names, const QVector<QVariant> &values,
                              CharTest storable)
{
    Status st;
    const unsigned count = inMeta->getCount(&st);
    QVector<InValue> in(static_cast<qsizetype>(count));
    for (unsigned i = 0; i < count; ++i) {
        InValue &p = in[int(i)];
        p.type = inMeta->getType(&st, i);
        // Each call clears the status of the one before, so after a failure the remaining calls
        // are skipped to keep the error for the throw below.
        if (!st.failed()) p.subType = inMeta->getSubType(&st, i);
        if (!st.failed()) p.scale = inMeta->getScale(&st, i);
        if (!st.failed()) p.length = inMeta->getLength(&st, i);
        if (!st.failed()) p.charSet = inMeta->getCharSet(&st, i);
        if (st.failed())
            throw st.error();
        const QVariant &v = values[int(i)];
        // A null keeps the server's type and its null flag; it needs no encoder, so its QVariant
        // type does not matter.
        if (!v.isValid() || v.isNull())
            continue;
        p.null = false;
        const QString label = paramLabel(names.value(int(i)), int(i));
        const int t = v.typeId();
        if (p.type == SQL_BLOB) {
            if (t != QMetaType::QByteArray && t != QMetaType::QString)
                throw DbError(DbError::Kind::General,
                              QStringLiteral("Параметр %1: значение типа %2 нельзя записать в BLOB")
                                  .arg(label, QString::fromLatin1(v.metaType().name())));
            // Subtype 1 is text. Only such a blob is created with a character set, and only there
            // is a QString checked.
            p.blobText = p.subType == 1;
            if (t == QMetaType::QString && p.blobText)
                checkText(label, v.toString(), p, storable);
            p.bytes = t == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
            continue;
        }
        // Other values for a BOOLEAN parameter, a text for example, go on to their usual encoder,
        // and the server converts them.
        if (p.type == SQL_BOOLEAN && (t == QMetaType::Bool || isIntegerType(t))) {
            p.subType = p.scale = 0;
            p.boolean = v.toBool();
            p.length = 1;
            continue;
        }
        const Binding *b = findBinding(v.metaType());
        if (!b)
            throw DbError(DbError::Kind::General,
                          QStringLiteral("Параметр %1: значение типа %2 не поддерживается")
                              .arg(label, QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "?")));
        // Must run before the encoder, which overwrites the column's type, length and character
        // set that the check relies on.
        if (t == QMetaType::QString)
            checkText(label, v.toString(), p, storable);
        // Drops the column's own scale. For a NUMERIC(9,2) parameter a -2 would otherwise stay
        // beside a value that asDouble sends as a plain double.
        p.subType = p.scale = 0;
        try {
            b->encode(v, p);
        } catch (const std::exception &e) {
            throw DbError(DbError::Kind::General,
                          QStringLiteral("Параметр %1: %2").arg(label, QString::fromUtf8(e.what())));
        }
    }
    return in;
}

// A scaled number as it travels in a QVariant: Currency when it fits, DbNumeric otherwise.
QVariant exactValue(const DbNumeric &n)
{
    // 1250 with scale -2 is multiplied by 100 to raw 125000, the Currency 12.5. More than four
    // decimals, or an overflow, leave the number as a DbNumeric, so no digit is lost.
    if (n.scale >= -4) {
        qint64 raw = n.value;
        if (!__builtin_mul_overflow(raw, pow10(4 + n.scale), &raw))
            return QVariant::fromValue(lovir::Currency::fromRaw(raw));
    }
    return QVariant::fromValue(n);
}

// Releases a metadata object when the scope ends.
struct MetaGuard
{
    IMessageMetadata *meta = nullptr;
    ~MetaGuard() { if (meta) meta->release(); }
};

} // namespace

// Builds the input message in three steps: encode the values, describe them to the server, then
// lay them out in buffer. The caller must release the returned metadata and keep buffer until the
// statement has run. A statement without parameters gives null and leaves buffer untouched.
IMessageMetadata *Query::bindInput(QByteArray &buffer)
{
    const QVector<InValue> in = encodeParams(d->inMeta, m_names, m_values, storableChars(m_tr->database()));
    if (in.isEmpty())
        return nullptr;
    Status st;
    auto check = [&] {
        if (st.failed())
            fail(st.error());
    };

    // Starts from the server's own description and overrides only what the encoded values need.
    IMetadataBuilder *b = d->inMeta->getBuilder(&st);
    check();
    for (unsigned i = 0; i < unsigned(in.size()) && !st.failed(); ++i) {
        const InValue &p = in[int(i)];
        // A null for which the server named no type keeps the description as it stands.
        if (p.null && p.type == SQL_NULL)
            continue;
        b->setType(&st, i, p.type);
        // A blob keeps the subtype and character set the server described.
        if (p.type != SQL_BLOB) {
            if (!st.failed()) b->setSubType(&st, i, p.subType);
            if (!st.failed()) b->setLength(&st, i, p.length);
            if (!st.failed()) b->setCharSet(&st, i, p.charSet);
            if (!st.failed()) b->setScale(&st, i, p.scale);
        }
    }
    IMessageMetadata *meta = st.failed() ? nullptr : b->getMetadata(&st);
    // Released before check() can throw, since nothing else owns the builder.
    b->release();
    check();
    // Several calls below may throw; the guard then releases the metadata.
    MetaGuard guard{meta};
    const unsigned length = meta->getMessageLength(&st);
    check();
    buffer = QByteArray(int(length), '\0');
    unsigned char *base = reinterpret_cast<unsigned char *>(buffer.data());
    IAttachment *att = m_tr->database()->attachment();
    ITransaction *tra = m_tr->handle();
    for (unsigned i = 0; i < unsigned(in.size()); ++i) {
        const InValue &p = in[int(i)];
        // Offsets come from the new metadata, not from d->inMeta: other types and lengths have
        // moved the fields.
        const unsigned offset = meta->getOffset(&st, i);
        check();
        const unsigned nullOffset = meta->getNullOffset(&st, i);
        check();
        unsigned char *at = base + offset;
        // Firebird reads -1 as NULL. The value's own bytes then stay zero and are ignored.
        const short nullInd = p.null ? -1 : 0;
        memcpy(base + nullOffset, &nullInd, sizeof nullInd);
        if (p.null)
            continue;
        switch (p.type) {
        case SQL_BLOB:
            // The blob is created now, in the running transaction, and its id lands in the
            // message. The statement must therefore run in the same transaction.
            writeBlob(st, att, tra, reinterpret_cast<ISC_QUAD *>(at), p.bytes, p.blobText);
            check();
            break;
        case SQL_BOOLEAN: *at = p.boolean ? 1 : 0; break;
        case SQL_SHORT: { const short s = short(p.i64); memcpy(at, &s, sizeof s); break; }
        case SQL_INT64: memcpy(at, &p.i64, sizeof p.i64); break;
        case SQL_DOUBLE: memcpy(at, &p.dbl, sizeof p.dbl); break;
        case SQL_TIMESTAMP: {
            const ISC_TIMESTAMP ts{p.date, p.time};
            memcpy(at, &ts, sizeof ts);
            break;
        }
        case SQL_TYPE_DATE: memcpy(at, &p.date, sizeof p.date); break;
        case SQL_TYPE_TIME: memcpy(at, &p.time, sizeof p.time); break;
        case SQL_VARYING: {
            // A varying text is a 2-byte count followed by the bytes. The count fits, because
            // sendText() refuses anything above 32765.
            const unsigned short len = static_cast<unsigned short>(p.bytes.size());
            memcpy(at, &len, sizeof len);
            memcpy(at + 2, p.bytes.constData(), len);
            break;
        }
        default: break;
        }
    }
    // Disarms the guard: from here the caller owns the metadata.
    guard.meta = nullptr;
    return meta;
}

void Query::runStatement(IMessageMetadata *input, QByteArray &buffer)
{
    ITransaction *tra = m_tr->handle();
    auto *inData = reinterpret_cast<unsigned char *>(buffer.data());
    Status st;
    m_rowsAffected = 0;
    // With a cursor nothing is read yet; rows come through next(), and m_rowsAffected stays 0.
    if (d->hasCursor) {
        IResultSet *rs = d->stmt->openCursor(&st, tra, input, inData, d->outMeta, 0);
        if (st.failed())
            fail(st.error());
        m_cursor = rs;
        return;
    }
    // Without a cursor a statement may still return one row, as EXECUTE PROCEDURE does; execute()
    // writes it straight into outBuf.
    const bool hasOut = !m_fields.isEmpty();
    d->stmt->execute(&st, tra, input, inData, hasOut ? d->outMeta : nullptr,
                     hasOut ? reinterpret_cast<unsigned char *>(d->outBuf.data()) : nullptr);
    if (st.failed())
        fail(st.error());
    m_rowsAffected = d->stmt->getAffectedRecords(&st);
    // The statement itself has succeeded, so a failure to read the count is dropped instead of
    // raised.
    st.clear();
    if (hasOut) {
        // Decoded now, while the transaction is alive: execute() may commit right afterwards, and
        // reading a blob column needs the transaction.
        fetchInto();
        // The first next() reports this row without a fetch. close() drops the mark but leaves the
        // decoded values in place.
        m_pendingRow = true;
    }
}

namespace {
StatementLog &statementLog()
{
    static StatementLog log;
    return log;
}
} // namespace

// An empty log turns logging off, because execute() tests it before each call.
void SetStatementLog(StatementLog log)
{
    statementLog() = std::move(log);
}

void Query::execute()
{
    if (!m_tr)
        throw DbError(DbError::Kind::General, QStringLiteral("Запросу не назначена транзакция"));
    // Called before the statement runs, so statements that fail are logged too.
    if (statementLog())
        statementLog()(m_sql, m_values);
    close();
    // Remembers whether this call began the transaction; the error handling below depends on it.
    const bool started = m_tr->ensureStarted();
    try {
        prepare();
        QByteArray buffer;
        // The guard releases the metadata after the run, whether it succeeds or throws.
        MetaGuard input{bindInput(buffer)};
        runStatement(input.meta, buffer);
        // Not with a cursor: ending the transaction would close it before a row was read.
        if (m_autoCommit && !d->hasCursor)
            m_tr->commit();
    } catch (const DbError &) {
        // Only a transaction begun by this call is rolled back; one that was already running may
        // hold earlier work and is left to its owner.
        if (m_autoCommit && started && m_tr && m_tr->inTransaction()) {
            // An error from the rollback is swallowed so that the caller sees the one that caused
            // it.
            try { m_tr->rollback(); } catch (const DbError &) {}
        }
        throw;
    }
}

void Query::fetchInto()
{
    Status st;
    const auto *buf = reinterpret_cast<const unsigned char *>(d->outBuf.constData());
    const int n = m_fields.size();
    // Fresh vectors on every row: a NULL column is skipped below and so stays an invalid value
    // instead of showing the previous row's.
    m_row = QVector<QVariant>(n);
    m_rowNumeric = QVector<DbNumeric>(n);
    for (int i = 0; i < n; ++i) {
        const DbField &f = m_fields[i];
        short nullInd = 0;
        memcpy(&nullInd, buf + d->outNullOffset[i], sizeof nullInd);
        if (nullInd)
            continue;
        const unsigned char *at = buf + d->outOffset[i];
        QVariant &v = m_row[i];
        switch (f.type) {
        case SQL_SHORT: case SQL_LONG: case SQL_INT64: {
            qint64 x = 0;
            if (f.type == SQL_SHORT) { short s; memcpy(&s, at, sizeof s); x = s; }
            else if (f.type == SQL_LONG) { ISC_LONG l; memcpy(&l, at, sizeof l); x = l; }
            else memcpy(&x, at, sizeof x);
            // The integer as stored, for numeric() and scaledValue(); NUMERIC(9,2) holding 12.50
            // gives 1250 with scale -2.
            m_rowNumeric[i] = DbNumeric{x, f.scale};
            if (f.scale < 0)
                v = exactValue(m_rowNumeric[i]);
            else if (f.type == SQL_INT64)
                v = x;
            else
                v = int(x);
            break;
        }
        case SQL_FLOAT: { float x; memcpy(&x, at, sizeof x); v = double(x); break; }
        case SQL_DOUBLE: case SQL_D_FLOAT: { double x; memcpy(&x, at, sizeof x); v = x; break; }
        case SQL_BOOLEAN: v = bool(*at); break;
        case SQL_TEXT: {
            // CHAR arrives padded with blanks to its full length. They are cut from text,
            // including any the user typed at the end, while OCTETS keeps every byte.
            QByteArray raw(reinterpret_cast<const char *>(at), int(f.length));
            if (f.charSet == CS_OCTETS) {
                v = raw;
            } else {
                qsizetype e = raw.size();
                while (e > 0 && raw[e - 1] == ' ')
                    --e;
                raw.truncate(e);
                v = QString::fromUtf8(raw);
            }
            break;
        }
        case SQL_VARYING: {
            unsigned short len = 0;
            memcpy(&len, at, sizeof len);
            // VARCHAR carries its own length, so blanks at its end are real and are kept.
            const QByteArray raw(reinterpret_cast<const char *>(at + 2), len);
            if (f.charSet == CS_OCTETS)
                v = raw;
            else
                v = QString::fromUtf8(raw);
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            memcpy(&ts, at, sizeof ts);
            v = QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
            break;
        }
        case SQL_TYPE_DATE: { ISC_DATE x; memcpy(&x, at, sizeof x); v = decodeDate(x); break; }
        case SQL_TYPE_TIME: { ISC_TIME x; memcpy(&x, at, sizeof x); v = decodeTime(x); break; }
        case SQL_BLOB: {
            ISC_QUAD id;
            memcpy(&id, at, sizeof id);
            // The whole blob is loaded with the row, so its value can still be read after the
            // cursor or transaction has ended.
            const QByteArray data = readBlob(st, m_tr->database()->attachment(), m_tr->handle(), &id);
            if (st.failed())
                fail(st.error());
            if (f.subType == 1)
                v = QString::fromUtf8(data);
            else
                v = data;
            break;
        }
        default:
            break;
        }
    }
}

bool Query::next()
{
    if (m_pendingRow) {
        m_pendingRow = false;
        return true;
    }
    if (!m_cursor)
        return false;
    auto *rs = static_cast<IResultSet *>(m_cursor);
    Status st;
    const int rc = rs->fetchNext(&st, reinterpret_cast<unsigned char *>(d->outBuf.data()));
    if (st.failed()) {
        // Closed before the error is raised, so a failed fetch leaves no cursor behind.
        const DbError e = st.error();
        close();
        fail(e);
    }
    // At the end the cursor closes by itself, and with m_row empty value() throws instead of
    // repeating the last row.
    if (rc != IStatus::RESULT_OK) {
        close();
        m_row.clear();
        return false;
    }
    fetchInto();
    return true;
}

// May be called at any time, also with no cursor open. The last decoded row is not cleared.
void Query::close()
{
    m_pendingRow = false;
    if (!m_cursor)
        return;
    auto *rs = static_cast<IResultSet *>(m_cursor);
    // Cleared before the call to the server, so m_cursor never points to a result set that is
    // already closed.
    m_cursor = nullptr;
    Status st;
    rs->close(&st);
    if (st.failed())
        rs->release();
}

// An exact match wins over one that ignores case, because quoted names may differ in case alone.
// Among equal names the first column is taken; -1 means none.
int FindField(const QVector<DbField> &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return i;
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Query::fieldIndex(const QString &name) const
{
    return FindField(m_fields, name);
}

int Query::checkedIndex(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(DbError::Kind::General, QStringLiteral("Поле %1 не найдено").arg(name));
    return i;
}

QVariant Query::value(int index) const
{
    // Also the answer before the first row of a new query, when m_row is still empty.
    if (index < 0 || index >= m_row.size())
        throw DbError(DbError::Kind::General, QStringLiteral("Нет поля с номером %1").arg(index));
    return m_row[index];
}

QVariant Query::value(const QString &name) const
{
    return value(checkedIndex(name));
}

// A NULL, or a column that is not an integer or exact decimal, gives a default DbNumeric and no
// error.
DbNumeric Query::numeric(int index) const
{
    if (index < 0 || index >= m_rowNumeric.size())
        throw DbError(DbError::Kind::General, QStringLiteral("Нет поля с номером %1").arg(index));
    return m_rowNumeric[index];
}

// NULL reads as zero. Text that is no number, a date or a bool throws a DbError naming the column.
lovir::Currency Query::currency(int index) const
{
    bool ok = false;
    const lovir::Currency c = CurrencyFromVariant(value(index), &ok);
    if (!ok)
        throw DbError(DbError::Kind::General, QStringLiteral("Поле %1 не является числом").arg(fieldName(index)));
    return c;
}

// Gives the stored integer and its scale apart: 12.50 in a NUMERIC(9,2) column returns 1250 and
// sets scale to -2.
qint64 Query::scaledValue(const QString &name, int *scale) const
{
    const DbNumeric n = numeric(name);
    if (scale)
        *scale = n.scale;
    return n.value;
}

// No row and a NULL in the first column both give an invalid or null value, so they look alike to
// a caller that tests isNull(). The parameters stay set on the query afterwards.
QVariant Query::firstValue(const QVariantMap &params)
{
    for (auto it = params.begin(); it != params.end(); ++it)
        setParam(it.key(), it.value());
    execute();
    const QVariant v = next() && fieldCount() > 0 ? value(0) : QVariant();
    close();
    return v;
}

QVariant Query::scalar(Transaction *tr, const QString &sql, const QVariantMap &params)
{
    Query q(tr, sql);
    return q.firstValue(params);
}

quint64 Query::executeOnce(Database *db, const QString &sql, const QVariantMap &params)
{
    Transaction tr(db, TransactionParams::readCommittedWrite());
    Query q(&tr, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.execute();
    // Count and cursor are settled before the commit, so nothing of the query is still open when
    // the transaction ends.
    const quint64 rows = q.rowsAffected();
    q.close();
    tr.commit();   // a failure leaves tr active: its destructor rolls back
    return rows;
}

QVariant Query::scalarOnce(Database *db, const QString &sql, const QVariantMap &params)
{
    // A writing transaction, and committed, so the statement may also change data while it returns
    // its value. If scalar() throws, commit is not reached.
    Transaction tr(db, TransactionParams::readCommittedWrite());
    const QVariant v = scalar(&tr, sql, params);
    tr.commit();
    return v;
}
