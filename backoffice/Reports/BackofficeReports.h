#pragma once
// The back office's report windows: goods movement, stock balances by storage, settlements with
// partners and fuel sales by partner. Each is a form plug-in: a small dialog with the report's
// parameters, "Сформировать" (build from the registers and preview) and "Отмена". The window
// stays open after a preview, so the report can be built again with other parameters.
#include "core/PluginSDKUnit.h"
#include "platform/report/PreparedReport.h"

#include <QDialog>
#include <QVariant>
#include <functional>
#include <memory>

class QComboBox;
class Transaction;

namespace lovir::report {
class Report;
}

inline constexpr const char* ItemMovementReportGUID = "{93B270A0-5105-49BC-86F8-849D3A0B46AF}";
inline constexpr const char* RestsReportGUID = "{82E456B8-7188-469F-9A49-5EB17DF6931D}";
inline constexpr const char* DebtsReportGUID = "{2528C789-6D98-484C-9376-1CE0A91CDBA2}";
inline constexpr const char* PartnersReportGUID = "{B7BA5F81-3FA3-4E10-AF32-EF54C4976009}";

// What the report windows share: the plug-in state, the build button's work and the reading
// transaction of one build.
class TBackofficeReportForm : public QDialog, public IForm {
    Q_OBJECT
public:
    TBackofficeReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease);
    ~TBackofficeReportForm() override;

    // IPlugin
    std::shared_ptr<IPluginManager> GetManager() override { return FManager; }
    bool GetFreeOnRelease() override { return FFreeOnRelease; }
    // IForm: the window itself; these reports check no right of their own.
    QWidget* Form() override { return this; }

    // The report of the parameters shown, read in a snapshot of its own; throws on a fault.
    // An empty report (no pages) means the window said why there is nothing to show.
    lovir::report::PreparedReport Prepare();
    // "Сформировать": prepares and previews; a failure goes to the error reporter and the
    // window stays open.
    void BuildReport();

protected:
    // Fills the report: data sets read on Tr, variables; false when there is nothing to show
    // (the window has told the operator).
    virtual bool Fill(lovir::report::Report& Report, Transaction* Tr) = 0;
    virtual const char* ErrorPlace() const = 0;

    // Rows of a lookup list into a combo box: the key as the item's data, the first row chosen.
    static void FillCombo(QComboBox* Box, const QString& Sql);
    // The key of the chosen row; 0 when none.
    static int ComboKey(const QComboBox* Box);
    // A template of ReportPatterns\BackOffice, found from the program's folder.
    static QString TemplatePath(const QString& FileName);

private:
    std::shared_ptr<IPluginManager> FManager;
    bool FFreeOnRelease;
};

// Fills the plug-in table's rows of the four reports (factories and descriptions).
void RegisterBackofficeReportPlugins();
