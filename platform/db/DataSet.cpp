/*
 * Holds the rows of one select in memory as a scrollable, editable cursor and writes a changed row
 * back through its own insert, update or delete statement. open() binds and runs the select in the
 * read transaction and takes a first page; fetchRows() brings further pages as the position moves,
 * until the select is spent. An edit works on m_buffer with the stored values beside it in m_old;
 * post() binds both into the write in the update transaction, takes back what the server returned
 * and only then replaces the row in m_rows. Sets chain as master and details: a move, post or
 * removal in the master re-opens its details with the master's current fields as parameters.
 */
#include "DataSet.h"
#include "Database.h"
#include "FbApi.h"
#include "Transaction.h"

#include <ibase.h>
#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

constexpr unsigned CS_BINARY = 1;   // OCTETS: bytes, not characters

DbError notOpen()
{
    return DbError(DbError::Kind::General, QStringLiteral("Набор данных закрыт"));
}

// A lock conflict keeps its codes but speaks the system's own words.
DbError asLockConflict(const DbError &e)
{
    return DbError(DbError::Kind::LockConflict, DbError::lockConflictText(), e.sqlCode(), e.gdsCode());
}

// These two types are compared by value through Currency; a comparison through double or text
// could make equal amounts differ.
bool isExact(const QVariant &v)
{
    return v.typeId() == qMetaTypeId<lovir::Currency>() || v.typeId() == qMetaTypeId<DbNumeric>();
}

// A value that is not a number, or one beyond the range of Currency on either side, counts as
// different instead of throwing, so a search simply passes the row by.
bool sameNumber(const QVariant &exact, const QVariant &other)
{
    try {
        bool ok = false;
        const lovir::Currency b = CurrencyFromVariant(other, &ok);
        return ok && CurrencyFromVariant(exact) == b;
    } catch (const std::overflow_error &) {
        return false;
    }
}

