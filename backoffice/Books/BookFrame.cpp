/*
 * Builds an editable directory window from a TBookDescriptor, which supplies the table, fields,
 * columns and hooks. TBookFrame turns it into SQL, a data set, buttons and shortcuts, and
 * TBookList runs the grid over that data set. A cell edit first locks the row, then StoreCell puts
 * the value into it, and the row is posted at once or when the focus leaves the grid. The memo
 * edits the same current row through the same lock and post, so both share one editing state.
 * Closing posts what is pending before the layout is saved and the data set closed.
 */
#include "backoffice/Books/BookFrame.h"

#include "ui_BookFrame.h"

#include "core/CommonDMUnit.h"
#include "core/DescriptionUnit.h"
#include "core/ErrorUnit.h"
#include "core/LawUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/Paths.h"
#include "platform/ui/DbGrid.h"
#include "platform/sys/OperatorText.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QToolButton>

namespace {

const QString DeleteQuestion = QStringLiteral("Удаление записи. Продолжать?...");
const QString ReferenceText = QStringLiteral("Удаление записи невозможно. Существуют ссылки на текущую запись.");

// Climbs the parent chain, and the container counts as inside itself. A null widget is inside
// nothing, so focus that goes to no widget at all counts as having left the grid.
bool IsInside(QWidget* w, QWidget* container)
{
    for (; w; w = w->parentWidget())
        if (w == container) return true;
    return false;
}

// Quotes SQL identifiers, which keeps their letter case. The same form is used for parameters
// after the colon, while the OLD_ parameters are written without quotes.
QString Quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// The database refused a delete because other rows refer to the row.
bool IsReference(const DbError& e)
{
    // The refusal may come from a foreign key or from the database's own exception of this name;
    // both mean the same to the operator.
    return e.kind() == DbError::Kind::ForeignKey || e.exceptionName() == QLatin1String("EReferenceExist");
}

} // namespace

// The first column of the query becomes the key and the second the text shown. Both lists grow
// together, so equal positions belong to one row.
std::shared_ptr<const LookupList> ReadLookup(Transaction* Tr, const QString& Sql, const QVariantMap& Params)
{
    auto list = std::make_shared<LookupList>();
    Query q(Tr, Sql);
    for (auto it = Params.cbegin(); it != Params.cend(); ++it) q.setParam(it.key(), it.value());
    q.execute();
    while (q.next()) {
        list->keys << q.value(0);
        list->texts << q.value(1).toString();
    }
    q.close();
    return list;
}

QString DirectoriesIni()
{
    return lovir::ResolvePath(QStringLiteral("ini\\Directories.ini"));
}

// ---- one list of a book ----

TBookList::TBookList(DataSet* Data, lovir::DbGrid* Grid, QObject* Parent)
    : QObject(Parent), FData(Data), FGrid(Grid), FModel(new DataSetModel(Data, this))
{
    FGrid->setModel(FModel);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // Errors that handleDbError does not recognise get the general message.
    FModel->errorHandler = [this](const DbError& e) {
        if (!handleDbError(e)) failed("PostData");
    };
    // LockRecord works on the data set's current row, so a cell of another row is refused;
    // otherwise the wrong row would be locked. A row already in edit needs no second lock.
    FGrid->beforeCellEdit = [this](const QModelIndex& index) {
        if (FData->currentRow() != index.row()) return false;
        return FData->isEditing() || LockRecord();
    };
    // Giving up a cell without a change must not leave the row in edit, which would hold it for
    // other workplaces.
    FGrid->cellEditReverted = [this](const QModelIndex&) { ReleaseIdle(); };
    FGrid->installEventFilter(this);
    // Leaving the grid posts the row being edited.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Moving from the grid to its own cell editor stays inside the container, so opening an
        // editor does not post the row.
        if (old && IsInside(old, FGrid) && !IsInside(now, FGrid)) PostPending();
    });
}

