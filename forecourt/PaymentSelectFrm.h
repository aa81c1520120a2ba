#pragma once
// The small dialog of the order journal that offers the payment modes an order may be moved to:
// instances of the plain, technical, simple and multi-threshold discount kinds (and one more
// kind no built-in one has); coupons and pay sheets never.
#include <QDialog>
#include <QVector>
#include <memory>

namespace Ui { class TPaymentSelectForm; }

class TPaymentSelectForm : public QDialog {
    Q_OBJECT
public:
    explicit TPaymentSelectForm(QWidget* Parent = nullptr);
    ~TPaymentSelectForm() override;
    // Whether the mode is offered; the list then starts on it.
    bool IsVariablePaymentMode(int PaymentModeID);
    int PaymentModeID() const;
    QString PaymentModeName() const;
    void Choose(int PaymentModeID);
    QStringList Names() const;

protected:
    void keyPressEvent(QKeyEvent* E) override;

private:
    std::unique_ptr<Ui::TPaymentSelectForm> FUi;
    struct Mode { int ID; QString Name; };
    QVector<Mode> FModes;
};
