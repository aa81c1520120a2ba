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
    int FSessionNum = 0;
    QString FSessionUser;
    QDateTime FSessionStart, FSessionEnd;
};
