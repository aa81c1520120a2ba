#pragma once
// The contracts of the payment modes as the rest of the program sees them: the kind's
// description, one payment-mode instance, the payment-mode manager, the payment objects of a
// fuel order and of a shop sale, and the two payment screens. Every method of a payment object
// catches its own failures, reports them and answers False or an empty value.
#include "core/PMSDKUnit.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

class IPayment;
class ITrPayment;
class QWidget;

// One line of a shop sale.
struct TBillItem {
    QString ItemName;
    Currency Price;            // may be changed by the payment object; written back to the sale
    Currency CatalogPrice;     // the price-list value, 0 when none
    Currency Quantity;         // may be changed by the payment object; written back
    Currency OrderedQuantity;  // as the operator entered it
    Currency Amount;           // Quantity x Price
    qint32 FRDepartment = 0;
    qint32 ItemID = 0;
    qint32 Reserved = 0;
};

// One shop sale, owned by the quick sale and lent to the screen and the payment object.
struct TTrOrderRec {
    Currency Amount;           // to pay, after the payment object's price changes
    Currency FullAmount;       // before discount
    Currency Received;
    QVector<TBillItem> Items;
    std::shared_ptr<ITrPayment> Payment;
    quint8 IsReturn = 0;       // 1: a return receipt, the amount registered negated
    QString Reserved;
    QString ExtData;           // the sale's property bag
};

// Events of a shop payment object.
enum TTrOrderEvent : quint8 {
    evTrChoise = 2,
    evTrItems = 3,
    evTrPayment = 4,
    evTrStore = 5,
};

// The description of one payment kind.
struct TPMInfo {
    QString Name;
    QString PMID;        // the kind's GUID in braces
    QString Version;
    QString Description;
    QString FileName;
};

// {18D139A9-B000-4EF0-8ED5-4BEABCE23C58} One payment-mode instance; the object is the kind's
// settings frame and lives as long as the manager keeps it.
class IPaymentMode {
public:
    virtual ~IPaymentMode() = default;
    virtual QString GetInstID() = 0;
    virtual QString GetName() = 0;
    virtual QString Options() = 0;
    virtual QString SetInstID(const QString& InstID) = 0;
    virtual void SetName(const QString& Name) = 0;
    virtual bool SetOptions(const QString& Options) = 0;
    virtual void SetupFrame(QWidget* Frame) = 0;
    virtual TPMInfo GetPMInfo() = 0;
    virtual bool IsAlloved(quint8 Use) = 0;       // 1 fuel orders, 2 shop sales
    virtual std::shared_ptr<IPayment> GetPaymentInstance() = 0;
    virtual std::shared_ptr<ITrPayment> GetTrPaymentInstance() = 0;
    virtual int GetPaymentModeID() = 0;
    virtual void SetPaymentModeID(int ID) = 0;
    virtual int GetQueue() = 0;
    virtual void SetQueue(int Queue) = 0;
};

// {EF8A323C-95F4-4D77-A391-8F45705E6CB1} The settings of the plain-sale and discount kinds as
// their payment objects read them.
class IPaymentModeInternal {
public:
    virtual ~IPaymentModeInternal() = default;
    virtual QString GetCustomString() = 0;
    virtual bool GetDisablePBwoPawn() = 0;
    virtual int GetDiscApplyType() = 0;
    virtual bool GetDiscounts(const QString& FuelName, QString& Text) = 0;
    virtual int GetDiscType(const QString& FuelName) = 0;
    virtual bool GetThresholdIncludesOrder() = 0;
    virtual Currency GetThresholdBase() = 0;
    virtual QString GetForFuel() = 0;
    virtual bool GetFullReturn() = 0;
    virtual int GetIsOnHand() = 0;         // 0 non-cash, 1 cash
    virtual int GetPayCategory() = 0;      // 0..9 on the registrar
    virtual int GetPorogType(const QString& FuelName) = 0;
    virtual bool GetPrintBefore() = 0;
    virtual int GetPrintBeznal() = 0;      // 0 print, 1 zero price, 2 zero price printed and registered
    virtual bool GetPrintDiscount() = 0;
    virtual bool GetPrintFullCheck() = 0;
    virtual bool GetPrintPawn() = 0;
    virtual bool GetPrintReturn() = 0;
    virtual QString GetRegistrator() = 0;
    virtual int GetSection() = 0;
    virtual bool GetFromFuel() = 0;
    virtual QString GetTerminal() = 0;
    virtual bool GetTermUseAfter() = 0;
    virtual bool GetAllowPriceMarkup() = 0;
};

// {53D1358C-5B8A-41ED-B95F-EC314A79EEF8} The fuel payment screen's panel.
class IPMInfoPanel {
public:
    virtual ~IPMInfoPanel() = default;
    virtual void SetVolume(Currency Volume) = 0;
    virtual void SetAmount(Currency Amount) = 0;
    virtual void SetPrice(Currency Price, const QString& Data) = 0;
    virtual void SetFuelName(const QString& Name) = 0;
    virtual void SetPumpNum(quint8 Num) = 0;
};

// {A1C6BB92-F1DD-450F-B841-158FA7633BE9} The shop payment screen's panel.
class ITrPMInfoPanel {
public:
    virtual ~ITrPMInfoPanel() = default;
    virtual void SetAmount(Currency Amount) = 0;
};

