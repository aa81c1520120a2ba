#pragma once
// The dialog that writes one lock or unlock of a hose: the action, the hose (only those the
// action applies to) and the reason, which must not be empty.
#include <QDialog>
#include <memory>

class Database;
class DataSet;
class DataSetModel;
class Transaction;
namespace Ui { class THoseLockingCreatingForm; }

class THoseLockingCreatingForm : public QDialog {
    Q_OBJECT
public:
    explicit THoseLockingCreatingForm(Database* Db, QWidget* Owner = nullptr);
    ~THoseLockingCreatingForm() override;

    static QString NoReasonText();

    // 1 lock, 0 unlock.
    int ChosenAction() const;
    int ChosenHoseID() const;
    // The hoses offered now (display names, in order).
    QStringList OfferedHoses() const;
    bool ChooseHose(int HoseID);

    // What "Создать" does: false when nothing was written and the dialog stays open.
    bool CreateLock();

private slots:
    void ActionChanged();
    void CreateButtonClick();

private:
    void OpenHoses();

    std::unique_ptr<Ui::THoseLockingCreatingForm> ui;
    Database* FDb;
    std::unique_ptr<Transaction> FHoseTrans;
    std::unique_ptr<DataSet> FHose_set;
    DataSetModel* FHoseModel = nullptr;
};