void TBookList::SetColumns(const QVector<TBookColumn>& Columns, Transaction* LookupTr)
{
    FColumns = Columns;
    FLookupTr = LookupTr;
    QStringList fields;
    for (const TBookColumn& c : FColumns) fields << c.Field;
    FModel->setColumns(fields);
    for (int i = 0; i < FColumns.size(); ++i) {
        const TBookColumn& c = FColumns.at(i);
        FModel->setColumnTitle(c.Field, c.Title);
        // A column is editable only if its description allows it and the list has the write right;
        // SetWrite applies the same rule later.
        FModel->setColumnEditable(c.Field, !c.ReadOnly && FWrite);
        if (c.CheckBox) FModel->setColumnCheckBox(c.Field);
        if (c.Currency) FModel->setColumnCurrency(c.Field, true);
        // The handler keeps the column's index and StoreCell looks the column up again. Handled is
        // set in every case, so a value that StoreCell refuses is not stored by another route.
        FGrid->setUpdateHandler(i, [this, i](const QString& Text, const QVariant& Value, bool& Handled) {
            Handled = true;
            StoreCell(i, Text, Value);
        });
        FGrid->setColumnHidden(i, c.Hidden);
        if (c.Width > 0) FGrid->setColumnWidth(i, c.Width);
    }
    // Comes last, because the lookups are attached to columns the model must already know.
    ReloadLookups();
}

// Runs each lookup query again and replaces the whole list, so rows added to the referred tables
// appear after a refresh.
void TBookList::ReloadLookups()
{
    for (const TBookColumn& c : std::as_const(FColumns))
        if (!c.LookupSql.isEmpty()) FModel->setColumnLookup(c.Field, ReadLookup(FLookupTr, c.LookupSql));
}

// The right is kept in FWrite for a later SetColumns. This changes only the cells;
// TBookFrame::ApplyWrite limits the data set itself.
void TBookList::SetWrite(bool Write)
{
    FWrite = Write;
    for (const TBookColumn& c : std::as_const(FColumns)) FModel->setColumnEditable(c.Field, !c.ReadOnly && FWrite);
}

void TBookList::failed(const char* Method)
{
    ShowError(ErrorMsg((ClassName.toLatin1() + '.' + Method).constData(), "B0C50001"));
}

