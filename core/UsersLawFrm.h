#pragma once
// The rights page: the live operators at the left, at the right the modules of this program
// with the selected operator's read and write rights, a detail data set of the operators'.
// Each tick is stored at once in the page's transaction, which Apply commits.
#include "core/PluginSDKUnit.h"

#include <QString>
#include <QWidget>
#include <memory>

class DataSet;
class DataSetModel;
class Transaction;
class QTableView;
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

private:
    void BeforeLawPost(DataSet& Law);
    static void MoveRow(QTableView* grid, int to);

    std::unique_ptr<Ui::TUsersLawFrame> ui;
    Transaction* FTr;
    std::unique_ptr<DataSet> FUsers_set;
    std::unique_ptr<DataSet> FLaw_set;
    DataSetModel* FUsersModel = nullptr;
    DataSetModel* FLawModel = nullptr;
    QString FChangeText;   // the journal line of the tick being posted
};
