#pragma once
// The view page: whether this workplace's main window shows the tank strip and the protocol.
#include "core/SettingPage.h"

#include <memory>

class QListWidget;
namespace Ui { class TViewSettingFrame; }

inline constexpr const char* ViewSettingPluginGUID = "{1BEDD929-25C2-4745-AE40-8940FA2CB89A}";

void RegisterViewSettingPlugin();

class TViewSettingFrame : public TSettingPageFrame {
    Q_OBJECT
public:
    explicit TViewSettingFrame(QWidget* Parent = nullptr);
    ~TViewSettingFrame() override;
    bool Load() override;
    void Store() override;

    QListWidget* View_chl;

private:
    std::unique_ptr<Ui::TViewSettingFrame> ui;
};
