/*
 * Holds what the back office report forms share: running a report, showing its pages and filling
 * choice lists. BuildReport calls Prepare, which lets the form's Fill set up the report inside one
 * read transaction, and previews the pages it gets back. The pages are taken out before that
 * transaction ends, so it is not held open while the user reads them.
 * RegisterBackofficeReportPlugins ties the forms to their GUIDs.
 */
#include "backoffice/Reports/BackofficeReports.h"

#include "backoffice/Reports/DebtsReportUnit.h"
#include "backoffice/Reports/ItemMovementReportUnit.h"
#include "backoffice/Reports/PartnersReportUnit.h"
#include "backoffice/Reports/RestsReportUnit.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/GUIDInfo.h"
#include "core/PluginManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/Paths.h"

#include <QComboBox>

TBackofficeReportForm::TBackofficeReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : FManager(std::move(Manager)), FFreeOnRelease(FreeOnRelease)
{
}

TBackofficeReportForm::~TBackofficeReportForm() = default;

lovir::report::PreparedReport TBackofficeReportForm::Prepare()
{
    // One snapshot for every list of the report, so its figures agree with each other.
    Transaction tr(CommonDM->Database, TransactionParams::concurrencyRead());
    tr.start();
    lovir::report::PreparedReport prepared;
    try {
        lovir::report::Report report;
        report.setQueryFactory(lovir::report::DbQueryFactory(&tr));
        // When Fill returns false, prepared stays without pages, and BuildReport then opens no
        // preview.
        if (Fill(report, &tr)) {
            report.prepare();
            prepared = report.prepared();
        }
        // The query factory works on tr, so the data sets are dropped while it is still open.
        report.removeDataSets();
    } catch (...) {
        tr.rollback();
        throw;
    }
    tr.commit();
    return prepared;
}

void TBackofficeReportForm::BuildReport()
{
    try {
        lovir::report::PreparedReport prepared = Prepare();
        if (!prepared.pages.empty()) lovir::report::ShowReportPreview(std::move(prepared));
    } catch (...) {
        ShowError(ErrorMsg(ErrorPlace(), "5E1A7C20"));
    }
}

// Sql must select the key first and the shown name second; ComboKey later gives back the key.
// Errors are not caught here and reach the caller.
void TBackofficeReportForm::FillCombo(QComboBox* Box, const QString& Sql)
{
    Box->clear();
    Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
    tr.start();
    Query q(&tr, Sql);
    q.execute();
    while (q.next()) Box->addItem(q.value(1).toString(), q.value(0).toInt());
    q.close();
    tr.commit();
    if (Box->count() > 0) Box->setCurrentIndex(0);
}

// With nothing selected the result is 0, the same as for an entry whose key is 0.
int TBackofficeReportForm::ComboKey(const QComboBox* Box)
{
    return Box->currentIndex() >= 0 ? Box->currentData().toInt() : 0;
}

QString TBackofficeReportForm::TemplatePath(const QString& FileName)
{
    return lovir::ResolvePath(QStringLiteral("ReportPatterns\\BackOffice\\") + FileName);
}

namespace {

// T needs a static Info() and must be buildable by MakeWidgetPlugin from the manager and the flag.
template <class T>
void RegisterReport(const char* GUID)
{
    RegisterPlugin(PluginIndexByID(QString::fromLatin1(GUID)),
        [](std::shared_ptr<IPluginManager> m, bool f) -> std::shared_ptr<IPlugin> {
            return MakeWidgetPlugin<T>(std::move(m), f);
        },
        [](TPluginInfo& info) { info = T::Info(); });
}

} // namespace

void RegisterBackofficeReportPlugins()
{
    RegisterReport<TItemMovementReportForm>(ItemMovementReportGUID);
    RegisterReport<TRestsReportForm>(RestsReportGUID);
    RegisterReport<TDebtsReportForm>(DebtsReportGUID);
    RegisterReport<TPartnersReportForm>(PartnersReportGUID);
}
