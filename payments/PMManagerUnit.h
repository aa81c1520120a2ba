#pragma once
// The payment-mode manager: knows the six built-in payment kinds, creates their instances,
// keeps them in one list, and persists them: the station part in "dcPaymentModes", the
// workplace part in "PaymentModes.xml" beside the program. An instance restored at start is
// made by its kind only when it is first asked for, so its frame, statements and lists cost
// the start nothing.
#include "core/PaymentSDKUnit.h"
#include "core/PluginSDKUnit.h"

#include <QMutex>
#include <QVector>
#include <functional>
#include <memory>

// A payment kind's factory (its settings frame as IPaymentMode) and its description.
using TPMFactory = std::function<std::shared_ptr<IPaymentMode>(std::shared_ptr<IPublicPMManager>)>;
using TPMInfoProc = std::function<TPMInfo()>;
// Registers the kind of the given index of the payment-kind table (the kinds' units call it).
void RegisterPaymentKind(int Index, TPMFactory Factory, TPMInfoProc Info);

class TPMManager : public IPublicPMManager, public ISplashProvider, public std::enable_shared_from_this<TPMManager> {
public:
    TPMManager();
    ~TPMManager() override;

    int DeviceCount() override;
    TPMInfo DeviceInfo(int Index) override;
    TPMInfo DeviceInfoByID(const QString& PMID) override;
    std::shared_ptr<IPaymentMode> Instance(int Index) override;
    std::shared_ptr<IPaymentMode> InstanceByID(const QString& InstID) override;
    int InstanceCount() override;
    void SetColor(int PaymentModeID, int Color) override;
    int GetColor(int PaymentModeID) override;
    void SetExtCode(int PaymentModeID, const QString& ExtCode) override;
    QString GetExtCode(int PaymentModeID) override;
    int LoadPackets(const QString& Folder) override;
    int UnLoadPacket() override;
    bool RestoreInstance(const QString& FileName) override;
    bool SaveInstance(const QString& FileName) override;
    std::shared_ptr<IPaymentMode> CreateNewInstance(const QString& PMID, const QString& Name, const QString& InstID,
                                                    const QString& Options) override;
    void ReInitInstace() override;
    std::shared_ptr<IPaymentMode> ModifyInstance(const QString& Name, const QString& InstID, const QString& Options) override;
    bool FindInstance(const QString& InstID) override;
    bool FreeInstace(const QString& InstID) override;
    void FreeAllInstances() override;

    void SetSplashEvent(TSplashEvent Event) override;

    // The file read at start was damaged and set aside, and no save has happened since.
    bool RestoreFailed() const { return m_restoreFailed; }
    // Why the instance may not sell now, empty when it may: one whose workplace part (its
    // registrar, terminal, reader) was lost with a damaged file sells nothing until the
    // operator sets that part again, since it would sell with no receipt.
    QString SaleRefusal(const QString& InstID);

private:
    // One place of the list: the instance, or while it is not yet made, what makes it.
    struct Slot {
        std::shared_ptr<IPaymentMode> mode;
        QString pmid, name, instId, settings;
        int id = 0;
        bool making = false;
        quint64 key = 0; // finds the place again after its kind ran and may have changed the list
        // Its workplace part was lost; lostLocal is that part as the kind made it up then.
        bool lost = false;
        QString lostLocal;
    };
    void noteLost(Slot& s);
    std::shared_ptr<IPaymentMode> make(const QString& PMID, const QString& Name, const QString& InstID, const QString& Options);
    // The instance of the place with this id, made now if it was not; null when its kind makes
    // none (the place is then dropped, as a failed creation never entered the list).
    std::shared_ptr<IPaymentMode> madeAt(int Index);
    void makeAll();
    int slotOf(const QString& InstID) const;

    bool m_restoreFailed = false;
    QRecursiveMutex m_lock;
    QVector<Slot> m_list;
    quint64 m_lastKey = 0;
    TSplashEvent m_splash;
};

// Start-up and exit of the program: the global PMManager.
void CreatePMManager();
// Saves "PaymentModes.xml", frees every instance and clears the global.
void ReleasePMManager();

// The one question a screen asks before a kind sells (a fuel order, a quick sale): why the
// instance may not, empty when it may.
QString PaymentModeSaleRefusal(const QString& InstID);
