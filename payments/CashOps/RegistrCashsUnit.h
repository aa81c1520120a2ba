#pragma once
// Cash deposits and payouts: the registrar records the operation on its tape, a row of
// "cmCashReceipt" or "cmCashOut" records it for the shift's cash.
#include <QDialog>
#include <memory>

namespace Ui { class TRegistrCashsForm; }
class Transaction;

class TRegistrCashsForm : public QDialog {
    Q_OBJECT
public:
    explicit TRegistrCashsForm(QWidget* Parent = nullptr);
    ~TRegistrCashsForm() override;

    void FormShow();
    void ExecuteButtonClick();
    Ui::TRegistrCashsForm* ui() const { return FUi.get(); }

protected:
    void showEvent(QShowEvent* E) override;

private:
    void Execute();
    std::unique_ptr<Ui::TRegistrCashsForm> FUi;
};

// The main window's "Внесения и выплаты": the window for a user with the read right.
void RegistrCashs();
