/*
 * Edits the operators' names, passwords and external codes, and offers this page and its rights
 * page to the settings window as a plug-in. A keystroke in a field puts the current record into
 * edit mode; PostUser then copies the fields into the record, has Validate check it, posts it and
 * reads the list again. Leaving the fields, choosing another operator, the buttons and Apply all
 * end an edit through PostUser. The flags FLoading, FRowsGoing, FPosting and FExitPostQueued keep
 * these paths from setting each other off. The plug-in creates the page on demand, looks up the
 * user's rights first, and owns the transaction behind the lookup and the rights page.
 */
#include "core/UsersSettingFr.h"
#include "ui_UsersSettingFr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/UsersLawFrm.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSetModel.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/ui/PageKeys.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeWidgetItem>

namespace {

const TransactionParams ReadParams = TransactionParams::readCommittedRead();
const TransactionParams WriteParams = TransactionParams::readCommittedWrite();

QString UserText(int id, const QString& login)
{
    // The number goes in first: it cannot contain a place marker, so a name with a percent sign in
    // it is inserted as it stands.
    return QStringLiteral("ID = %1\rName = %2").arg(id).arg(login);
}

} // namespace

// ---------------------------------------------------------------- the users page

TUsersSettingFrame::TUsersSettingFrame(Transaction* LawTr, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TUsersSettingFrame>())
{
    ui->setupUi(this);
    // The list is read in one transaction and changes are written in another, so each can be ended
    // on its own, as CloseUsers and ApplyButtonClick do.
    FReadTr = std::make_unique<Transaction>(CommonDM->Database, ReadParams);
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, WriteParams);

    FUsers_set = std::make_unique<DataSet>(FReadTr.get(), FWriteTr.get());
    DataSet& users = *FUsers_set;
    users.setSelectSql(QStringLiteral(
        R"(SELECT "UserID", "Login", "PswHash", "ExtCode" FROM "sysUsers" WHERE ("Deleted" = 0) ORDER BY "Login")"));
    users.setInsertSql(QStringLiteral(
        R"(INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "ExtCode") VALUES (:UserID, :Login, :PswHash, :ExtCode))"));
    users.setUpdateSql(QStringLiteral(
        R"(UPDATE "sysUsers" SET "UserID" = :UserID, "Login" = :Login, "PswHash" = :PswHash, "ExtCode" = :ExtCode )"
        R"(WHERE "UserID" = :OLD_UserID)"));
    // Deleting only marks the row; the list's condition "Deleted" = 0 then leaves it out, and the
    // record stays in the table.
    users.setDeleteSql(QStringLiteral(R"(UPDATE "sysUsers" SET "Deleted" = 1 WHERE "UserID" = :OLD_UserID)"));
    users.setRefreshSql(QStringLiteral(
        R"(SELECT "UserID", "Login", "PswHash", "ExtCode" FROM "sysUsers" WHERE "UserID" = :UserID)"));
    // Two workplaces must not edit one operator at the same time.
    users.setLockSql(QStringLiteral(
        R"(SELECT "UserID" FROM "sysUsers" WHERE "UserID" = :OLD_UserID FOR UPDATE WITH LOCK)"));
    // Supplies the key of a new row, which is why AddButtonClick sets only the name and the
    // password.
    users.setGenerator(QStringLiteral("UserID"), QStringLiteral("sysGenUserID"));
    users.setPostCommits(true);
    users.beforePost = [this](DataSet& ds) { Validate(ds); };
    users.afterPost = [](DataSet& ds) {
        EventLog->ToLog(114, UserText(ds.fieldByName(QStringLiteral("UserID")).toInt(),
                                      ds.fieldByName(QStringLiteral("Login")).toString()));
    };

    FUsersModel = new DataSetModel(FUsers_set.get(), this);
    FUsersModel->setColumns({QStringLiteral("Login")});
    // While a row goes, the view moves its own current row: that is not the operator's
    // choice. Connected before the view's selection model, so the flag is up first.
    connect(FUsersModel, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { FRowsGoing = true; });
    connect(FUsersModel, &QAbstractItemModel::rowsRemoved, this, [this] { FRowsGoing = false; });
    ui->UsersListBox->setModel(FUsersModel);
    // From the data set to the view. Setting the list's index calls UsersListBoxChanged in turn;
    // FLoading makes it return, so the two do not chase each other.
    connect(FUsers_set.get(), &DataSet::currentRowChanged, this, [this](int row) {
        QScopedValueRollback guard(FLoading, true);
        ui->UsersListBox->setCurrentIndex(FUsersModel->index(row, 0));
        ShowRow();
    });
    // From the view to the data set, the opposite direction. The selection model belongs to the
    // model set above, so this connection has to come after setModel.
    connect(ui->UsersListBox->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TUsersSettingFrame::UsersListBoxChanged);
    // The chosen user's fields are what a row leads to.
    lovir::OnRowAction(ui->UsersListBox, [this](const QModelIndex&) {
        ui->LoginEdit->setFocus(Qt::OtherFocusReason);
        ui->LoginEdit->selectAll();
    });

    // Not a Qt child: a host shows it on its own and gives it back; freed with this page.
    FLawFrame = new TUsersLawFrame(LawTr);

    connect(ui->AddButton, &QPushButton::clicked, this, &TUsersSettingFrame::AddButtonClick);
    connect(ui->DeleteButton, &QPushButton::clicked, this, &TUsersSettingFrame::DeleteButtonClick);
    connect(ui->ApplyButton, &QPushButton::clicked, this, &TUsersSettingFrame::ApplyButtonClick);
    // textEdited is sent for the operator's typing only. With textChanged, ShowRow filling the
    // fields would look like an edit.
    for (QLineEdit* e : {ui->LoginEdit, ui->PswEdit, ui->ExtCodeEdit})
        connect(e, &QLineEdit::textEdited, this, &TUsersSettingFrame::EditorEdited);
    // Watched for the whole application, because the fields are separate widgets and leaving them
    // as a group has no signal of its own.
    connect(qApp, &QApplication::focusChanged, this, &TUsersSettingFrame::FocusChanged);
    ui->DeleteButton->setEnabled(CurrentSessionID == 0);
    FLawFrame->OpenUsers();
}

