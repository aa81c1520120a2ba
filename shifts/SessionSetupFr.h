#pragma once
// TSessionSetupFrame: the workplace's shift settings (section Sessions of ini\LocalSetting.ini)
// and two station values of ProgConfig. Loaded when the frame is placed into a parent, written
// back when it is taken out.
#include <QVariant>
#include <QWidget>
#include <memory>

namespace Ui {
class TSessionSetupFrame;
}

class TSessionSetupFrame : public QWidget {
    Q_OBJECT
public:
    explicit TSessionSetupFrame(QWidget* parent = nullptr);
    ~TSessionSetupFrame() override;

    static constexpr const char* ShiftsModuleID = "{0BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}";

    void LoadSettings();
    void SaveSettings();
    Ui::TSessionSetupFrame* ui() const { return FUi.get(); }

protected:
    void changeEvent(QEvent* e) override;

private:
    std::unique_ptr<Ui::TSessionSetupFrame> FUi;
    // The ProgConfig values as read when placed; written back only when the operator changed them.
    QVariant FEquationVolumeType, FDominantAccountingType;
    bool FLoaded = false;
};
