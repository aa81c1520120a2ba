/*
 * Builds the shift report and the period report from the database, shows them in a preview and may
 * hand a shift report on to the office. ShowSesReport and PeriodReport each fix the shift or
 * period, call OpenData to open the matching data sets in one read transaction, prepare the
 * modules named in the form's file and show the result. FReport is given plain pointers to the
 * data sets, and these to the transaction, so CloseData releases them in that order. Variables
 * asked for by templates are answered from settings, period fields and the shift's row.
 */
#include "ReportsBuildFrm.h"

#include "OfficeSendHook.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "core/LawUnit.h"
#include "core/UniversalFrm.h"
#include "platform/db/DataSet.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/ReportPreview.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/Paths.h"
#include "platform/ui/WindowLayout.h"

#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>

using lovir::report::Report;

namespace {
const QString BuildLayoutFile = QStringLiteral("ini\\Descriptions.ini");
const QString BuildLayoutSection = QStringLiteral("Descriptions");
// Printed for the start and end of the period in a shift report and in a report over all shifts,
// where there are no dates to show.
const QString Undefined = QStringLiteral("не определен");

// The report data sets: name, select, master (by name; parameters follow its fields).
struct TDataSetDef {
    const char* name;
    // nullptr for a data set that stands on its own. A master has to come earlier in DataSetDefs
    // than its details, because OpenData looks for it among the data sets already made.
    const char* master;
    const char* sql;
};

// A meter reading that has run over is extended by 10 to the power of AdderSize: from 999990 to 15
// with size 6 gives 15 + 1000000 - 999990 = 25. PaymentModeRepSet starts from the shift's tanks,
// so a fuel without orders still gets a row with zeros. The period selects test Deleted beside the
// key range, because a deleted shift can lie inside it: with 10 to 14 chosen and 12 deleted,
// BETWEEN alone would count 12.
const TDataSetDef DataSetDefs[] = {
    {"Session_datSet", nullptr,
     R"(SELECT "SessionID", "SessionNum", "UserName", "StartDateTime", "EndDateTime", "RegFault", "UserID"
          FROM "sysSessions" WHERE "SessionID" = :SessionID)"},
    {"SesTank_datSet", nullptr,
     R"(SELECT st."SessionID", st."TankID", st."TankNum", st."FuelName", st."Price", st."StartFuelVolume",
               st."ReceptVolume", st."PumpVolume", st."FactFuelVolume", st."Density", st."Temperature", st."Height",
               st."Mass", st."Water", st."InDuctVolume", st."OutDuctVolume", st."LossVolume", st."SurplusVolume",
               st."StartFuelVolume" + st."ReceptVolume" - st."PumpVolume" + st."InDuctVolume" - st."OutDuctVolume"
                 - st."LossVolume" + st."SurplusVolume" AS "EndVolume"
          FROM "flSesTanks" st WHERE st."SessionID" = :SessionID ORDER BY st."TankNum")"},
    {"SesHoseSub_datset", "SesTank_datSet",
     R"(SELECT h."HoseID", h."ThroughNumber", h."PumpNum", h."NumInPump", h."StartAdder", h."EndAdder",
               COALESCE(h."AdderSize", 6) AS "AdderSize",
               CASE WHEN h."EndAdder" < h."StartAdder"
                    THEN h."EndAdder" + CAST(POWER(10, COALESCE(h."AdderSize", 6)) AS NUMERIC(18,2)) - h."StartAdder"
                    ELSE h."EndAdder" - h."StartAdder" END AS "HoseVolume"
          FROM "flSesHoses" h WHERE h."SessionID" = :SessionID AND h."TankID" = :TankID
         ORDER BY h."PumpNum", h."NumInPump")"},
    {"SesHose_datSet", nullptr,
     R"(SELECT "HoseID", "ThroughNumber", "TankNum", "FuelName", "PumpNum", "NumInPump", "StartAdder", "EndAdder",
               COALESCE("AdderSize", 6) AS "AdderSize"
          FROM "flSesHoses" WHERE "SessionID" = :SessionID ORDER BY "ThroughNumber")"},
    {"PaymentModeGroupRepSet", nullptr,
     R"(SELECT DISTINCT o."SessionID", o."PaymentModeID", p."Name", COALESCE(o."Remark", '') AS "Remark"
          FROM "flOrders" o JOIN "dcPaymentModes" p ON p."PaymentModeID" = o."PaymentModeID"
         WHERE o."SessionID" = :SessionID ORDER BY 3, 4)"},
    {"PaymentModeRepSet", "PaymentModeGroupRepSet",
     R"(SELECT f."Name", MAX(st."Price") AS "Price", COALESCE(MAX(o."Volume"), 0) AS "Volume",
               COALESCE(MAX(o."Amount"), 0) AS "Amount"
          FROM "flSesTanks" st JOIN "dcTanks" t ON t."TankID" = st."TankID" JOIN "dcFuels" f ON f."FuelID" = t."FuelID"
          LEFT JOIN (SELECT "FuelID", SUM("Volume") AS "Volume", SUM("Amount") AS "Amount" FROM "flOrders"
                      WHERE "SessionID" = :SessionID AND "PaymentModeID" = :PaymentModeID
                        AND COALESCE("Remark", '') = CAST(:Remark AS VARCHAR(10))
                      GROUP BY "FuelID") o ON o."FuelID" = f."FuelID"
         WHERE st."SessionID" = :SessionID
         GROUP BY f."FuelID", f."Name", f."HotKey" ORDER BY f."HotKey")"},
    {"ReceptionFuel_datset", nullptr,
     R"(SELECT r."ReceptID", r."ReceptDateTime", r."DocNumber", r."DocCarNumber", r."DocVolume", r."Discrepancy",
               r."DocMass", r."DocDensity", r."DocTemperature", r."Amount", p."Name" AS "PartnerName",
               t."Num" AS "TankNum", f."Name" AS "FuelName"
          FROM "flRecepts" r JOIN "dcTanks" t ON t."TankID" = r."TankID" JOIN "dcFuels" f ON f."FuelID" = r."FuelID"
          LEFT JOIN "dcPartners" p ON p."PartnerID" = r."PartnerID"
         WHERE r."SessionID" = :SessionID ORDER BY r."ReceptDateTime", r."ReceptID")"},
    {"FuelTechReturnRepSet", nullptr,
     R"(SELECT r."TechReturnID", r."Instant", r."Volume", r."Density", r."Mass", t."Num" AS "TankNum",
               f."Name" AS "FuelName"
          FROM "flTechReturns" r JOIN "dcTanks" t ON t."TankID" = r."TankID" JOIN "dcFuels" f ON f."FuelID" = r."FuelID"
         WHERE r."SessionID" = :SessionID ORDER BY r."Instant", r."TechReturnID")"},
    {"AgentSesMasterDS", nullptr,
     R"(SELECT a."Name", p."Name" AS "PartnerName", ty."Name" AS "AgentType", a."CarNumber", l."Amount" AS "OrderSum",
               -g."Volume" AS "OrderVolum", f."Name" AS "FuelName", g."Instant" AS "DateTime"
          FROM "rgLimits" l JOIN "dcAgents" a ON a."AgentID" = l."AgentID"
          JOIN "rgFuels" g ON g."DocTypeID" = l."DocTypeID" AND g."DocID" = l."DocID"
          JOIN "dcFuels" f ON f."FuelID" = g."FuelID"
          LEFT JOIN "dcPartners" p ON p."PartnerID" = COALESCE(l."PartnerID", a."PartnerID")
          LEFT JOIN "dcAgentTypes" ty ON ty."AgentTypeID" = a."AgentTypeID"
         WHERE l."SessionID" = :SessionID AND l."AgentID" > 0
         ORDER BY a."Name", p."Name", g."Instant")"},
    {"frdsCouponSession", nullptr,
     R"(SELECT "CouponCode", "CouponFuelName", "CouponVolume", "Volume", "VolumeFact", "Amount", "Date"
          FROM "rgCoupons" WHERE "SessionID" = :SessionID
         ORDER BY "CouponFuelName", "CouponVolume" DESC, "VolumeFact" DESC)"},
    {"GasPostsOrderRepSet", nullptr,
     R"(SELECT "PostNum", SUM("Volume") AS "Volume", SUM("Amount") AS "Amount", COUNT(*) AS "OrderCount"
          FROM "flGasOrders" WHERE "SessionID" = :SessionID GROUP BY "PostNum" ORDER BY "PostNum")"},
    {"GasOrderRegisterRepSet", nullptr,
     R"(SELECT g."OrderNum", g."PostNum", g."Volume", g."Amount", g."DateTime", g."Pressure", g."Temperature",
               g."ClientName", g."CardCode", g."CarNumber", g."IsCash", p."Name" AS "PaymentModeName"
          FROM "flGasOrders" g LEFT JOIN "dcPaymentModes" p ON p."PaymentModeID" = g."PaymentModeID"
         WHERE g."SessionID" = :SessionID ORDER BY g."DateTime", g."OrderNum")"},
    {"GasOrderPaymentRepSet", nullptr,
     R"(SELECT p."Name", SUM(g."Volume") AS "Volume", SUM(g."Amount") AS "Amount"
          FROM "flGasOrders" g LEFT JOIN "dcPaymentModes" p ON p."PaymentModeID" = g."PaymentModeID"
         WHERE g."SessionID" = :SessionID GROUP BY p."Name" ORDER BY p."Name")"},
    {"SessionPerDataset", nullptr,
     R"(SELECT r."MinSession", r."MaxSession",
               (SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = r."MinSession") AS "MinSessionNum",
               (SELECT "SessionNum" FROM "sysSessions" WHERE "SessionID" = r."MaxSession") AS "MaxSessionNum"
          FROM (SELECT MIN("SessionID") AS "MinSession", MAX("SessionID") AS "MaxSession" FROM "sysSessions"
                 WHERE "Deleted" = 0 AND (:All = 1 OR "StartDateTime" BETWEEN :StartDate AND :EndDate)) r)"},
    {"TankPerRepSet", nullptr,
     R"(SELECT g."TankID", t."Num" AS "TankNum", f."Name" AS "FuelName",
               -SUM(CASE WHEN g."DocTypeID" = 6 THEN g."Volume" ELSE 0 END) AS "PumpVolume",
               SUM(CASE WHEN g."DocTypeID" = 7 THEN g."Volume" ELSE 0 END) AS "ReceptVolume",
               SUM(CASE WHEN g."DocTypeID" = 11 THEN g."Volume" ELSE 0 END) AS "TechRetVolume"
          FROM "rgFuels" g JOIN "dcTanks" t ON t."TankID" = g."TankID" JOIN "dcFuels" f ON f."FuelID" = g."FuelID"
         WHERE g."SessionID" BETWEEN :MinSession AND :MaxSession
           AND g."SessionID" IN (SELECT s."SessionID" FROM "sysSessions" s WHERE s."Deleted" = 0)
         GROUP BY g."TankID", t."Num", f."Name" ORDER BY t."Num")"},
    {"HoseSubPerRepSet", "TankPerRepSet",
     R"(SELECT p."Num" AS "PumpNum", h."NumInPump" AS "HoseNumInPump", SUM(o."Volume") AS "HoseVolume"
          FROM "flOrders" o JOIN "dcHoses" h ON h."HoseID" = o."HoseID" JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
         WHERE o."TankID" = :TankID AND o."SessionID" BETWEEN :MinSession AND :MaxSession
           AND o."SessionID" IN (SELECT s."SessionID" FROM "sysSessions" s WHERE s."Deleted" = 0)
         GROUP BY p."Num", h."NumInPump" ORDER BY p."Num", h."NumInPump")"},
    {"PaymentModeGrPerReportSet", nullptr,
     R"(SELECT DISTINCT p."Name" AS "PaymentModeName", o."PaymentModeID"
          FROM "flOrders" o JOIN "dcPaymentModes" p ON p."PaymentModeID" = o."PaymentModeID"
         WHERE o."SessionID" BETWEEN :MinSession AND :MaxSession
           AND o."SessionID" IN (SELECT s."SessionID" FROM "sysSessions" s WHERE s."Deleted" = 0)
         ORDER BY 1)"},
    {"PaymentModePerReportSet", "PaymentModeGrPerReportSet",
     R"(SELECT f."Name", SUM(o."Volume") AS "Volume", SUM(o."Amount") AS "Amount"
          FROM "flOrders" o JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
         WHERE o."PaymentModeID" = :PaymentModeID AND o."SessionID" BETWEEN :MinSession AND :MaxSession
           AND o."SessionID" IN (SELECT s."SessionID" FROM "sysSessions" s WHERE s."Deleted" = 0)
         GROUP BY f."Name" ORDER BY f."Name")"},
    {"FuelTechReturnPerRepSet", nullptr,
     R"(SELECT r."Instant", r."Volume", r."Density", r."Mass", t."Num" AS "TankNum", f."Name" AS "FuelName"
          FROM "flTechReturns" r JOIN "dcTanks" t ON t."TankID" = r."TankID" JOIN "dcFuels" f ON f."FuelID" = r."FuelID"
         WHERE r."SessionID" BETWEEN :MinSession AND :MaxSession
           AND r."SessionID" IN (SELECT s."SessionID" FROM "sysSessions" s WHERE s."Deleted" = 0)
         ORDER BY r."Instant")"},
    {"frdsCouponPeriod", nullptr,
     R"(SELECT "CouponCode", "CouponFuelName", "CouponVolume", "Volume", "VolumeFact", "Amount", "Date"
          FROM "rgCoupons" WHERE "SessionID" BETWEEN :MinSession AND :MaxSession
           AND "SessionID" IN (SELECT s."SessionID" FROM "sysSessions" s WHERE s."Deleted" = 0)
         ORDER BY "CouponFuelName", "CouponVolume" DESC, "VolumeFact" DESC)"},
};

// Tells by the name alone which report a data set belongs to, so the names in DataSetDefs carry a
// rule: a period set has "Per" in it, in this letter case, and a shift set must not.
// "TankPerRepSet" is a period set, "SesTank_datSet" a shift set.
bool IsPeriodSet(const QString& name)
{
    return name.contains(QLatin1String("Per")) || name == QLatin1String("frdsCouponPeriod");
}


// Lets PeriodReport run the select of SessionPerDataset before the data sets are made, so that
// both uses share one text. An unknown name gives an empty string.
QString DataSetSql(const char* name)
{
    for (const TDataSetDef& def : DataSetDefs)
        if (qstrcmp(def.name, name) == 0) return QString::fromUtf8(def.sql);
    return {};
}

// The one folder from which SetSesReportName accepts form and module files.
QString PatternsDir()
{
    return lovir::ResolvePath(QStringLiteral("ReportPatterns\\Sessions"));
}
} // namespace

