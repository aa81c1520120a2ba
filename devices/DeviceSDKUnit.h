#pragma once
// The one contract between the device drivers and the rest of the program. Every device is
// reached through these interfaces; the driver manager creates and keeps the objects.
//
// Operations are declared in their binding order. Results: 0 done, negative a fault (-1 as a
// rule, -2 where said), 1 refused in the present state. No operation lets an exception out:
// a driver reports the fault through the common error reporter and answers the fault code.
// Device callbacks run on the user-interface thread.
#include "core/PluginSDKUnit.h"
#include "core/PaymentSDKUnit.h"
#include "core/PumpSDK.h"
#include "platform/sys/Currency.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class QWidget;

using lovir::Currency;

// Device categories; the settings tree groups devices by them.
enum TDeviceType : qint32 {
    dtOther = 0,
    dtLevelGage = 1,
    dtRegistrator = 2,
    dtFuelController = 3,
    dtIdentifier = 4,
    dtSmartCard = 5,
    // 6: no name and no group; a device of this value is not listed
    dtPaymentTerminal = 7,
    dtTableau = 8,
    dtBillAcceptor = 9,
};

// The description of a driver.
struct TDeviceInfo {
    QString Name;
    qint32 DeviceType = dtOther;
    QString DriverID;      // in braces
    QString Version;       // "major.minor" of the program file
    QString Description;   // Name, "\r", "Версия драйвера: ", Version
    QString FileName;      // the module holding the driver
};

// The owner text of a free dispenser: 38 zeros.
inline const QString NoPumpOwner = QString(38, QLatin1Char('0'));

// What a dispenser driver declares about one dispenser.
struct TDrvPumpInfo {
    Currency MaxVolume;
    Currency MaxAmount;
    Currency VolumeParam;
    Currency AmountParam;
    bool NetControlled = false;
    bool FullTankEnabled = false;
    bool AmountOrderEnabled = false;
    bool VolumeOrderEnabled = false;
    bool Reserved1 = false;
    bool Reserved2 = false;
    qint32 TotalizerDigits = 0;
    Currency RecalcFactor;
    qint32 RoundType = 1;   // 1..5
};

// Rounding types of a dispenser (TDrvPumpInfo::RoundType).
inline const QStringList& RoundTypeNames()
{
    static const QStringList names = {
        QStringLiteral("С недоливом"), QStringLiteral("С переливом"), QStringLiteral("Математический"),
        QStringLiteral("С недоливом 106К"), QStringLiteral("С переливом 106К")};
    return names;
}

class IDevice;
class IDrvPump;
class IPublicDeviceManager;
class IDeviceManager;

using TDevices = QList<std::shared_ptr<IDevice>>;

// The data callback: the device tells that it has new data.
using TDeviceCallBack = std::function<void(std::shared_ptr<IDevice> Device)>;

// {85539C59-35C4-4323-9827-805ADE4D819F}
class IDevice {
public:
    virtual ~IDevice() = default;
    virtual int Connect() = 0;
    virtual bool Connected() = 0;
    virtual int Disconnect() = 0;
    virtual int Init() = 0;
    virtual QString InstanceID() = 0;
    virtual int Lock() = 0;
    virtual bool Locked() = 0;
    virtual QString DeviceName() = 0;
    virtual QString Options() = 0;
    virtual QString PortName() = 0;
    virtual TDeviceCallBack SetCallBack(TDeviceCallBack CallBack) = 0;
    virtual QString SetInstanceID(const QString& ID) = 0;
    virtual void SetDeviceName(const QString& Name) = 0;
    // A null text is "absent".
    virtual int SetOptions(const QString& Options) = 0;
    // The settings frame, created on first use and kept by the device; the host reparents it
    // and gives it back (parent nullptr). A frame that checks its input before it may be left
    // offers ISettingApply: the host asks it first and keeps it shown on false.
    virtual QWidget* Setup() = 0;
    virtual int Unlock() = 0;
    virtual TDeviceInfo DeviceInfo() = 0;
};

// {7323E7B6-A236-413A-A99E-93A7A82CEEE7}
class IFuelController : public virtual IDevice {
public:
    virtual std::shared_ptr<IDrvPump> GetNewDrvPump(int Num, int Address) = 0;
    virtual QString NetInstanceID() = 0;
    virtual void SetBackLight(bool On) = 0;
    virtual int Reserved() = 0;
};

