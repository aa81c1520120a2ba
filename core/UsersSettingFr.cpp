#include "core/UsersSettingFr.h"
#include "ui_UsersSettingFr.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "core/GlobalUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/UsersLawFrm.h"
#include "platform/db/Database.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTimer>
#include <QTreeWidgetItem>

namespace {

const TransactionParams ReadParams =
    TransactionParams::fromWords({"read", "nowait", "rec_version", "read_committed"});
const TransactionParams WriteParams =
    TransactionParams::fromWords({"write", "nowait", "rec_version", "read_committed"});

QString UserText(int id, const QString& login)
{
    return QStringLiteral("ID = %1\rName = %2").arg(id).arg(login);
}

} // namespace

// ---------------------------------------------------------------- the users page

TUsersSettingFrame::TUsersSettingFrame(Transaction* LawTr, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TUsersSettingFrame>())
{
    ui->setupUi(this);
    FReadTr = std::make_unique<Transaction>(CommonDM->Database, ReadParams);
    FWriteTr = std::make_unique<Transaction>(CommonDM->Database, WriteParams);
    // Not a Qt child: a host shows it on its own and gives it back; freed with this page.
    FLawFrame = new TUsersLawFrame(LawTr);

    connect(ui->AddButton, &QPushButton::clicked, this, &TUsersSettingFrame::AddButtonClick);
    connect(ui->DeleteButton, &QPushButton::clicked, this, &TUsersSettingFrame::DeleteButtonClick);
    connect(ui->ApplyButton, &QPushButton::clicked, this, &TUsersSettingFrame::ApplyButtonClick);
    connect(ui->UsersListBox, &QListWidget::currentRowChanged, this, &TUsersSettingFrame::UsersListBoxChanged);
    for (QLineEdit* e : {ui->LoginEdit, ui->PswEdit, ui->ExtCodeEdit})
        connect(e, &QLineEdit::textEdited, this, &TUsersSettingFrame::EditorEdited);
    connect(qApp, &QApplication::focusChanged, this, &TUsersSettingFrame::FocusChanged);
    ui->DeleteButton->setEnabled(CurrentSessionID == 0);
    FLawFrame->OpenUsers();
}

TUsersSettingFrame::~TUsersSettingFrame()
{
    delete FLawFrame.data();
}

int TUsersSettingFrame::SelectedUserID() const
{
    return FCurrentRow >= 0 && FCurrentRow < FUsers.size() ? FUsers[FCurrentRow].UserID : -1;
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
        ui->DeleteButton->setEnabled(WriteLaw && CurrentSessionID == 0);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.SetLaw", "5E75F011"));
    }
}

void TUsersSettingFrame::OpenUsers()
{
    try {
        CancelEdit();
        LoadUsers(-1);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.OpenUsers", "5E75F012"));
    }
}

void TUsersSettingFrame::CloseUsers()
{
    try {
        CancelEdit();
        QScopedValueRollback guard(FLoading, true);
        FUsers.clear();
        ui->UsersListBox->clear();
        FCurrentRow = -1;
        ShowRow(-1);
        if (FReadTr->inTransaction())
            FReadTr->commit();
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.CloseUsers", "5E75F013"));
    }
}