TReportsBuildForm::TReportsBuildForm(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Отчеты"));
    try {
        lovir::RestoreWindowLayout(this, lovir::ResolvePath(BuildLayoutFile), BuildLayoutSection);
        Transaction tr(CommonDM->Database, TransactionParams::concurrencyRead());
        // The value found is used as the FirmID of the next query. When no firm has that key, the
        // enterprise name and address are left unset.
        const QVariant firm = Query::scalar(&tr, QStringLiteral(R"(SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 10)"));
        Query q(&tr, QStringLiteral(R"(SELECT "FullName", "LegalAddress" FROM "dcFirms" WHERE "FirmID" = :FirmID)"));
        q.setParam(QStringLiteral("FirmID"), firm);
        q.execute();
        if (q.next()) {
            FEnterpriseName = q.value(0).toString();
            FEnterpriseLegalAddress = q.value(1).toString();
        }
        // Read once here and passed to each preview, so a right changed later counts only for a
        // newly made form.
        FAllowEdit = (GetLawMask(QString::fromLatin1(ReportsModuleID)) & LawWrite) != 0;
    } catch (...) {
        ShowError(ErrorMsg("TReportsForm.FormCreate", "77189760"));
    }
    // Set outside the try, so that templates get their variables even when the database could not
    // be read above.
    FReport.setVariableProvider([this](const QString& name, QVariant& value) { return Variable(name, value); });
}

