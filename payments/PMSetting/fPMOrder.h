#pragma once
// The order and colour dialog of the payment-mode instances: the order in which the payment
// screens list them and the colour each is shown in. Each line is painted in its instance's
// colour, its name in black or white by the colour's brightness.
#include "core/PaymentSDKUnit.h"

#include <QDialog>
#include <QVector>
#include <memory>

namespace Ui {
class fPMOrder;
}

namespace PMSetting {

// R x 0.3 + G x 0.59 + B x 0.11 of a stored colour (0x00BBGGRR), halves to even.
int ColorBrightness(int ColorRef);
// Black on a colour of brightness 127 or more, else white.
QColor NameColorOn(int ColorRef);

class TfPMOrder : public QDialog {
    Q_OBJECT
public:
    explicit TfPMOrder(QWidget* Parent = nullptr);
    ~TfPMOrder() override;

    // Lists every instance of the manager by its queue number.
    void Fill();
    // The instances in the order shown.
    QVector<std::shared_ptr<IPaymentMode>> Shown() const;
    void UpClick();
    void DownClick();
    void ColorClick();
    // OK: the shown order becomes the queue numbers 0, 1, 2, ... and is saved.
    void StoreOrder();

    Ui::fPMOrder& ui() { return *m_ui; }

private:
    void move(int Delta);

    std::unique_ptr<Ui::fPMOrder> m_ui;
    QVector<std::shared_ptr<IPaymentMode>> m_modes;   // by the line's data
};

} // namespace PMSetting
