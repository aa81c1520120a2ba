#pragma once
// The operator's login: UserQuery asks the shifts plug-in about this workplace's shift, then
// logs a user in from Ini\autologin.ini or asks for a name and a numeric password.
#include <QDialog>
#include <QList>
#include <QString>
#include <memory>

namespace Ui { class TPasswordForm; }

class TPasswordForm : public QDialog {
    Q_OBJECT
public:
    struct TUserRow {
        qint32 UserID = 0;
        QString Login;
        QString PswHash;
        QString ExtCode;
    };
    // The filters of the list.
    enum class TFilter { All, NoAdministrator, OneUser };

    explicit TPasswordForm(QWidget* Parent = nullptr);
    ~TPasswordForm() override;

    void SetFilter(TFilter Filter, qint32 UserID = 0);
    // The listed users, in list order.
    QList<TUserRow> Listed() const { return FListed; }
    // Selects the listed user with this exact Login; false when none.
    bool SelectLogin(const QString& Login);
    const TUserRow* Selected() const;
    // Compares the typed password with the selected user's; sets the operator globals and
    // closes with OK, or shows "Пароль неверен" and stays. True when it matched.
    bool OkStep();
    void CancelStep();
    // Ctrl+Alt+"/": puts the administrator's default password back after a question.
    void ResetAdministrator();
    void SetSessionState(quint8 State);

    Ui::TPasswordForm* ui() const { return m_ui.get(); }
    static constexpr int DefaultAdministratorPassword = 1;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void reject() override;

private:
    void FitFaultLabel();
    void LoadUsers();
    void ApplyFilter();
    bool HandleKey(QKeyEvent* Key);

    std::unique_ptr<Ui::TPasswordForm> m_ui;
    QList<TUserRow> FAll;
    QList<TUserRow> FListed;
    TFilter FFilter = TFilter::All;
    qint32 FFilterUser = 0;
    bool FEscClosesList = false;
};

// Mode 1: the operator wants to work in a shift; 0: the settings. Automatic: called by the
// start form's automatic-login timer. The UserID of the operator logged in, or -1.
int UserQuery(int Mode, bool Automatic);
