/*
 * Keeps the list of live devices, builds them from a fixed table of built-in drivers and carries
 * them between memory and an XML settings file. Restoring turns file elements into devices through
 * CreateNewInstance; an element that yields no device goes to a second list, and saving writes
 * both lists, so its settings survive. Lookups by ID go through indexOf, which asks the devices
 * themselves. A refused mark on an entry makes saving write the stored options instead of the
 * device's own. CreateDriverManager has to run before the global pointer is used;
 * ReleaseDriverManager empties the lists before letting the manager go.
 */
#include "DriverManagerUnit.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/GUIDInfo.h"
#include "devices/EmulatorDeviceUnit.h"
#include "devices/VirtualDisplay/VirtualCustomerDisplayUnit.h"
#include "devices/VirtualFR/VirtualFRUnit.h"
#include "devices/VirtualIdent/VirtualIdentifierUnit.h"
#include "devices/VirtualTerminal/VirtualTerminalUnit.h"
#include "devices/VirtualLevel/VirtualLevelUnit.h"
#include "devices/VirtualTRK/VirtualTRKUnit.h"
#include "platform/sys/Paths.h"
#include "platform/ui/MessageBox.h"
#include "platform/xml/OwnXmlFile.h"

#include "platform/sys/Machine.h"
#include <QScopedValueRollback>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <stdexcept>

std::shared_ptr<IDeviceManager> DriverManager;

namespace {

constexpr quint8 DeviceEventCategory = 115;

// The text is dropped when no event log exists, so callers need no check of their own.
void Journal(const QString& text)
{
    if (EventLog) EventLog->ToLog(DeviceEventCategory, text);
}

// The row number is the driver index that DeviceInfo and Driver take, so reordering rows changes
// what an index means. Saved devices are not affected: they are tied to their driver by DriverID.
const TDriverEntry Drivers[DriverRows] = {
    {&VirtualCustomerDisplayUnit::PluginInfo, &VirtualCustomerDisplayUnit::PluginInterface},
    {&VirtualFRUnit::PluginInfo, &VirtualFRUnit::PluginInterface},
    {&VirtualIdentifierFr::PluginInfo, &VirtualIdentifierFr::PluginInterface},
    {&::PluginInfo, &::PluginInterface},   // the level gauge: the program file's exported pair
    {&VirtualTeminalUnit::PluginInfo, &VirtualTeminalUnit::PluginInterface},
    {&VirtualTRKUnit::PluginInfo, &VirtualTRKUnit::PluginInterface},
};

// Upper case matters because indexOf compares IDs as exact, case-sensitive text.
QString NewGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

} // namespace

// Unlike DeviceInfo, which ignores a bad index, this throws and leaves the caller to handle it.
const TDriverEntry& TDriverManager::Driver(int Index)
{
    if (Index < 0 || Index >= DriverRows) throw std::out_of_range("driver index");
    return Drivers[Index];
}

TDriverManager::TDriverManager()
{
    // Serial ports are read once; a machine without them simply has none.
    m_ports = lovir::SerialPortNames();
    // Sorting fixes the order PortName indexes refer to. The order is textual, so "COM10" comes
    // before "COM2".
    std::sort(m_ports.begin(), m_ports.end());
}

TDriverManager::~TDriverManager()
{
    m_instances.clear();
}

int TDriverManager::DeviceCount()
{
    return DriverRows;
}

void TDriverManager::DeviceInfo(int Index, TDeviceInfo& Info)
{
    try {
        if (Index < 0 || Index >= DriverRows) return;
        Drivers[Index].Info(&Info);
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.DeviceInfo", "D6D20001"));
    }
}

void TDriverManager::DeviceInfoByID(const QString& DriverID, TDeviceInfo& Info)
{
    try {
        // A negative index from an unknown ID is stopped by the range check in DeviceInfo, so Info
        // then stays as the caller filled it.
        DeviceInfo(DriverIndexByID(DriverID), Info);
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.DeviceInfoByID", "D6D20002"));
    }
}

std::shared_ptr<IDevice> TDriverManager::Instance(int Index)
{
    try {
        // A negative index means "no device" and is answered quietly, while one past the end is
        // reported as an error. With 3 devices, -1 gives just nullptr, and 3 gives a message and
        // then nullptr.
        if (Index < 0) return nullptr;
        if (Index >= m_instances.size()) throw std::out_of_range("List index out of bounds");
        return m_instances.at(Index).device;
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.Instance", "D6D20003"));
    }
    return nullptr;
}

std::shared_ptr<IDevice> TDriverManager::InstanceByID(const QString& InstanceID)
{
    try {
        const int i = indexOf(InstanceID);
        return i < 0 ? nullptr : m_instances.at(i).device;
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.InstanceByID", "D6D20004"));
    }
    return nullptr;
}

