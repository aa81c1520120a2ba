/*
 * Lets an operator into the program and records who that is in the CurrentUser globals. UserQuery
 * drives it: it asks the shift session for its state, then builds a TPasswordForm and either fills
 * it from an ini file or runs it as a modal window. The form keeps all loaded users in FAll and
 * the filtered ones in FListed, whose order matches the combo box row for row. Keys from the form
 * and its controls pass through eventFilter to HandleKey, which leads to the same OkStep and
 * CancelStep as the buttons. OkStep alone fills the globals; a mismatch or a cancelled form clears
 * them.
 */
#include "core/PasswordFrm.h"

#include "ui_PasswordFrm.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GlobalUnit.h"
#include "core/PluginSDKUnit.h"
#include "core/SessionSDKUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/ColorRef.h"
#include "platform/ui/Contrast.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <algorithm>

using namespace lovir;

namespace {

// Puts the operator globals back to "nobody", so that a failed or cancelled login does not leave
// the previous operator's data behind.
void ClearOperator()
{
    CurrentUserID = -1;
    CurrentUserName.clear();
    CurrentUserPswHash = -1;
    CurrentUserExtCode.clear();
}

bool IsDigitKey(int key)
{
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}

// The key that carries "/" on a Latin layout ("." on a Russian one), found by its position.
bool IsSlashKey(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Slash || e->key() == Qt::Key_Question || e->nativeScanCode() == 61;
}

} // namespace

TPasswordForm::TPasswordForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_ui(std::make_unique<Ui::TPasswordForm>())
{
    m_ui->setupUi(this);
    // The size comes from setupUi, so it can be fixed only after that call.
    setFixedSize(size());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorFromRef(0xAF6A00));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    const quint32 back = quint32(IniFile(QStringLiteral("ini\\LocalSetting.ini"))
                                     .readInteger(QStringLiteral("Colors"), QStringLiteral("BackFontColor"), 13889502));
    for (QWidget* w : {static_cast<QWidget*>(m_ui->UserName_ComboBox), static_cast<QWidget*>(m_ui->Password_Edit)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, ColorFromRef(back));
        p.setColor(QPalette::Button, ColorFromRef(back));
        w->setPalette(p);
    }
    // A warning in white on red: red letters do not read on the blue.
    QPalette fault = m_ui->PasswordFault_Label->palette();
    fault.setColor(QPalette::Window, QColor(0xB0, 0, 0));
    fault.setColor(QPalette::WindowText, Qt::white);
    m_ui->PasswordFault_Label->setPalette(fault);
    // A child label does not paint its own Window colour unless it fills its background; without
    // this the red would not show.
    m_ui->PasswordFault_Label->setAutoFillBackground(true);
    m_ui->PasswordFault_Label->setAlignment(Qt::AlignCenter);
    m_ui->PasswordFault_Label->hide();
    FitFaultLabel();
    connect(m_ui->OkBtn, &QPushButton::clicked, this, [this] { OkStep(); });
    connect(m_ui->CancelBtn, &QPushButton::clicked, this, [this] { CancelStep(); });
    // Fires for text set by HandleKey as well as for typed text, so the warning goes away at the
    // next change of the password.
    connect(m_ui->Password_Edit, &QLineEdit::textChanged, this, [this] { m_ui->PasswordFault_Label->hide(); });
    // A key press goes first to the widget that has the focus, so the filter has to sit on each
    // control and on the open list, not just on the form. A press that a control ignores travels
    // on to the form and can reach the filter a second time.
    for (QObject* o : {static_cast<QObject*>(m_ui->UserName_ComboBox), static_cast<QObject*>(m_ui->UserName_ComboBox->view()),
                       static_cast<QObject*>(m_ui->Password_Edit), static_cast<QObject*>(m_ui->OkBtn),
                       static_cast<QObject*>(m_ui->CancelBtn), static_cast<QObject*>(this)})
        o->installEventFilter(this);
    // Nothing here catches a database failure; it leaves the constructor and is reported by
    // UserQuery.
    LoadUsers();
}

TPasswordForm::~TPasswordForm() = default;

// Reads the users not marked as deleted into FAll and rebuilds the visible list. FAll is cleared
// only after the query has run, so a failure in execute leaves the previous users in place.
void TPasswordForm::LoadUsers()
{
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT "UserID", "Login", "PswHash", "ExtCode" FROM "sysUsers"
                                   WHERE "Deleted" = 0 ORDER BY "Login")"));
    q.execute();
    FAll.clear();
    while (q.next())
        FAll.append({q.value("UserID").toInt(), q.value("Login").toString(), q.value("PswHash").toString(),
                     q.value("ExtCode").toString()});
    q.close();
    tr.commit();
    ApplyFilter();
}