// Dispenser callbacks. Colours are 32-bit blue-green-red values.
using TOnChangePumpState = std::function<void(const QString& StateText, quint32 StateColor, bool Active, const QString& Owner)>;
using TOnChangePumpDose = std::function<void(const QString& Owner, Currency Residue, Currency Delta)>;
// Signals: 1 nozzle taken, 2 outside order, 4 fault, 8 no link.
using TOnChangeHoseSignals = std::function<void(quint8 HoseAddress, quint32 Signals, quint32 Reserved)>;
using TOnOrderEnd = std::function<void(const QString& Owner)>;
using TOnOrderFullTankEnd = std::function<void(bool Unstable, const QString& Owner)>;
using TOnOrderReturn = std::function<void(bool Unstable, const QString& Owner)>;
using TOnPumpToLog = std::function<void(int Category, const QString& Text, const QString& Owner)>;
using TOnPumpBusy = std::function<void(const QString& Owner)>;
using TOnPumpReset = std::function<void(const QString& Owner)>;
using TOnPumpNotify = std::function<void()>;

// {03A1B269-37ED-4673-8A32-FBC32A0F25F0}
class IDrvPump {
public:
    virtual ~IDrvPump() = default;
    // -1: the driver keeps no totalizer.
    virtual Currency GetAdder(quint8 HoseAddress, bool Flag) = 0;
    virtual bool Hold(quint8 HoseAddress, const QString& Owner) = 0;
    virtual void Enter(TFillingData& FillingData, const QString& Owner) = 0;
    virtual void StartStop(const QString& Owner) = 0;
    virtual void Stop(const QString& Owner) = 0;
    virtual void DirectStart(const QString& Owner) = 0;
    virtual void Cancel(TFillingData& FillingData, const QString& Owner) = 0;
    virtual bool TestSourceTransfer(const QString& Owner) = 0;
    virtual bool TestTargetTransfer(const QString& Owner) = 0;
    virtual void CompleteTransfer(TFillingData& FillingData, const QString& Owner) = 0;
    virtual void Refill(const QString& Owner) = 0;
    virtual void Reset(const QString& Reason, const QString& Owner) = 0;
    virtual bool GetPresetOrder(TOrderRec& Order) = 0;
    virtual TDrvPumpInfo GetPumpInfo() = 0;
    virtual void CreateChannal(quint8 HoseAddress) = 0;
    virtual void SetOnChangePumpState(TOnChangePumpState Handler) = 0;
    virtual void SetOnChangePumpDose(TOnChangePumpDose Handler) = 0;
    virtual void SetOnChangeHoseSignals(TOnChangeHoseSignals Handler) = 0;
    virtual void SetOnOrderEnd(TOnOrderEnd Handler) = 0;
    virtual void SetOnOrderFullTankEnd(TOnOrderFullTankEnd Handler) = 0;
    virtual void SetOnOrderReturn(TOnOrderReturn Handler) = 0;
    virtual void SetOnToLog(TOnPumpToLog Handler) = 0;
    virtual void SetOnBusy(TOnPumpBusy Handler) = 0;
    virtual void SetOnReset(TOnPumpReset Handler) = 0;
    virtual void SetOnAuthorization(TOnPumpNotify Handler) = 0;
    virtual void SetOnStopping(TOnPumpNotify Handler) = 0;
    virtual void SetOnDisable(TOnPumpNotify Handler) = 0;
};

// {9B2E4AAB-69F1-41B3-97FC-98D73E597AAE}
// A value the gauge does not measure is answered with its absent value: temperatures below
// -99 (-100), density, mass, volume, level and water -1 (a volume of exactly 0 is also -1).
class ILevelGageChannel {
public:
    virtual ~ILevelGageChannel() = default;
    virtual int GetName() = 0;          // the channel's address
    virtual int GetTemperature() = 0;
    virtual double GetDensity() = 0;
    virtual int GetExtTemperature() = 0;
    virtual int GetLevel() = 0;
    virtual double GetMass() = 0;
    virtual int GetPointTemperature(int Index) = 0;
    virtual double GetVolume() = 0;
    virtual int GetWaterLevel() = 0;
    // 0 no data, 1 no link, 2 failure, 3 normal, 4 initialising
    virtual int GetStatus() = 0;
    virtual int GetPointCount() = 0;
    virtual int Lock() = 0;
    virtual bool Locked() = 0;
};

