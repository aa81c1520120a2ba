/*
 * Emulates a dispenser controller that keeps its pumps in a list indexed by dispenser number. The
 * options text or the settings widget sets speed, rounding type and totalizer, and GetNewDrvPump
 * builds pumps on demand with the speed and rounding type of that moment. Disconnect empties the
 * list, so a later request builds new pumps.
 */
#include "VirtualTRKUnit.h"

#include "core/GUIDInfo.h"
#include "devices/VirtualTRK/VirtualTRKPumpUnit.h"
#include "devices/VirtualTRK/VirtualTRKSetupForm.h"

#include <stdexcept>

TVirtualTRKSetupFrame::TVirtualTRKSetupFrame(std::shared_ptr<IPublicDeviceManager> Manager)
    : TEmulatorDevice(std::move(Manager))
{
}

TVirtualTRKSetupFrame::~TVirtualTRKSetupFrame()
{
    m_pumps.clear();
}

TDeviceInfo TVirtualTRKSetupFrame::Info()
{
    return MakeDriverInfo(QStringLiteral("Эмулятор ТРК"), dtFuelController, QString::fromLatin1(DriversGUID[5]));
}

int TVirtualTRKSetupFrame::Disconnect()
{
    // The result tells the cases apart: -1 when there was no connection, 0 when it was closed, -2
    // when closing threw.
    if (!m_connected) return -1;
    try {
        m_connected = false;
        m_pumps.clear();
        return 0;
    } catch (...) {
        ReportDeviceFault("VirtualTRKUnit.TVirtualTRKSetupFrame.Disconnect", "D6D30001");
    }
    return -2;
}

int TVirtualTRKSetupFrame::DeviceInit()
{
    try {
        Connect();
        return 0;
    } catch (...) {
        ReportDeviceFault("VirtualTRKUnit.TVirtualTRKSetupFrame.Init", "D6D30002");
    }
    return -1;
}

int TVirtualTRKSetupFrame::Lock()
{
    // The lock is a plain flag and does not nest: a second Lock gets -1, and a single Unlock
    // releases it.
    if (m_locked) return -1;
    m_locked = true;
    return 0;
}

bool TVirtualTRKSetupFrame::Locked()
{
    return m_locked;
}

int TVirtualTRKSetupFrame::Unlock()
{
    if (!m_locked) return -1;
    m_locked = false;
    return 0;
}

QString TVirtualTRKSetupFrame::Options()
{
    m_options = QStringLiteral("Speed=%1,RoundType=%2").arg(m_speed).arg(m_roundType);
    // Written only when on: the options of an instance without it stay as they were.
    if (m_totalizer) m_options += QStringLiteral(",Totalizer=1");
    return m_options;
}

int TVirtualTRKSetupFrame::SetOptions(const QString& Options)
{
    if (Options.isNull()) return -1;
    try {
        m_options = Options;
        const auto values = OptionValues(SplitOptionItems(Options, QStringLiteral(",")));
        bool ok = false;
        // An absent key or text that is not a whole number leaves ok false and gives 1. A readable
        // number goes to the setter even when out of range: speed 9 becomes 5 there, rounding type
        // 9 becomes 1.
        int speed = values.value(QStringLiteral("Speed")).trimmed().toInt(&ok);
        SetSpeed(ok ? speed : 1);
        int round = values.value(QStringLiteral("RoundType")).trimmed().toInt(&ok);
        SetRoundType(ok ? round : 1);
        m_totalizer = values.value(QStringLiteral("Totalizer")).trimmed() == QLatin1String("1");
        return 0;
    } catch (...) {
    }
    return -1;
}

void TVirtualTRKSetupFrame::SetSpeed(int Speed)
{
    m_speed = qBound(1, Speed, 5);
    if (m_frame) m_frame.get()->Refresh();
}

void TVirtualTRKSetupFrame::SetRoundType(int RoundType)
{
    // A rounding type the dispensers do not know is the first one, as a bad speed is.
    m_roundType = (RoundType >= 1 && RoundType <= 5) ? RoundType : 1;
    if (m_frame) m_frame.get()->Refresh();
}

QWidget* TVirtualTRKSetupFrame::Setup()
{
    try {
        // The widget is built on the first call and reused afterwards; until then the setters have
        // nothing to refresh.
        if (!m_frame) m_frame.set(new TVirtualTRKSetupForm(this));
        m_frame.get()->Refresh();
        return m_frame.get();
    } catch (...) {
        ReportDeviceFault("VirtualTRKUnit.TVirtualTRKSetupFrame.Setup", "D6D30003");
    }
    return nullptr;
}

TDeviceInfo TVirtualTRKSetupFrame::DeviceInfo()
{
    return Info();
}

std::shared_ptr<IDrvPump> TVirtualTRKSetupFrame::GetNewDrvPump(int Num, int)
{
    try {
        // Numbers 0 to 255 pass. The exception is caught below, so the caller gets a null pointer
        // and the fault is reported.
        if (Num < 0 || Num > MaxPumpNum) throw std::out_of_range("dispenser number out of range");
        // Position in the list must equal the dispenser number, so every gap is filled: asking for
        // 3 on an empty list makes pumps 0 to 3, and a later request for 1 returns the one already
        // made.
        while (Num >= m_pumps.size()) {
            // The weak reference keeps the device and its pumps from holding each other alive. It
            // is usable only when a shared_ptr owns the device, as PluginInterface arranges.
            auto pump = std::make_shared<TVirtualTRKPump>(weak_from_this(), m_speed, int(m_pumps.size()));
            TDrvPumpInfo info;
            info.MaxVolume = Currency::fromInt(990);
            info.MaxAmount = Currency::fromInt(9999);
            info.VolumeParam = Currency::fromRaw(100);
            info.AmountParam = Currency::fromInt(1);
            info.NetControlled = false;
            info.FullTankEnabled = true;
            info.AmountOrderEnabled = true;
            info.VolumeOrderEnabled = true;
            info.TotalizerDigits = 6;
            info.RecalcFactor = Currency::fromRaw(100);
            // Taken when the pump is built; SetRoundType does not go through the list to update
            // the info of existing pumps.
            info.RoundType = m_roundType;
            pump->SetPumpInfo(info);
            m_pumps.append(pump);
        }
        return m_pumps.at(Num);
    } catch (...) {
        ReportDeviceFault("VirtualTRKUnit.TVirtualTRKSetupFrame.GetNewDrvPump", "D6D30004");
    }
    return nullptr;
}

QString TVirtualTRKSetupFrame::NetInstanceID()
{
    return m_instanceID;
}

void TVirtualTRKSetupFrame::SetBackLight(bool) {}

int TVirtualTRKSetupFrame::Reserved()
{
    return 0;
}

namespace VirtualTRKUnit {

// A null Manager is accepted and gives the device an empty one. Device must point at real storage,
// since it is written on success and, with null, on failure.
void PluginInterface(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager)
{
    try {
        *Device = std::make_shared<TVirtualTRKSetupFrame>(Manager ? *Manager : nullptr);
    } catch (...) {
        *Device = nullptr;
        ReportDeviceFault("VirtualTRKUnit.PluginInterface", "D6D30005");
    }
}

void PluginInfo(TDeviceInfo* Info)
{
    *Info = TVirtualTRKSetupFrame::Info();
}

} // namespace VirtualTRKUnit
