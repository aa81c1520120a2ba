#pragma once
// The registrar's additional shift reports and the devices' shift close. The two report texts
// are plain functions of their rows; the printing steps take the registrar and the device rows
// and answer success as a Boolean, as the shift window needs it.
#include "platform/sys/Currency.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class IRegistrator;
class IDeviceSession;
class Transaction;
class Database;

// One row of the shift's sales by payment mode, remark and fuel.
struct TPaymentModeRepRow {
    int PaymentModeID = 0;
    QString PaymentModeName;
    QString Remark;
    int FuelID = 0;
    QString FuelName;
    lovir::Currency Volume, Amount;
};

// One hose of the shift with its totalizer at the start and at the end.
struct THoseRepRow {
    int ThroughNumber = 0;
    lovir::Currency StartAdder, EndAdder;
    int AdderSize = 6;   // digits of the totalizer's whole part
};

inline const QString RegReportDashes = QString(36, QLatin1Char('-'));

QString PaymentModeReportText(const QVector<TPaymentModeRepRow>& Rows, int SessionNum, const QString& UserName,
                              const QString& VolumeString);
// What the hose gave out; a totalizer that passed its top (10 to the power AdderSize) wraps.
lovir::Currency HoseDispensed(const THoseRepRow& Row);
QString HoseReportText(const QVector<THoseRepRow>& Rows, int SessionNum, const QString& UserName);

// The shift's rows for both reports, read in the given transaction.
QVector<TPaymentModeRepRow> ReadPaymentModeRepRows(Transaction* Tr, int SessionID);
QVector<THoseRepRow> ReadHoseRepRows(Transaction* Tr, int SessionID);

// A device that keeps a shift of its own, as the shift window lists it.
struct TDeviceSessionRow {
    QString Name;
    bool IsSesClose = true;
    QString Guid;
    std::shared_ptr<IDeviceSession> DeviceSession;
};

// The workplace's choices for the additional reports (section "Sessions").
struct TRegReportSettings {
    QString OptionalReportRegistrator = QStringLiteral("0");
    bool PaymentModeReport = false;
    bool HoseReport = false;
    bool SectionReport = false;
    static TRegReportSettings Read();   // ini\LocalSetting.ini
};

// InitReg: the report registrar of the settings, initialised; empty (with the warning when its
// Init failed) when there is none.
std::shared_ptr<IRegistrator> InitReportRegistrator(const QString& InstanceID);

// PrintRegReportBlock. Rows are read only for the reports asked for.
bool PrintRegReportBlock(const std::shared_ptr<IRegistrator>& Registrator, const TRegReportSettings& Settings,
                         Transaction* Tr, int SessionID, int SessionNum, const QString& UserName,
                         const QString& VolumeString, const QVector<TDeviceSessionRow>& Devices);
// The devices' Z reports of one shift close at one workplace, kept in the database
// ("sysDeviceCloses") as they happen, each in a transaction of its own: a row is stored before
// the device is asked and marked printed right after its Z report. A close cut short (a kill, a
// crash, a rollback after the question) and started again passes over a device marked printed.
class TDeviceCloseMarks {
public:
    TDeviceCloseMarks(::Database* Db, int SessionID, int WorkbenchID);
    bool Printed(const QString& Guid) const { return FPrinted.contains(Guid); }
    // Whether a close of this shift asked the device for its Z report and never heard back.
    bool Unanswered(const QString& Guid) const { return FAsked.contains(Guid) && !Printed(Guid); }
    void Intend(const QString& Guid);     // raises DbError: the device is then not asked
    void SetPrinted(const QString& Guid); // raises DbError

private:
    ::Database* FDb;
    int FSessionID;
    int FWorkbenchID;
    QStringList FAsked, FPrinted;
};

// PrintRegReports: mode 0 closes each checked device's shift, mode 1 prints its interim report.
// With Marks (mode 0), a device whose Z report this close already printed is passed over.
bool PrintDeviceSessionReports(const QVector<TDeviceSessionRow>& Devices, int Mode, TDeviceCloseMarks* Marks = nullptr);
