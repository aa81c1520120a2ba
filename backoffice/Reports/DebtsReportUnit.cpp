/*
 * Builds the partner settlements report, either as balances on one day or as opening, movements
 * and closing over a period. The constructor sets default dates, wires the buttons and loads the
 * partner list; the radio pair then decides which date fields are enabled and which of the two
 * queries Fill takes. Both queries read signed sums from rgDebts, and both data sets are
 * registered under the same name, Debts, with a template of their own kind. Days become instants
 * through EndOfDay, so the two kinds cut the register at the same point for the same day.
 */
#include "backoffice/Reports/DebtsReportUnit.h"

#include "core/ErrorUnit.h"
#include "platform/report/DbReportDataSet.h"
#include "platform/report/Report.h"
#include "platform/sys/Clock.h"
#include "ui_DebtsReportForm.h"

namespace {

// A positive amount is owed to the station, a negative one by it. A day's figures run up to
// the start of the next day, that instant included.
const char* OnDateSql = R"(
SELECT d."PartnerID", p."FullName" AS "PartnerName", SUM(d."Amount") AS "Amount"
  FROM "rgDebts" d JOIN "dcPartners" p ON p."PartnerID" = d."PartnerID"
 WHERE d."Date" <= :DateEnd AND (CAST(:PartnerID AS INTEGER) = 0 OR d."PartnerID" = :PartnerID)
 GROUP BY d."PartnerID", p."FullName"
HAVING SUM(d."Amount") <> 0
 ORDER BY p."FullName", d."PartnerID")";

// A row stamped exactly at the end of the "С" day belongs to the opening balance only, so
// opening plus movements always gives the closing balance.
const char* PeriodSql = R"(
SELECT m."PartnerID", p."FullName" AS "PartnerName",
       COALESCE((SELECT SUM(o."Amount") FROM "rgDebts" o WHERE o."PartnerID" = m."PartnerID" AND o."Date" <= :Date1End), 0) AS "Opening",
       m."AmountPlus", m."AmountMinus",
       COALESCE((SELECT SUM(c."Amount") FROM "rgDebts" c WHERE c."PartnerID" = m."PartnerID" AND c."Date" <= :Date2End), 0) AS "Closing"
  FROM (SELECT d."PartnerID", SUM(IIF(d."Amount" > 0, d."Amount", 0)) AS "AmountPlus",
               SUM(IIF(d."Amount" < 0, d."Amount", 0)) AS "AmountMinus"
          FROM "rgDebts" d
         WHERE d."Date" > :Date1End AND d."Date" <= :Date2End
           AND (CAST(:PartnerID AS INTEGER) = 0 OR d."PartnerID" = :PartnerID)
         GROUP BY d."PartnerID"
        HAVING SUM(d."Amount") <> 0) m
  JOIN "dcPartners" p ON p."PartnerID" = m."PartnerID"
 ORDER BY p."FullName", m."PartnerID")";

// Midnight that starts the next day: 31 March gives 1 April 00:00. The queries compare with <=, so
// a row stamped exactly at that midnight still counts in the day that ends there.
QDateTime EndOfDay(const QDate& D) { return QDateTime(D.addDays(1), QTime(0, 0)); }

} // namespace

