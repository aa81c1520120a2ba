#pragma once
// Stock balances on a moment: a line per goods, a column per storage, the line's total and its
// value at the quick sale's price.
#include "backoffice/Reports/BackofficeReports.h"

#include <QDateTime>

namespace Ui { class TRestsReportForm; }

class TRestsReportForm : public TBackofficeReportForm {
    Q_OBJECT
public:
    TRestsReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TRestsReportForm() override;

    static TPluginInfo Info();
    TPluginInfo GetInfo() override { return Info(); }

    QDateTime Date() const;
    void SetDate(const QDateTime& Moment);
    QStringList Storages() const;
    bool SelectStorage(int StorageID);
    int StorageID() const;

protected:
    bool Fill(lovir::report::Report& Report, Transaction* Tr) override;
    const char* ErrorPlace() const override { return "TRestsReportForm.BitBtn1Click"; }

private:
    std::unique_ptr<Ui::TRestsReportForm> FUi;
};
