#pragma once
// DataSet: rows of a select kept in memory with a current row, edited and written back
// through the data set's own insert, update, delete and refresh statements.
//   DataSet ds(&readTr, &writeTr);
//   ds.setSelectSql(R"(SELECT "Name", "IntegerValue" FROM "ProgConfig")");
//   ds.setUpdateSql(R"(UPDATE "ProgConfig" SET "IntegerValue" = :"IntegerValue" WHERE "Name" = :"OLD_Name")");
//   ds.setRefreshSql(R"(SELECT "Name", "IntegerValue" FROM "ProgConfig" WHERE "Name" = :"Name")");
//   ds.setPostCommits(true);  ds.open();
//   if (ds.locate("Name", "X")) { ds.edit(); ds.setFieldValue("IntegerValue", 5); ds.post(); }
// Parameters of the write statements take :Name from the row's current values and
// :OLD_Name (any case: OLD_NAME, "OLD_Name") from its values before the edit. The refresh
// statement re-reads a posted row (values filled by triggers appear). Select parameters come
// from setParam() and, for a detail set, from the master's current row by field name; a
// detail reopens whenever the master moves.
// setLockSql(): a statement run in the update transaction before edit() (e.g.
// SELECT ... WITH LOCK, or UPDATE t SET k = k WHERE k = :OLD_k); with a "nowait"
// transaction a row held by another connection makes edit() throw DbError(LockConflict,
// "Запись заблокирована другим пользователем") and the data set stays in browse state.
// setGenerator(field, generator): an empty key field gets GEN_ID(generator, step) on post of
// a new row; an insert of the form INSERT INTO t (.., k, ..) VALUES (.., :k, ..) [RETURNING ..]
// draws it in the statement itself and returns it, any other form by a select before it.
// A write statement with RETURNING puts the values it returns into the row by field name; when
// they cover every field of the data set, the refresh statement is not run.
// setPostCommits(true) commits the update transaction after each post/delete.
// A post or delete undoes all it wrote when any of its steps fails (the write, the refresh,
// the commit): it rolls back the update transaction when it started it, or back to a
// savepoint in one already running; a post that is one statement and nothing after it needs
// no savepoint, as a failed statement undoes itself. So a cancelled row is never committed later.
// setFieldValue() keeps a number within its column: rounded to the column's decimals (halves
// away from zero) and refused with a DbError (kind Check) when the column cannot hold it, so a
// bad value stops before anything is written.
// Exact numerics stay exact: NUMERIC fields hold lovir::Currency (DbNumeric beyond 4
// decimals) as read by Query; a number or numeric text set into a NUMERIC field with up
// to 4 decimals is kept as Currency and posted as a scaled integer.
// Rows are fetched in pages of pageSize() (0: all at open); moving past the last fetched
// row fetches more. Moving to another row posts a pending edit first.
// Hooks (std::function, may throw to stop the operation): before/after post, insert, edit,
// delete, scroll. Signals tell views (DataSetModel) what changed.

#include "DbError.h"
#include "Query.h"
#include "Transaction.h"

#include <QObject>
#include <QHash>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <map>
#include <memory>
#include <optional>


