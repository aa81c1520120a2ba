#pragma once
#include <QPointer>
#include <QWidget>
// The shifts plug-in: the one object through which the program opens, continues, reports and
// closes the operator's shift, and the workplace's identity in the station.
#include "core/PluginSDKUnit.h"
#include "core/SessionSDKUnit.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

class Transaction;

// The open common shift as read from the database.
struct TOpenSession {
    qint32 SessionID = 0;
    qint32 SessionNum = 0;
    QDateTime StartDateTime;
    bool found() const { return SessionID != 0; }
};

// Reads the key "Workbench" of section "Common" of ini\LocalSetting.ini (making a new GUID
// when empty), finds or adds its "sysWorkbenchs" row and sets WorkbenchID. Failures are
// reported and leave WorkbenchID as it was.
void LoadWorkbenchID();
// The open common shift seen by tr: the row with the greatest key, while it has no end.
TOpenSession ReadOpenSession(Transaction& tr);

class TSessions : public IPlugin, public ISession, public ISettingPlugin {
public:
    TSessions(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TSessions() override;

    static TPluginInfo Info();

    // IPlugin
    TPluginInfo GetInfo() override { return Info(); }
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }

    // ISession
    void PreliminaryReport() override;
    quint8 Open() override;
    bool Close() override;
    quint8 GetSessionState(bool Flag, int& UserID) override;

    // ISettingPlugin
    void AssignNode(QTreeWidgetItem* Node) override;
    QWidget* Frame(QTreeWidgetItem* Node) override;

    bool Busy() const { return FBusy; }

    // Tests: called with the shift read (none found or the open one) before anything is
    // written, while this workplace holds the opening lock.
    static std::function<void(const TOpenSession&)> OpenHook;
    // How often a lock held by another workplace is tried again, and the wait between tries.
    static constexpr int kLockTries = 300;
    static constexpr int kLockWaitMs = 100;

private:
    quint8 OpenShift();
    void OpenSessionPostProcess(const QDateTime& Start);

    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease = false;
    bool FBusy = false;
    // The settings frames, made on first demand and owned here; a host only borrows them.
    QPointer<QWidget> FViewFrame, FSetupFrame, FReportFrame;
};

// Fills row 39 of the plug-in table.
void RegisterSessionsPlugin();
