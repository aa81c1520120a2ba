#pragma once
// The built-in "Pump plugin": a small factory. It answers IPlugin itself and makes a new
// forecourt object for each interface asked: the dispenser panel for IControlPanelGroup; the
// dispenser settings page and the order journal are not part of the program yet.
#include "core/PluginSDKUnit.h"

inline const QString PumpPluginGUID = QStringLiteral("{84FA5F47-3A79-4C8C-90ED-A1E36641AE74}");

class TPumpPlug : public IPlugin, public IInterfaceSource {
public:
    TPumpPlug(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
        : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease) {}

    static TPluginInfo Info();

    // IPlugin
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }

    // IInterfaceSource: nothing is cached, two requests give two objects.
    std::shared_ptr<void> NewInterface(const QString& IID) override;

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
};

// Fills the pump plug-in's row of the built-in plug-in table.
void RegisterPumpPlugin();