int TDriverManager::InstanceCount()
{
    return int(m_instances.size());
}

int TDriverManager::PortCount()
{
    return int(m_ports.size());
}

QString TDriverManager::PortName(int Index)
{
    try {
        if (Index < 0 || Index >= m_ports.size()) throw std::out_of_range("List index out of bounds");
        return m_ports.at(Index);
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.PortName", "D6D20005"));
    }
    return QString();
}

int TDriverManager::LoadPackets(const QString&)
{
    // Every driver is built in: nothing is loaded from the folder.
    return 0;
}

int TDriverManager::UnLoadPacket()
{
    return 0;
}

// Answers 0 once the file has been read, even if single devices failed; -1 means the file itself
// was damaged, missing or unreadable. Devices already in the list are updated in place rather than
// created a second time.
int TDriverManager::RestoreInstance(const QString& FileName)
{
    try {
        lovir::XmlDocument doc;
        // A damaged file is set aside and said there; the station starts with no devices.
        const lovir::OwnFileRead read = lovir::LoadOwnXmlFile(doc, FileName, QStringLiteral("InstanceList"));
        // Remembered for SaveInstance, which must not replace the file with an empty list after a
        // damaged read. A later restore that finds the file undamaged clears the mark again.
        m_restoreFailed = read == lovir::OwnFileRead::Damaged;
        if (read == lovir::OwnFileRead::Damaged) return -1;
        if (read == lovir::OwnFileRead::Missing) doc.loadFile(lovir::ResolvePath(FileName));   // raises the missing file's error
        // Holds the IDs met in this file alone. It tells a repeat within the file from a device
        // that was live before the restore, which FindInstance detects and which is meant to be
        // updated.
        QSet<QString> seen;
        for (lovir::XmlElement e = doc.root().firstChildElement(QStringLiteral("Instance")); !e.isNull();
             e = e.nextSiblingElement(QStringLiteral("Instance"))) {
            const QString name = e.attribute(QStringLiteral("Name"));
            // The inner try confines a failure to one device: it is journalled by name and the
            // loop goes on with the next element.
            try {
                QString id = e.attribute(QStringLiteral("InstanceID"));
                const QString driverID = e.attribute(QStringLiteral("DriverID"));
                const lovir::XmlElement optionsElement = lovir::XmlDocument::child(e, QStringLiteral("Options"));
                QString options;   // null: absent
                // Null and empty must stay distinct from here on. No element leaves options null;
                // an empty element becomes a non-null empty string even if the parser answers
                // null; other text is taken as it is.
                if (optionsElement.isNull())
                    Journal(QStringLiteral("Восстановление устройства <%1>: нет параметров, приняты параметры по умолчанию.").arg(name));
                else
                    options = optionsElement.text().isNull() ? QString(QLatin1String("")) : optionsElement.text();
                if (m_splash) m_splash(QStringLiteral("Восстановление: ") + name);
                // An instance without an ID or with an ID used earlier in the file would be
                // lost (or would overwrite another); it gets an ID of its own instead.
                if (id.isEmpty() || seen.contains(id)) {
                    const QString fresh = NewGuidText();
                    Journal(QStringLiteral("Восстановление устройства <%1>: идентификатор <%2> пуст или повторяется, присвоен новый <%3>.")
                                .arg(name, id, fresh));
                    // With two elements both carrying ID "A", the first keeps "A" and the second
                    // goes on under the new GUID, so it is created as a separate device instead of
                    // updating the first.
                    id = fresh;
                }
                seen.insert(id);
                if (FindInstance(id)) {
                    const int i = indexOf(id);
                    auto dev = m_instances.at(i).device;
                    dev->SetDeviceName(name);
                    m_instances[i].name = name;
                    // Without an Options element the live device keeps its present settings; just
                    // its name is changed.
                    if (!options.isNull()) {
                        dev->SetOptions(options);
                        m_instances[i].options = options;
                    }
                } else if (!CreateNewInstance(driverID, name, id, options)) {
                    // No driver for it here: keep it as read so that saving does not lose it.
                    dropKept(id);
                    // The last field records whether an Options element was there, so an element
                    // read without one is also written back without one.
                    m_kept.append(Kept{name, id, driverID, options, !options.isNull()});
                }
            } catch (...) {
                Journal(QStringLiteral("Ошибка восстановления устройства <%1>: %2")
                            .arg(name, ExceptionMessage(std::current_exception())));
            }
        }
        return 0;
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.RestoreInstance", "D6D20007"));
    }
    return -1;
}

