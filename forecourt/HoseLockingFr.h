#pragma once
// The hose-lock journal, newest first, and the button that creates a lock or an unlock (only
// with the write right of the hose-locking module). The list is open while the frame has a
// parent: the window that shows the frame opens it by taking it in.
#include <QWidget>
#include <memory>

class Database;
class DataSet;
class DataSetModel;
class Transaction;
class QTableView;
class QPushButton;
namespace Ui { class THoseLockingFrame; }

inline constexpr const char* HoseLockingModuleGUID = "{CD323814-4929-468E-ABB2-0C8E2849C43D}";

class THoseLockingFrame : public QWidget {
    Q_OBJECT
public:
    explicit THoseLockingFrame(Database* Db, QWidget* Parent = nullptr);
    ~THoseLockingFrame() override;

    DataSet* LockHoses() const { return FLockHoses_set.get(); }
    QTableView* Grid() const;
    QPushButton* CreateButton() const;
    // The width that shows every column whole and the reason at its own width.
    int WidthWanted() const;

    void OpenList();
    void CloseList();

protected:
    void changeEvent(QEvent* E) override;

private slots:
    void CreateButtonClick();

private:
    static constexpr int ReasonWidth = 220;
    std::unique_ptr<Ui::THoseLockingFrame> ui;
    Database* FDb;
    std::unique_ptr<Transaction> FTrans;
    std::unique_ptr<DataSet> FLockHoses_set;
    DataSetModel* FModel = nullptr;
};
