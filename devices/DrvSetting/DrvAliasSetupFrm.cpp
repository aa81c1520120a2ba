/*
 * Keeps one device instance id per shared role in m_values and lets the operator choose three of
 * them. Showing the page runs Prepare, which rereads Alias.ini and refills the boxes from the
 * driver manager; a choice changes only m_values, and Apply writes them to the file. The plug-in's
 * IDrvAlias getters read the same m_values, so a choice is seen by their callers before it is
 * saved, and an unsaved one is dropped at the next Prepare.
 */
#include "DrvAliasSetupFrm.h"

#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/LawUnit.h"
#include "core/PluginManagerUnit.h"
#include "devices/DriverManagerUnit.h"
#include "platform/ini/IniFile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

std::shared_ptr<TDrvAliasPlugin> ThePlugin;

const QString AliasFile = QStringLiteral("Alias.ini");
const QString AliasSection = QStringLiteral("Alias");

} // namespace

// Position is tag minus one: tag 3 belongs to Keys[2], "TradeIdentGUID", and to m_values[2]. A
// changed order would hand a stored id to another role.
const std::array<const char*, TfrDrvAlias::Roles> TfrDrvAlias::Keys = {
    "ReportRegGUID", "FuelReceptRegGUID", "TradeIdentGUID", "TradeRegGUID", "AgentIdentGUID", "TableauGUID"};

TfrDrvAlias::TfrDrvAlias()
{
    setObjectName(QStringLiteral("frDrvAlias"));
    auto* top = new QVBoxLayout(this);
    auto* header = new QLabel(QStringLiteral("Назначение общих устройств"), this);
    QFont f = header->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    header->setFont(f);
    top->addWidget(header);
    // The tag stored on the box is its only link to a role; Prepare and Choose both find the value
    // through it. The activated signal comes from a user's choice only, so filling the box in code
    // does not reach Choose.
    auto box = [this, top](const QString& group, const QString& label, const char* name, int tag) {
        auto* g = new QGroupBox(group, this);
        auto* gl = new QVBoxLayout(g);
        gl->addWidget(new QLabel(label, g));
        auto* c = new QComboBox(g);
        c->setObjectName(QString::fromLatin1(name));
        c->setProperty("Tag", tag);
        gl->addWidget(c);
        top->addWidget(g);
        connect(c, &QComboBox::activated, this, [this, c](int index) { Choose(c, index); });
        return c;
    };
    ComboTradeIdent = box(QStringLiteral(" Магазин "), QStringLiteral("Идентификация товара"), "ComboTradeIdent", 3);
    FuelReceptRegCombo = box(QStringLiteral(" Прием нефтепродуктов "),
                             QStringLiteral("Фискальный регистратор для печати \r\nподкладного документа:"), "FuelReceptRegCombo", 2);
    TableauCmb = box(QStringLiteral("Общие устройства "), QStringLiteral("Дисплей покупателя:"), "TableauCmb", 6);
    top->addStretch();
    // Loaded here already, so that the getters answer with the stored ids before the page is first
    // shown.
    ReadFile();
}

void TfrDrvAlias::ReadFile()
{
    lovir::IniFile ini(AliasFile);
    for (int i = 0; i < Roles; ++i) m_values[i] = ini.readString(AliasSection, QString::fromLatin1(Keys[i]), NullDeviceID);
}

bool TfrDrvAlias::WriteFile()
{
    try {
        lovir::IniFile ini(AliasFile);
        // All six are written, also the three roles without a box (tags 1, 4 and 5), which keep
        // what ReadFile found.
        for (int i = 0; i < Roles; ++i) ini.writeString(AliasSection, QString::fromLatin1(Keys[i]), m_values[i]);
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TfrDrvAlias.Apply", "D6DB0001"));
    }
    return false;
}

