#pragma once
// Fuel taken on account for a period: a line per partner and under it a line per agent, with a
// pair of columns (litres, roubles) per fuel.
#include "backoffice/Reports/BackofficeReports.h"

#include <QDateTime>

namespace Ui { class TPartnersReportForm; }

class TPartnersReportForm : public TBackofficeReportForm {
    Q_OBJECT
public:
    TPartnersReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TPartnersReportForm() override;

    static TPluginInfo Info();
    TPluginInfo GetInfo() override { return Info(); }

    QDateTime Date1() const;
    QDateTime Date2() const;
    void SetPeriod(const QDateTime& From, const QDateTime& To);

protected:
    bool Fill(lovir::report::Report& Report, Transaction* Tr) override;
    const char* ErrorPlace() const override { return "TPartnersReportForm.BitBtn1Click"; }

private:
    std::unique_ptr<Ui::TPartnersReportForm> FUi;
};