TUsersSettingFrame::~TUsersSettingFrame()
{
    // Closing the window moves the focus, which would reach this frame half destroyed.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The rights page has no parent here, so nothing else frees it; if a host has destroyed it
    // already, the guarded pointer is null and the delete does nothing.
    delete FLawFrame.data();
    // The view lets go of the model before the data set goes.
    ui->UsersListBox->setModel(nullptr);
    // As a Qt child the model would be destroyed only after the members, and so outlive the data
    // set it reads.
    delete FUsersModel;
}

bool TUsersSettingFrame::Editing() const
{
    return FUsers_set->isEditing();
}

// Gives -1 for a closed list or a row without a key. 0 is a valid key, the administrator's.
int TUsersSettingFrame::UserIDAt(int Row) const
{
    const QVariant id = FUsers_set->isOpen()
        ? FUsers_set->value(Row, FUsers_set->fieldIndex(QStringLiteral("UserID"))) : QVariant();
    return id.isValid() ? id.toInt() : -1;
}

int TUsersSettingFrame::SelectedUserID() const
{
    return UserIDAt(FUsers_set->currentRow());
}

void TUsersSettingFrame::SetLaw(bool WriteLaw)
{
    try {
        FWriteLaw = WriteLaw;
        ui->AddButton->setEnabled(WriteLaw);
        ui->ApplyButton->setEnabled(WriteLaw);
        ui->LoginEdit->setEnabled(WriteLaw);
        ui->PswEdit->setEnabled(WriteLaw);
        ui->ExtCodeEdit->setEnabled(WriteLaw);
        // Deleting needs the write right and no open shift; the other controls need the write
        // right only.
        ui->DeleteButton->setEnabled(WriteLaw && CurrentSessionID == 0);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.SetLaw", "5E75F011"));
    }
}

void TUsersSettingFrame::OpenUsers()
{
    try {
        // A pending edit is dropped without a question before the list is read again.
        CancelEdit();
        Reopen(-1);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.OpenUsers", "5E75F012"));
    }
}

void TUsersSettingFrame::CloseUsers()
{
    try {
        CancelEdit();
        FUsers_set->close();
        // With the data set closed this empties the three fields. The read transaction ends only
        // afterwards, when no open list depends on it.
        ShowRow();
        if (FReadTr->inTransaction())
            FReadTr->commit();
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.CloseUsers", "5E75F013"));
    }
}

// Reads the list again (it is ordered by name) and selects the operator with this key, or
// the first one.
void TUsersSettingFrame::Reopen(int SelectUserID)
{
    FUsers_set->open();
    if (SelectUserID >= 0)
        FUsers_set->locate(QStringLiteral("UserID"), SelectUserID);
    // Needed even after locate: if the row number has not changed, a row change cannot be relied
    // on to refill the fields.
    ShowRow();
}

