/*
 * Shows two on/off view choices as a check list and keeps them in the local ini file. Load fills
 * the list and Store writes it back under the same section and keys, so a change to either name
 * must be made in both. Registration supplies the factory that wraps the frame in a settings page
 * plug-in.
 */
#include "core/ViewSettingFr.h"

#include "ui_ViewSettingFr.h"

#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/ini/IniFile.h"

#include <QListWidget>

namespace {
// The index is also the row in View_chl, so this order must match the form's items.
const char* const Keys[] = {"TankPanel", "ProtocolWindows"};
}

TViewSettingFrame::TViewSettingFrame(QWidget* Parent)
    : TSettingPageFrame(Parent), ui(std::make_unique<Ui::TViewSettingFrame>())
{
    ui->setupUi(this);
    View_chl = ui->View_chl;
}

TViewSettingFrame::~TViewSettingFrame() = default;

bool TViewSettingFrame::Load()
{
    // Without the write right the choices still load but cannot be changed.
    View_chl->setEnabled(GetLawMask(QString::fromLatin1(ViewSettingPluginGUID)) & LawWrite);
    lovir::IniFile ini(LocalSettingIni());
    // A key not yet in the file reads as true, so its box starts checked.
    for (int i = 0; i < 2; ++i)
        View_chl->item(i)->setCheckState(ini.readBool(QStringLiteral("MainVeiw"), QString::fromLatin1(Keys[i]), true)
                                             ? Qt::Checked : Qt::Unchecked);
    return true;
}

void TViewSettingFrame::Store()
{
    lovir::IniFile ini(LocalSettingIni());
    for (int i = 0; i < 2; ++i)
        ini.writeBool(QStringLiteral("MainVeiw"), QString::fromLatin1(Keys[i]),
                      View_chl->item(i)->checkState() == Qt::Checked);
}

void RegisterViewSettingPlugin()
{
    // Static, so the captureless lambdas can use it after this function returns.
    static const QString id = QString::fromLatin1(ViewSettingPluginGUID);
    RegisterPlugin(PluginIndexByID(id),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TSettingPagePlugin>(std::move(m), f,
                ModuleInfo(QStringLiteral("View setting frame plugin"), id),
                [] { return new TViewSettingFrame; }, "TViewSettingFrame");
        },
        [](TPluginInfo& info) { info = ModuleInfo(QStringLiteral("View setting frame plugin"), id); });
}