// Builds the whole document first and then writes it. Live devices come first and kept elements
// after them, so the order in the file can differ from the order read.
int TDriverManager::SaveInstance(const QString& FileName)
{
    try {
        lovir::XmlDocument doc = lovir::XmlDocument::create(QStringLiteral("InstanceList"));
        auto append = [&doc](const QString& name, const QString& id, const QString& driverID,
                             const QString& options, bool hasOptions) {
            lovir::XmlElement e = lovir::XmlDocument::appendChild(doc.root(), QStringLiteral("Instance"));
            e.setAttribute(QStringLiteral("Name"), name);
            e.setAttribute(QStringLiteral("InstanceID"), id);
            e.setAttribute(QStringLiteral("DriverID"), driverID);
            // A kept element that had no Options must not gain an empty one: on the next restore
            // that would count as given options rather than absent ones.
            if (hasOptions) lovir::XmlDocument::setChildText(e, QStringLiteral("Options"), options);
        };
        for (Entry& entry : m_instances) {
            // A device that cannot answer keeps what it was last given: never another
            // device's values, never an empty element.
            try {
                // The four answers are collected in locals before the entry is touched. If
                // Options() throws after the name was read, the entry still holds its complete
                // previous set and that set is what gets written.
                const QString name = entry.device->DeviceName();
                const QString id = entry.device->InstanceID();
                const QString driverID = entry.device->DeviceInfo().DriverID;
                // A device that refused its options would answer with other values here; writing
                // those would overwrite the stored settings.
                const QString options = entry.refused ? entry.options : entry.device->Options();
                entry.name = name;
                entry.id = id;
                entry.driverID = driverID;
                entry.options = options;
            } catch (...) {
                lovir::ShowMessage(QStringLiteral("Ошибка сохранения параметров устройства.\r\nПопробуйте изменить параметры устройства."),
                                   QStringLiteral("Ошибка"), lovir::MsgIcon::Error, lovir::Ok);
            }
            append(entry.name, entry.id, entry.driverID, entry.options, true);
        }
        for (const Kept& k : m_kept) append(k.name, k.id, k.driverID, k.options, k.hasOptions);
        // After a damaged file the file is written again only with devices set up since.
        if (m_restoreFailed && m_instances.isEmpty() && m_kept.isEmpty()) return 0;

        if (!m_silentSave) Journal(QStringLiteral("SaveInstance начало"));
        try {
            lovir::SaveOwnXmlFile(doc, FileName);
        } catch (...) {
            Journal(QStringLiteral("Ошибка SaveInstance"));
            // The writer has said which file and why, once; a device saving after each of its
            // steps goes on with its work rather than stopping the operator at every step.
            if (m_silentSave) return -1;
            // Passes the failure to the outer handler, which shows it and answers -1. A silent
            // save has already returned -1 without that message.
            throw;
        }
        if (!m_silentSave) Journal(QStringLiteral("SaveInstance окончание"));
        return 0;
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.SaveInstance", "D6D20008"));
    }
    return -1;
}

int TDriverManager::SaveInstanceSilently(const QString& FileName)
{
    // The previous value comes back on leaving the scope, by return or by exception, so a later
    // ordinary save journals and reports again.
    const QScopedValueRollback<bool> silent(m_silentSave, true);
    return SaveInstance(FileName);
}

// Adds a device to the list and answers it, or nullptr when the driver is unknown, gives no device
// or throws. The entry is appended last, so a failure part-way leaves no half-built device in the
// list.
std::shared_ptr<IDevice> TDriverManager::CreateNewInstance(const QString& DriverID, const QString& Name,
                                                           const QString& InstanceID, const QString& Options)
{
    try {
        const int index = DriverIndexByID(DriverID);
        if (index < 0 || !Drivers[index].Interface) return nullptr;
        std::shared_ptr<IDevice> device;
        // This needs the manager to be owned by a shared_ptr, as CreateDriverManager arranges;
        // otherwise shared_from_this throws and no device is created.
        std::shared_ptr<IPublicDeviceManager> self = shared_from_this();
        Drivers[index].Interface(&device, &self);
        if (!device) return nullptr;
        // Only a null ID is replaced. An empty but non-null one is passed on as given, which is
        // why RestoreInstance replaces empty IDs beforehand.
        device->SetInstanceID(InstanceID.isNull() ? NewGuidText() : InstanceID);
        device->SetDeviceName(Name);
        Entry entry{device, Name, QString(), DriverID, Options};
        // A fault code matters only when there was text to lose. With null or empty options there
        // is nothing stored to protect, so the entry is not marked and the next save takes what
        // the device answers.
        if (device->SetOptions(Options) != 0 && !Options.isEmpty()) {
            // The stored text stays as it is on disk until the operator sets the device up
            // again: a passing fault must not turn a station's settings into defaults.
            entry.refused = true;
            ShowError(QStringLiteral("Устройство <%1> не приняло свои сохранённые параметры.\r"
                                     "Параметры сохраняются без изменений до изменения устройства в настройках.")
                          .arg(Name));
        }
        // Read back from the device because the ID may have been generated above, and because
        // lookups compare with the device's own answer.
        entry.id = device->InstanceID();
        // A kept element with the same ID is now superseded; leaving it would write that ID twice
        // on the next save.
        dropKept(entry.id);
        m_instances.append(entry);
        return device;
    } catch (...) {
        ShowError(ErrorMsg("CreateNewInstance", "D6D20009"));
    }
    return nullptr;
}