void TUsersSettingFrame::SelectUser(int UserID)
{
    try {
        // As the operator would choose it in the list: a pending edit is posted first.
        for (int row = 0; row < FUsers_set->recordCount(); ++row)
            if (UserIDAt(row) == UserID)
                ui->UsersListBox->setCurrentIndex(FUsersModel->index(row, 0));
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.SelectUser", "5E75F014"));
    }
}

void TUsersSettingFrame::ShowRow()
{
    // Restores the earlier value at the end and not plain false, so a caller that has already
    // raised FLoading keeps it raised.
    QScopedValueRollback guard(FLoading, true);
    const bool ok = FUsers_set->isOpen() && FUsers_set->currentRow() >= 0;
    auto text = [&](const char* field) {
        return ok ? FUsers_set->fieldByName(QString::fromLatin1(field)).toString() : QString();
    };
    ui->LoginEdit->setText(text("Login"));
    ui->PswEdit->setText(text("PswHash"));
    ui->ExtCodeEdit->setText(text("ExtCode"));
}

void TUsersSettingFrame::UsersListBoxChanged(const QModelIndex& current)
{
    try {
        // Passes only a real choice: not an index set by this page, not the view's own move while
        // a row is removed, and not the row the data set is on already.
        if (FLoading || FRowsGoing || !current.isValid() || current.row() == FUsers_set->currentRow())
            return;
        // Taken before the post, since a post reads the list again. If a renamed operator moves
        // from row 1 to row 4, the rows between shift and the clicked number may belong to
        // somebody else.
        const int wanted = UserIDAt(current.row());
        // Moving to another operator posts the pending edit first; a refused post keeps it.
        if (Editing() && !PostUser()) {
            // Puts the list's mark back on the operator still being edited; FLoading keeps this
            // from counting as another choice.
            QScopedValueRollback guard(FLoading, true);
            ui->UsersListBox->setCurrentIndex(FUsersModel->index(FUsers_set->currentRow(), 0));
            return;
        }
        // The post may have reordered the list: the operator is found by key.
        FUsers_set->locate(QStringLiteral("UserID"), wanted);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.UsersListBoxChanged", "5E75F001"));
    }
}

void TUsersSettingFrame::EditorEdited()
{
    try {
        if (FLoading || Editing())
            return;
        // There is no record to hold the typed text, so ShowRow clears it from the field.
        if (!FUsers_set->isOpen() || FUsers_set->currentRow() < 0) {
            ShowRow();
            return;
        }
        // Only the start of an edit; the text itself is copied by DoPostUser. Later keystrokes
        // return above because Editing() is then true.
        FUsers_set->edit();
    } catch (const DbError& e) {
        // The edit did not start, so the typed character is replaced by the stored value;
        // otherwise the field would show text that belongs to no edit.
        ShowRow();
        if (e.kind() != DbError::Kind::LockConflict) {
            ShowError(ErrorMsg("TUsersSettingFrame.EditorEdited", "5E75F002"));
            return;
        }
        EventLog->ToLog(91, DbError::lockConflictText());
    } catch (...) {
        ShowRow();
        ShowError(ErrorMsg("TUsersSettingFrame.EditorEdited", "5E75F002"));
    }
}

// The data set's check before every post; a refusal is told here and ends the post silently.
void TUsersSettingFrame::Validate(DataSet& Users)
{
    // Set by Apply after a refusal. The next post ends here without a second message, and the flag
    // is cleared so that later posts are checked again.
    if (FSkipValidate) {
        FSkipValidate = false;
        throw EAbort();
    }
    if (Users.fieldByName(QStringLiteral("Login")).toString().isEmpty()) {
        EventLog->ToLog(91, QStringLiteral("Значение поля \"Фамилия\"\rне должно быть пустым"));
        throw EAbort();
    }
    const QString psw = Users.fieldByName(QStringLiteral("PswHash")).toString();
    if (psw.isEmpty()) {
        EventLog->ToLog(91, QStringLiteral("Значение поля \"Пароль\"\rне должно быть пустым"));
        throw EAbort();
    }
    // Only 1 to 6 plain digits: no sign, no blank, nothing a lenient number parse would take.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    // "7" and "0042" pass; "1234567", "+12" and "12 " do not.
    if (!digits.match(psw).hasMatch()) {
        EventLog->ToLog(91, QStringLiteral("Значение поля \"Пароль\"\rдолжно содержать только цифры"));
        throw EAbort();
    }
}