// {D0AE7248-8165-4631-B82D-90F18197FF53}
class ILevelGage : public virtual IDevice {
public:
    // Callers try the indexes 0 to ChannelCount.
    virtual int ChannelCount() = 0;
    // nullptr beyond the last channel.
    virtual std::shared_ptr<ILevelGageChannel> Channel(int Index) = 0;
};

// {A57CB6B2-C4AD-4068-9255-0FB0BD02D796}
// Font selects a print font; callers use 0 and 1.
class IRegistrator : public virtual IDevice {
public:
    virtual int Beep() = 0;
    virtual int CancelCheck() = 0;
    virtual int CashIncome(Currency Amount) = 0;
    virtual int CashOutcome(Currency Amount) = 0;
    virtual int CloseCheck(const QString& Text) = 0;
    virtual int CutCheck(int Mode) = 0;
    virtual int GetDate(QDateTime& Value) = 0;
    virtual int GetTime(QDateTime& Value) = 0;
    // Kind 0 sale, 1 purchase, 2 sale return, 3 purchase return.
    virtual int OpenCheck(int Kind, int Reserved) = 0;
    virtual int Reserved10(int Param) { return 0; }
    virtual int PrintDocumentTitle(const QString& Title, int Font) = 0;
    // 0 with clearing (Z), 1 without (X), 2 by departments.
    virtual int PrintReport(int Kind) = 0;
    virtual int PrintString(const QString& Text, int Font) = 0;
    virtual int Registration(double Quantity, Currency Price, const QString& Name, int Department) = 0;
    virtual int Reserved15() { return 2; }
    virtual QString ReportName(int Kind) = 0;
    virtual int Reserved17(int Param1, int Param2) { return 0; }
    virtual int Reserved18(int Param) { return 0; }
    virtual int Reserved19(int Param1, int Param2) { return 0; }
    // PaymentKind 0 cash, 1..3 non-cash.
    virtual int SetTotal(Currency Amount, int PaymentKind) = 0;
    virtual bool SessionClosed() = 0;
    virtual int LineLength(int Font) = 0;
    virtual int PrintDocument(const QString& Title, const QString& Text, int Param, int CutMode) = 0;
    virtual int CashNumber() { return 1; }   // the registrar's cash number
};

// {E1C0A7D4-5B2F-4E8A-9C61-3F0D7B2A9E45} A device that numbers what it did and tells it back:
// a registrar its documents, a terminal its operations. A start after a crash asks it whether
// what was begun was done. Kind: a registrar's receipt kind (0 sale, 1 purchase, 2 sale return,
// 3 purchase return), DailyReportKind for the report that closes its shift, -1 any other
// document; a terminal's 0 debit, 1 credit.
class IDeviceJournal {
public:
    static constexpr int DailyReportKind = 10;
    virtual ~IDeviceJournal() = default;
    // The number of the last one, 0 before the first.
    virtual int LastNumber() = 0;
    // False when that one is not kept (made too long ago, or never). Quantity: a receipt's
    // quantities together, a terminal operation's quantity.
    virtual bool Entry(int Number, int& Kind, Currency& Sum, Currency& Quantity) = 0;

    // One document or operation as an emulated device keeps it.
    struct TEntry {
        int number, kind;
        Currency sum, quantity;
    };
    // Entry over the entries a device keeps.
    static bool Find(const QList<TEntry>& Kept, int Number, int& Kind, Currency& Sum, Currency& Quantity)
    {
        for (const TEntry& e : Kept)
            if (e.number == Number) {
                Kind = e.kind;
                Sum = e.sum;
                Quantity = e.quantity;
                return true;
            }
        return false;
    }
};

// {20F1CF6C-7E08-467A-9CCE-729A22FE5CE7}
class IDeviceSession {
public:
    virtual ~IDeviceSession() = default;
    // -4: a shift is already open or the device does not allow opening.
    virtual int OpenSession(int SessionNum, const QString& UserName, const QString& UserPassword) = 0;
    virtual int CloseSession() = 0;
    virtual int RestoreSession(int SessionNum, const QString& UserName, const QString& UserPassword) = 0;
    // 0 with clearing, 1 without.
    virtual int PrintSessionReport(int Kind) = 0;
};