// True means the operator has been told or the book's PostError hook took the error over; false
// leaves the general message to the caller. The hook comes first, so a book can replace the
// standard texts. A duplicate is recognised only when the book supplies DuplicateText.
bool TBookList::handleDbError(const DbError& E)
{
    if (PostError && PostError(E)) return true;
    if (E.kind() == DbError::Kind::LockConflict) {
        lovir::ShowMessage(DbError::lockConflictText(), QStringLiteral("Внимание"), lovir::MsgIcon::Warning, lovir::Ok);
        return true;
    }
    if (E.kind() == DbError::Kind::Unique && !DuplicateText.isEmpty()) {
        lovir::ShowMessage(DuplicateText, QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
        return true;
    }
    return false;
}

// True means that the current row is in edit and may be changed. A row that was already in edit
// passes without asking MayChange again.
bool TBookList::LockRecord()
{
    if (!FData->isOpen() || FData->isEmpty() || !FData->allows(DataSet::OpEdit)) return false;
    if (FData->isEditing()) return true;
    try {
        FData->edit();
    } catch (const DbError& e) {
        // A lock conflict has its own message. Other errors show EditErrorText if the book has
        // one; if not, they go on to the caller, so callers need a handler of their own.
        if (e.kind() != DbError::Kind::LockConflict) {
            if (EditErrorText.isEmpty()) throw;
            lovir::ShowMessage(EditErrorText, QStringLiteral("Информация"), lovir::MsgIcon::Information, lovir::Ok);
            return false;
        }
        lovir::ShowMessage(DbError::lockConflictText(), QStringLiteral("Внимание"), lovir::MsgIcon::Warning, lovir::Ok);
        return false;
    }
    // Asked only once the edit has begun, so the answer applies to a row this workplace holds. A
    // refusal cancels the edit.
    if (MayChange && !MayChange(*FData)) {
        FData->cancel();
        return false;
    }
    return true;
}

// Ends an edit in which no field differs from its old value. One changed field is enough to keep
// the edit, so work done in other cells is not lost. A row being inserted is not in the Edit state
// and is left alone.
void TBookList::ReleaseIdle()
{
    if (FData->state() != DataSet::State::Edit) return;
    for (const QString& f : FData->fieldNames())
        if (FData->fieldByName(f) != FData->oldValue(f)) return;
    FData->cancel();
}

void TBookList::StoreCell(int Column, const QString& Text, const QVariant& Value)
{
    if (Column < 0 || Column >= FColumns.size()) return;
    const TBookColumn c = FColumns.at(Column);
    try {
        // The row is usually locked by beforeCellEdit already; a change that arrives without that
        // step is locked here.
        if (!FData->isEditing() && !LockRecord()) return;
        QVariant v = Value;
        // An empty text in a lookup column names no entry, so the field keeps its value.
        if (!c.LookupSql.isEmpty() && Text.isEmpty()) {
            ReleaseIdle();
            return;
        }
        // Abandon leaves the field as it was. ReleaseIdle then ends the edit only if no other cell
        // of the row has been changed.
        if (c.Filter && c.Filter(Text, v) == TCellAnswer::Abandon) {
            ReleaseIdle();
            return;
        }
        // Said here by the column's own title: some lists drop a failed post without a word.
        if (const QString control = lovir::ControlCharacterIn(Text); !control.isEmpty() && v.typeId() == QMetaType::QString) {
            ReleaseIdle();
            lovir::ShowMessage(QStringLiteral("Текст поля \"%1\" содержит %2, который нельзя сохранить.\rЗначение не изменено.")
                                   .arg(c.Title.isEmpty() ? c.Field : c.Title, control),
                               QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
            return;
        }
        FData->setFieldValue(c.Field, v);
        // An AtOnce column is posted with this cell, and AfterCellPost runs only if that post
        // succeeded. Other columns wait in the edited row until PostPending.
        if (c.AtOnce) {
            FData->post();
            if (AfterCellPost) AfterCellPost();
        }
    } catch (const EAbort&) {
        // EAbort is a silent stop: the change is dropped and no message is shown.
        if (FData->isEditing()) FData->cancel();
    } catch (const DbError& e) {
        // The hook is asked before the cancel, so it still sees the row in edit. If it takes the
        // error over, the row stays as the hook leaves it.
        if (PostError && PostError(e)) return;
        if (FData->isEditing()) FData->cancel();
        // Lists with SilentCellFailure drop a refused cell without a message, unless the column
        // asks for a report.
        if (SilentCellFailure && !c.ReportFailure) return;
        if (!handleDbError(e)) failed("PostData");
    } catch (...) {
        if (FData->isEditing()) FData->cancel();
        failed("PostData");
    }
}

// Posts the row if one is being edited. On failure the edit is cancelled, unless the PostError
// hook takes over and keeps it open. Callers that go on to another row must therefore test
// isEditing afterwards.
void TBookList::PostPending()
{
    if (!FData->isEditing()) return;
    try {
        FData->post();
    } catch (const DbError& e) {
        if (PostError && PostError(e)) return;
        if (FData->isEditing()) FData->cancel();
        if (!handleDbError(e)) failed("PostOnExit");
    } catch (...) {
        if (FData->isEditing()) FData->cancel();
        failed("PostOnExit");
    }
}

void TBookList::NewRow()
{
    if (!CanInsert || !FData->isOpen() || !FData->allows(DataSet::OpInsert)) return;
    try {
        PostPending();
        // Still in edit means that the previous row was refused and kept for correction, so no new
        // row is started over it.
        if (FData->isEditing()) return;
        // The row is posted while still empty of typed values: the key and the defaults come from
        // the generator and the AfterInsert hook. What the operator types next is an update of an
        // existing row.
        FData->append();
        FData->post();
        FGrid->setFocus();
    } catch (const EAbort&) {
        if (FData->isEditing()) FData->cancel();
    } catch (const DbError& e) {
        if (FData->isEditing()) FData->cancel();
        if (!handleDbError(e)) failed("NewRow");
    } catch (...) {
        if (FData->isEditing()) FData->cancel();
        failed("NewRow");
    }
}

void TBookList::DeleteRow()
{
    if (!CanDelete || !FData->isOpen() || FData->isEmpty() || !FData->allows(DataSet::OpDelete)) return;
    try {
        PostPending();
        // The row is locked before the question is asked, so it cannot be changed elsewhere while
        // the box is open. Cancel gives the lock back.
        if (FData->isEditing() || !LockRecord()) return;
        if (ConfirmDelete && lovir::ShowMessage(DeleteQuestion, QStringLiteral("Подтверждение"), lovir::MsgIcon::Information,
                                                lovir::Ok | lovir::Cancel) != lovir::Ok) {
            FData->cancel();
            return;
        }
        // A refusal by the database is handled here, apart from failures in the steps before it,
        // which get the general message below.
        try {
            FData->remove();
        } catch (const DbError& e) {
            if (FData->isEditing()) FData->cancel();
            // A refused delete keeps no lock behind it.
            if (FData->updateTransaction() && FData->updateTransaction()->inTransaction())
                FData->updateTransaction()->rollback();
            // A row that others refer to is an ordinary case for the operator, so it is explained
            // and not reported as an error.
            if (IsReference(e)) {
                lovir::ShowMessage(ReferenceText, QStringLiteral("Информация"), lovir::MsgIcon::Information, lovir::Ok);
                return;
            }
            if (!handleDbError(e)) failed("DeleteError");
        }
    } catch (...) {
        if (FData->isEditing()) FData->cancel();
        failed("DeleteConfirmation");
    }
}

bool TBookList::eventFilter(QObject* Watched, QEvent* Event)
{
    // Esc over the grid itself (no cell editor open) gives up the row's edit.
    if (Watched == FGrid && Event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape &&
        !FGrid->isEditingCell() && FData->isEditing()) {
        FData->cancel();
        // The key ends here, so one Esc gives up the edit and does nothing more. With no edit open
        // it passes on as usual.
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

// ---- the book frame ----

TPluginInfo TBookFrame::Info(const TBookDescriptor& D)
{
    return {D.PluginName, D.GUID, QStringLiteral("1.0a"), D.DescriptionText, QStringLiteral("Не реализовано")};
}

TBookFrame::TBookFrame(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease, TBookDescriptor Descriptor)
    : ui(std::make_unique<Ui::BookFrame>()), FDescriptor(std::move(Descriptor)), FManager(std::move(Manager)),
      FFreeOnRelease(FreeOnRelease)
{
    ui->setupUi(this);
    static QHash<QString, int> counters;
    const QString className = QString::fromLatin1(FDescriptor.ClassName);
    // Drops the first letter of the class name and adds a running number per class, so two open
    // windows differ: TSample gives Sample1, then Sample2.
    setObjectName(className.mid(1) + QString::number(++counters[className]));
    const TBookDescriptor& d = FDescriptor;

    // Reading and writing have separate transactions, so a rollback after a refused change does
    // not end the one the list is read in.
    FReadTr = new Transaction(CommonDM->Database,
                              d.ReadOnlyReader ? TransactionParams::readCommittedRead() : TransactionParams::readCommittedWrite(), this);
    FWriteTr = new Transaction(CommonDM->Database, TransactionParams::readCommittedWrite(), this);
    FData = new DataSet(FReadTr, FWriteTr, this);

    const QString key = Quoted(d.KeyField);
    // The key always leads the field list, as the refresh, lock, update and delete statements find
    // the row by it.
    QStringList sel{key};
    for (const QString& f : d.SelectFields) sel << Quoted(f);
    const QString from = QStringLiteral(" FROM ") + Quoted(d.Table);
    // The row with key 0 is never listed. KeyAboveZero hides negative keys as well; without it,
    // key -5 is shown.
    QString where = key + (d.KeyAboveZero ? QStringLiteral(" > 0") : QStringLiteral(" <> 0"));
    // The brackets keep an OR inside the book's condition from getting past the key test.
    if (!d.Where.isEmpty()) where += QStringLiteral(" AND (") + d.Where + QLatin1Char(')');
    FData->setSelectSql(QStringLiteral("SELECT ") + sel.join(QStringLiteral(", ")) + from + QStringLiteral(" WHERE ") + where +
                        (d.OrderBy.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + d.OrderBy));
    // Rereads one row by key alone, without the book's condition, so a row that no longer meets
    // the condition after an edit can still be read.
    FData->setRefreshSql(QStringLiteral("SELECT ") + sel.join(QStringLiteral(", ")) + from + QStringLiteral(" WHERE ") + key +
                         QStringLiteral(" = :") + key);
    // For table T with key ID this gives SELECT "ID" FROM "T" WHERE "ID" = :OLD_ID WITH LOCK. The
    // old key value finds the row as it was read.
    FData->setLockSql(QStringLiteral("SELECT ") + key + from + QStringLiteral(" WHERE ") + key + QStringLiteral(" = :OLD_") +
                      d.KeyField + QStringLiteral(" WITH LOCK"));
    QStringList upd;
    // With no UpdateFields given, all the selected fields are written back; a book that selects
    // computed fields has to list the real ones.
    for (const QString& f : d.UpdateFields.isEmpty() ? d.SelectFields : d.UpdateFields)
        upd << Quoted(f) + QStringLiteral(" = :") + Quoted(f);
    FData->setUpdateSql(QStringLiteral("UPDATE ") + Quoted(d.Table) + QStringLiteral(" SET ") + upd.join(QStringLiteral(", ")) +
                        QStringLiteral(" WHERE ") + key + QStringLiteral(" = :OLD_") + d.KeyField);
    if (d.InsertDelete) {
        QStringList cols{key}, vals{QStringLiteral(":") + key};
        for (const QString& f : d.InsertFields.isEmpty() ? d.SelectFields : d.InsertFields) {
            cols << Quoted(f);
            vals << QStringLiteral(":") + Quoted(f);
        }
        // Each entry is Field=expression, split at the first equals sign, and the right side goes
        // into the SQL as it stands. Kind=2 adds the column "Kind" with the value 2.
        for (const QString& pair : d.InsertLiterals) {
            cols << Quoted(pair.section(QLatin1Char('='), 0, 0));
            vals << pair.section(QLatin1Char('='), 1);
        }
        FData->setInsertSql(QStringLiteral("INSERT INTO ") + Quoted(d.Table) + QStringLiteral(" (") + cols.join(QStringLiteral(", ")) +
                            QStringLiteral(") VALUES (") + vals.join(QStringLiteral(", ")) + QLatin1Char(')'));
        FData->setDeleteSql(QStringLiteral("DELETE FROM ") + Quoted(d.Table) + QStringLiteral(" WHERE ") + key +
                            QStringLiteral(" = :OLD_") + d.KeyField);
        // Without a generator the key has to come from elsewhere, for example from the AfterInsert
        // hook.
        if (!d.Generator.isEmpty()) FData->setGenerator(d.KeyField, d.Generator, d.GeneratorStep);
    }
    FData->setPostCommits(true);
    FData->setEmptyAsNull(true);
    if (d.AfterInsert) FData->afterInsert = d.AfterInsert;
    if (d.BeforePost) FData->beforePost = d.BeforePost;

    FList = new TBookList(FData, ui->DBGridEh, this);
    FList->ClassName = className;
    FList->CanInsert = FList->CanDelete = d.InsertDelete;
    FList->DuplicateText = d.DuplicateText;
    FList->SetColumns(d.Columns, FReadTr);
    // Answers only for the font of columns marked Bold; the empty value leaves all else to the
    // model.
    FList->Model()->cellStyle = [this](int, const QString& field, int role) -> QVariant {
        if (role != Qt::FontRole) return {};
        for (const TBookColumn& c : FDescriptor.Columns)
            if (c.Field == field && c.Bold) {
                QFont f = font();
                f.setBold(true);
                return f;
            }
        return {};
    };
    ui->DBGridEh->setFrozenColumns(d.FrozenColumns);
    ui->DBGridEh->setTitleSort(true);

    ui->tbCopy->hide();
    ui->tbSearch->setEnabled(d.SearchAction);
    ui->tbNew->setEnabled(d.InsertDelete);
    ui->tbDelete->setEnabled(d.InsertDelete);
    connect(ui->tbNew, &QToolButton::clicked, this, [this] { NewAction(); });
    connect(ui->tbDelete, &QToolButton::clicked, this, [this] { DeleteAction(); });
    connect(ui->tbSearch, &QToolButton::clicked, this, [this] { SearchAction(); });
    connect(ui->tbRefresh, &QToolButton::clicked, this, [this] { RefreshAction(); });
    connect(ui->tbDescription, &QToolButton::clicked, this, [this] { DescriptionAction(); });
    auto shortcut = [this](const QKeySequence& keys, std::function<void()> f) {
        auto* s = new QShortcut(keys, this);
        // The keys act only while the focus is in this frame or its children, so several open
        // books do not compete for them.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, std::move(f));
    };
    shortcut(QKeySequence(Qt::Key_Insert), [this] { NewAction(); });
    // An empty action takes Shift+Insert, so that shortcut adds no row.
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_Insert), [] {});
    shortcut(QKeySequence(Qt::Key_F8), [this] { DeleteAction(); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_R), [this] { RefreshAction(); });
    shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), [this] { DescriptionAction(); });
    if (d.SearchAction) shortcut(QKeySequence(Qt::Key_F7), [this] { SearchAction(); });

    if (!d.Memo) ui->DBMemo->hide();
    ui->Splitter->setStretchFactor(0, 1);
    ui->Splitter->setStretchFactor(1, 0);
    ui->Splitter->setSizes({320, 80});
    // The memo follows both a move to another row and a change in the current one.
    connect(FData, &DataSet::currentRowChanged, this, [this] { ShowMemo(); });
    connect(FData, &DataSet::rowChanged, this, [this] { ShowMemo(); });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (old == ui->DBMemo) StoreMemo();
    });

    // Runs when everything is built but nothing is read, so a book can still change the SQL or the
    // hooks before open uses them.
    if (d.Setup) d.Setup(*this);
    FData->open();
    LoadLayouts();
    ShowMemo();
}