// -1, 0, 1 for sorting: nulls first, texts by the locale, exact numbers by value.
int compareValues(const QVariant &a, const QVariant &b)
{
    // With only a null the difference is 0 - 1 = -1, so a sorts before b; two nulls give 0 and
    // count as equal.
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    // One exact side is enough: the other is converted to meet it.
    if (isExact(a) || isExact(b)) {
        bool okA = false, okB = false;
        try {
            const lovir::Currency x = CurrencyFromVariant(a, &okA);
            const lovir::Currency y = CurrencyFromVariant(b, &okB);
            if (okA && okB)
                return x < y ? -1 : (y < x ? 1 : 0);
        } catch (const std::overflow_error &) {
        }
        const double x = isExact(a) && a.typeId() == qMetaTypeId<DbNumeric>() ? a.value<DbNumeric>().toDouble() : a.toDouble();
        const double y = isExact(b) && b.typeId() == qMetaTypeId<DbNumeric>() ? b.value<DbNumeric>().toDouble() : b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString) {
        const int c = QString::localeAwareCompare(a.toString(), b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Types that QVariant cannot order against each other come back as Unordered; the texts decide
    // then, so the sort still gets an answer.
    const QPartialOrdering o = QVariant::compare(a, b);
    if (o == QPartialOrdering::Less)
        return -1;
    if (o == QPartialOrdering::Greater)
        return 1;
    if (o == QPartialOrdering::Equivalent)
        return 0;
    const int c = QString::localeAwareCompare(a.toString(), b.toString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// One savepoint name serves all writes, so a write has to release it when it ends. ROLLBACK TO
// undoes the work but keeps the savepoint itself, which is why undoWrite() runs the release after
// it.
const QString kSavepoint = QStringLiteral("SAVEPOINT DATASET_WRITE");
const QString kReleaseSavepoint = QStringLiteral("RELEASE SAVEPOINT DATASET_WRITE ONLY");
const QString kUndoSavepoint = QStringLiteral("ROLLBACK TO SAVEPOINT DATASET_WRITE");

// For "old_ID" gives true and the field "ID". A bare "OLD_" names no field and is refused by the
// length test; on false *field is left untouched.
bool isOldName(const QString &param, QString *field)
{
    if (param.size() > 4 && QStringView(param).left(4).compare(QLatin1String("OLD_"), Qt::CaseInsensitive) == 0) {
        *field = param.mid(4);
        return true;
    }
    return false;
}

// The significant pieces of a statement: words, quoted names, literals, parameters and
// single characters; blanks and comments dropped.
struct SqlToken
{
    // Quoted is a name in double quotes, Literal a text in single quotes, and both keep their
    // quotes in text. begin and end are offsets into the source, end exclusive, so pieces can be
    // cut from the statement exactly as written.
    enum Kind { Word, Quoted, Literal, Param, Char } kind;
    qsizetype begin, end;
    QString text;   // a word upper-cased, a parameter's name, the character
};

bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// An unclosed quote or comment gives an empty list, which insertDrawingKey() then refuses as a
// form it does not know.
QVector<SqlToken> sqlTokens(const QString &s)
{
    QVector<SqlToken> out;
    const qsizetype n = s.size();
    qsizetype i = 0;
    // the end of a quoted piece that starts at b, doubled quotes inside; -1 when unclosed
    const auto quotedEnd = [&](qsizetype b) -> qsizetype {
        const QChar q = s[b];
        // A doubled quote is stepped over as one character of the content: in 'it''s' the end is
        // found after the final quote, not in the middle.
        for (qsizetype j = b + 1; j < n; ++j)
            if (s[j] == q) {
                if (j + 1 < n && s[j + 1] == q)
                    ++j;
                else
                    return j + 1;
            }
        return -1;
    };
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            while (i < n && s[i] != u'\n')
                ++i;
        } else if (c == u'/' && i + 1 < n && s[i + 1] == u'*') {
            const qsizetype e = s.indexOf(QLatin1String("*/"), i + 2);
            if (e < 0)
                return {};
            i = e + 2;
        } else if (c == u'\'' || c == u'"') {
            const qsizetype e = quotedEnd(i);
            if (e < 0)
                return {};
            out.append({c == u'"' ? SqlToken::Quoted : SqlToken::Literal, i, e, s.mid(i, e - i)});
            i = e;
        } else if ((c == u':' || c == u'?') && i + 1 < n && s[i + 1] == u'"') {
            const qsizetype e = quotedEnd(i + 1);
            if (e < 0)
                return {};
            // For :"Id" at i = 0 the end e is 5, so the name is the 2 characters from position 2.
            // The marker and outer quotes go, and doubled quotes inside become single ones.
            out.append({SqlToken::Param, i, e, s.mid(i + 2, e - i - 3).replace(QLatin1String("\"\""), QLatin1String("\""))});
            i = e;
        } else if ((c == u':' || c == u'?') && i + 1 < n && isIdentStart(s[i + 1])) {
            qsizetype e = i + 1;
            while (e < n && isIdentChar(s[e]))
                ++e;
            out.append({SqlToken::Param, i, e, s.mid(i + 1, e - i - 1)});
            i = e;
        } else if (isIdentChar(c)) {
            // Numbers come out as words too, and 1.5 as word, point, word. That is enough here, as
            // only commas, brackets, keywords and parameters are looked at.
            qsizetype e = i;
            while (e < n && isIdentChar(s[e]))
                ++e;
            out.append({SqlToken::Word, i, e, s.mid(i, e - i).toUpper()});
            i = e;
        } else {
            // A positional "?" with no name after it also ends up here and is not seen as a
            // parameter.
            out.append({SqlToken::Char, i, i + 1, QString(c)});
            ++i;
        }
    }
    return out;
}

// INSERT INTO t (c1, .., k, ..) VALUES (e1, .., :k, ..) [RETURNING ..] as the same statement with
// the generator drawn in place of the key's parameter and the key returned under the field's
// name: the key costs no statement of its own and is the one the row got. Empty for any other
// form (the parameter used twice or inside an expression, INSERT .. SELECT, ...).
QString insertDrawingKey(const QString &sql, const QString &keyField, const QString &generator, qint64 step)
{
    const QVector<SqlToken> t = sqlTokens(sql);
    // Trailing semicolons are left out because the RETURNING clause is added at the end of the
    // statement.
    qsizetype end = t.size();
    while (end > 0 && t[end - 1].kind == SqlToken::Char && t[end - 1].text == u";")
        --end;
    const auto is = [&](qsizetype i, SqlToken::Kind kind, const char *text) {
        return i < end && t[i].kind == kind && t[i].text == QLatin1String(text);
    };
    if (!is(0, SqlToken::Word, "INSERT") || !is(1, SqlToken::Word, "INTO") || end < 3
        || (t[2].kind != SqlToken::Word && t[2].kind != SqlToken::Quoted) || !is(3, SqlToken::Char, "("))
        return {};
    QVector<qsizetype> columns;
    qsizetype i = 4;
    // Walks name and separator in pairs. On leaving, i stands on the last column's name, so i + 2
    // is the token behind the closing bracket.
    for (;; i += 2) {
        if (i >= end || (t[i].kind != SqlToken::Word && t[i].kind != SqlToken::Quoted))
            return {};
        columns.append(i);
        if (is(i + 1, SqlToken::Char, ")"))
            break;
        if (!is(i + 1, SqlToken::Char, ","))
            return {};
    }
    i += 2;
    if (!is(i, SqlToken::Word, "VALUES") || !is(i + 1, SqlToken::Char, "("))
        return {};
    // Walks the value list from its opening bracket, which raises depth to 1. Only commas at depth
    // 1 part the values: in (:ID, COALESCE(:A, 0)) the inner comma is at depth 2, so item ends as
    // 1, meaning two values.
    int depth = 0, item = 0, keyItem = -1, uses = 0;
    qsizetype itemFirst = i + 2, key = -1, close = -1;
    for (qsizetype j = i + 1; j < end && close < 0; ++j) {
        const SqlToken &k = t[j];
        if (k.kind == SqlToken::Char && k.text == u"(") {
            ++depth;
        } else if (k.kind == SqlToken::Char && k.text == u")") {
            if (--depth == 0)
                close = j;
        } else if (depth == 1 && k.kind == SqlToken::Char && k.text == u",") {
            ++item;
            // The parameter counts as the key's only if it is the whole value: it is the first
            // token of its item and a comma or bracket follows. In :ID + 1 it would be part of an
            // expression and key stays -1.
            itemFirst = j + 1;
        } else if (k.kind == SqlToken::Param && k.text.compare(keyField, Qt::CaseInsensitive) == 0
                   && j == itemFirst && depth == 1
                   && (is(j + 1, SqlToken::Char, ",") || is(j + 1, SqlToken::Char, ")"))) {
            keyItem = item;
            key = j;
        }
    }
    // Counted over the whole statement, RETURNING included: a second use would still need the key
    // as a parameter, and its value is not known before the statement runs.
    for (qsizetype j = 0; j < end; ++j)
        if (t[j].kind == SqlToken::Param && t[j].text.compare(keyField, Qt::CaseInsensitive) == 0)
            ++uses;
    // item counts from 0, so item + 1 values must match the columns; otherwise keyItem could point
    // at the wrong column.
    if (close < 0 || key < 0 || uses != 1 || item + 1 != columns.size())
        return {};
    const bool returning = is(close + 1, SqlToken::Word, "RETURNING");
    // Anything other than RETURNING behind the value list is a form this rewriting does not cover.
    if (!returning && close + 1 != end)
        return {};
    // The column is found by the position of the value, as its name may differ from the
    // parameter's; AS gives it back under the field's name, by which returnedColumns() finds it.
    const SqlToken &column = t[columns[keyItem]];
    // With key ID, generator G and step 1, INSERT INTO T (ID, N) VALUES (:ID, :N) gets GEN_ID of
    // the quoted G and 1 in place of :ID, and RETURNING ID under the field's name at its end.
    // Cutting at the last token also drops a trailing "--" comment, which would otherwise swallow
    // the added clause.
    QString out = sql.left(t[key].begin);
    out += QStringLiteral("GEN_ID(%1, %2)").arg(Database::quoteIdentifier(generator)).arg(step);
    out += sql.mid(t[key].end, t[end - 1].end - t[key].end);
    out += returning ? QStringLiteral(", ") : QStringLiteral(" RETURNING ");
    out += sql.mid(column.begin, column.end - column.begin) + QStringLiteral(" AS ") + Database::quoteIdentifier(keyField);
    return out;
}

} // namespace

DataSet::DataSet(Transaction *readTransaction, Transaction *updateTransaction, QObject *parent)
    : QObject(parent), m_updateTr(updateTransaction)
{
    // Goes through the setter so that the data set also hears of the transaction's end.
    setReadTransaction(readTransaction);
}

DataSet::~DataSet()
{
    // The details outlive this set, so they must forget it as their master before it is gone; the
    // set then leaves its own master's list.
    for (const QPointer<DataSet> &d : std::as_const(m_details))
        if (d && d->m_master == this)
            d->m_master = nullptr;
    if (m_master)
        m_master->m_details.removeAll(QPointer<DataSet>(this));
}

void DataSet::setReadTransaction(Transaction *t)
{
    // The former transaction must no longer trigger a read-ahead: the set may by then be reading
    // in another one.
    QObject::disconnect(m_readEndConn);
    m_readTr = t;
    if (t)
        m_readEndConn = connect(t, &Transaction::aboutToEnd, this, [this] { readAheadBeforeEnd(); });
}

void DataSet::readAheadBeforeEnd()
{
    // The cursor dies with its transaction: keep every row the select would still give.
    if (m_select && !m_fetchedAll) {
        try {
            fetchMore(INT_MAX);
        } catch (const DbError &) {
            // An error here is not thrown into the ending transaction. The rows already held stay,
            // and the select counts as spent, so that nothing later reads from a dead cursor.
            m_fetchedAll = true;
            m_select.reset();
        }
    }
}

void DataSet::setParam(const QString &name, const QVariant &value)
{
    // Names are kept in upper case, which makes parameters case-insensitive. The value is read at
    // the next open() or write, not at once.
    m_params.insert(name.toUpper(), value);
}

QVariant DataSet::param(const QString &name) const
{
    return m_params.value(name.toUpper());
}

void DataSet::setMaster(DataSet *master)
{
    // The old master's list is left first, or it would go on re-opening this set. Linking alone
    // neither opens nor closes anything; that happens when the master next moves, opens or closes.
    if (m_master)
        m_master->m_details.removeAll(QPointer<DataSet>(this));
    m_master = master;
    if (master)
        master->m_details.append(this);
}

void DataSet::masterMoved()
{
    if (m_master && m_master->isOpen()) {
        // Posted before open(), because open() begins with close(), and that would cancel the
        // pending edit.
        if (isEditing())
            post();
        open();
    } else {
        close();
    }
}

void DataSet::open()
{
    // The set is closed first, with its details, so a select that fails to execute leaves it
    // closed and not showing old rows.
    close();
    if (!m_readTr)
        throw DbError(DbError::Kind::General, QStringLiteral("Набору данных не назначена транзакция"));
    auto q = std::make_unique<Query>(m_readTr, m_selectSql);
    for (const QString &name : q->paramNames()) {
        const bool fromMaster = m_master && m_master->isOpen() && m_master->fieldIndex(name) >= 0;
        // A value given here and a master's field of the same name: either one read silently
        // would filter by what the other meant.
        if (fromMaster && m_params.contains(name.toUpper()))
            throw DbError(DbError::Kind::General,
                          QStringLiteral("Параметр «%1» набора данных «%2» задан и набору, и полем главного набора «%3»")
                              .arg(name, objectName(), m_master->objectName()));
        // A name without a value, neither in the master nor in m_params, is bound as an invalid
        // QVariant.
        q->setParam(name, fromMaster ? m_master->fieldByName(name) : m_params.value(name.toUpper()));
    }
    q->execute();
    // From here to resetDone the fields and rows are replaced as a whole; views must not read the
    // set in between.
    emit aboutToReset();
    m_fields = q->fields();
    fieldsMade();
    m_select = std::move(q);
    m_fetchedAll = false;
    m_rows.clear();
    m_filteredOut.clear();
    m_state = State::Browse;
    try {
        // Not announced: the rows come in within the reset, where row signals would count them
        // twice.
        fetchRows(m_pageSize > 0 ? m_pageSize : INT_MAX, false);
    } catch (...) {
        m_select.reset();
        m_fetchedAll = true;
        m_rows.clear();
        m_fields.clear();
    fieldsMade();
        fieldsMade();
        m_state = State::Inactive;
        emit resetDone();
        throw;
    }
    if (!m_sortField.isEmpty() && fieldIndex(m_sortField) >= 0) {
        // The chosen order survives a re-open. It needs every row, since a later page would
        // otherwise be appended behind rows it belongs before.
        fetchRows(INT_MAX, false);
        applySort();
    }
    // The row is set before the signals and before the details open, because they read its fields
    // as their parameters.
    m_current = m_rows.isEmpty() ? -1 : 0;
    emit resetDone();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    emit opened();
    emit stateChanged(m_state);
    emit currentRowChanged(m_current);
    if (afterScroll)
        afterScroll(*this);
    for (const QPointer<DataSet> &d : std::as_const(m_details))
        if (d)
            d->masterMoved();
}

void DataSet::close()
{
    // Also ends the call for details that are closed already, so closing again sends no signals.
    if (m_state == State::Inactive)
        return;
    // An edit is dropped here, not posted. It has to go while the rows still exist, as cancel()
    // works on the current one. Parameters, sort field and row filter are kept for the next
    // open().
    if (isEditing())
        cancel();
    emit aboutToReset();
    m_select.reset();
    m_fetchedAll = true;
    m_rows.clear();
    m_filteredOut.clear();
    m_fields.clear();
    m_buffer.clear();
    m_old.clear();
    m_current = -1;
    m_eof = m_bof = true;
    m_state = State::Inactive;
    emit resetDone();
    emit closed();
    emit stateChanged(m_state);
    // The details lose their source of parameters and close as well, which cancels their pending
    // edits too.
    for (const QPointer<DataSet> &d : std::as_const(m_details))
        if (d)
            d->close();
}

void DataSet::refresh()
{
    requireBrowse();
    // The position is kept by number, not by key: if rows were added or removed before it, another
    // record becomes current.
    const int at = m_current;
    open();
    if (at > 0) {
        while (at >= m_rows.size() && canFetchMore())
            fetchMore();
        // With fewer rows than before the last one is taken: position 40 of a result that now has
        // 30 rows becomes 29.
        if (!m_rows.isEmpty())
            moveTo(std::min(at, int(m_rows.size()) - 1));
    }
}

bool DataSet::canFetchMore() const
{
    return m_select && !m_fetchedAll;
}

int DataSet::fetchMore(int rows)
{
    return fetchRows(rows, true);
}

// Appends up to the given number of rows and returns how many came; 0 means the select gave no
// more. A negative number stands for one page, or for all rows when no page size is set.
int DataSet::fetchRows(int rows, bool announce)
{
    if (!canFetchMore())
        return 0;
    if (rows < 0)
        rows = m_pageSize > 0 ? m_pageSize : INT_MAX;
    // Rows are gathered aside first: the signal needs the final range before m_rows grows, and an
    // error halfway leaves m_rows as it was.
    QVector<QVector<QVariant>> got;
    // Counts accepted rows only, so under a filter it reads on until the page is full: where every
    // second row passes, a page of 50 takes about 100 rows from the server.
    while (got.size() < rows) {
        if (!m_select->next()) {
            m_fetchedAll = true;
            m_select.reset();
            break;
        }
        QVector<QVariant> row = m_select->row();
        if (m_rowFilter && !m_rowFilter(row))
            m_filteredOut.append(std::move(row));
        else
            got.append(std::move(row));
    }
    if (got.isEmpty())
        return 0;
    const int first = int(m_rows.size());
    // With 100 rows held and 50 new ones the announced range is 100 to 149, both ends included.
    const int last = first + int(got.size()) - 1;
    if (announce)
        emit rowsAboutToBeInserted(first, last);
    m_rows.append(got);
    if (announce)
        emit rowsInserted(first, last);
    return int(got.size());
}

void DataSet::fetchAll()
{
    fetchMore(INT_MAX);
}

void DataSet::requireOpen() const
{
    if (m_state == State::Inactive)
        throw notOpen();
}

// Moving, sorting or searching during an edit posts it first. If that post throws, the exception
// goes to the caller and the position stays on the edited row.
void DataSet::requireBrowse()
{
    requireOpen();
    if (isEditing())
        post();
}

void DataSet::setState(State s)
{
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

// Moves only among the rows held; callers fetch first. It leaves m_bof and m_eof alone, so they
// are set by the caller afterwards, and the afterScroll hook still sees their previous values.
void DataSet::scrollTo(int row)
{
    requireBrowse();
    if (row < 0 || row >= m_rows.size())
        throw DbError(DbError::Kind::General, QStringLiteral("Нет строки с номером %1").arg(row));
    // Staying on the same row runs no hooks and does not reload the details.
    if (row == m_current)
        return;
    if (beforeScroll)
        beforeScroll(*this);
    m_current = row;
    emit currentRowChanged(row);
    if (afterScroll)
        afterScroll(*this);
    for (const QPointer<DataSet> &d : std::as_const(m_details))
        if (d)
            d->masterMoved();
}

void DataSet::first()
{
    requireBrowse();
    if (!m_rows.isEmpty())
        scrollTo(0);
    // Set after the move and even without one, so a backward loop sees the start at once.
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

void DataSet::last()
{
    requireBrowse();
    // The last row is known only when the select is spent, so this reads everything that is left.
    fetchAll();
    if (!m_rows.isEmpty())
        scrollTo(int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.isEmpty();
}

void DataSet::next()
{
    requireBrowse();
    // The next page is fetched only when the step would leave the rows held.
    if (m_current + 1 >= m_rows.size() && canFetchMore())
        fetchMore();
    if (m_current + 1 < m_rows.size()) {
        scrollTo(m_current + 1);
        m_bof = false;
        m_eof = false;
    } else {
        // The end is reported only on an attempt to step past the last row, and the position stays
        // there. With 3 rows the first two calls move to rows 1 and 2 and the third sets m_eof, so
        // a loop that tests it afterwards handles each row once.
        m_eof = true;
    }
}

void DataSet::prior()
{
    requireBrowse();
    if (m_current > 0) {
        scrollTo(m_current - 1);
        m_bof = false;
        m_eof = false;
    } else {
        // Mirrors next(): the flag comes with the step that finds no earlier row.
        m_bof = true;
    }
}

void DataSet::moveTo(int row)
{
    requireBrowse();
    // Reads page by page until the row exists; if the select ends before that, scrollTo() throws.
    while (row >= m_rows.size() && canFetchMore())
        fetchMore();
    scrollTo(row);
    m_bof = m_eof = false;
}

void DataSet::sortRows(const QString &field, Qt::SortOrder order)
{
    requireBrowse();
    // Checked before anything is fetched or changed, so an unknown field leaves the order as it
    // was.
    checkedField(field);
    fetchAll();
    // The row has a new number after the sort and is found again by its values. Of several
    // identical rows the first becomes current.
    const QVector<QVariant> current = m_current >= 0 ? m_rows[m_current] : QVector<QVariant>();
    emit aboutToReset();
    m_sortField = field;
    m_sortOrder = order;
    applySort();
    int at = m_rows.isEmpty() ? -1 : 0;
    if (!current.isEmpty())
        for (int r = 0; r < m_rows.size(); ++r)
            if (m_rows[r] == current) {
                at = r;
                break;
            }
    m_current = at;
    emit resetDone();
    emit currentRowChanged(m_current);
}

void DataSet::setRowFilter(RowFilter accept)
{
    // The pending edit is posted first, since the open() below would cancel it.
    if (isOpen())
        requireBrowse();
    m_rowFilter = std::move(accept);
    // The filter is applied as rows are fetched, so a new one needs the select run again.
    if (isOpen())
        open();
}

void DataSet::clearSort()
{
    // The rows held stay in their present order; the next open() leaves them as the select gives
    // them.
    m_sortField.clear();
    m_sortOrder = Qt::AscendingOrder;
}

void DataSet::applySort()
{
    const int col = fieldIndex(m_sortField);
    if (col < 0)
        return;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // Stable, so rows equal in this field keep their former order: sorting by name and then by
    // date leaves names in order within a date. Descending turns the comparison round instead of
    // reversing the list, which keeps that property and puts nulls last.
    std::stable_sort(m_rows.begin(), m_rows.end(), [col, descending](const QVector<QVariant> &a, const QVector<QVariant> &b) {
        const int c = compareValues(a[col], b[col]);
        return descending ? c > 0 : c < 0;
    });
}

// Searches from the first row, not from the current one, and fetches pages as far as needed. On
// success the match becomes current; on false the position stays, though the rows read meanwhile
// are kept.
bool DataSet::locate(const QString &field, const QVariant &value, Qt::CaseSensitivity cs, bool partial)
{
    requireBrowse();
    const int col = checkedField(field);
    // A partial or case-insensitive search works on texts, even in a number column.
    const bool asText = partial || cs == Qt::CaseInsensitive;
    const QString text = value.toString();
    for (int r = 0;; ++r) {
        if (r >= m_rows.size() && (!canFetchMore() || fetchMore() == 0))
            return false;
        // A null is found only by searching for a null. Exact numbers go through sameNumber();
        // other values match when equal, or when their types differ but their texts are the same.
        const QVariant &v = m_rows[r][col];
        bool match;
        if (!value.isValid())
            match = !v.isValid();
        else if (!v.isValid())
            match = false;
        else if (!asText && isExact(v))
            match = sameNumber(v, value);
        else if (asText)
            match = partial ? v.toString().startsWith(text, cs) : v.toString().compare(text, cs) == 0;
        else
            match = v == value || (v.typeId() != value.typeId() && v.toString() == value.toString());
        if (match) {
            moveTo(r);
            return true;
        }
    }
}

QStringList DataSet::fieldNames() const
{
    QStringList out;
    for (const DbField &f : m_fields)
        out << f.name;
    return out;
}

int DataSet::fieldIndex(const QString &name) const
{
    return FindField(m_fields, name);
}

int DataSet::checkedField(const QString &name) const
{
    requireOpen();
    const int i = fieldIndex(name);
    if (i < 0)
        throw DbError(DbError::Kind::General, QStringLiteral("Поле %1 не найдено").arg(name));
    return i;
}

QVariant DataSet::fieldByName(const QString &name) const
{
    const int i = checkedField(name);
    // During an edit the unsaved value is given, so hooks and details see what the user has
    // entered. With no current row the result is an invalid QVariant.
    if (isEditing())
        return m_buffer[i];
    return m_current >= 0 ? m_rows[m_current][i] : QVariant();
}

QVariant DataSet::oldValue(const QString &name) const
{
    const int i = checkedField(name);
    // In an edit this is the value before it; for a new row it is null throughout. Outside an edit
    // it equals fieldByName().
    if (isEditing())
        return m_old.value(i);
    return m_current >= 0 ? m_rows[m_current][i] : QVariant();
}

DbNumeric DataSet::numericByName(const QString &name) const
{
    const int i = checkedField(name);
    const QVariant v = fieldByName(name);
    // The result takes the column's number of decimals; a positive scale is treated as 0.
    const int scale = std::min(m_fields[i].scale, 0);
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == qMetaTypeId<DbNumeric>())
        return v.value<DbNumeric>().rescaled(scale);
    bool ok = false;
    const lovir::Currency c = CurrencyFromVariant(v, &ok);
    if (!ok)
        throw DbError(DbError::Kind::General, QStringLiteral("Поле %1 не является числом").arg(name));
    // Currency counts in ten-thousandths: 12.5 is raw 125000 at scale -4, and for a column with
    // two decimals it becomes 1250 at scale -2.
    return DbNumeric{c.raw(), -4}.rescaled(scale);
}

QVariant DataSet::value(int row, int column) const
{
    // An index outside the set gives an invalid value instead of an error.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fields.size())
        return {};
    // Other rows come from m_rows; only the row under edit is shown from its buffer.
    if (isEditing() && row == m_current)
        return m_buffer[column];
    return m_rows[row][column];
}

void DataSet::setFieldValue(const QString &name, const QVariant &value)
{
    const int i = checkedField(name);
    if (!isEditing())
        throw DbError(DbError::Kind::General, QStringLiteral("Набор данных не в режиме редактирования"));
    // exactInput() may throw; the buffer then keeps its former value and no change is announced.
    m_buffer[i] = exactInput(i, value);
    if (m_quiet > 0)
        m_changedQuietly = true;
    else
        emit rowChanged(m_current);
}

DataSet::QuietChanges::QuietChanges(DataSet &ds) : m_ds(&ds)
{
    // Counted, so scopes may nest; only the outermost one announces the change, once for all the
    // values set within it.
    ++ds.m_quiet;
}

DataSet::QuietChanges::~QuietChanges()
{
    if (!m_ds || --m_ds->m_quiet > 0 || !m_ds->m_changedQuietly)
        return;
    m_ds->m_changedQuietly = false;
    // The changed row may be gone by now, and then there is nothing to redraw.
    if (m_ds->m_current < 0)
        return;
    try {
        emit m_ds->rowChanged(m_ds->m_current);
    } catch (...) {
        // a view that fails to redraw cannot throw out of a scope that is ending
    }
}

QVariant DataSet::exactInput(int field, const QVariant &value) const
{
    // Brings an entered value into the form kept in the buffer, or throws if the column cannot
    // hold it, so the user hears of it at entry and not at post.
    const DbField &f = m_fields[field];
    // Comes before the length and number checks, so an emptied input becomes null in a column of
    // any type.
    if (m_emptyAsNull && value.typeId() == QMetaType::QString && value.toString().isEmpty())
        return QVariant();
    if ((f.type == SQL_TEXT || f.type == SQL_VARYING) && f.charSet != CS_BINARY && value.isValid() && !value.isNull()) {
        // A pasted text longer than its column is refused here, by name, not by the server.
        const int chars = int(f.length / dbimpl::bytesPerChar(f.charSet));
        const QString text = value.toString();
        dbimpl::refuseControlCharacter(f.name, text);
        // A text has at least as many UTF-16 units as characters, so the costly conversion runs
        // only when the units exceed the limit. Twenty emoji of two units each are 40 units but
        // still fit a column of 20.
        if (text.size() > chars && text.toUcs4().size() > chars)
            throw dbimpl::textTooLong(f.name, chars, text.toUcs4().size());
    }
    const bool integral = f.type == SQL_SHORT || f.type == SQL_LONG || f.type == SQL_INT64;
    // Left as they are: columns finer than the four decimals of Currency, which would lose digits,
    // and values that already are DbNumeric.
    if (!integral || f.scale < -4 || !value.isValid() || value.isNull() || value.typeId() == qMetaTypeId<DbNumeric>())
        return value;
    lovir::Currency c;
    if (value.typeId() == qMetaTypeId<lovir::Currency>()) {
        c = value.value<lovir::Currency>();
    } else {
        bool ok = false;
        try {
            c = CurrencyFromVariant(value, &ok);
        } catch (const std::overflow_error &) {
            ok = false;
            // Readable as a number but too large for Currency: this is a range error and not a
            // wrong input.
            if (value.canConvert<double>())
                throw DbError(DbError::Kind::Check, QStringLiteral("Значение %1 поля \"%2\" вне допустимого диапазона")
                                                         .arg(value.toString(), f.name));
        }
        if (!ok)
            return value;   // not a number: the server judges it at post
    }
    // a number is kept within its column: its decimals, its storage's range
    c = c.roundedTo(-f.scale);
    // Takes the value to the integer the column stores. 12.30 in a column of scale -2 is raw
    // 123000 and after two divisions 1230; nothing is lost, because the rounding came first.
    qint64 scaled = c.raw();
    for (int s = -4; s < f.scale; ++s)
        scaled /= 10;
    // The limits apply to the stored integer, so a SMALLINT with two decimals holds -327.68 to
    // 327.67. The lower bound reaches one further than the upper.
    const qint64 limit = f.type == SQL_SHORT ? 32767 : f.type == SQL_LONG ? 2147483647LL : std::numeric_limits<qint64>::max();
    if (scaled > limit || scaled < -limit - 1)
        throw DbError(DbError::Kind::Check, QStringLiteral("Значение %1 поля \"%2\" вне допустимого диапазона")
                                                 .arg(c.toPlainString(-f.scale), f.name));
    // Both bounds of a range set by setFieldRange() are allowed values themselves. Without a range
    // value() yields an empty one and the check is skipped.
    const auto &range = m_fieldRanges.value(field);
    if (range && (c < range->first || c > range->second))
        throw DbError(DbError::Kind::Check, QStringLiteral("Значение %1 поля \"%2\" вне допустимого диапазона")
                                                 .arg(c.toPlainString(-f.scale), f.name));
    // Whole-number columns keep an integer, those with decimals a Currency, whatever type the
    // input had.
    if (f.scale == 0)
        return QVariant(qint64(scaled));
    return QVariant::fromValue(c);
}

void DataSet::setFieldRange(const QString &field, lovir::Currency min, lovir::Currency max)
{
    // Stored by name, so a range may be given before the set is opened; fieldsMade() ties it to a
    // column once the fields are known.
    m_ranges.insert(field.toUpper(), qMakePair(min, max));
    fieldsMade();
}

void DataSet::fieldsMade()
{
    // planned() compares this counter with the one stored in a statement; raising it makes the
    // statement match its names against the new fields.
    ++m_fieldsMade;
    // a field's range is found by its name once, not at every value set into it
    m_fieldRanges.clear();
    m_fieldRanges.resize(m_ranges.isEmpty() ? 0 : m_fields.size());
    for (int i = 0; i < m_fieldRanges.size(); ++i) {
        const auto range = m_ranges.constFind(m_fields[i].name.toUpper());
        if (range != m_ranges.constEnd())
            m_fieldRanges[i] = *range;
    }
}

void DataSet::edit()
{
    requireOpen();
    if (isEditing())
        return;
    requireAllowed(OpEdit);
    if (m_current < 0)
        throw DbError(DbError::Kind::General, QStringLiteral("Нет записи для редактирования"));
    if (beforeEdit)
        beforeEdit(*this);
    bool started = false;
    // The row is locked before the edit begins, so a conflict with another user shows now and not
    // after the typing. If the lock fails, the set stays in Browse.
    if (!m_lockSql.isEmpty()) {
        if (!m_updateTr)
            throw DbError(DbError::Kind::General, QStringLiteral("Набору данных не назначена транзакция изменений"));
        // Remembers whether this call began the transaction: only then may it be rolled back here
        // or in cancel(), otherwise earlier work of others in it would be lost.
        started = m_updateTr->ensureStarted();
        try {
            OwnQuery &lock = ownQuery(m_updateTr, m_lockSql);
            bindWrite(lock, m_rows[m_current], m_rows[m_current]);
            Query &q = *lock.query;
            q.execute();
            if (q.isSelect())
                q.next();   // WITH LOCK takes the lock as the row is fetched
            q.close();
        } catch (const DbError &e) {
            if (started && m_updateTr->inTransaction()) {
                try { m_updateTr->rollback(); } catch (const DbError &) {}
            }
            if (e.kind() == DbError::Kind::LockConflict)
                throw asLockConflict(e);
            throw;
        }
    }
    m_lockStartedTransaction = started;
    // Two copies: m_buffer takes the changes, m_old supplies the OLD_ parameters at post.
    m_buffer = m_old = m_rows[m_current];
    setState(State::Edit);
    if (afterEdit)
        afterEdit(*this);
}

void DataSet::newRow(int at)
{
    if (beforeInsert)
        beforeInsert(*this);
    if (beforeScroll && !m_rows.isEmpty())
        beforeScroll(*this);
    // cancel() returns to this row when the new one is given up.
    m_currentBeforeInsert = m_current;
    emit rowsAboutToBeInserted(at, at);
    // An empty row holds the place in m_rows so that row numbers agree with the views; the entered
    // values live in m_buffer until post() stores them.
    m_rows.insert(at, QVector<QVariant>(m_fields.size()));
    m_current = at;
    m_buffer = m_old = QVector<QVariant>(m_fields.size());
    // Set directly and not through setState(), so that stateChanged follows rowsInserted and
    // listeners find the new row in place.
    m_state = State::Insert;
    emit rowsInserted(at, at);
    emit stateChanged(m_state);
    emit currentRowChanged(at);
    m_bof = m_eof = false;
    // Runs with the set already in Insert, so the hook can fill in defaults with setFieldValue().
    if (afterInsert)
        afterInsert(*this);
    if (afterScroll)
        afterScroll(*this);
}

void DataSet::requireAllowed(Operation op) const
{
    if (!allows(op))
        throw DbError(DbError::Kind::General, op == OpInsert ? QStringLiteral("Добавление записей запрещено")
                                              : op == OpEdit ? QStringLiteral("Изменение записей запрещено")
                                                             : QStringLiteral("Удаление записей запрещено"));
}

void DataSet::insert()
{
    // Asked before requireBrowse(), so a refused insert does not post a pending edit.
    requireAllowed(OpInsert);
    requireBrowse();
    // The new row goes before the current one; in an empty set m_current is -1 and the row gets
    // number 0.
    newRow(std::max(m_current, 0));
}

void DataSet::append()
{
    requireAllowed(OpInsert);
    requireBrowse();
    // Without the remaining pages the new row would stand in the middle once they arrive.
    fetchAll();
    newRow(int(m_rows.size()));
}

DataSet::OwnQuery &DataSet::planned(OwnQuery &own)
{
    if (own.madeFor == m_fieldsMade)
        return own;
    // Names are matched once per statement and set of fields, not at every write.
    const Query &q = *own.query;
    // A marker holds where its value comes from: 0 and up is a field of the new row, kOldField - i
    // is field i of the old row, and kByName is looked up at every write. OLD_ID with ID as field
    // 2 is stored as kOldField - 2, and bindWrite() gets the 2 back by the same subtraction.
    own.markers.resize(q.markerCount());
    for (int m = 0; m < q.markerCount(); ++m) {
        const QString &name = q.markerName(m);
        QString field;
        int i;
        if (name.isEmpty())
            own.markers[m] = kByName;
        else if (isOldName(name, &field) && (i = fieldIndex(field)) >= 0)
            own.markers[m] = kOldField - i;
        else if ((i = fieldIndex(name)) >= 0)
            own.markers[m] = i;
        else
            own.markers[m] = kByName;
    }
    // The returned columns depend on the same fields and are matched anew by returnedColumns().
    own.columns.clear();
    own.madeFor = m_fieldsMade;
    return own;
}

void DataSet::bindWrite(OwnQuery &own, const QVector<QVariant> &cur, const QVector<QVariant> &old)
{
    // Fields of the row come first, then parameters set on this set, then fields of an open
    // master; a marker found in none of them is bound as null.
    planned(own);
    Query &q = *own.query;
    for (int m = 0; m < own.markers.size(); ++m) {
        const int from = own.markers[m];
        if (from >= 0) {
            q.setParam(m, cur.value(from));
        } else if (from <= kOldField) {
            q.setParam(m, old.value(kOldField - from));
        } else {
            // a parameter of the data set or a field of its master, as they stand now
            const QString &name = q.markerName(m);
            if (name.isEmpty())
                q.setParam(m, QVariant());
            else if (m_params.contains(name.toUpper()))
                q.setParam(m, m_params.value(name.toUpper()));
            else if (m_master && m_master->isOpen() && m_master->fieldIndex(name) >= 0)
                q.setParam(m, m_master->fieldByName(name));
            else
                q.setParam(m, QVariant());
        }
    }
}

const QVector<int> &DataSet::returnedColumns(OwnQuery &own)
{
    planned(own);
    const Query &q = *own.query;
    // Filled after the statement is prepared, when its returned columns are known. A returned name
    // that is no field here gives -1, and the callers skip it.
    if (own.columns.size() != q.fieldCount()) {
        own.columns.resize(q.fieldCount());
        for (int c = 0; c < q.fieldCount(); ++c)
            own.columns[c] = fieldIndex(q.fieldName(c));
    }
    return own.columns;
}

DataSet::OwnQuery &DataSet::runWrite(const QString &sql, const QVector<QVariant> &cur, const QVector<QVariant> &old)
{
    OwnQuery &own = ownQuery(m_updateTr, sql);
    bindWrite(own, cur, old);
    // The statement stays open, as its returned row has yet to be read; the caller must close it.
    own.query->execute();
    return own;
}

bool DataSet::returnsEveryField(const Query &write) const
{
    const QVector<DbField> &returned = write.fields();
    // A statement without RETURNING gives nothing back, so a refresh is needed.
    if (returned.isEmpty())
        return false;
    // a statement returns its row in the select's order, mostly: a name is looked for only off it
    for (int i = 0; i < m_fields.size(); ++i)
        if (!(i < returned.size() && returned[i].name == m_fields[i].name) && FindField(returned, m_fields[i].name) < 0)
            return false;
    return true;
}

bool DataSet::takeReturned(OwnQuery &own, QVector<QVariant> &row)
{
    // Copies the returned values into row. True means the whole row is now as the server has it
    // and post() can do without refreshRow(); a partly returned row is copied as well but gives
    // false.
    Query &write = *own.query;
    if (write.fields().isEmpty())
        return false;
    // an update that met no row returns nulls
    const bool wrote = write.rowsAffected() > 0 && write.next();
    if (wrote) {
        const QVector<int> &columns = returnedColumns(own);
        for (int c = 0; c < columns.size(); ++c)
            if (columns[c] >= 0)
                row[columns[c]] = write.value(c);
    }
    write.close();
    return wrote && returnsEveryField(write);
}

DataSet::OwnQuery &DataSet::ownQuery(Transaction *t, const QString &sql)
{
    // prepared once per statement text; a cashier's post should not wait for a prepare
    OwnQuery &own = m_writeQueries[sql];
    if (!own.query)
        own.query = std::make_unique<Query>(t, sql);
    // The cached statement may have run in another transaction before, and its old parameter
    // values must not reach the new run.
    own.query->setTransaction(t);
    own.query->clearParams();
    return own;
}

Query &DataSet::cachedQuery(Transaction *t, const QString &sql)
{
    // The Query is held by pointer, so this reference stays good while further statements, such as
    // the savepoint's, join the cache.
    return *ownQuery(t, sql).query;
}

void DataSet::refreshRow(QVector<QVariant> &row)
{
    if (m_refreshSql.isEmpty())
        return;
    // The written row is not committed yet, so it must be read in the update transaction while
    // that is active; the read transaction would not see it.
    Transaction *t = m_updateTr && m_updateTr->inTransaction() ? m_updateTr.data() : m_readTr.data();
    OwnQuery &own = ownQuery(t, m_refreshSql);
    bindWrite(own, row, row);
    Query &q = *own.query;
    q.execute();
    // If the select finds no row, the values that were sent stay.
    if (q.next()) {
        const QVector<int> &columns = returnedColumns(own);
        for (int c = 0; c < columns.size(); ++c)
            if (columns[c] >= 0)
                row[columns[c]] = q.value(c);
    }
    q.close();
}

void DataSet::commitIfAsked()
{
    if (m_postCommits && m_updateTr && m_updateTr->inTransaction())
        m_updateTr->commit();
    m_lockStartedTransaction = false;
}

void DataSet::requireWritable(const QString &sql) const
{
    if (sql.isEmpty())
        throw DbError(DbError::Kind::General, QStringLiteral("Набор данных не может изменять записи"));
    if (!m_updateTr)
        throw DbError(DbError::Kind::General, QStringLiteral("Набору данных не назначена транзакция изменений"));
}

DataSet::Undo DataSet::beginWrite(Query &write, bool refreshes)
{
    // A transaction started by this write holds nothing else, so undoing the write means rolling
    // it back whole; no savepoint is needed.
    if (m_updateTr->ensureStarted())
        return Undo::Rollback;
    // A statement that fails undoes itself: a savepoint is needed only when a step after the
    // write (reading a returned blob, the refresh, the commit) may fail and the write must go with it.
    write.prepare();
    bool blob = false;
    for (const DbField &f : write.fields())
        blob = blob || f.type == SQL_BLOB;
    // Without a commit, a blob or a refresh to come, no step that could fail follows the statement
    // itself.
    if (!m_postCommits && !blob && !(refreshes && !m_refreshSql.isEmpty() && !returnsEveryField(write)))
        return Undo::Nothing;
    cachedQuery(m_updateTr, kSavepoint).execute();
    return Undo::Savepoint;
}

void DataSet::endWrite(Undo undo)
{
    // A commit ends the savepoint together with the transaction, so the release runs only if the
    // transaction is still active.
    commitIfAsked();
    if (undo == Undo::Savepoint && m_updateTr && m_updateTr->inTransaction())
        cachedQuery(m_updateTr, kReleaseSavepoint).execute();
}

void DataSet::undoWrite(Undo undo) noexcept
{
    // For Nothing the failed statement has already undone itself.
    if (undo == Undo::Nothing || !m_updateTr || !m_updateTr->inTransaction())
        return;
    try {
        if (undo == Undo::Rollback) {
            m_updateTr->rollback();
        } else {
            // Only this write goes; earlier work in the same transaction stays.
            cachedQuery(m_updateTr, kUndoSavepoint).execute();
            cachedQuery(m_updateTr, kReleaseSavepoint).execute();
        }
    } catch (...) {
        // The write cannot be undone alone: drop the whole transaction rather than let a
        // later commit write it.
        try {
            if (m_updateTr && m_updateTr->inTransaction())
                m_updateTr->rollback();
        } catch (...) {
        }
        m_lockStartedTransaction = false;
    }
}

void DataSet::setInsertSql(const QString &sql)
{
    m_insertSql = sql;
    // The rewritten insert is derived from this text and must be made again.
    m_drawingInsertSql.reset();
}

void DataSet::setGenerator(const QString &keyField, const QString &generator, qint64 step)
{
    m_genField = keyField;
    m_genName = generator;
    m_genStep = step;
    m_drawingInsertSql.reset();
}

QString DataSet::insertSqlFor(const QVector<QVariant> &row, bool *drawSeparately)
{
    *drawSeparately = false;
    // A key that is already filled in is kept, and nothing is drawn from the generator.
    if (m_genField.isEmpty() || row[checkedField(m_genField)].isValid() || !m_updateTr->database())
        return m_insertSql;
    // Unset means the rewriting was not tried yet, an empty text that it does not fit this
    // statement; so it is tried once, and the key is then drawn by a select of its own.
    if (!m_drawingInsertSql)
        m_drawingInsertSql = insertDrawingKey(m_insertSql, m_genField, m_genName, m_genStep);
    if (m_drawingInsertSql->isEmpty()) {
        *drawSeparately = true;
        return m_insertSql;
    }
    return *m_drawingInsertSql;
}

void DataSet::post()
{
    if (!isEditing())
        return;
    // Runs before the buffer is copied, so values the hook sets are part of the write.
    if (beforePost)
        beforePost(*this);
    // The write works on a copy: if it fails, m_buffer and the edit state remain and the user can
    // correct the input and post again.
    QVector<QVariant> row = m_buffer;
    const bool inserting = m_state == State::Insert;
    requireWritable(inserting ? m_insertSql : m_updateSql);
    bool drawSeparately = false;
    const QString sql = inserting ? insertSqlFor(row, &drawSeparately) : m_updateSql;
    Undo undo = Undo::Nothing;
    try {
        Query &write = cachedQuery(m_updateTr, sql);
        undo = beginWrite(write, true);
        if (drawSeparately) {
            // A generator is outside transactions: the draw may share the write's transaction.
            Query &g = cachedQuery(m_updateTr, QStringLiteral("SELECT GEN_ID(%1, CAST(:Step AS BIGINT)) FROM RDB$DATABASE")
                                                   .arg(Database::quoteIdentifier(m_genName)));
            g.setParam(QStringLiteral("Step"), m_genStep);
            g.execute();
            // The key goes into the copy only, so a post that fails after this draws a new number
            // on the next try.
            row[checkedField(m_genField)] = g.next() ? g.value(0).toLongLong() : QVariant();
            g.close();
        }
        // Returned values are preferred; the refresh costs another statement and runs only when
        // they do not cover every field.
        if (!takeReturned(runWrite(sql, row, m_old), row))
            refreshRow(row);
        endWrite(undo);
    } catch (const DbError &e) {
        undoWrite(undo);
        if (e.kind() == DbError::Kind::LockConflict) {
            // Another user holds the row, so the edit is given up; for other errors it stays open.
            cancel();
            throw asLockConflict(e);
        }
        throw;
    } catch (...) {
        undoWrite(undo);
        throw;
    }
    // Reached only after the write, and the commit if asked for, went through, so m_rows never
    // shows values the server refused.
    m_rows[m_current] = row;
    m_buffer.clear();
    m_old.clear();
    setState(State::Browse);
    // The signal below covers quiet changes as well, so an enclosing QuietChanges need not repeat
    // it.
    m_changedQuietly = false;
    emit rowChanged(m_current);
    if (afterPost)
        afterPost(*this);
    // The posted row may have new values in the fields the details take as parameters.
    for (const QPointer<DataSet> &d : std::as_const(m_details))
        if (d)
            d->masterMoved();
}

void DataSet::cancel()
{
    if (!isEditing())
        return;
    m_changedQuietly = false;   // announced below, as the row goes or comes back
    if (m_state == State::Insert) {
        const int at = m_current;
        emit rowsAboutToBeRemoved(at, at);
        // Leaves Insert before the row goes, so that value() no longer reads from the buffer of a
        // row that is being removed.
        m_state = State::Browse;
        m_rows.removeAt(at);
        emit rowsRemoved(at, at);
        // back to the row that was current before the insert
        m_current = std::min(m_currentBeforeInsert, int(m_rows.size()) - 1);
        emit currentRowChanged(m_current);
    } else {
        emit rowChanged(m_current);
    }
    m_buffer.clear();
    m_old.clear();
    // a lock taken only for this edit is let go
    if (m_lockStartedTransaction && m_postCommits && m_updateTr && m_updateTr->inTransaction()) {
        try { m_updateTr->rollback(); } catch (const DbError &) {}
    }
    m_lockStartedTransaction = false;
    m_state = State::Browse;
    emit stateChanged(m_state);
}

void DataSet::remove()
{
    requireOpen();
    // A row not yet posted exists only here: cancelling takes it away without a statement.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    requireAllowed(OpDelete);
    // Drops the changes, so the delete finds the record by its stored values.
    if (isEditing())
        cancel();
    if (m_current < 0)
        throw DbError(DbError::Kind::General, QStringLiteral("Нет записи для удаления"));
    if (beforeDelete)
        beforeDelete(*this);
    requireWritable(m_deleteSql);
    try {
        Query &write = cachedQuery(m_updateTr, m_deleteSql);
        // False because there is no row to refresh after a delete.
        const Undo undo = beginWrite(write, false);
        try {
            // The stored row serves as both new and old, so the statement may name its key as ID
            // or as OLD_ID.
            runWrite(m_deleteSql, m_rows[m_current], m_rows[m_current]).query->close();
            endWrite(undo);
        } catch (...) {
            undoWrite(undo);
            throw;
        }
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::LockConflict)
            throw asLockConflict(e);
        throw;
    }
    // The row leaves m_rows only after the server has deleted it; on an error it stays and remains
    // current.
    const int at = m_current;
    emit rowsAboutToBeRemoved(at, at);
    m_rows.removeAt(at);
    emit rowsRemoved(at, at);
    // The following row moves up and becomes current. Of 5 rows, removing row 2 leaves 2 current,
    // removing row 4 gives 3, and removing the only row gives -1.
    m_current = std::min(at, int(m_rows.size()) - 1);
    m_eof = m_current < 0;
    emit currentRowChanged(m_current);
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
    for (const QPointer<DataSet> &d : std::as_const(m_details))
        if (d)
            d->masterMoved();
}