TReportsBuildForm::~TReportsBuildForm()
{
    // An exception leaving a destructor would end the program, so a failure to save the layout or
    // to close the data is swallowed.
    try {
        lovir::SaveWindowLayout(this, lovir::ResolvePath(BuildLayoutFile), BuildLayoutSection);
        CloseData();
    } catch (...) {
    }
}

// Opens everything one report reads. The caller first sets FSessionID, or the period fields with
// the first and last shift, because they are put into the parameters here.
void TReportsBuildForm::OpenData(bool Period)
{
    // Releases what an earlier report may have left open, so that no data set of the other kind
    // stays in FReport.
    CloseData();
    // One transaction serves all the data sets as well as the query factory given to the report,
    // and has to outlive them.
    FReadTr = std::make_unique<Transaction>(CommonDM->Database, TransactionParams::concurrencyRead());
    FReadTr->start();
    FReport.setQueryFactory(lovir::report::DbQueryFactory(FReadTr.get()));
    for (const TDataSetDef& def : DataSetDefs) {
        const QString name = QString::fromLatin1(def.name);
        // The shift's data sets for a shift report, the period's for a period report.
        if (IsPeriodSet(name) != Period) continue;
        auto ds = std::make_unique<DataSet>(FReadTr.get());
        ds->setObjectName(name);
        ds->setSelectSql(QString::fromUtf8(def.sql));
        // The master is searched among the data sets made so far. If it stood later in DataSetDefs
        // none would match, and the detail would be opened on its own without its master's values.
        if (def.master) {
            for (const auto& m : FDataSets)
                if (m->objectName() == QLatin1String(def.master)) ds->setMaster(m.get());
        }
        if (Period) {
            // The shifts are chosen by their keys (the header names them by their numbers); a
            // master must not return a field named like these, or its detail would filter by it.
            const QVariantMap values{{QStringLiteral("MinSession"), FMinSession}, {QStringLiteral("MaxSession"), FMaxSession},
                                     {QStringLiteral("All"), FAll ? 1 : 0}, {QStringLiteral("StartDate"), FStartDate},
                                     {QStringLiteral("EndDate"), FEndDate}};
            // Sets only the parameters that the select names. The word boundary keeps ":All" from
            // matching a longer name such as ":AllShifts". HoseSubPerRepSet gets MinSession and
            // MaxSession this way, while its TankID comes from the master's row.
            for (auto it = values.begin(); it != values.end(); ++it)
                if (ds->selectSql().contains(QRegularExpression(QStringLiteral(":%1\\b").arg(it.key())))) ds->setParam(it.key(), it.value());
        } else if (!def.master) {
            // A detail is given nothing here: its SessionID is a field of the master, as is TankID
            // for SesHoseSub_datset, or PaymentModeID and Remark for PaymentModeRepSet.
            ds->setParam(QStringLiteral("SessionID"), FSessionID);
        }
        // FReport gets a plain pointer while FDataSets owns the object; moving the unique_ptr into
        // the list does not change the object's address.
        FReport.addDataSet(name, ds.get());
        FDataSets.push_back(std::move(ds));
    }
    // Opened once here, so that every module reads the rows already fetched instead of opening
    // each data set again; a detail follows its master's row.
    for (const auto& ds : FDataSets)
        if (!ds->master()) ds->open();
}