TBookFrame::~TBookFrame()
{
    // The children go after the form's pointers: a focus change they cause must not reach the memo.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    Close();
}

lovir::DbGrid* TBookFrame::Grid() const
{
    return ui->DBGridEh;
}

QPlainTextEdit* TBookFrame::Memo() const
{
    return ui->DBMemo;
}

// Finds a button by its object name; the result is null if there is none.
QToolButton* TBookFrame::Button(const char* Name) const
{
    return findChild<QToolButton*>(QString::fromLatin1(Name));
}

TPluginInfo TBookFrame::GetInfo()
{
    return Info(FDescriptor);
}

// The right is read each time the frame is asked for. If reading it fails, the error is shown and
// the frame is still returned, with its earlier state.
QWidget* TBookFrame::Frame()
{
    try {
        ApplyWrite((GetLawMask(FDescriptor.GUID) & LawWrite) != 0);
    } catch (...) {
        ShowError(ErrorMsg((QByteArray(FDescriptor.ClassName) + ".Frame").constData(), "B0C50002"));
    }
    return this;
}

void TBookFrame::ApplyWrite(bool Write)
{
    // With the write right a book allows either all operations or, without InsertDelete, edits
    // only. Without the right the mask is 0, which also stops LockRecord, NewRow and DeleteRow.
    FData->setAllowedOperations(Write ? (FDescriptor.InsertDelete ? int(DataSet::OpAll) : int(DataSet::OpEdit)) : 0);
    FList->SetWrite(Write);
    ui->tbNew->setEnabled(Write && FDescriptor.InsertDelete);
    ui->tbDelete->setEnabled(Write && FDescriptor.InsertDelete);
    ui->DBMemo->setReadOnly(!Write);
}

