#pragma once
// The contracts of the payment modes as the rest of the program sees them: the kind's
// description, one payment-mode instance, and the payment-mode manager. The payment objects
// of an order (IPayment, ITrPayment) are declared with the payment kinds.
#include <QString>
#include <memory>

class IPayment;
class ITrPayment;
class QWidget;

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