void TUsersSettingFrame::LoadUsers(int selectUserID)
{
    QScopedValueRollback guard(FLoading, true);
    FUsers.clear();
    Query q(FReadTr.get(), QStringLiteral(
        "SELECT \"UserID\", \"Login\", \"PswHash\", \"ExtCode\" FROM \"sysUsers\" WHERE (\"Deleted\" = 0) ORDER BY \"Login\""));
    q.execute();
    while (q.next())
        FUsers.push_back({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    ui->UsersListBox->clear();
    int row = FUsers.isEmpty() ? -1 : 0;
    for (int i = 0; i < FUsers.size(); ++i) {
        auto* item = new QListWidgetItem(FUsers[i].Login, ui->UsersListBox);
        item->setData(Qt::UserRole, FUsers[i].UserID);
        if (FUsers[i].UserID == selectUserID)
            row = i;
    }
    FCurrentRow = row;
    ui->UsersListBox->setCurrentRow(row);
    ShowRow(row);
}

void TUsersSettingFrame::SelectUser(int UserID)
{
    try {
        for (int i = 0; i < FUsers.size(); ++i)
            if (FUsers[i].UserID == UserID)
                ui->UsersListBox->setCurrentRow(i);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.SelectUser", "5E75F014"));
    }
}

void TUsersSettingFrame::ShowRow(int row)
{
    const bool ok = row >= 0 && row < FUsers.size();
    ui->LoginEdit->setText(ok ? FUsers[row].Login : QString());
    ui->PswEdit->setText(ok ? FUsers[row].PswHash : QString());
    ui->ExtCodeEdit->setText(ok ? FUsers[row].ExtCode : QString());
}

void TUsersSettingFrame::UsersListBoxChanged(int row)
{
    try {
        if (FLoading || row == FCurrentRow)
            return;
        // Moving to another operator posts the pending edit first; a refused post keeps it.
        if (Editing() && !PostUser()) {
            QScopedValueRollback guard(FLoading, true);
            ui->UsersListBox->setCurrentRow(FCurrentRow);
            return;
        }
        if (FLoading)
            return;
        FCurrentRow = ui->UsersListBox->currentRow();
        ShowRow(FCurrentRow);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.UsersListBoxChanged", "5E75F001"));
    }
}

bool TUsersSettingFrame::LockRow(int UserID)
{
    // Two workplaces must not edit one operator at the same time.
    try {
        Query q(FWriteTr.get(), QStringLiteral(
            "SELECT \"UserID\" FROM \"sysUsers\" WHERE \"UserID\" = :UserID FOR UPDATE WITH LOCK"));
        q.setParam(QStringLiteral("UserID"), UserID);
        q.execute();
        while (q.next()) {
        }
        return true;
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::LockConflict)
            throw;
    }
    if (FWriteTr->inTransaction())
        FWriteTr->rollback();
    EventLog->ToLog(91, DbError::lockConflictText());
    return false;
}

void TUsersSettingFrame::EditorEdited()
{
    try {
        if (FLoading || FState != TState::Browse)
            return;
        const int id = SelectedUserID();
        if (id < 0) {
            ShowRow(-1);
            return;
        }
        if (!LockRow(id)) {
            ShowRow(FCurrentRow);
            return;
        }
        FState = TState::Edit;
        FEditUserID = id;
    } catch (...) {
        ShowRow(FCurrentRow);
        ShowError(ErrorMsg("TUsersSettingFrame.EditorEdited", "5E75F002"));
    }
}

bool TUsersSettingFrame::Validate()
{
    if (FSkipValidate) {
        FSkipValidate = false;
        return false;
    }
    if (ui->LoginEdit->text().isEmpty()) {
        EventLog->ToLog(91, QStringLiteral("Значение поля \"Фамилия\"\rне должно быть пустым"));
        return false;
    }
    const QString psw = ui->PswEdit->text();
    if (psw.isEmpty()) {
        EventLog->ToLog(91, QStringLiteral("Значение поля \"Пароль\"\rне должно быть пустым"));
        return false;
    }
    // Only 1 to 6 plain digits: no sign, no blank, nothing a lenient number parse would take.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,6}$"));
    if (!digits.match(psw).hasMatch()) {
        EventLog->ToLog(91, QStringLiteral("Значение поля \"Пароль\"\rдолжно содержать только цифры"));
        return false;
    }
    return true;
}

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
    if (FState == TState::Browse || FPosting)
        return FState == TState::Browse;
    QScopedValueRollback guard(FPosting, true);
    if (!Validate())
        return false;
    const QString login = ui->LoginEdit->text();
    const QString ext = ui->ExtCodeEdit->text();
    try {
        Query q(FWriteTr.get());
        if (FState == TState::Insert)
            q.setSql(QStringLiteral(
                "INSERT INTO \"sysUsers\" (\"UserID\", \"Login\", \"PswHash\", \"ExtCode\") "
                "VALUES (:UserID, :Login, :PswHash, :ExtCode)"));
        else {
            q.setSql(QStringLiteral(
                "UPDATE \"sysUsers\" SET \"UserID\" = :UserID, \"Login\" = :Login, \"PswHash\" = :PswHash, "
                "\"ExtCode\" = :ExtCode WHERE \"UserID\" = :OLD_UserID"));
            q.setParam(QStringLiteral("OLD_UserID"), FEditUserID);
        }
        q.setParam(QStringLiteral("UserID"), FEditUserID);
        q.setParam(QStringLiteral("Login"), login);
        q.setParam(QStringLiteral("PswHash"), ui->PswEdit->text());
        q.setParam(QStringLiteral("ExtCode"), ext.isEmpty() ? QVariant() : QVariant(ext));
        q.execute();
        FWriteTr->commit();
    } catch (const DbError& e) {
        const QString text = e.text();
        if (e.kind() == DbError::Kind::LockConflict) {
            CancelEdit();
            EventLog->ToLog(91, DbError::lockConflictText());
        } else if (text.contains(QLatin1String("EDuplicateRecord")))
            EventLog->ToLog(91, QStringLiteral("Дублирующая запись."));
        else if (text.contains(QLatin1String("null")))
            EventLog->ToLog(91, QStringLiteral("Пустое одно из обязательных полей."));
        else if (text.contains(QLatin1String("ESystemValueChange")))
            EventLog->ToLog(91, QStringLiteral("Нельзя изменить наименование администратора."));
        else {
            CancelEdit();
            EventLog->ToLog(94, text);
        }
        return false;
    }
    const int id = FEditUserID;
    FState = TState::Browse;
    FEditUserID = -1;
    LoadUsers(id);
    EventLog->ToLog(114, UserText(id, login));
    return true;
}