// Works on the rows already loaded, without a new query. UserID matters only with
// TFilter::OneUser.
void TPasswordForm::SetFilter(TFilter Filter, qint32 UserID)
{
    FFilter = Filter;
    FFilterUser = UserID;
    ApplyFilter();
}

// Rebuilds FListed and the combo box together, since Selected and SelectLogin use a combo box
// index directly as an index into FListed. With users 0, 5 and 7 loaded, NoAdministrator lists 5
// and 7, and OneUser with 7 lists one row. The selection moves to the first row, or to -1 when the
// list is empty.
void TPasswordForm::ApplyFilter()
{
    FListed.clear();
    for (const TUserRow& r : FAll) {
        // UserID 0 is the administrator, the same row that ResetAdministrator updates.
        if (FFilter == TFilter::NoAdministrator && r.UserID == 0) continue;
        if (FFilter == TFilter::OneUser && r.UserID != FFilterUser) continue;
        FListed.append(r);
    }
    QComboBox* box = m_ui->UserName_ComboBox;
    box->clear();
    for (const TUserRow& r : FListed) box->addItem(r.Login, r.UserID);
    box->setCurrentIndex(FListed.isEmpty() ? -1 : 0);
}

// The comparison is case-sensitive, and the current selection stays as it was when nothing
// matches.
bool TPasswordForm::SelectLogin(const QString& Login)
{
    for (int i = 0; i < FListed.size(); ++i)
        if (FListed.at(i).Login == Login) {
            m_ui->UserName_ComboBox->setCurrentIndex(i);
            return true;
        }
    return false;
}

// The pointer leads into FListed, so it is good only until the next ApplyFilter; copy the row to
// keep it longer. Null means that nothing is selected.
const TPasswordForm::TUserRow* TPasswordForm::Selected() const
{
    const int i = m_ui->UserName_ComboBox->currentIndex();
    return i >= 0 && i < FListed.size() ? &FListed.at(i) : nullptr;
}

// State 1 is a closed shift and other values show as open; UserQuery has already turned back on 0.
void TPasswordForm::SetSessionState(quint8 State)
{
    if (State == 1) {
        m_ui->SessionStateLbl->setText(QStringLiteral("Смена закрыта"));
        SetReadableTextColor(m_ui->SessionStateLbl, ColorFromRef(12632256));
    } else {
        m_ui->SessionStateLbl->setText(QStringLiteral("Смена открыта"));
        SetReadableTextColor(m_ui->SessionStateLbl, ColorFromRef(0x00D500));
    }
}

// Both passwords are compared as decimal numbers, not as text: a stored "0042" matches a typed 42.
// Empty or non-numeric text on either side fails the conversion and counts as a mismatch, as does
// having no user selected.
bool TPasswordForm::OkStep()
{
    try {
        const TUserRow* user = Selected();
        const QString login = user ? user->Login : QString();
        bool typedOk = false, storedOk = false;
        const qlonglong typed = m_ui->Password_Edit->text().toLongLong(&typedOk);
        const qlonglong stored = user ? user->PswHash.trimmed().toLongLong(&storedOk) : 0;
        if (user && typedOk && storedOk && typed == stored) {
            // Logged before the globals are set, so if logging throws, no operator has been
            // entered.
            if (EventLog) EventLog->ToLog(21, login);
            CurrentUserName = user->Login;
            CurrentUserID = user->UserID;
            CurrentUserPswHash = qint32(stored);
            CurrentUserExtCode = user->ExtCode;
            accept();
            return true;
        }
        m_ui->PasswordFault_Label->show();
        if (EventLog) EventLog->ToLog(22, login);
        ClearOperator();
    } catch (...) {
        ShowError(ErrorMsg("TPasswordForm.OkStep", "7A3C2101"));
    }
    return false;
}

// While the list is open the first call only closes it; the next one clears the operator and
// closes the form.
void TPasswordForm::CancelStep()
{
    if (m_ui->UserName_ComboBox->view()->isVisible()) {
        m_ui->UserName_ComboBox->hidePopup();
        return;
    }
    ClearOperator();
    // The qualified call is needed: a plain reject() would come back here through the override and
    // recurse without end.
    QDialog::reject();
}

// Sends QDialog's own ways of closing through CancelStep, so that they clear the operator too.
void TPasswordForm::reject()
{
    CancelStep();
}