// Handlers an active device calls (the dispenser panel's side).
using TActiveInitializeOrder = std::function<bool(TOrderRec& Order)>;
using TActiveOrderCompleted = std::function<void(const TOrderRec& Ordered, const TOrderRec& Delivered)>;
using TActiveLoadOrder = std::function<bool(const TOrderRec& Order, TActiveOrderCompleted Completed)>;
using TActiveCancelOrder = std::function<void(int PumpNum)>;
using TActiveGetAvailableRefill = std::function<bool(const TOrderRec& Order, Currency& Volume, Currency& Amount)>;
using TActiveRefillOrder = std::function<bool(int PumpNum)>;

// {F56D3E06-D7D9-4AF0-8BA1-083DF7A90A26}
class IActiveDevice : public virtual IDevice {
public:
    virtual void SetOnInitializeOrder(TActiveInitializeOrder Handler) = 0;
    virtual void SetOnLoadOrder(TActiveLoadOrder Handler) = 0;
    virtual void SetOnCancelOrder(TActiveCancelOrder Handler) = 0;
    virtual void SetOnGetAvailableRefill(TActiveGetAvailableRefill Handler) = 0;
    virtual void SetOnRefillOrder(TActiveRefillOrder Handler) = 0;
    virtual void SetPumpStatus(int PumpNum, bool Idle) = 0;
};

// Handlers of orders started at the dispenser itself.
using TOutsideOrderStart = std::function<bool()>;
using TOutsideOrderInit = std::function<bool(TOrderRec& Order)>;
using TOutsideOrderRegistration = std::function<bool(const TOrderRec& Order)>;

// {B1543F0A-7E5D-4F7F-81B3-B5222503F347}
class IOutsideOrders {
public:
    virtual ~IOutsideOrders() = default;
    virtual void SetOnOutsideOrderStart(TOutsideOrderStart Handler) = 0;
    virtual void SetOnOutsideOrderInit(TOutsideOrderInit Handler) = 0;
    virtual void SetOnSSSOrderRegistration(TOutsideOrderRegistration Handler) = 0;
};

// The station's fuels as the dispenser panel hands them to a device.
struct TFuel {
    qint32 Code = 0;
    Currency Price;
    QString Name;
};
using TFuels = QList<TFuel>;
// Per dispenser of the panel, per hose: the fuel code (-1 when not a number).
using TFuelConfiguration = QList<QList<qint32>>;

// {B413DF12-9F97-4618-B47A-840E2E051A38}
class IFuelConfiguration {
public:
    virtual ~IFuelConfiguration() = default;
    virtual void SetFuels(const TFuels& Fuels) = 0;
    virtual void SetFuelConfiguration(const TFuelConfiguration& Configuration) = 0;
};

// {19B6438B-6F14-4D9F-9236-65CD7F92DA78}
class IPublicDeviceManager {
public:
    virtual ~IPublicDeviceManager() = default;
    virtual int DeviceCount() = 0;
    // Another index leaves Info as the caller gave it.
    virtual void DeviceInfo(int Index, TDeviceInfo& Info) = 0;
    virtual void DeviceInfoByID(const QString& DriverID, TDeviceInfo& Info) = 0;
    virtual std::shared_ptr<IDevice> Instance(int Index) = 0;
    virtual std::shared_ptr<IDevice> InstanceByID(const QString& InstanceID) = 0;
    virtual int InstanceCount() = 0;
    virtual int PortCount() = 0;
    virtual QString PortName(int Index) = 0;
};

// {A42E07B1-8DA9-4438-B34D-529366FD8B95}
class IDeviceManager : public virtual IPublicDeviceManager {
public:
    virtual int LoadPackets(const QString& Folder) = 0;
    virtual int UnLoadPacket() = 0;
    virtual int RestoreInstance(const QString& FileName) = 0;
    virtual int SaveInstance(const QString& FileName) = 0;
    // A null InstanceID asks for a new GUID.
    virtual std::shared_ptr<IDevice> CreateNewInstance(const QString& DriverID, const QString& Name,
                                                       const QString& InstanceID, const QString& Options) = 0;
    virtual std::shared_ptr<IDevice> ModifyInstance(const QString& Name, const QString& InstanceID,
                                                    const QString& Options) = 0;
    virtual bool FindInstance(const QString& InstanceID) = 0;
    virtual int FreeInstace(const QString& InstanceID) = 0;
    virtual void FreeAllInstances() = 0;
};

