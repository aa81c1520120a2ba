#pragma once
// Settlements with partners: the balance of each partner on a date, or the opening balance,
// the money in and out and the closing balance for a period.
#include "backoffice/Reports/BackofficeReports.h"

#include <QDate>

namespace Ui { class TDebtsReportForm; }

class TDebtsReportForm : public TBackofficeReportForm {
    Q_OBJECT
public:
    TDebtsReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TDebtsReportForm() override;

    static TPluginInfo Info();
    TPluginInfo GetInfo() override { return Info(); }

    // "Вид отчета": false "На дату", true "За период"; enables the kind's own date fields.
    bool PeriodKind() const;
    void SetPeriodKind(bool Period);
    QDate OnDate() const;
    QDate DateFrom() const;
    QDate DateTo() const;
    void SetOnDate(const QDate& D);
    void SetPeriod(const QDate& From, const QDate& To);
    QStringList Partners() const;
    bool SelectPartner(int PartnerID);
    int PartnerID() const;
    // Whether the date fields of each kind (with their captions) can be changed.
    bool OnDateEnabled() const;
    bool PeriodEnabled() const;

protected:
    bool Fill(lovir::report::Report& Report, Transaction* Tr) override;
    const char* ErrorPlace() const override { return "TDebtsReportForm.BitBtn1Click"; }

private:
    void kindChanged();
    std::unique_ptr<Ui::TDebtsReportForm> FUi;
};