// {7586EE75-3E15-4FAA-A997-36E5E674D732} The payment object of one fuel order.
class IPayment {
public:
    virtual ~IPayment() = default;
    virtual QWidget* GetFrame() = 0;
    virtual QString PaymentModeName() = 0;
    virtual bool OrderEvent(quint8 Stage, quint8 Event, TOrderRec& Order) = 0;
    virtual bool ConfirmChoisePM(TOrderRec& Order, bool HasFrame) = 0;
    virtual int PaymentModeID() = 0;
    virtual bool Registration(TOrderRec& Order) = 0;
    virtual void SetInfoPanel(std::shared_ptr<IPMInfoPanel> Panel) = 0;
    virtual bool IsCash() = 0;
    virtual bool PayKeyDown(int& Key, Qt::KeyboardModifiers Shift) = 0;
};

// {7C7233D0-FDA5-429F-AA03-6F76759BAF16} The payment object of one shop sale.
class ITrPayment {
public:
    virtual ~ITrPayment() = default;
    virtual QWidget* GetFrame() = 0;
    virtual QString PaymentModeName() = 0;
    virtual bool OrderEvent(quint8 Stage, quint8 Event, TTrOrderRec& Order) = 0;
    virtual bool ConfirmChoisePM(TTrOrderRec& Order, bool HasFrame) = 0;
    virtual int PaymentModeID() = 0;
    virtual bool Registration(int DocID, TTrOrderRec& Order) = 0;
    virtual void SetInfoPanel(std::shared_ptr<ITrPMInfoPanel> Panel) = 0;
    virtual bool PayKeyDown(int& Key, Qt::KeyboardModifiers Shift) = 0;
};

// The dispenser's routine that stops a running delivery.
using TStopPumpEvent = std::function<void()>;

// {D480B5E7-E356-4269-8E1A-32492EB769D2} Asked of a fuel payment object after the order is
// composed: False from IsAuthorized aborts the order.
class IPaymentAuthorization {
public:
    virtual ~IPaymentAuthorization() = default;
    virtual TStopPumpEvent SetOnStopPump(TStopPumpEvent Handler) = 0;
    virtual bool IsAuthorized() = 0;
};

// {FE74C41F-B3EF-4C19-86C6-7DB7044143F3}
class IPaymentParams {
public:
    virtual ~IPaymentParams() = default;
    virtual void SetParam(const QString& Name, const QVariant& Value) = 0;
};

using TPrintCheckHook = std::function<bool(TOrderRec& Order)>;

// {F2F50F32-FCC6-4286-A946-BF29AD49DB2C}
class IPaymentHooks {
public:
    virtual ~IPaymentHooks() = default;
    virtual void SetPrintCheckHook(TPrintCheckHook Handler) = 0;
    virtual void SetPawnCheckHook(TPrintCheckHook Handler) = 0;
};

// {E8976334-7B14-4FEE-8B45-E5268EC42705} The fuel payment screen, plug-in
// {D0DE39E8-01EF-448B-9385-60342F173423}. Mode 0 chooses a mode (a non-empty InstID takes that
// instance without a window); 1 shows the delivered order and the change; 2 the same with the
// money received editable. True = confirmed.
class ISelectPM {
public:
    virtual ~ISelectPM() = default;
    virtual bool SelectPM(TOrderRec& Order, quint8 Mode, const QString& InstID) = 0;
};

// {C471A2B6-DEF0-4E38-9D68-7A2309BC8412} The shop payment screen, plug-in
// {9FB203A6-23BC-4E12-806F-BC0861C7CB05}.
class ISelectTrPM {
public:
    virtual ~ISelectTrPM() = default;
    virtual bool SelectPM(TTrOrderRec& Order, quint8 Mode) = 0;
};

inline const QString SelectPMPluginID = QStringLiteral("{D0DE39E8-01EF-448B-9385-60342F173423}");
inline const QString SelectTrPMPluginID = QStringLiteral("{9FB203A6-23BC-4E12-806F-BC0861C7CB05}");

// A device instance id counts as set only when it is longer than 3 characters ("{}" is none).
inline bool DeviceIDSet(const QString& InstID) { return InstID.size() > 3; }

// {3F1971C6-E537-4117-A6B1-34D57D8E4B96} The payment-mode manager; IPMManager
// {050CBA0D-8124-4D15-8065-AC3617716C63} adds nothing.
class IPublicPMManager {
public:
    virtual ~IPublicPMManager() = default;
    virtual int DeviceCount() = 0;
    virtual TPMInfo DeviceInfo(int Index) = 0;
    virtual TPMInfo DeviceInfoByID(const QString& PMID) = 0;
    virtual std::shared_ptr<IPaymentMode> Instance(int Index) = 0;
    virtual std::shared_ptr<IPaymentMode> InstanceByID(const QString& InstID) = 0;
    virtual int InstanceCount() = 0;
    virtual void SetColor(int PaymentModeID, int Color) = 0;
    virtual int GetColor(int PaymentModeID) = 0;
    virtual void SetExtCode(int PaymentModeID, const QString& ExtCode) = 0;
    virtual QString GetExtCode(int PaymentModeID) = 0;
    virtual int LoadPackets(const QString& Folder) = 0;
    virtual int UnLoadPacket() = 0;
    virtual bool RestoreInstance(const QString& FileName) = 0;   // true = failure
    virtual bool SaveInstance(const QString& FileName) = 0;      // true = failure
    virtual std::shared_ptr<IPaymentMode> CreateNewInstance(const QString& PMID, const QString& Name,
                                                            const QString& InstID, const QString& Options) = 0;
    virtual void ReInitInstace() = 0;
    virtual std::shared_ptr<IPaymentMode> ModifyInstance(const QString& Name, const QString& InstID,
                                                         const QString& Options) = 0;
    virtual bool FindInstance(const QString& InstID) = 0;
    virtual bool FreeInstace(const QString& InstID) = 0;          // true = failure
    virtual void FreeAllInstances() = 0;
};
using IPMManager = IPublicPMManager;

// The process-wide payment-mode manager, set by the start-up.
extern std::shared_ptr<IPublicPMManager> PMManager;