// True means that no edit is left pending, also when there was none. After false the edit may
// still be open or may have been given up, so callers that need to know ask Editing().
bool TUsersSettingFrame::PostUser()
{
    try {
        return DoPostUser();
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.PostUser", "5E75F015"));
    }
    return false;
}

bool TUsersSettingFrame::DoPostUser()
{
    // Without an edit the answer is true. A call that arrives while a post is running gets false
    // as long as the edit is open, and does not post a second time.
    if (!Editing() || FPosting)
        return !Editing();
    QScopedValueRollback guard(FPosting, true);
    DataSet& users = *FUsers_set;
    const QString ext = ui->ExtCodeEdit->text();
    users.setFieldValue(QStringLiteral("Login"), ui->LoginEdit->text());
    users.setFieldValue(QStringLiteral("PswHash"), ui->PswEdit->text());
    // An empty code is stored as NULL and not as an empty string; ShowRow shows NULL as an empty
    // field again.
    users.setFieldValue(QStringLiteral("ExtCode"), ext.isEmpty() ? QVariant() : QVariant(ext));
    try {
        // EAbort comes from Validate, which has told the operator already or was asked to stay
        // silent. Database errors still have to be told, and PostFailed does that.
        users.post();
    } catch (const EAbort&) {
        return false;
    } catch (const DbError& e) {
        PostFailed(e);
        return false;
    }
    // The argument is worked out before the list is read again, so it is the key of the record
    // just posted, a new one included. The operator stays selected even if a changed name moves
    // the row.
    Reopen(SelectedUserID());
    return true;
}

// A refused post is told as a warning and stays pending; an unforeseen one is cancelled.
void TUsersSettingFrame::PostFailed(const DbError& E)
{
    if (E.kind() == DbError::Kind::LockConflict) {
        // The data set has given the edit up already.
        ShowRow();
        EventLog->ToLog(91, DbError::lockConflictText());
    } else if (E.exceptionName() == QLatin1String("EDuplicateRecord"))
        EventLog->ToLog(91, QStringLiteral("Дублирующая запись."));
    else if (E.kind() == DbError::Kind::NotNull)
        EventLog->ToLog(91, QStringLiteral("Пустое одно из обязательных полей."));
    else if (E.exceptionName() == QLatin1String("ESystemValueChange"))
        EventLog->ToLog(91, QStringLiteral("Нельзя изменить наименование администратора."));
    else {
        // Given up on purpose: if the edit stayed open, choosing another operator or adding one
        // would run into the same error again.
        CancelEdit();
        EventLog->ToLog(94, E.text());
    }
}

void TUsersSettingFrame::CancelEdit()
{
    // Called without asking whether an edit is open, as in OpenUsers and CloseUsers. ShowRow then
    // replaces the typed text by the stored values.
    FUsers_set->cancel();
    ShowRow();
}

void TUsersSettingFrame::AddButtonClick()
{
    try {
        // The insert needs the data set free of an earlier edit, so that one is posted first; if
        // it is refused, nothing is added.
        if (Editing() && !PostUser())
            return;
        if (!FUsers_set->isOpen())
            return;
        FUsers_set->insert();
        // Name and password have to be filled before the post, as Validate refuses empty ones.
        FUsers_set->setFieldValue(QStringLiteral("Login"), QStringLiteral("<Новый пользователь>"));
        FUsers_set->setFieldValue(QStringLiteral("PswHash"), QString::fromLatin1(DefaultUserPassword));
        // Must come before PostUser, which copies the fields into the record. Otherwise the new
        // row would get the name, password and code of the operator shown before.
        ShowRow();
        if (!PostUser())
            return;
        if (ui->LoginEdit->isEnabled() && ui->LoginEdit->isVisible())
            ui->LoginEdit->setFocus();
        // PostUser has read the list again and stands on the new row, so this is the generated
        // key.
        const int id = SelectedUserID();
        SelectUser(id);
        EventLog->ToLog(112, QStringLiteral("ID = %1").arg(id));
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.AddButtonClick", "5E75F003"));
    }
}

