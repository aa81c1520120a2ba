#pragma once
// The settings page "Торговые документы": one button per kind of trade document, each opening
// that kind's list through the plug-in manager. The page holds no document logic; a kind that is
// switched off or absent is reported by its own message.
#include "core/PluginSDKUnit.h"

#include <QWidget>
#include <memory>

namespace Ui {
class TDocListsFrm;
}

inline constexpr const char* DocsSetupPluginGUID = "{CABF1F57-4C20-4C5D-9B15-238004A23160}";

void RegisterDocsSetupPlugin();

class TDocListsFrm : public QWidget, public IFrame, public ISettingPlugin {
    Q_OBJECT
public:
    TDocListsFrm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TDocListsFrm() override;

    // IPlugin
    TPluginInfo GetInfo() override;
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    // IFrame
    QWidget* Frame() override { return this; }
    // ISettingPlugin
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem*) override { return this; }

    // The one handler of the seven buttons; Tag 1..7 selects the kind.
    void SpeedButtonClick(int Tag);

    std::unique_ptr<Ui::TDocListsFrm> FUi;

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
};
