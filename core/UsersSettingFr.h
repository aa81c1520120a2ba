#pragma once
// The users plug-in ("Users setup frame plugin"): the users page of the settings window, its
// child page of access rights, and the answer to every rights question of the program
// (IUsersLaw). The plug-in object itself is not a window: a rights question builds no page;
// the page and the rights page are created on the first demand for a frame.
#include "core/LawUnit.h"
#include "core/PluginSDKUnit.h"
#include "core/UsersLawFrm.h"

#include <QModelIndex>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>

class DataSet;
class DataSetModel;
class DbError;
class Transaction;
namespace Ui { class TUsersSettingFrame; }

// The password a new operator starts with (also the administrator's reset password).
inline constexpr const char* DefaultUserPassword = "1";
// Node data of the rights page under the users entry of the settings tree.
inline constexpr int UsersLawPageCode = 1000;

// Registers the plug-in in its row of the plug-in table.
void RegisterUsersSettingPlugin();

// The users page ("Настройки пользователей"): the live operators in a data set, listed by
// name; the three editors show its current row. The first key typed into an editor locks the
// row (the data set's edit); posting writes the editors into the row and posts it, and a
// refused post keeps the edit pending.
class TUsersSettingFrame : public QWidget, public ISettingApply {
    Q_OBJECT
public:
    // LawTr: the transaction of the rights page, owned by the plug-in.
    explicit TUsersSettingFrame(Transaction* LawTr, QWidget* parent = nullptr);
    ~TUsersSettingFrame() override;

    bool Apply(bool Force) override;

    // Enables the editors and buttons by the operator's write right and the shift state.
    void SetLaw(bool WriteLaw);
    // Rereads the live operators and selects the first.
    void OpenUsers();
    // Discards a pending edit and empties the list.
    void CloseUsers();
    TUsersLawFrame* LawFrame() const { return FLawFrame.data(); }

    // Posts the edited or inserted operator; false when refused (the edit stays pending
    // unless it was cancelled).
    bool PostUser();
    bool Editing() const;
    int SelectedUserID() const;
    void SelectUser(int UserID);

private slots:
    void AddButtonClick();
    void DeleteButtonClick();
    void ApplyButtonClick();
    void UsersListBoxChanged(const QModelIndex& current);
    void EditorEdited();
    void FocusChanged(QWidget* old, QWidget* now);

private:
    bool DoPostUser();
    void Validate(DataSet& Users);
    void PostFailed(const DbError& E);
    void CancelEdit();
    void ShowRow();
    void Reopen(int SelectUserID);
    int UserIDAt(int Row) const;

    std::unique_ptr<Ui::TUsersSettingFrame> ui;
    std::unique_ptr<Transaction> FReadTr;
    std::unique_ptr<Transaction> FWriteTr;
    std::unique_ptr<DataSet> FUsers_set;
    DataSetModel* FUsersModel = nullptr;
    QPointer<TUsersLawFrame> FLawFrame;
    bool FLoading = false;
    bool FRowsGoing = false;
    bool FPosting = false;
    bool FWriteLaw = false;
    bool FExitPostQueued = false;

    friend class TUsersSettingPlugin;
    bool FSkipValidate = false;   // set by a failed Apply: the next validation ends silently
};

// The plug-in object.
class TUsersSettingPlugin : public IFrame, public ISettingPlugin, public ISettingApply, public IUsersLaw {
public:
    TUsersSettingPlugin(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TUsersSettingPlugin() override;

    // IPlugin
    TPluginInfo GetInfo() override;
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    // IFrame
    QWidget* Frame() override;
    // ISettingPlugin
    void AssignNode(QTreeWidgetItem* Node) override;
    QWidget* Frame(QTreeWidgetItem* Node) override;
    // ISettingApply
    bool Apply(bool Force) override;
    // IUsersLaw
    bool GetLawByID(const QString& PluginID, quint8 Law) override;
    void GetAllLawByID(const QString& PluginID, bool& ReadLaw, bool& WriteLaw) override;
    quint8 GetLawMaskByID(const QString& PluginID) override;

    static TPluginInfo Info();

private:
    TUsersSettingFrame* Page();

    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
    std::unique_ptr<Transaction> FLawTr;
    std::unique_ptr<TUsersLawLookup> FLookup;
    QPointer<TUsersSettingFrame> FFrame;
    bool FReadLaw = false;
    bool FWriteLaw = false;
};
