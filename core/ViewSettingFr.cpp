#include "core/ViewSettingFr.h"

#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "platform/ini/IniFile.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace {
const char* const Keys[] = {"TankPanel", "ProtocolWindows"};
}

TViewSettingFrame::TViewSettingFrame(QWidget* Parent) : TSettingPageFrame(Parent)
{
    setMinimumSize(370, 292);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NewPageTitle(QStringLiteral("Настройки внешнего вида"), this));
    View_chl = new QListWidget(this);
    View_chl->setObjectName(QStringLiteral("View_chl"));
    for (const QString& caption : {QStringLiteral("Панель емкостей"), QStringLiteral("Окно протоколирования")}) {
        auto* item = new QListWidgetItem(caption, View_chl);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
    }
    layout->addWidget(View_chl);
}

bool TViewSettingFrame::Load()
{
    View_chl->setEnabled(GetLawMask(QString::fromLatin1(ViewSettingPluginGUID)) & LawWrite);
    lovir::IniFile ini(LocalSettingIni());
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
    static const QString id = QString::fromLatin1(ViewSettingPluginGUID);
    RegisterPlugin(PluginIndexByID(id),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return std::make_shared<TSettingPagePlugin>(std::move(m), f,
                ModuleInfo(QStringLiteral("View setting frame plugin"), id),
                [] { return new TViewSettingFrame; }, "TViewSettingFrame");
        },
        [](TPluginInfo& info) { info = ModuleInfo(QStringLiteral("View setting frame plugin"), id); });
}