// The open cell editor is committed first, so its text is in the row before the memo and the row
// are posted. The answer is true even after a failure, which has been shown by then.
bool TBookFrame::Apply(bool)
{
    try {
        if (FClosed) return true;
        Grid()->commitOpenEditor();
        StoreMemo();
        FList->PostPending();
    } catch (...) {
        ShowError(ErrorMsg((QByteArray(FDescriptor.ClassName) + ".PostOnExit").constData(), "B0C50003"));
    }
    return true;
}

void TBookFrame::Close()
{
    if (FClosed) return;
    // Set before the work, so the destructor's call does nothing after an explicit Close, even if
    // that one failed halfway.
    FClosed = true;
    try {
        Grid()->commitOpenEditor();
        StoreMemo();
        FList->PostPending();
        // What is still open in the write transaction after the post is given up, and its row
        // locks with it.
        if (FWriteTr->inTransaction()) FWriteTr->rollback();
        SaveLayouts();
        FData->close();
    } catch (...) {
        ShowError(ErrorMsg((QByteArray(FDescriptor.ClassName) + ".Destroy").constData(), "B0C50004"));
    }
}

void TBookFrame::ShowMemo()
{
    // While the memo has the focus its text is left alone, or a change signalled for the row would
    // overwrite what is being typed.
    if (!FDescriptor.Memo || ui->DBMemo->hasFocus()) return;
    const QSignalBlocker block(ui->DBMemo);
    const bool has = FData->isOpen() && !FData->isEmpty() && FData->fieldIndex(QStringLiteral("Rem")) >= 0;
    ui->DBMemo->setPlainText(has ? FData->fieldByName(QStringLiteral("Rem")).toString() : QString());
}

