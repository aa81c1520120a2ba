/*
 * Builds the goods movement report for a span of exact moments and one goods group or all of them.
 * The constructor proposes a period, loads the system constants and fills the group list. On a
 * build, Fill hands the dates and the group key to one query that gets opening stock, movements
 * and closing stock from a single pass over rgItemRests by conditional sums. The headings go to
 * the template as variables, with the station name taken from CommonDM, which must therefore exist
 * before a report is built.
 */
#include "backoffice/Reports/ItemMovementReportUnit.h"

#include "backoffice/LoadSysConstsUnit.h"
#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/sys/Clock.h"
#include "ui_ItemMovementReportForm.h"

namespace {

// A goods counts only with its unit, its group and a price in the group's category, or in
// the quick sale's category (constant 5) when the group has none.
const char* GoodsSql = R"(
SELECT i."ItemsGrpID", i."ExtCode", i."Name" AS "ItemName", p."Value" AS "PriceValue",
       SUM(IIF(r."Date" < :Date1, r."Quantity", 0)) AS "InitialRest",
       SUM(IIF(r."Date" >= :Date1 AND r."Date" <= :Date2 AND r."Quantity" > 0, r."Quantity", 0)) AS "Receipts",
       SUM(IIF(r."Date" >= :Date1 AND r."Date" <= :Date2 AND r."Quantity" < 0, r."Quantity", 0)) AS "Expenditure",
       SUM(IIF(r."Date" >= :Date1 AND r."Date" <= :Date2 AND r."Quantity" > 0 AND r."DocTypeID" = 5, r."Quantity", 0)) AS "ReturnByRetale",
       SUM(IIF(r."Date" <= :Date2, r."Quantity", 0)) AS "FinalRest"
  FROM "rgItemRests" r
  JOIN "dcItems" i ON i."ItemID" = r."ItemID"
  JOIN "dcUnits" u ON u."UnitID" = i."UnitID"
  JOIN "dcItemsGrps" g ON g."ItemsGrpID" = i."ItemsGrpID"
  JOIN "dcItemPrices" p ON p."ItemID" = i."ItemID"
   AND p."PriceID" = IIF(g."PriceID" <> 0, g."PriceID", (SELECT c."Value" FROM "sysConsts" c WHERE c."ConstID" = 5))
 WHERE (CAST(:ItemsGrpID AS INTEGER) = 0 OR i."ItemsGrpID" = :ItemsGrpID)
 GROUP BY i."ItemsGrpID", i."ExtCode", i."Name", p."Value", i."ItemID"
HAVING SUM(IIF(r."Date" < :Date1, r."Quantity", 0)) <> 0
    OR SUM(IIF(r."Date" >= :Date1 AND r."Date" <= :Date2 AND r."Quantity" > 0, r."Quantity", 0)) <> 0
    OR SUM(IIF(r."Date" >= :Date1 AND r."Date" <= :Date2 AND r."Quantity" < 0, r."Quantity", 0)) <> 0
    OR SUM(IIF(r."Date" >= :Date1 AND r."Date" <= :Date2 AND r."Quantity" > 0 AND r."DocTypeID" = 5, r."Quantity", 0)) <> 0
    OR SUM(IIF(r."Date" <= :Date2, r."Quantity", 0)) <> 0
 ORDER BY i."Name", i."ItemID")";

} // namespace

