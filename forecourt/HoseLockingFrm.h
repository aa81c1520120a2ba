#pragma once
// The hose-locking window: it shows the journal frame while it is shown.
#include <QPointer>
#include <QWidget>
#include <memory>

class Database;
class THoseLockingFrame;
namespace Ui { class THoseLockingForm; }

class THoseLockingForm : public QWidget {
    Q_OBJECT
public:
    explicit THoseLockingForm(Database* Db, QWidget* Parent = nullptr);
    ~THoseLockingForm() override;

    THoseLockingFrame* Frame() const { return FFrame.data(); }

protected:
    void showEvent(QShowEvent* E) override;
    void closeEvent(QCloseEvent* E) override;
    // Esc closes the window, as every window of the desk.
    void keyPressEvent(QKeyEvent* E) override;

private:
    std::unique_ptr<Ui::THoseLockingForm> ui;
    Database* FDb;
    QPointer<THoseLockingFrame> FFrame;
};