class DataSet : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    // What a user may do with the rows; a read-only data set allows none of them.
    enum Operation { OpInsert = 1, OpEdit = 2, OpDelete = 4, OpAll = 7 };
    using Hook = std::function<void(DataSet &)>;

    explicit DataSet(Transaction *readTransaction = nullptr, Transaction *updateTransaction = nullptr,
                     QObject *parent = nullptr);
    ~DataSet() override;

    void setReadTransaction(Transaction *t);
    void setUpdateTransaction(Transaction *t) { m_updateTr = t; }
    Transaction *readTransaction() const { return m_readTr; }
    Transaction *updateTransaction() const { return m_updateTr; }

    void setSelectSql(const QString &sql) { m_selectSql = sql; }
    void setInsertSql(const QString &sql);
    void setUpdateSql(const QString &sql) { m_updateSql = sql; }
    void setDeleteSql(const QString &sql) { m_deleteSql = sql; }
    void setRefreshSql(const QString &sql) { m_refreshSql = sql; }
    void setLockSql(const QString &sql) { m_lockSql = sql; }
    QString selectSql() const { return m_selectSql; }

    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;
    void setPostCommits(bool on) { m_postCommits = on; }
    bool postCommits() const { return m_postCommits; }
    void setGenerator(const QString &keyField, const QString &generator, qint64 step = 1);
    void setPageSize(int rows) { m_pageSize = rows; }
    // Operations refused with a DbError (and not offered by a grid) when not allowed.
    void setAllowedOperations(int operations) { m_allowed = operations; }
    int allowedOperations() const { return m_allowed; }
    bool allows(Operation op) const { return (m_allowed & op) != 0; }
    // An empty text set into a field is stored as NULL.
    void setEmptyAsNull(bool on) { m_emptyAsNull = on; }
    // A number set into the field must lie within [min, max] (after rounding to the column's
    // decimals), else setFieldValue throws DbError (kind Check) and the field keeps its value.
    // The range is kept by field name across open() and close().
    void setFieldRange(const QString &field, lovir::Currency min, lovir::Currency max);
    int pageSize() const { return m_pageSize; }

    // master-detail: select parameters named like master fields follow the master's row; one
    // also given by setParam is refused by open() (DbError), as either value may be the one meant
    void setMaster(DataSet *master);
    DataSet *master() const { return m_master; }

    void open();
    void close();
    void refresh();          // re-runs the select, keeping the current row by position
    bool isOpen() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    bool isEditing() const { return m_state == State::Edit || m_state == State::Insert; }

    // navigation
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    int currentRow() const { return m_current; }      // -1 when empty
    int recordCount() const { return int(m_rows.size()); }   // rows fetched so far
    bool canFetchMore() const;
    int fetchMore(int rows = -1);                      // returns the number fetched
    void fetchAll();
    // Sorts the rows in memory by a field (every row is fetched first); the current row stays
    // current. The order holds through refresh() and open() until clearSort(). Nulls come
    // first, texts in the locale's order, exact numbers by value.
    void sortRows(const QString &field, Qt::SortOrder order = Qt::AscendingOrder);
    void clearSort();
    QString sortField() const { return m_sortField; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    bool locate(const QString &field, const QVariant &value, Qt::CaseSensitivity cs = Qt::CaseSensitive,
                bool partial = false);
    // A local filter: only the fetched rows it accepts are rows of the data set; the others are
    // kept aside (filteredOutRows), so a grid can still offer their values. Setting it re-reads
    // an open data set; it holds through open() and refresh() until set to nullptr.
    using RowFilter = std::function<bool(const QVector<QVariant> &row)>;
    void setRowFilter(RowFilter accept);
    bool hasRowFilter() const { return bool(m_rowFilter); }
    const QVector<QVector<QVariant>> &filteredOutRows() const { return m_filteredOut; }

    // fields of the current row (the edit buffer while editing)
    int fieldCount() const { return int(m_fields.size()); }
    QStringList fieldNames() const;
    const QVector<DbField> &fields() const { return m_fields; }
    int fieldIndex(const QString &name) const;
    QVariant fieldByName(const QString &name) const;
    QVariant oldValue(const QString &name) const;
    DbNumeric numericByName(const QString &name) const;   // at the field's scale
    bool isNull(const QString &name) const { return !fieldByName(name).isValid(); }
    void setFieldValue(const QString &name, const QVariant &value);
    QVariant value(int row, int column) const;        // any fetched row (for views)

    // While one lives, the fields set on the current row are announced once, when the last one
    // ends (a post or a cancel announces them itself): a handler that sets several fields and
    // posts redraws the row once, not at every field.
    class QuietChanges
    {
    public:
        explicit QuietChanges(DataSet &ds);
        ~QuietChanges();
        QuietChanges(const QuietChanges &) = delete;
        QuietChanges &operator=(const QuietChanges &) = delete;

    private:
        QPointer<DataSet> m_ds;
    };

    // editing
    void edit();
    void insert();          // a new row before the current one
    void append();          // a new row at the end
    void post();
    void cancel();
    void remove();          // Delete

    Hook beforePost, afterPost, beforeInsert, afterInsert, beforeEdit, afterEdit,
        beforeDelete, afterDelete, beforeScroll, afterScroll;

signals:
    void opened();
    void closed();
    // for views: every change of the row list is announced before and after it happens
    void aboutToReset();
    void resetDone();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowChanged(int row);
    void currentRowChanged(int row);
    void stateChanged(DataSet::State state);

private:
    void requireOpen() const;
    void requireBrowse();
    void setState(State s);
    void scrollTo(int row);
    // A statement of the data set's own, prepared once, with where each of its markers takes
    // its value from and which field each column it returns fills, both worked out once for
    // the fields they were made for.
    struct OwnQuery
    {
        std::unique_ptr<Query> query;
        int madeFor = -1;          // m_fieldsMade they stand for
        QVector<int> markers;      // a field of the row, kOldField - i for field i before the edit, or kByName
        QVector<int> columns;      // the field each returned column fills, -1 none; empty: not yet known
    };
    static constexpr int kByName = -1;
    static constexpr int kOldField = -2;
    OwnQuery &ownQuery(Transaction *t, const QString &sql);
    OwnQuery &planned(OwnQuery &own);
    void bindWrite(OwnQuery &own, const QVector<QVariant> &cur, const QVector<QVariant> &old);
    const QVector<int> &returnedColumns(OwnQuery &own);
    // How a failed post or delete is undone: the transaction it started is rolled back, a
    // savepoint in the caller's transaction is gone back to, or the one statement undid itself.
    enum class Undo { Rollback, Savepoint, Nothing };
    void requireWritable(const QString &sql) const;
    OwnQuery &runWrite(const QString &sql, const QVector<QVariant> &cur, const QVector<QVariant> &old);
    bool returnsEveryField(const Query &write) const;
    bool takeReturned(OwnQuery &write, QVector<QVariant> &row);
    QString insertSqlFor(const QVector<QVariant> &row, bool *drawSeparately);
    Undo beginWrite(Query &write, bool refreshes);
    void endWrite(Undo undo);
    void undoWrite(Undo undo) noexcept;
    QVariant exactInput(int field, const QVariant &value) const;
    void refreshRow(QVector<QVariant> &row);
    void newRow(int at);
    void commitIfAsked();
    void masterMoved();
    void readAheadBeforeEnd();
    int fetchRows(int rows, bool announce);
    int checkedField(const QString &name) const;
    Query &cachedQuery(Transaction *t, const QString &sql);
    void applySort();
    void requireAllowed(Operation op) const;

    QPointer<Transaction> m_readTr, m_updateTr;
    QString m_selectSql, m_insertSql, m_updateSql, m_deleteSql, m_refreshSql, m_lockSql;
    QVariantMap m_params;            // upper-cased names
    bool m_postCommits = false;
    QString m_genField, m_genName;
    std::optional<QString> m_drawingInsertSql;   // the insert drawing the key; empty when it cannot
    qint64 m_genStep = 1;
    int m_pageSize = 0;
    QPointer<DataSet> m_master;
    QVector<QPointer<DataSet>> m_details;

    std::unique_ptr<Query> m_select;
    bool m_fetchedAll = true;
    QVector<DbField> m_fields;
    QVector<QVector<QVariant>> m_rows;
    QVector<QVariant> m_buffer, m_old;
    int m_current = -1;
    int m_currentBeforeInsert = -1;
    bool m_eof = true, m_bof = true;
    State m_state = State::Inactive;
    bool m_lockStartedTransaction = false;
    QMetaObject::Connection m_readEndConn;
    std::map<QString, OwnQuery> m_writeQueries;
    int m_fieldsMade = 0;            // counts the times m_fields was set
    void fieldsMade();
    QString m_sortField;
    int m_allowed = OpAll;
    bool m_emptyAsNull = false;
    int m_quiet = 0;                 // QuietChanges alive
    bool m_changedQuietly = false;   // a field was set while quiet, not yet announced
    QHash<QString, QPair<lovir::Currency, lovir::Currency>> m_ranges;   // upper-cased names
    QVector<std::optional<QPair<lovir::Currency, lovir::Currency>>> m_fieldRanges;   // m_ranges by field
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    RowFilter m_rowFilter;
    QVector<QVector<QVariant>> m_filteredOut;
};