// The order matters: the report lets go of the data sets before they are destroyed, and they go
// before the transaction they were made with. It may be called with nothing open, as the first
// OpenData does.
void TReportsBuildForm::CloseData()
{
    FReport.removeDataSets();
    FDataSets.clear();
    FReadTr.reset();
}

// Answers a variable asked for by a template, in any letter case. True means that the name is
// known, even when the value is empty; false means that it is not.
bool TReportsBuildForm::Variable(const QString& name, QVariant& value)
{
    const QString n = name.toUpper();
    auto config = [&](const char* key) {
        value = CommonDM->GetProgConfig(QString::fromLatin1(key));
        // A setting that is absent becomes empty text instead of an invalid value.
        if (!value.isValid()) value = QString();
        return true;
    };
    if (n == QLatin1String("AZSNAME")) return config("AZSName");
    if (n == QLatin1String("AZSCODE")) return config("AZSCode");
    if (n == QLatin1String("AZSADDRESS")) return config("AZSAddress");
    if (n == QLatin1String("ENTERPRISENAME")) { value = FEnterpriseName; return true; }
    if (n == QLatin1String("ENTERPRISELEGALADDRESS")) { value = FEnterpriseLegalAddress; return true; }
    if (n == QLatin1String("GASPRICE")) {
        const QVariant v = CommonDM->GetProgConfig(QStringLiteral("GasPrice"));
        // The setting is divided by 100, so 2550 gives 25.5.
        value = QVariant::fromValue(CurrencyFromVariant(v) / lovir::Currency::fromInt(100));
        return true;
    }
    const auto& fs = lovir::FormatSettings::current();
    if (n == QLatin1String("BEGINPERIOD")) {
        // Dates are given only while PeriodReport has FPeriodTexts set and the report has limits.
        value = FPeriodTexts && !FAll ? fs.formatDateTime(FStartDate) : Undefined;
        return true;
    }
    if (n == QLatin1String("ENDPERIOD")) {
        value = FPeriodTexts && !FAll ? fs.formatDateTime(FEndDate) : Undefined;
        return true;
    }
    // These are the shift numbers meant for reading; the selects filter by the keys in FMinSession
    // and FMaxSession.
    if (n == QLatin1String("MINSESSION")) { value = FMinSessionNum; return true; }
    if (n == QLatin1String("MAXSESSION")) { value = FMaxSessionNum; return true; }
    if (n == QLatin1String("CURRENCYSTRING")) { value = fs.currencyString; return true; }
    static const QStringList sessionFields = {"SESSIONID", "SESSIONNUM", "STARTDATETIME", "ENDDATETIME", "USERNAME", "USERID"};
    if (sessionFields.contains(n)) {
        for (const auto& ds : FDataSets)
            if (ds->objectName() == QLatin1String("Session_datSet")) {
                if (!ds->isOpen()) ds->open();
                if (!ds->isEmpty()) {
                    // The cursor may stand elsewhere after the modules have read this data set, so
                    // it is put on the first row before the field is taken.
                    ds->first();
                    value = ds->fieldByName(name);
                    return true;
                }
            }
        // Without that row the name still counts as known: SESSIONID is answered from FSessionID,
        // which PeriodReport sets to 0, and the others are empty.
        value = n == QLatin1String("SESSIONID") ? QVariant(FSessionID) : QVariant();
        return true;
    }
    return false;
}