void TBookFrame::StoreMemo()
{
    if (!FDescriptor.Memo || !FData->isOpen() || FData->isEmpty() || FData->fieldIndex(QStringLiteral("Rem")) < 0) return;
    // The text is cut to 500 characters before it is compared. An unchanged memo returns below
    // without locking the row.
    const QString text = ui->DBMemo->toPlainText().left(500);
    if (text == FData->fieldByName(QStringLiteral("Rem")).toString()) return;
    try {
        // If the row cannot be locked, the stored text is put back in place of the typed one.
        if (!FData->isEditing() && !FList->LockRecord()) {
            ShowMemo();
            return;
        }
        FData->setFieldValue(QStringLiteral("Rem"), text);
        // Posting through the list gives the memo the same error messages and hooks as the cells.
        FList->PostPending();
    } catch (...) {
        if (FData->isEditing()) FData->cancel();
        ShowError(ErrorMsg((QByteArray(FDescriptor.ClassName) + ".PostOnExit").constData(), "B0C50005"));
    }
    // Shows what the row now holds: the cut text, or the old one if the post was refused.
    ShowMemo();
}

void TBookFrame::NewAction()
{
    if (TBookList* l = ActiveList()) l->NewRow();
}

void TBookFrame::DeleteAction()
{
    if (TBookList* l = ActiveList()) l->DeleteRow();
}