TItemMovementReportForm::TItemMovementReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TBackofficeReportForm(std::move(Manager), FreeOnRelease), FUi(std::make_unique<Ui::TItemMovementReportForm>())
{
    FUi->setupUi(this);
    // From the start of the last day of the previous month up to now.
    const QDate today = lovir::Clock::today();
    // Going back by the day number lands on the last day of the month before: on 15 March, 15 days
    // back is the last day of February. The upper end carries the current time, so movements
    // stamped later than the opening of the window are left out until the operator moves it.
    SetPeriod(QDateTime(today.addDays(-today.day()), QTime(0, 0)), lovir::Clock::now());
    connect(FUi->BitBtn1, &QPushButton::clicked, this, [this] { BuildReport(); });
    connect(FUi->BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    try {
        // Shares the try block with the list: if the constants cannot be loaded, the group list
        // stays empty, the error is shown and the window still opens.
        LoadSysConsts();
        // The IIF sort key puts the row with key 0 ahead of the names. FillCombo chooses the first
        // row, so the window starts with every group selected.
        FillCombo(FUi->cbGroup, QStringLiteral(R"(SELECT "ItemsGrpID", "Name" FROM "dcItemsGrps"
                                                   ORDER BY IIF("ItemsGrpID" = 0, 0, 1), "Name")"));
    } catch (...) {
        ShowError(ErrorMsg("TItemMovementReportForm.FormCreate", "5E1A7C21"));
    }
}

// The form class is complete in this file, as deleting it through unique_ptr requires.
TItemMovementReportForm::~TItemMovementReportForm() = default;

TPluginInfo TItemMovementReportForm::Info()
{
    return {QStringLiteral("ItemMovementReport form plugin"), QString::fromLatin1(ItemMovementReportGUID), QStringLiteral("1.0"),
            QStringLiteral("Модуль отчета по движению товаров."), QStringLiteral("Не реализовано")};
}

QDateTime TItemMovementReportForm::Date1() const { return FUi->dtpDate1->dateTime(); }
QDateTime TItemMovementReportForm::Date2() const { return FUi->dtpDate2->dateTime(); }

// The two ends are stored as given, with no check of their order here.
void TItemMovementReportForm::SetPeriod(const QDateTime& From, const QDateTime& To)
{
    FUi->dtpDate1->setDateTime(From);
    FUi->dtpDate2->setDateTime(To);
}

QStringList TItemMovementReportForm::Groups() const
{
    QStringList r;
    for (int i = 0; i < FUi->cbGroup->count(); ++i) r << FUi->cbGroup->itemText(i);
    return r;
}

// Returns false and leaves the current group chosen when the key is not in the list.
bool TItemMovementReportForm::SelectGroup(int ItemsGrpID)
{
    const int i = FUi->cbGroup->findData(ItemsGrpID);
    if (i >= 0) FUi->cbGroup->setCurrentIndex(i);
    return i >= 0;
}

// Key 0, also the result for an empty list, switches off the group condition in the query.
int TItemMovementReportForm::GroupID() const { return ComboKey(FUi->cbGroup); }

bool TItemMovementReportForm::Fill(lovir::report::Report& Report, Transaction* Tr)
{
    auto goods = std::make_shared<lovir::report::DbReportDataSet>(Tr, QString::fromLatin1(GoodsSql));
    // Both ends of the period are inclusive, while the opening stock takes rows strictly before
    // Date1, so no row is counted in both. With +10 before the period and +5 and -3 inside it, the
    // query gives InitialRest 10, Receipts 5, Expenditure -3 and FinalRest 12. A return is a part
    // of Receipts shown again in its own column, so it must not be added to the total.
    goods->setParameters({{QStringLiteral("Date1"), Date1()},
                          {QStringLiteral("Date2"), Date2()},
                          {QStringLiteral("ItemsGrpID"), GroupID()}});
    Report.addDataSet(QStringLiteral("Goods"), goods);
    // Case matters in this pattern: MM is the month and mm the minutes. The template receives
    // finished text such as 5.03.2024 07:00:00, not a date it could format itself.
    const QString period = QStringLiteral("d.MM.yyyy hh:mm:ss");
    Report.setVariable(QStringLiteral("ReportDate1"), Date1().toString(period));
    Report.setVariable(QStringLiteral("ReportDate2"), Date2().toString(period));
    Report.setVariable(QStringLiteral("ItemGrpName"), FUi->cbGroup->currentText());
    Report.setVariable(QStringLiteral("AZSName"), CommonDM->GetProgConfig(QStringLiteral("AZSName")).toString());
    Report.loadFromFile(TemplatePath(QStringLiteral("Движение товаров.fr3")));
    return true;
}