void TReportsBuildForm::SetSesReportName(const QString& Name, const QString& Title)
{
    // The form and its modules are named in files an operator may edit: none is read from
    // outside the templates' folder.
    const QString iniPath = lovir::ResolvePathInside(PatternsDir(), Name + QStringLiteral(".ini"));
    // Modules are looked for beside the form, so each category uses its own templates.
    const QString folder = QFileInfo(iniPath).absolutePath();
    FModules.clear();
    QStringList files;
    // A form whose path is refused or whose file is missing gives an empty module list, and the
    // preparation then runs with no files.
    if (!iniPath.isEmpty() && QFileInfo::exists(iniPath)) {
        const lovir::IniFile ini(iniPath);
        FModules = ini.keys(QStringLiteral("Content"));
    }
    // The modules keep the order of the keys; one whose path is refused is left out and the rest
    // move up.
    for (const QString& m : FModules)
        if (const QString file = lovir::ResolvePathInside(folder, m + QStringLiteral(".fr3")); !file.isEmpty()) files << file;
    // Kept in a member because the preview and each later Prepare work from the same list.
    FFiles = files;
    // completeBaseName drops only the last extension, so the form "Отчет 1.2.ini" gives the name
    // "Отчет 1.2".
    FName = Title.isEmpty() ? QFileInfo(iniPath).completeBaseName() : Title;
    Prepare();
}

