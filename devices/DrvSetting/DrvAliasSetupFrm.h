#pragma once
// The device roles of the workplace ("Назначение общих устройств"): for each shared role the
// instance id of the device chosen for it, kept in Alias.ini beside the program and read by
// the rest of the program through IDrvAlias.
#include "devices/DeviceSDKUnit.h"

#include <QPointer>
#include <QWidget>
#include <array>

class QComboBox;

inline const QString NullDeviceID = QStringLiteral("{00000000-0000-0000-0000-000000000000}");

// The page: three choice boxes and the six current values.
class TfrDrvAlias : public QWidget, public ISettingApply {
    Q_OBJECT
public:
    // In the order of the tags 1..6.
    static constexpr int Roles = 6;
    static const std::array<const char*, Roles> Keys;

    TfrDrvAlias();
    // Rereads Alias.ini into the current values (a missing file or key gives the null id).
    void ReadFile();
    // Writes the six values; false when the file cannot be written (reported).
    bool WriteFile();
    void Prepare();
    bool Apply(bool Force) override;
    QString Value(int Tag) const { return m_values[Tag - 1]; }
    void Choose(QComboBox* Box, int Index);

    QComboBox* ComboTradeIdent = nullptr;
    QComboBox* FuelReceptRegCombo = nullptr;
    QComboBox* TableauCmb = nullptr;

private:
    std::array<QString, Roles> m_values;
};

class TDrvAliasPlugin : public IFrame, public IDrvAlias {
public:
    explicit TDrvAliasPlugin(std::shared_ptr<IPluginManager> Manager);
    ~TDrvAliasPlugin() override;
    // IPlugin
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return m_manager; }
    bool GetFreeOnRelease() override { return true; }
    // IFrame
    QWidget* Frame() override { return Frame(nullptr); }
    // ISettingPlugin
    void AssignNode(QTreeWidgetItem*) override {}
    QWidget* Frame(QTreeWidgetItem* Node) override;
    // IDrvAlias
    QString FuelReceptRegGUID() override { return m_page->Value(2); }
    QString TradeIdentGUID() override { return m_page->Value(3); }
    QString TradeRegGUID() override { return m_page->Value(4); }
    QString AgentIdentGUID() override { return m_page->Value(5); }
    QString ReportRegGUID() override { return m_page->Value(1); }
    QString TableauGUID() override { return m_page->Value(6); }

    static TPluginInfo Info();
    void SetManager(std::shared_ptr<IPluginManager> Manager) { m_manager = std::move(Manager); }
    TfrDrvAlias* Page() const { return m_page; }

private:
    std::shared_ptr<IPluginManager> m_manager;
    QPointer<TfrDrvAlias> m_page;
};

void RegisterDrvAliasPlugin();
void ReleaseDrvAliasPlugin();