void TUsersSettingFrame::CancelEdit()
{
    if (FWriteTr && FWriteTr->inTransaction())
        FWriteTr->rollback();
    FState = TState::Browse;
    FEditUserID = -1;
    QScopedValueRollback guard(FLoading, true);
    ShowRow(FCurrentRow);
}

void TUsersSettingFrame::AddButtonClick()
{
    try {
        if (Editing() && !PostUser())
            return;
        const int id = int(CommonDM->Database->genId(QStringLiteral("sysGenUserID")));
        FState = TState::Insert;
        FEditUserID = id;
        {
            QScopedValueRollback guard(FLoading, true);
            ui->LoginEdit->setText(QStringLiteral("<Новый пользователь>"));
            ui->PswEdit->setText(QString::fromLatin1(DefaultUserPassword));
            ui->ExtCodeEdit->clear();
        }
        if (!PostUser())
            return;
        if (ui->LoginEdit->isEnabled() && ui->LoginEdit->isVisible())
            ui->LoginEdit->setFocus();
        SelectUser(id);
        EventLog->ToLog(112, QStringLiteral("ID = %1").arg(id));
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.AddButtonClick", "5E75F003"));
    }
}

void TUsersSettingFrame::DeleteButtonClick()
{
    try {
        const int row = FCurrentRow;
        if (row < 0 || row >= FUsers.size())
            return;
        const TUserRow user = FUsers[row];
        if (user.UserID == 0) {
            EventLog->ToLog(91, QStringLiteral("Нельзя удалять пользователя c\rправами администратора!"));
            return;
        }
        if (CurrentSessionID != 0) {
            EventLog->ToLog(91, QStringLiteral("Нельзя удалять пользователей при открытой смене!"));
            return;
        }
        // The journal answers False when the operator confirmed.
        if (EventLog->ToLog(92, QStringLiteral("Вы хотите удалить пользователя?")))
            return;
        CancelEdit();
        try {
            Query q(FWriteTr.get(), QStringLiteral(
                "UPDATE \"sysUsers\" SET \"Deleted\" = 1 WHERE \"UserID\" = :OLD_UserID"));
            q.setParam(QStringLiteral("OLD_UserID"), user.UserID);
            q.execute();
            FWriteTr->commit();
        } catch (const DbError& e) {
            if (FWriteTr->inTransaction())
                FWriteTr->rollback();
            if (e.kind() != DbError::Kind::LockConflict)
                throw;
            EventLog->ToLog(91, DbError::lockConflictText());
            return;
        }
        // Journalled once the row is really gone from the list.
        EventLog->ToLog(113, UserText(user.UserID, user.Login));
        const int next = row + 1 < FUsers.size() ? FUsers[row + 1].UserID
                         : row > 0               ? FUsers[row - 1].UserID
                                                 : -1;
        LoadUsers(next);
    } catch (...) {
        ShowError(ErrorMsg("TUsersSettingFrame.DeleteButtonClick", "5E75F004"));
    }
}

void TUsersSettingFrame::ApplyButtonClick()
{
    try {
        if (Editing() && !PostUser())
            return;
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
        if (!wasIn || isIn || !Editing() || FExitPostQueued)
            return;
        // Queued, so that whatever took the focus (another page of the settings window asking
        // Apply) acts first and the operator hears of a refused edit once.
        FExitPostQueued = true;
        QTimer::singleShot(0, this, [this] {
            FExitPostQueued = false;
            try {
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
        if (!posted && !Force) {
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
    FLawTr = std::make_unique<Transaction>(CommonDM->Database, WriteParams);
    FLookup = std::make_unique<TUsersLawLookup>(FLawTr.get());
}

TUsersSettingPlugin::~TUsersSettingPlugin()
{
    try {
        delete FFrame.data();
        FLookup.reset();
        if (FLawTr->inTransaction())
            FLawTr->commit();
    } catch (...) {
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
        QWidget* result = Frame();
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
    RegisterPlugin(PluginIndexByID(QString::fromLatin1(UsersPluginGUID)),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TUsersSettingPlugin>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = TUsersSettingPlugin::Info(); });
}
