#pragma once
// TReportsBuildForm: builds the shift report and the period report from the report forms under
// ReportPatterns\Sessions\ (an .ini whose section Content lists the module templates in order),
// shows the prepared report in the preview and hands a closed shift's report to the office.
#include "platform/report/Report.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <memory>

class DataSet;
class Transaction;

class TReportsBuildForm : public QWidget {
    Q_OBJECT
public:
    explicit TReportsBuildForm(QWidget* parent = nullptr);
    ~TReportsBuildForm() override;

    static constexpr const char* ReportsModuleID = "{1BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}";

    void ShowSesReport(int SessionID);
    // A null StartDate means every shift.
    void PeriodReport(const QDateTime& StartDate, const QDateTime& EndDate);
    // Name includes its folder under ReportPatterns\Sessions\ ("Сменные\Стандартный"); Title names
    // the preview and the file it proposes (the template's name when empty).
    void SetSesReportName(const QString& Name, const QString& Title = QString());

    // What was built last, for the caller and tests.
    const lovir::report::PreparedReport& Prepared() const { return FReport.prepared(); }
    const QByteArray& PreparedStream() const { return FStream; }
    const QStringList& ModuleList() const { return FModules; }
    bool EditingAllowed() const { return FAllowEdit; }

private:
    void OpenData(bool Period);
    void CloseData();
    bool Variable(const QString& name, QVariant& value);
    void Show();
    // The report prepared from the templates of its modules.
    const lovir::report::PreparedReport& Prepare();

    std::unique_ptr<Transaction> FReadTr;
    std::vector<std::unique_ptr<DataSet>> FDataSets;
    lovir::report::Report FReport;
    QStringList FModules;
    QStringList FFiles;   // the modules' templates
    QString FName;
    QByteArray FStream;
    bool FAllowEdit = false;
    int FSessionID = 0;
    QDateTime FStartDate, FEndDate;
    bool FAll = false;
    bool FPeriodTexts = false;
    QVariant FMinSession, FMaxSession;         // the keys
    QVariant FMinSessionNum, FMaxSessionNum;   // the numbers the operator knows them by
    QString FEnterpriseName, FEnterpriseLegalAddress;
};