std::shared_ptr<IDevice> TDriverManager::ModifyInstance(const QString& Name, const QString& InstanceID,
                                                        const QString& Options)
{
    try {
        const int i = indexOf(InstanceID);
        if (i < 0) return nullptr;
        Entry& entry = m_instances[i];
        entry.device->SetDeviceName(Name);
        // The mark is set afresh on each change: accepted options clear an earlier refusal, while
        // refused ones make saving write the new text stored below.
        entry.refused = entry.device->SetOptions(Options) != 0 && !Options.isEmpty();
        entry.name = Name;
        entry.options = Options;
        return entry.device;
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.ModifyInstance", "D6D2000A"));
    }
    return nullptr;
}

// Lifts the refusal, so the next save takes the options from the device instead of the stored
// text. It must therefore come before that save; an unknown ID is ignored.
void TDriverManager::OptionsEdited(const QString& InstanceID)
{
    const int i = indexOf(InstanceID);
    if (i >= 0) m_instances[i].refused = false;
}

bool TDriverManager::OptionsRefused(const QString& InstanceID) const
{
    const int i = indexOf(InstanceID);
    return i >= 0 && m_instances.at(i).refused;
}

void TDriverManager::AddTestInstance(std::shared_ptr<IDevice> Device)
{
    Entry e;
    // The ID and name are read before the pointer is moved into the entry, since Device is null
    // after the move.
    e.id = Device->InstanceID();
    e.name = Device->DeviceName();
    e.device = std::move(Device);
    m_instances.append(e);
}

bool TDriverManager::FindInstance(const QString& InstanceID)
{
    try {
        return indexOf(InstanceID) >= 0;
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.FindInstance", "D6D2000B"));
    }
    return false;
}

// Removes a live device or, failing that, a kept element, which would otherwise return to the file
// on the next save. An unknown ID also answers 0. The device object itself lives on while another
// shared_ptr holds it.
int TDriverManager::FreeInstace(const QString& InstanceID)
{
    try {
        const int i = indexOf(InstanceID);
        if (i >= 0) m_instances.removeAt(i);
        else dropKept(InstanceID);
        return 0;
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.FreeInstace", "D6D2000C"));
    }
    return -1;
}

void TDriverManager::FreeAllInstances()
{
    try {
        // Devices may look at the list while they go: empty it first, free them after.
        QList<Entry> gone;
        gone.swap(m_instances);
        gone.clear();
        m_kept.clear();
    } catch (...) {
        ShowError(ErrorMsg("TDriverManager.FreeAllInstances", "D6D2000D"));
    }
}

void TDriverManager::SetSplashEvent(TSplashEvent Event)
{
    m_splash = std::move(Event);
}

// Linear search that asks each device for its current ID rather than using the copy in the entry,
// so a changed ID is found at once. The index holds only until the list changes; the first match
// wins.
int TDriverManager::indexOf(const QString& id) const
{
    for (int i = 0; i < m_instances.size(); ++i)
        if (m_instances.at(i).device->InstanceID() == id) return i;
    return -1;
}

void TDriverManager::dropKept(const QString& id)
{
    m_kept.removeIf([&id](const Kept& k) { return k.id == id; });
}

void CreateDriverManager()
{
    try {
        DriverManager = std::make_shared<TDriverManager>();
    } catch (...) {
        ShowError(ErrorMsg("CreateDriverManager", "D6D2000E"));
    }
}

void ReleaseDriverManager()
{
    try {
        // Devices were handed a shared_ptr to the manager when created, and one that kept it would
        // hold the manager alive past the reset. Freeing them first breaks that cycle, and the
        // global pointer is still valid while they go.
        if (DriverManager) DriverManager->FreeAllInstances();
        DriverManager.reset();
    } catch (...) {
        ShowError(ErrorMsg("ReleaseDriverManager", "D6D2000F"));
    }
}