TDebtsReportForm::TDebtsReportForm(std::shared_ptr<IPluginManager> Manager, bool FreeOnRelease)
    : TBackofficeReportForm(std::move(Manager), FreeOnRelease), FUi(std::make_unique<Ui::TDebtsReportForm>())
{
    FUi->setupUi(this);
    const QDate today = lovir::Clock::today();
    SetOnDate(today);
    SetPeriod(today.addDays(-30), today);
    // Switching the kind toggles both buttons, so kindChanged may run twice; it sets states from
    // the current choice and gives the same result each time.
    connect(FUi->rbOnDate, &QRadioButton::toggled, this, [this] { kindChanged(); });
    connect(FUi->rbPeriod, &QRadioButton::toggled, this, [this] { kindChanged(); });
    connect(FUi->BitBtn1, &QPushButton::clicked, this, [this] { BuildReport(); });
    connect(FUi->BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
    // Connecting a signal does not replay the state the form was loaded with, so the date fields
    // are matched to the initial choice here.
    kindChanged();
    try {
        FillCombo(FUi->cbPartner, QStringLiteral(R"(SELECT "PartnerID", "Name" FROM "dcPartners" ORDER BY "Name", "PartnerID")"));
    } catch (...) {
        // A failed lookup does not stop the window from opening. With no row in the list
        // PartnerID() gives 0, which the queries take as no partner filter.
        ShowError(ErrorMsg("TDebtsReportForm.FormCreate", "5E1A7C23"));
    }
}

// Defined here, where the generated form class is complete; the header merely declares it, and
// unique_ptr needs the full type to delete it.
TDebtsReportForm::~TDebtsReportForm() = default;

TPluginInfo TDebtsReportForm::Info()
{
    return {QStringLiteral("DebtsReport form plugin"), QString::fromLatin1(DebtsReportGUID), QStringLiteral("1.0a"),
            QStringLiteral("Модуль отчета взаиморасчетов."), QStringLiteral("Не реализовано")};
}

bool TDebtsReportForm::PeriodKind() const { return FUi->rbPeriod->isChecked(); }

void TDebtsReportForm::SetPeriodKind(bool Period)
{
    (Period ? FUi->rbPeriod : FUi->rbOnDate)->setChecked(true);
}

// The radio buttons are the sole record of the kind. Captions are switched together with their
// fields, because OnDateEnabled and PeriodEnabled test both.
void TDebtsReportForm::kindChanged()
{
    const bool period = PeriodKind();
    for (QWidget* w : {static_cast<QWidget*>(FUi->lbOnDate), static_cast<QWidget*>(FUi->dtpOnDate)}) w->setEnabled(!period);
    for (QWidget* w : {static_cast<QWidget*>(FUi->lbFrom), static_cast<QWidget*>(FUi->dtpFrom), static_cast<QWidget*>(FUi->lbTo),
                       static_cast<QWidget*>(FUi->dtpTo)})
        w->setEnabled(period);
}

bool TDebtsReportForm::OnDateEnabled() const { return FUi->dtpOnDate->isEnabled() && FUi->lbOnDate->isEnabled(); }
bool TDebtsReportForm::PeriodEnabled() const { return FUi->dtpFrom->isEnabled() && FUi->dtpTo->isEnabled() && FUi->lbFrom->isEnabled(); }

QDate TDebtsReportForm::OnDate() const { return FUi->dtpOnDate->date(); }
QDate TDebtsReportForm::DateFrom() const { return FUi->dtpFrom->date(); }
QDate TDebtsReportForm::DateTo() const { return FUi->dtpTo->date(); }
void TDebtsReportForm::SetOnDate(const QDate& D) { FUi->dtpOnDate->setDate(D); }

void TDebtsReportForm::SetPeriod(const QDate& From, const QDate& To)
{
    FUi->dtpFrom->setDate(From);
    FUi->dtpTo->setDate(To);
}

QStringList TDebtsReportForm::Partners() const
{
    QStringList r;
    for (int i = 0; i < FUi->cbPartner->count(); ++i) r << FUi->cbPartner->itemText(i);
    return r;
}

// findData gives -1 for a key that is not in the list; the earlier choice then stays and the
// caller gets false.
bool TDebtsReportForm::SelectPartner(int PartnerID)
{
    const int i = FUi->cbPartner->findData(PartnerID);
    if (i >= 0) FUi->cbPartner->setCurrentIndex(i);
    return i >= 0;
}

int TDebtsReportForm::PartnerID() const { return ComboKey(FUi->cbPartner); }

bool TDebtsReportForm::Fill(lovir::report::Report& Report, Transaction* Tr)
{
    using lovir::report::DbReportDataSet;
    if (!PeriodKind()) {
        // The query text goes through fromLatin1, so it must stay ASCII; Cyrillic letters put into
        // the SQL would be garbled.
        auto debts = std::make_shared<DbReportDataSet>(Tr, QString::fromLatin1(OnDateSql));
        debts->setParameters({{QStringLiteral("DateEnd"), EndOfDay(OnDate())}, {QStringLiteral("PartnerID"), PartnerID()}});
        Report.addDataSet(QStringLiteral("Debts"), debts);
        // The heading gets the chosen day itself and not the EndOfDay bound, which would print as
        // the following date.
        Report.setVariable(QStringLiteral("ReportDate"), OnDate());
        Report.loadFromFile(TemplatePath(QStringLiteral("Взаиморасчеты на дату.fr3")));
        return true;
    }
    // The whole first day falls into the opening balance. For 1 to 31 March the bounds are 2 March
    // 00:00 and 1 April 00:00: movements are taken after the first and up to the second. An
    // opening of 100 with +50 and -30 between the bounds closes at 120; AmountMinus stays
    // negative, so the three figures simply add up.
    auto debts = std::make_shared<DbReportDataSet>(Tr, QString::fromLatin1(PeriodSql));
    debts->setParameters({{QStringLiteral("Date1End"), EndOfDay(DateFrom())},
                          {QStringLiteral("Date2End"), EndOfDay(DateTo())},
                          {QStringLiteral("PartnerID"), PartnerID()}});
    Report.addDataSet(QStringLiteral("Debts"), debts);
    Report.setVariable(QStringLiteral("Date1"), DateFrom());
    Report.setVariable(QStringLiteral("Date2"), DateTo());
    Report.loadFromFile(TemplatePath(QStringLiteral("Взаиморасчеты за период.fr3")));
    return true;
}