void TUsersSettingFrame::DeleteButtonClick()
{
    try {
        const int id = SelectedUserID();
        // No operator is selected.
        if (id < 0)
            return;
        if (id == 0) {
            EventLog->ToLog(91, QStringLiteral("Нельзя удалять пользователя c\rправами администратора!"));
            return;
        }
        // Asked again although the button is disabled during a shift: its state is set only in the
        // constructor and in SetLaw, and a shift may have been opened since.
        if (CurrentSessionID != 0) {
            EventLog->ToLog(91, QStringLiteral("Нельзя удалять пользователей при открытой смене!"));
            return;
        }
        // The journal answers False when the operator confirmed.
        if (EventLog->ToLog(92, QStringLiteral("Вы хотите удалить пользователя?")))
            return;
        // After the question, so that an operator who answers no keeps the pending edit.
        CancelEdit();
        // Read between cancel and remove: earlier it could be a half-typed name, later the current
        // row would be a different operator.
        const QString login = FUsers_set->fieldByName(QStringLiteral("Login")).toString();
        try {
            FUsers_set->remove();
        } catch (const DbError& e) {
            // Only a lock held elsewhere is an ordinary refusal; other database errors go on to
            // the outer handler.
            if (e.kind() != DbError::Kind::LockConflict)
                throw;
            EventLog->ToLog(91, DbError::lockConflictText());
            return;
        }
        // Journalled once the row is really gone from the list, which has moved on.
        EventLog->ToLog(113, UserText(id, login));
        ShowRow();
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.DeleteButtonClick", "5E75F004"));
    }
}

void TUsersSettingFrame::ApplyButtonClick()
{
    try {
        if (Editing() && !PostUser())
            return;
        // The write transaction is ended, while the read one is committed with its context kept,
        // so the open list stays usable.
        if (FWriteTr->inTransaction())
            FWriteTr->commit();
        if (FReadTr->inTransaction())
            FReadTr->commitRetaining();
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.ApplyButtonClick", "5E75F005"));
    }
}

void TUsersSettingFrame::FocusChanged(QWidget* old, QWidget* now)
{
    try {
        const bool wasIn = old && ui->UserGroupBox->isAncestorOf(old);
        const bool isIn = now && ui->UserGroupBox->isAncestorOf(now);
        // Moving from one field to another inside the group is no exit. When now is null, the
        // focus has left the application, and that counts as one.
        if (!wasIn || isIn || !Editing() || FExitPostQueued)
            return;
        // Queued, so that whatever took the focus (another page of the settings window asking
        // Apply) acts first and the operator hears of a refused edit once.
        FExitPostQueued = true;
        // With this page as the context object, the call is dropped if the page is destroyed
        // first.
        QTimer::singleShot(0, this, [this] {
            FExitPostQueued = false;
            try {
                // Asked again, because the edit may have been posted or cancelled between the
                // focus change and this call.
                if (Editing())
                    PostUser();
            } catch (...) {
                ShowError(ErrorMsg("TUsersSettingFrame.UserGroupBoxExit", "5E75F006"));
            }
        });
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.FocusChanged", "5E75F007"));
    }
}

bool TUsersSettingFrame::Apply(bool Force)
{
    try {
        const bool posted = PostUser();
        // A refused edit keeps the page open unless Force is set. With Force the page closes all
        // the same, and CloseUsers drops what could not be posted.
        if (!posted && !Force) {
            // The focus change that led here may have queued another post of the same edit; this
            // keeps it from repeating the message.
            FSkipValidate = true;
            return false;
        }
        CloseUsers();
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.Apply", "5E75F008"));
        return Force;
    }
    return true;
}

// ---------------------------------------------------------------- the plug-in object

TUsersSettingPlugin::TUsersSettingPlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
    // One transaction serves both the lookup and the rights page, so the lookup also sees ticks
    // that are not committed yet.
    FLawTr = std::make_unique<Transaction>(CommonDM->Database, WriteParams);
    FLookup = std::make_unique<TUsersLawLookup>(FLawTr.get());
}

TUsersSettingPlugin::~TUsersSettingPlugin()
{
    try {
        // Order matters: the page holds the rights data sets and the lookup holds the transaction,
        // so both go before it is committed and freed. A page already destroyed by its host leaves
        // a null pointer, and the delete is harmless.
        delete FFrame.data();
        FLookup.reset();
        if (FLawTr->inTransaction())
            FLawTr->commit();
    } catch (...) {
        // Reported here, since an exception leaving a destructor would end the program.
        ShowError(ErrorMsg("TUsersSettingPlugin.Destroy", "5E75F009"));
    }
}

TPluginInfo TUsersSettingPlugin::Info()
{
    return ModuleInfo(QStringLiteral("Users setup frame plugin"), QString::fromLatin1(UsersPluginGUID));
}

TPluginInfo TUsersSettingPlugin::GetInfo()
{
    return Info();
}

