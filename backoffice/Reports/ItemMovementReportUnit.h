#pragma once
// Goods movement for a period: per goods the opening stock, receipts, sales, returns from the
// quick sale and the closing stock, in quantity and at the goods' price.
#include "backoffice/Reports/BackofficeReports.h"

#include <QDateTime>

namespace Ui { class TItemMovementReportForm; }

class TItemMovementReportForm : public TBackofficeReportForm {
    Q_OBJECT
public:
    TItemMovementReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TItemMovementReportForm() override;

    static TPluginInfo Info();
    TPluginInfo GetInfo() override { return Info(); }

    QDateTime Date1() const;
    QDateTime Date2() const;
    void SetPeriod(const QDateTime& From, const QDateTime& To);
    // The goods groups offered ("Все группы", key 0, lists every group).
    QStringList Groups() const;
    bool SelectGroup(int ItemsGrpID);
    int GroupID() const;

protected:
    bool Fill(lovir::report::Report& Report, Transaction* Tr) override;
    const char* ErrorPlace() const override { return "TItemMovementReportForm.BitBtn1Click"; }

private:
    std::unique_ptr<Ui::TItemMovementReportForm> FUi;
};
