#pragma once
// TCloseSessionForm: the shift window. Execute(0) closes the operator's shift, Execute(1) prints
// the preliminary report. In one window the operator picks the devices that close their own
// shift, whether the station's common shift ends, and corrects the tanks' measured values; after
// Ок every database write of the close goes into one write transaction, then the registrar and
// the devices act, and the operator's answers decide between commit and rollback.
#include "RegReportsUnit.h"
#include "SesTankBalanceUnit.h"

#include <QDateTime>
#include <QDialog>
#include <QVector>
#include <functional>
#include <memory>

namespace Ui {
class TCloseSessionForm;
}
class DataSet;
class Transaction;
class QStandardItemModel;
class TSesTankGridModel;

// Where a shift close may be cut short (tests stop the process there): the devices' Z reports
// printed and the database not yet committed; the shift report being prepared.
enum class TClosePoint { DevicesClosed, Report };
std::function<void(TClosePoint)>& ClosePointHook();

// What a start does with a shift close stored as intended and never marked done: the database
// closed it already (only the mark was lost), a device closed its shift (its Z report is on the
// tape: the close is finished without a second one), or neither (nothing was closed: the
// stored close is dropped and the shift goes on).
enum class TCloseSettling { MarkDone, Finish, Drop };
TCloseSettling SettleStoredClose(bool ClosedInDatabase, bool DeviceClosed);

// Run at a start before the shift is opened or continued: settles this workplace's shift
// close cut short (a kill, a power cut) after its devices acted, telling the operator.
void SettleInterruptedClose();

class TCloseSessionForm : public QDialog {
    Q_OBJECT
public:
    explicit TCloseSessionForm(QWidget* parent = nullptr);
    ~TCloseSessionForm() override;

    // ISession.Close calls Execute(0), ISession.PreliminaryReport Execute(1). True only when the
    // common shift was closed.
    bool Execute(quint8 Mode);
    // The closing writes inside the form's write transaction; false (reported) when one failed.
    bool CloseSession(bool AutoCashCollect);
    void CloseSessionPostProcess();
    // The database part of a close cut short after its devices' Z reports: the same writes as
    // the window's, marked done, journalled and sent on; no device is asked. False (reported)
    // when it failed.
    bool FinishStoredClose(int SessionID, bool CloseCommon, bool AutoCashCollect);

    // Layout storage on or off (the plug-in switches it off for a form it never shows).
    void SetLayoutStorage(bool On) { FLayoutStorage = On; }

    // What the window shows, for the tests that drive it.
    Ui::TCloseSessionForm* ui() const { return FUi.get(); }
    DataSet* SesTankSet() const { return FTankSet.get(); }
    QVector<TDeviceSessionRow>& Devices() { return FDevices; }
    QStandardItemModel* DeviceModel() const { return FDeviceModel; }
    TSesTankGridModel* TankModel() const { return FTankModel; }
    int SessionID() const { return FSessionID; }

    static constexpr const char* ShiftExportPluginID = "{F07660CD-0C08-40E6-80F3-026FF7F320EF}";

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool ReadOpenSession();
    void OpenTanks();
    void BuildDeviceList();
    void SaveDeviceChoices();
    void ApplyModeTexts();
    void PostPending();
    bool PostTankDifferences();
    void CloseLocalSession();
    void WriteTankBook();
    void Rollback();
    // The close stored as intended in a transaction of its own, before any device acts.
    void StoreIntent(bool CloseCommon, bool AutoCashCollect);
    void MarkIntentDone();
    void DropIntent();
    void LoadLayout();
    void SaveLayout();

    std::unique_ptr<Ui::TCloseSessionForm> FUi;
    std::unique_ptr<Transaction> FWriteTr;
    std::unique_ptr<DataSet> FTankSet;
    TSesTankGridModel* FTankModel = nullptr;
    QStandardItemModel* FDeviceModel = nullptr;
    QVector<TDeviceSessionRow> FDevices;
    quint8 FMode = 0;
    bool FLayoutStorage = true;
    QString FVolumeString;
    int FSessionID = 0;
    bool FIntentStored = false;
    int FSessionNum = 0;
    QString FSessionUser;
    QDateTime FSessionStart, FSessionEnd;
};