TUsersSettingFrame* TUsersSettingPlugin::Page()
{
    // Built at the first request, and again if a host has destroyed the earlier page. The running
    // number keeps the object names distinct: TUsersSettingFrame1, then TUsersSettingFrame2.
    if (!FFrame) {
        FFrame = new TUsersSettingFrame(FLawTr.get());
        static int number = 0;
        FFrame->setObjectName(QStringLiteral("TUsersSettingFrame%1").arg(++number));
    }
    return FFrame.data();
}

QWidget* TUsersSettingPlugin::Frame()
{
    try {
        // The rights are looked up at each request, so a change made on the rights page takes
        // effect the next time this page is shown. Without the read right there is no page, and
        // the caller gets nullptr.
        FLookup->GetAllLawByID(QString::fromLatin1(UsersPluginGUID), FReadLaw, FWriteLaw);
        if (!FReadLaw)
            return nullptr;
        TUsersSettingFrame* page = Page();
        page->SetLaw(FWriteLaw);
        page->OpenUsers();
        return page;
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingPlugin.Frame", "5E75F00A"));
    }
    return nullptr;
}

void TUsersSettingPlugin::AssignNode(QTreeWidgetItem* Node)
{
    try {
        FLookup->GetAllLawByID(QString::fromLatin1(UsersPluginGUID), FReadLaw, FWriteLaw);
        if (Node && FWriteLaw) {
            // Earlier children are removed first, so repeated calls still leave one rights node.
            // Its code in UserRole is how Frame(Node) recognises it.
            qDeleteAll(Node->takeChildren());
            auto* child = new QTreeWidgetItem(Node, {QStringLiteral("Права доступа")});
            child->setData(0, Qt::UserRole, UsersLawPageCode);
            Node->setExpanded(true);
        }
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingPlugin.AssignNode", "5E75F00B"));
    }
}

QWidget* TUsersSettingPlugin::Frame(QTreeWidgetItem* Node)
{
    try {
        // Called even when the rights page is wanted, because it refreshes FWriteLaw, which the
        // next test uses.
        QWidget* result = Frame();
        // The isValid test tells a node without data from one with a code, since toInt gives 0 for
        // missing data.
        if (Node && FWriteLaw && Node->data(0, Qt::UserRole).toInt() == UsersLawPageCode
            && Node->data(0, Qt::UserRole).isValid()) {
            TUsersLawFrame* law = Page()->LawFrame();
            law->OpenUsers();
            return law;
        }
        return result;
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingPlugin.FrameOfNode", "5E75F00C"));
    }
    return nullptr;
}

bool TUsersSettingPlugin::Apply(bool Force)
{
    try {
        // A page that was never built has nothing pending, so the settings window may go on.
        return FFrame ? FFrame->Apply(Force) : true;
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingPlugin.Apply", "5E75F00D"));
    }
    return Force;
}

bool TUsersSettingPlugin::GetLawByID(const QString& PluginID, quint8 Law)
{
    try {
        bool read = false, write = false;
        FLookup->GetAllLawByID(PluginID, read, write);
        // Law 1 asks for reading and 2 for writing; any other number is answered with false.
        return Law == 1 ? read : Law == 2 ? write : false;
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingPlugin.GetLawByID", "5E75F00E"));
    }
    return false;
}

void TUsersSettingPlugin::GetAllLawByID(const QString& PluginID, bool& ReadLaw, bool& WriteLaw)
{
    ReadLaw = WriteLaw = false;
    try {
        FLookup->GetAllLawByID(PluginID, ReadLaw, WriteLaw);
    } catch (...) {
        // Cleared once more, as the lookup may have set one of the two before it failed; an error
        // then grants nothing.
        ReadLaw = WriteLaw = false;
        ShowError(ErrorMsg("TUsersSettingPlugin.GetAllLawByID", "5E75F00F"));
    }
}

quint8 TUsersSettingPlugin::GetLawMaskByID(const QString& PluginID)
{
    try {
        bool read = false, write = false;
        FLookup->GetAllLawByID(PluginID, read, write);
        return LawMask(read, write);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingPlugin.GetLawMaskByID", "5E75F010"));
    }
    return 0;
}

void RegisterUsersSettingPlugin()
{
    // Registers a factory and a description. The description comes from the static Info(), so the
    // plug-in can be listed without creating an object and its transaction.
    RegisterPlugin(PluginIndexByID(QString::fromLatin1(UsersPluginGUID)),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TUsersSettingPlugin>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TUsersSettingPlugin::Info(); });
}