// {CF07796E-1E91-4651-9D59-3951A25053AB} The customer display: Display takes lines "Key=Value"
// separated by CR, LF or CR LF. Each answers 0, or -1 after a reported error.
class ITableau : public virtual IDevice {
public:
    virtual int Clean() = 0;
    virtual int Suspend() = 0;
    virtual int Display(const QString& Text) = 0;
};

// {B798F1B1-173E-47FB-834E-3AE87CA1A427} A code reader (card, barcode): the code last read,
// asked for inside the device's callback.
class IUniversalIdentifier : public virtual IDevice {
public:
    virtual QString GetIdentifier() = 0;
};

// {CDEF8979-D29F-442B-B8CE-AB93973A706D} The bank-card terminal; each answers 0 on success.
class IPaymentTerminal : public virtual IDevice {
public:
    virtual int Debit(const QString& GoodsName, Currency Quantity, Currency Amount) = 0;
    virtual int Credit(const QString& GoodsName, Currency Quantity, Currency Amount) = 0;
    virtual int CanDebit(const QString& GoodsName, Currency Quantity, Currency Amount) = 0;
    virtual int CanCredit(const QString& GoodsName, Currency Quantity, Currency Amount) = 0;
    virtual int Reserved() { return 0; }
};

// {F3149B43-B07D-4F5E-BBC3-B71417CD3CD7} A terminal that takes the whole fuel order; callers
// prefer it when a device offers it.
class IPaymentTerminal2 : public virtual IPaymentTerminal {
public:
    virtual int DebitOrder(TOrderRec& Order) = 0;
    virtual int CreditOrder(TOrderRec& Order) = 0;
    virtual int CanDebitOrder(TOrderRec& Order) = 0;
    virtual int CanCreditOrder(TOrderRec& Order) = 0;
};

// {C2CFC03A-EB78-4640-BAF7-F11833B8C4F5} A terminal that pays shop sales; 0 on success.
class ITradeTerminal : public virtual IDevice {
public:
    virtual int DebitTrade(TTrOrderRec& Sale) = 0;
    virtual int CreditTrade(TTrOrderRec& Sale) = 0;
};

// {1824B6BF-4A9B-47EA-ABD3-53021AAAD339} A card identifier with a reader at each hose: the
// reader of the hose with that number, nullptr when the hose has none.
class IHoseIdentifierProvider {
public:
    virtual ~IHoseIdentifierProvider() = default;
    virtual std::shared_ptr<IUniversalIdentifier> HoseIdentifier(int HoseNum) = 0;
};

// {311317A6-B538-4473-B7D3-4CDB6C2BDDD5} A card with a history memory, on the identifier that
// read it; each answers 0 on success.
class ICardHistory {
public:
    virtual ~ICardHistory() = default;
    virtual int ReadHistory(QString& History) = 0;
    virtual int WriteHistory(const QString& History) = 0;
};

// {98BF9AD9-AE23-491A-B558-FCACDA45AE46} What refunds a terminal supports.
class ITerminalRefundInfo {
public:
    virtual ~ITerminalRefundInfo() = default;
    virtual int GetRefundKind() = 0;
    virtual int GetRefundOption() = 0;
};

// {8E450B2B-E7FE-4728-A044-0436B8AB60E7} The device roles of the workplace, each a device
// instance id (the all-zero GUID when no device is chosen); offered by the device-roles
// plug-in DrvAliasPluginID.
class IDrvAlias : public ISettingPlugin {
public:
    virtual QString FuelReceptRegGUID() = 0;
    virtual QString TradeIdentGUID() = 0;
    virtual QString TradeRegGUID() = 0;
    virtual QString AgentIdentGUID() = 0;
    virtual QString ReportRegGUID() = 0;
    virtual QString TableauGUID() = 0;
};
inline const QString DrvAliasPluginID = QStringLiteral("{2C1C88D0-442E-4FCB-BDEA-83734B08D9CD}");

// The driver module functions of a driver (the program file exports the level gauge's pair
// as "PluginInfo" and "PluginInterface").
using TPluginInterfaceFunc = void (*)(std::shared_ptr<IDevice>* Device, std::shared_ptr<IPublicDeviceManager>* Manager);
using TPluginInfoFunc = void (*)(TDeviceInfo* Info);

// The driver manager, created by the main routine before the plug-in manager.
extern std::shared_ptr<IDeviceManager> DriverManager;