// Runs for the first build and again from the preview. It returns the object inside FReport, so a
// reference from an earlier call shows the new content after the next one.
const lovir::report::PreparedReport& TReportsBuildForm::Prepare()
{
    // Starts from an empty result, so that pages of an earlier run are not kept. The name goes
    // with them and is set again below.
    FReport.prepared() = lovir::report::PreparedReport();
    FReport.prepareModules(FFiles);
    FReport.prepared().name = FName;
    return FReport.prepared();
}

void TReportsBuildForm::Show()
{
    // The bytes are saved before the preview opens. ShowSesReport passes these on, so templates
    // edited in the preview change what is seen there but not what is sent.
    FStream.clear();
    QBuffer buffer(&FStream);
    buffer.open(QIODevice::WriteOnly);
    FReport.prepared().save(buffer);
    // Its templates edited in the preview, the report is prepared again from the data still open.
    lovir::report::ShowReportPreview(FReport.prepared(), FAllowEdit, FFiles, [this] { return Prepare(); });
}

// Shows the report of one shift and, when the conditions below hold, gives it to the office hook.
// An error at any step ends in the outer handler, which closes the data before it shows the
// message.
void TReportsBuildForm::ShowSesReport(int SessionID)
{
    try {
        FSessionID = SessionID;
        FPeriodTexts = false;
        OpenData(false);
        // Uses the transaction that OpenData has just started, so it has to come after that call
        // and be finished before CloseData.
        Query q(FReadTr.get(), QStringLiteral(R"(SELECT "EndDateTime", "SessionNum" FROM "sysSessions" WHERE "SessionID" = :ID)"));
        q.setParam(QStringLiteral("ID"), SessionID);
        q.execute();
        QVariant end, num;
        if (q.next()) {
            end = q.value(0);
            num = q.value(1);
        }
        q.close();
        const lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        // The setting picks the form by name: the default leads to "Сменные\Стандартный.ini" in
        // the templates' folder.
        const QString name = ini.readString(QStringLiteral("Sessions"), QStringLiteral("SessionReport"),
                                            QStringLiteral("Стандартный"));
        ShowWaitPopup();
        // The inner handler takes the wait popup away before the error goes on to the outer one;
        // otherwise the popup would stay on screen.
        try {
            // The preview and the file it saves are named by the report and its shift, not by the
            // template's file.
            SetSesReportName(QStringLiteral("Сменные\\") + name, QStringLiteral("Сменный отчет, смена №%1").arg(num.toInt()));
        } catch (...) {
            ClosePopupMessage();
            throw;
        }
        ClosePopupMessage();
        Show();
        // Only a closed shift goes to the office, and only when the station has an office link.
        if (end.isValid() && !end.isNull() && CommonDM->GetProgConfig(QStringLiteral("UseOfficeServer"), true).toBool()
            && CommonDM->GetProgConfig(QStringLiteral("IsSessionPostProcess"), true).toBool() && SendSessionReportHook())
            SendSessionReportHook()(num.toInt(), FStream);
        CloseData();
    } catch (...) {
        CloseData();
        ShowError(ErrorMsg("TReportsForm.ShowSesReport", "77189767"));
    }
}