void TPasswordForm::ResetAdministrator()
{
    const TFilter filter = FFilter;
    try {
        // ToLog also puts the question here: a true result ends the method with nothing changed,
        // and so does a missing event log.
        if (!EventLog || EventLog->ToLog(93, QStringLiteral("Установить по умолчанию пароль Администратора?"))) return;
        FFilter = TFilter::All;
        LoadUsers();
        bool found = false;
        for (const TUserRow& r : FAll) found = found || r.UserID == 0;
        if (found) {
            Transaction tr(CommonDM->Database, TransactionParams::readCommittedWrite());
            Query q(&tr, QStringLiteral(R"(UPDATE "sysUsers" SET "UserID" = ?"UserID", "Login" = ?"Login", "PswHash" = ?"PswHash"
                                           WHERE "UserID" = ?"OLD_UserID")"));
            q.setParam("UserID", 0);
            q.setParam("Login", QStringLiteral("Администратор"));
            q.setParam("PswHash", QString::number(DefaultAdministratorPassword));
            q.setParam("OLD_UserID", 0);
            q.execute();
            tr.commit();
            // The update has the last word: if the row disappeared after the list was read, no
            // rows are affected and the "not found" message is logged.
            found = q.rowsAffected() > 0;
        }
        if (found) {
            EventLog->ToLog(23, QStringLiteral("Пароль Администратора установлен по умолчанию"));
        } else {
            EventLog->ToLog(94, QStringLiteral("Не найдена запись Администратора в таблице dcUsers"));
        }
        // The caller's filter returns before the reload, which also brings the new password into
        // FAll for the next OkStep.
        FFilter = filter;
        LoadUsers();
    } catch (...) {
        FFilter = filter;
        // Refilters the rows in memory instead of reading again, so the handler does not depend on
        // a database that may just have failed.
        ApplyFilter();
        ShowError(ErrorMsg("TPasswordForm.ResetAdministrator", "7A3C2102"));
    }
}

// "Пароль неверен" gets the room its text needs, the window growing to the right when the
// font is wider than the room laid out for it; the buttons stay centred.
void TPasswordForm::FitFaultLabel()
{
    QLabel* fault = m_ui->PasswordFault_Label;
    const int need = fault->fontMetrics().horizontalAdvance(fault->text()) + 2 * fault->margin() + 8;
    if (need <= fault->width()) return;
    // The gap to the right of the label is kept. In a 300 wide window with the label at 180 and
    // 100 wide, right() is 279 and the gap 20; a need of 130 moves right() to 309, so grow is 309
    // + 1 + 20 - 300 = 30. The window becomes 330 wide and the buttons move by 15.
    const int margin = std::max(0, width() - fault->geometry().right() - 1);
    fault->resize(need, fault->height());
    const int grow = fault->geometry().right() + 1 + margin - width();
    if (grow <= 0) return;
    setFixedWidth(width() + grow);
    for (QWidget* w : {static_cast<QWidget*>(m_ui->OkBtn), static_cast<QWidget*>(m_ui->CancelBtn)}) w->move(w->x() + grow / 2, w->y());
    m_ui->SessionStateLbl->resize(m_ui->SessionStateLbl->width() + grow, m_ui->SessionStateLbl->height());
    m_ui->UserName_ComboBox->resize(m_ui->UserName_ComboBox->width() + grow, m_ui->UserName_ComboBox->height());
}

// Enlarges the form in proportion to a screen wider than 800 pixels: at 1920 the factor is 2.4, so
// a 100 by 25 control becomes 240 by 60 and a 10 point font 24.
void TPasswordForm::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const double k = s->geometry().width() / 800.0;
        // The property marks the form as already enlarged; without it each new showing would
        // multiply the sizes again.
        if (k > 1.01 && !property("scaled").toBool()) {
            setProperty("scaled", true);
            setFixedSize(QSize(int(width() * k), int(height() * k)));
            for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                w->setGeometry(QRect(int(w->x() * k), int(w->y() * k), int(w->width() * k), int(w->height() * k)));
                QFont f = w->font();
                f.setPointSizeF(f.pointSizeF() * k);
                w->setFont(f);
            }
            // Runs once the fonts have their final size, and before the centring, because it may
            // widen the window.
            FitFaultLabel();
            move(s->geometry().center() - rect().center());
        }
    }
    // Each showing starts at the first user, replacing a choice made earlier with SelectLogin. The
    // automatic login never shows the form and so keeps its choice.
    if (!FListed.isEmpty()) m_ui->UserName_ComboBox->setCurrentIndex(0);
    m_ui->Password_Edit->setFocus();
}