void TBookFrame::RefreshAction()
{
    try {
        TBookList* l = ActiveList();
        if (!l) return;
        // The pending row is posted first, because rereading the list would otherwise meet an
        // unfinished edit.
        l->PostPending();
        l->Data()->refresh();
        l->ReloadLookups();
    } catch (...) {
        ShowError(ErrorMsg((QByteArray(FDescriptor.ClassName) + ".Refresh").constData(), "B0C50006"));
    }
}

void TBookFrame::SearchAction()
{
    if (FDescriptor.SearchAction) Grid()->showFindDialog();
}

void TBookFrame::DescriptionAction()
{
    try {
        ShowDescription(FDescriptor.DescriptionNumber);
    } catch (...) {
        ShowError(ErrorMsg((QByteArray(FDescriptor.ClassName) + ".DiscriptionExecute").constData(), "B0C50007"));
    }
}

void TBookFrame::LoadLayouts()
{
    const QString ini = DirectoriesIni();
    Grid()->restoreLayout(ini, FDescriptor.LayoutSection);
    const lovir::IniFile common(ini);
    for (int c = 0; c < 2 && c < FList->Model()->columnCount(); ++c) {
        // The first two widths are read from CommonSection after the book's own layout and
        // override it, so books that name the same section share them. A missing or zero width
        // changes nothing.
        const int w = common.readInteger(FDescriptor.CommonSection, QStringLiteral("Column%1Width").arg(c), 0);
        if (w > 0) Grid()->setColumnWidth(c, w);
    }
    const int memo = common.readInteger(FDescriptor.CommonSection, QStringLiteral("MemoHeight"), 0);
    QList<int> sizes = ui->Splitter->sizes();
    if (memo > 0 && sizes.size() >= 2) {
        int total = 0;
        for (int s : sizes) total += s;
        for (int& s : sizes) s = 0;
        // The memo gets its saved height and the first pane the rest. With sizes 320 and 80 and a
        // saved 120, the total of 400 becomes 280 and 120. A saved height above the total still
        // leaves the first pane 1.
        sizes.last() = memo;
        sizes.first() = qMax(1, total - memo);
        ui->Splitter->setSizes(sizes);
    }
}

void TBookFrame::SaveLayouts()
{
    const QString ini = DirectoriesIni();
    QDir().mkpath(QFileInfo(ini).absolutePath());
    Grid()->saveLayout(ini, FDescriptor.LayoutSection);
    // Opened only after saveLayout has written to the same file, so this copy starts from a file
    // that already holds the grid's section.
    lovir::IniFile common(ini);
    for (int c = 0; c < 2 && c < FList->Model()->columnCount(); ++c)
        common.writeInteger(FDescriptor.CommonSection, QStringLiteral("Column%1Width").arg(c), Grid()->columnWidth(c));
    const QList<int> sizes = ui->Splitter->sizes();
    // A hidden or collapsed memo has height 0 and is not written, so the last useful height stays
    // in the file.
    if (sizes.size() >= 2 && sizes.last() > 0) common.writeInteger(FDescriptor.CommonSection, QStringLiteral("MemoHeight"), sizes.last());
    common.save();
}