void TReportsBuildForm::PeriodReport(const QDateTime& StartDate, const QDateTime& EndDate)
{
    try {
        FSessionID = 0;
        // StartDate alone decides: when it is invalid the report covers all shifts, whatever
        // EndDate holds.
        FAll = !StartDate.isValid();
        FStartDate = FAll ? QDateTime() : StartDate;
        FEndDate = FAll ? QDateTime() : EndDate;
        FPeriodTexts = true;
        {
            // This transaction ends with the block, before OpenData starts the one that the report
            // reads in.
            Transaction tr(CommonDM->Database, TransactionParams::concurrencyRead());
            // Turns the dates into the keys of the first and last shift, by which the data sets
            // then filter. A shift belongs to the period by its start time, so one begun before
            // StartDate is left out even if it ended later.
            Query q(&tr, DataSetSql("SessionPerDataset"));
            q.setParam(QStringLiteral("All"), FAll ? 1 : 0);
            q.setParam(QStringLiteral("StartDate"), FStartDate);
            q.setParam(QStringLiteral("EndDate"), FEndDate);
            q.execute();
            // MIN and MAX without GROUP BY return one row even when no shift matches, so the
            // result of next() is not needed; the keys are then null.
            q.next();
            FMinSession = q.value(0);
            FMaxSession = q.value(1);
            FMinSessionNum = q.value(2);
            FMaxSessionNum = q.value(3);
        }
        // Without shifts there is only a journal line and no preview. The data sets of this report
        // are not open yet, so the flag is all that has to be reset.
        if (!FMaxSession.isValid() || FMaxSession.isNull()) {
            EventLog->ToLog(91, QStringLiteral("Нет информации о сменах."));
            FPeriodTexts = false;
            return;
        }
        OpenData(true);
        const lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
        const QString name = ini.readString(QStringLiteral("Sessions"), QStringLiteral("PeriodReport"),
                                            QStringLiteral("Отчет за период"));
        // No title is given, so the report is named after its form file.
        SetSesReportName(QStringLiteral("За период\\") + name);
        Show();
        CloseData();
        FPeriodTexts = false;
        // Forgotten only after Show, because a report prepared again from the preview may still
        // ask for the shift numbers.
        FMinSession = FMaxSession = FMinSessionNum = FMaxSessionNum = QVariant();
    } catch (...) {
        CloseData();
        FPeriodTexts = false;
        ShowError(ErrorMsg("TReportsForm.PeriodReport", "AC9EEBFF"));
    }
}