// Returning true stops the key from reaching the control. Failures in HandleKey are caught here
// because exceptions must not pass through Qt's event delivery.
bool TPasswordForm::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() == QEvent::ShortcutOverride) {
        // The open list closes itself on Esc before the key press arrives; that Esc only
        // closes the list.
        FEscClosesList = static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape && m_ui->UserName_ComboBox->view()->isVisible();
        return QDialog::eventFilter(Watched, Event);
    }
    // By now the list may already be hidden, so HandleKey would take this Esc as a wish to leave
    // the form.
    if (Event->type() == QEvent::KeyPress && FEscClosesList && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
        FEscClosesList = false;
        m_ui->UserName_ComboBox->hidePopup();
        return true;
    }
    if (Event->type() == QEvent::KeyPress) {
        try {
            if (HandleKey(static_cast<QKeyEvent*>(Event))) return true;
        } catch (...) {
            ShowError(ErrorMsg("TPasswordForm.FormKeyDown", "7A3C2103"));
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

// The order of the tests matters: the reset combination and Esc work even with the list open, and
// everything below the dropped test applies only when it is closed. True means that the key was
// used up.
bool TPasswordForm::HandleKey(QKeyEvent* Key)
{
    const int key = Key->key();
    // Keypad keys carry a modifier of their own; with it removed, keypad digits pass the
    // NoModifier test.
    const Qt::KeyboardModifiers mods = Key->modifiers() & ~Qt::KeypadModifier;
    QLineEdit* edit = m_ui->Password_Edit;
    QComboBox* box = m_ui->UserName_ComboBox;
    const bool dropped = box->view()->isVisible();
    if (mods == (Qt::ControlModifier | Qt::AltModifier) && IsSlashKey(Key)) {
        ResetAdministrator();
        return true;
    }
    if (key == Qt::Key_Escape) {
        CancelStep();
        return true;
    }
    if (dropped) return false;   // the open list keeps its own keys
    // Digits reach the password from any other control; with the focus in the field, it handles
    // them itself. Key_7 minus Key_0 is 7, which gives the character '7'. A digit beyond maxLength
    // is dropped.
    if (IsDigitKey(key) && mods == Qt::NoModifier && !edit->hasFocus()) {
        if (edit->text().size() < edit->maxLength()) edit->setText(edit->text() + QChar(u'0' + (key - Qt::Key_0)));
        return true;
    }
    if (key == Qt::Key_Backspace && !edit->hasFocus()) {
        edit->setText(edit->text().chopped(qMin(1, int(edit->text().size()))));
        return true;
    }
    if (key == Qt::Key_Down && mods == Qt::NoModifier) {
        box->setFocus();
        box->showPopup();
        return true;
    }
    // Enter on a button is left to Qt, so that pressing it on Cancel is not taken as OK here.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (edit->hasFocus() || box->hasFocus())) {
        OkStep();
        return true;
    }
    return false;
}

// Every refusal, cancellation or failure comes out as -1. State 0 from the session ends the login
// before a form is built.
int UserQuery(int Mode, bool Automatic)
{
    int result = -1;
    try {
        std::shared_ptr<ISession> session;
        if (PluginManager) session = PluginInterface<ISession>(PluginManager->PluginByID(SessionsPluginID, true), IID_ISession);
        if (!session) {
            if (EventLog) EventLog->ToLog(90, QStringLiteral("Модуль смен не найден."));
            return -1;
        }
        int shiftUser = -1;
        const quint8 state = session->GetSessionState(Mode == 1, shiftUser);
        if (state == 0) {
            if (EventLog) EventLog->ToLog(91, QStringLiteral("Невозможно открыть смену с данного рабочего места"));
            return -1;
        }
        // This branch never falls back to the window: a missing setting, an unlisted login or a
        // different ExtCode returns -1.
        if (Automatic) {
            IniFile ini(QStringLiteral("Ini\\autologin.ini"));
            const QString name = ini.readString(QStringLiteral("General"), QStringLiteral("UserName"));
            const QString code = ini.readString(QStringLiteral("General"), QStringLiteral("UserExtCode"));
            if (name.isEmpty() || code.isEmpty()) return -1;
            TPasswordForm form;
            if (!form.SelectLogin(name)) return -1;
            const TPasswordForm::TUserRow user = *form.Selected();
            if (user.ExtCode != code) return -1;
            // Passing the stored value through OkStep makes the automatic login set the globals
            // and write the log just as a manual one does.
            form.ui()->Password_Edit->setText(user.PswHash);
            if (!form.OkStep()) return -1;
            result = user.UserID;
            if (EventLog) EventLog->ToLog(14, QStringLiteral("Автовход совершен. Пользователь <%1>").arg(user.Login));
            return result;
        }
        TPasswordForm form;
        // In mode 1 a closed shift offers everyone but the administrator, while an open one offers
        // only shiftUser. Other modes leave the list unfiltered.
        if (Mode == 1 && state == 1) form.SetFilter(TPasswordForm::TFilter::NoAdministrator);
        else if (Mode == 1) form.SetFilter(TPasswordForm::TFilter::OneUser, shiftUser);
        form.SetSessionState(state);
        if (RunModal(&form) == QDialog::Accepted) {
            if (const TPasswordForm::TUserRow* user = form.Selected()) result = user->UserID;
        }
    } catch (...) {
        ShowError(ErrorMsg("UserQuery", "7A3C2100"));
        // A failure may come after result was set, so it is put back to -1.
        result = -1;
    }
    return result;
}
