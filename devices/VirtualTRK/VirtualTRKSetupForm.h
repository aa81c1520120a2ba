#pragma once
// The controller's settings frame: speed, rounding type and the hoses' totalizers, written into the device as they change.
#include <QWidget>
#include <memory>

namespace Ui { class VirtualTRKSetupFrame; }
class TVirtualTRKSetupFrame;

class TVirtualTRKSetupForm : public QWidget {
    Q_OBJECT
public:
    explicit TVirtualTRKSetupForm(TVirtualTRKSetupFrame* Device);
    ~TVirtualTRKSetupForm() override;
    // Shows the device's present values.
    void Refresh();

    std::unique_ptr<Ui::VirtualTRKSetupFrame> ui;

private:
    TVirtualTRKSetupFrame* m_device;   // owns this frame
};
