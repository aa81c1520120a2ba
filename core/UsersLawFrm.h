#pragma once
// The rights page: the live operators at the left, at the right the modules of this program
// with the selected operator's read and write rights. Each change is stored at once in the
// page's transaction, which Apply commits.
#include "core/PluginSDKUnit.h"

#include <QString>
#include <QVector>
#include <QWidget>
#include <memory>

class Transaction;
class QTableWidgetItem;
namespace Ui { class TUsersLawFrame; }

class TUsersLawFrame : public QWidget, public ISettingApply {
    Q_OBJECT
public:
    // Tr is the page's transaction (shared with the rights lookup); it stays the caller's.
    explicit TUsersLawFrame(Transaction* Tr, QWidget* parent = nullptr);
    ~TUsersLawFrame() override;

    bool Apply(bool Force) override;

    // Rereads the operators and shows the rights of the first one.
    void OpenUsers();
    void SelectUser(int UserID);
    int SelectedUserID() const;

    static constexpr const char* KeyProg = "06";
    enum { ColName = 0, ColRead = 1, ColWrite = 2 };

private slots:
    void UsersGridCurrentChanged(int row, int column, int prevRow, int prevColumn);
    void LawGridItemChanged(QTableWidgetItem* item);

private:
    struct TUserRow {
        int UserID = 0;
        QString Login;
    };
    struct TLawRow {
        int ModuleID = 0;
        QString Name;
        int UserLawID = 0;
        bool Read = false;
        bool Write = false;
        bool WriteMask = true;
    };
    void OpenLaw();
    void ShowLawRow(int row);
    void ChangeLaw(int row, bool isWrite, bool value);
    static void MoveRow(class QTableWidget* grid, int to);

    std::unique_ptr<Ui::TUsersLawFrame> ui;
    Transaction* FTr;
    QVector<TUserRow> FUsers;
    QVector<TLawRow> FLaws;
    bool FLoading = false;
};