void TfrDrvAlias::Prepare()
{
    const quint8 mask = GetLawMask(DrvAliasPluginID);
    struct Found { QString name; int number; int type; };
    QList<Found> found;
    auto manager = DriverManager;
    for (int i = 0; manager && i < manager->InstanceCount(); ++i) {
        auto dev = manager->Instance(i);
        const int type = dev->DeviceInfo().DeviceType;
        // The number is 100 plus the instance index, so instance 0 becomes 100 and stays apart
        // from the 0 of the "Нет" item.
        if (type == dtRegistrator || type == dtIdentifier || type == dtTableau) found << Found{dev->DeviceName(), 100 + i, type};
    }
    ReadFile();
    for (auto [box, type] : {std::pair{ComboTradeIdent, int(dtIdentifier)}, std::pair{FuelReceptRegCombo, int(dtRegistrator)},
                             std::pair{TableauCmb, int(dtTableau)}}) {
        const QSignalBlocker block(box);
        box->clear();
        box->addItem(QStringLiteral("Нет"), 0);
        box->setCurrentIndex(0);
        // A stored id that matches no listed device leaves the box on "Нет", but the id itself
        // stays in m_values until the operator chooses something.
        const QString value = m_values[box->property("Tag").toInt() - 1];
        for (const Found& f : found) {
            if (f.type != type) continue;
            box->addItem(f.name, f.number);
            if (manager->Instance(f.number - 100)->InstanceID() == value) box->setCurrentIndex(box->count() - 1);
        }
        // Without the write right the boxes still show the assignment but cannot be changed.
        box->setEnabled(mask & LawWrite);
    }
}

void TfrDrvAlias::Choose(QComboBox* Box, int Index)
{
    try {
        // Item number 102 gives instance 2; "Нет" gives -100, which the range check below turns
        // into no device and so into the null id.
        const int instance = Box->itemData(Index).toInt() - 100;
        auto manager = DriverManager;
        auto dev = manager && instance >= 0 && instance < manager->InstanceCount() ? manager->Instance(instance) : nullptr;
        m_values[Box->property("Tag").toInt() - 1] = dev ? dev->InstanceID() : NullDeviceID;
    } catch (...) {
        ShowError(ErrorMsg("TfrDrvAlias.ComboBoxChange", "D6DB0002"));
    }
}

bool TfrDrvAlias::Apply(bool)
{
    // A choice that did not reach the file is no success.
    return WriteFile();
}

TDrvAliasPlugin::TDrvAliasPlugin(std::shared_ptr<IPluginManager> Manager) : m_manager(std::move(Manager))
{
    m_page = new TfrDrvAlias();
}

TDrvAliasPlugin::~TDrvAliasPlugin()
{
    // A page already destroyed by its parent widget has cleared the QPointer, and deleting null
    // does nothing.
    delete m_page.data();
}

TPluginInfo TDrvAliasPlugin::Info()
{
    TPluginInfo info;
    info.Name = QStringLiteral("DrvAliasSetup");
    info.GUID = DrvAliasPluginID;
    info.Version = QStringLiteral("1.0");
    info.Description = QStringLiteral("Назначение общих устройств");
    info.FileName = QStringLiteral("DrvAliasSetup");
    return info;
}

QWidget* TDrvAliasPlugin::Frame(QTreeWidgetItem*)
{
    try {
        m_page->Prepare();
        return m_page;
    } catch (...) {
        ShowError(ErrorMsg("TSettingPlugin.Frame", "D6DB0003"));
    }
    // When Prepare fails the page is returned all the same, with whatever was filled so far.
    return m_page;
}

void RegisterDrvAliasPlugin()
{
    RegisterPlugin(PluginIndexByID(DrvAliasPluginID),
        [](std::shared_ptr<IPluginManager> m, bool) -> std::shared_ptr<IPlugin> {
            try {
                // One plug-in serves each request; a later one only replaces the manager, so its
                // callers share the same page and values.
                if (!ThePlugin) ThePlugin = std::make_shared<TDrvAliasPlugin>(m);
                else ThePlugin->SetManager(m);
                return ThePlugin;
            } catch (...) {
                ShowError(ErrorMsg("PluginInterface", "D6DB0004"));
            }
            return nullptr;
        },
        [](TPluginInfo& info) { info = TDrvAliasPlugin::Info(); });
}

void ReleaseDrvAliasPlugin()
{
    // Drops this file's reference only; the object lives on while another holder keeps it.
    ThePlugin.reset();
}
