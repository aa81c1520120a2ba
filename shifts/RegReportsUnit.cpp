/*
 * Turns a closing shift's database rows into two text reports, prints them on a registrar, and
 * closes the devices' own shifts. The readers run SQL in the caller's transaction, the text
 * functions format those rows without touching database or device, and PrintRegReportBlock joins
 * both halves and sends the text out. PrintDeviceSessionReports walks the devices and uses
 * TDeviceCloseMarks to store each Z report's progress, so a repeated close knows what the device
 * has already done. The printing steps show errors and answer false instead of throwing, while the
 * readers and the marks let exceptions reach their caller.
 */
#include "RegReportsUnit.h"

#include "core/ErrorUnit.h"
#include "core/EventLogUnit.h"
#include "devices/DeviceSDKUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/sys/Clock.h"
#include "platform/ini/IniFile.h"
#include "platform/sys/FormatSettings.h"

using lovir::Currency;

namespace {
const QString Eol = QStringLiteral("\r\n");
const QString SesReportTitle = QStringLiteral("  Сменный отчет ");

// Ends without a line break, because the header becomes the first element of a list whose join
// adds the break after it.
QString Header(const QString& Title, int SessionNum, const QString& UserName)
{
    return RegReportDashes + Eol + Title + Eol + QStringLiteral("   СМЕНА №") + QString::number(SessionNum)
           + QStringLiteral(" ОПЕРАТОР - ") + UserName + Eol + RegReportDashes;
}

// Starts with a break because join leaves none after the last line. Built from Eol at start-up, so
// it has to stay declared below it.
const QString Tail = Eol + QStringLiteral(" ") + Eol + QStringLiteral(" ") + Eol + QStringLiteral(" ");
} // namespace

// One pass over the rows, closing a group whenever payment mode or remark changes. Rows of one
// group must therefore be adjacent, as the reader's ORDER BY delivers them; unsorted rows would
// split a group into several headings and subtotals.
QString PaymentModeReportText(const QVector<TPaymentModeRepRow>& Rows, int SessionNum, const QString& UserName,
                              const QString& VolumeString)
{
    const auto& fs = lovir::FormatSettings::current();
    QStringList lines{Header(QStringLiteral("      ОТЧЕТ ПО ВИДАМ ОПЛАТЫ"), SessionNum, UserName)};
    Currency groupVolume, groupAmount, total;
    // Adds the group to the grand total before zeroing it. In the other order the total would stay
    // at zero.
    auto footer = [&] {
        lines << QStringLiteral("   Всего:") + fs.formatFloat(groupVolume, 2) + VolumeString
              << QStringLiteral("   Сумма выручки: ") + fs.formatCurrency(groupAmount) << RegReportDashes;
        total += groupAmount;
        groupVolume = groupAmount = Currency();
    };
    for (int i = 0; i < Rows.size(); ++i) {
        const TPaymentModeRepRow& r = Rows.at(i);
        // The test for the first row comes first, so Rows.at(i - 1) is not reached with index -1.
        // The same mode with another remark opens a new group with its own subtotal.
        if (i == 0 || r.PaymentModeID != Rows.at(i - 1).PaymentModeID || r.Remark != Rows.at(i - 1).Remark) {
            if (i > 0) footer();
            lines << QStringLiteral(" Вид оплаты: ") + r.PaymentModeName
                         + (r.Remark.isEmpty() ? QString() : QStringLiteral("(") + r.Remark + QStringLiteral(")"));
        }
        lines << QStringLiteral("   ") + r.FuelName + QStringLiteral(": ") + fs.formatGeneral(r.Volume) + VolumeString
                     + QStringLiteral(" на ") + fs.formatGeneral(r.Amount) + fs.currencyString;
        groupVolume += r.Volume;
        groupAmount += r.Amount;
    }
    // The loop closes a group only when the next one begins, so the last is closed here. With no
    // rows this prints zero totals without a payment mode heading.
    footer();
    lines << QStringLiteral("   ВСЕГО ВЫРУЧКИ: ") + fs.formatCurrency(total);
    return lines.join(Eol) + Tail;
}

// With AdderSize 6, a start of 999990 and an end of 15 give 15 + 1000000 - 999990 = 25. Equal
// readings give 0. Just one wrap can be recovered, since the readings do not tell how often the
// totalizer passed its top.
Currency HoseDispensed(const THoseRepRow& r)
{
    if (r.EndAdder >= r.StartAdder) return r.EndAdder - r.StartAdder;
    // Keeps the power between 10 and 10^14 whatever size the row holds, so the multiplication
    // below stays within 64 bits.
    const int digits = qBound(1, r.AdderSize, 14);
    std::int64_t top = 1;
    for (int i = 0; i < digits; ++i) top *= 10;
    return r.EndAdder + Currency::fromInt(top) - r.StartAdder;
}

QString HoseReportText(const QVector<THoseRepRow>& Rows, int SessionNum, const QString& UserName)
{
    const auto& fs = lovir::FormatSettings::current();
    QStringList lines{Header(QStringLiteral("        ОТЧЕТ ПО РУКАВАМ"), SessionNum, UserName)};
    for (const THoseRepRow& r : Rows)
        lines << QStringLiteral(" Рукав № ") + QString::number(r.ThroughNumber) + QStringLiteral(" Отпущено: ")
                     + fs.formatFloat(HoseDispensed(r), 2);
    lines << RegReportDashes;
    return lines.join(Eol) + Tail;
}

// Grouping in SQL leaves one row per mode, remark and fuel. The inner joins leave out orders whose
// fuel or payment mode has no dictionary row. Columns are read by position into the struct's
// fields, so the SELECT list, the indexes and the field order must change together.
QVector<TPaymentModeRepRow> ReadPaymentModeRepRows(Transaction* Tr, int SessionID)
{
    Query q(Tr, QStringLiteral(R"(
        SELECT o."PaymentModeID", p."Name" AS "PaymentModeName", o."Remark", o."FuelID", f."Name" AS "FuelName",
               SUM(o."Volume") AS "Volume", SUM(o."Amount") AS "Amount"
          FROM "flOrders" o
          JOIN "dcFuels" f ON f."FuelID" = o."FuelID"
          JOIN "dcPaymentModes" p ON p."PaymentModeID" = o."PaymentModeID"
         WHERE o."SessionID" = :SessionID
         GROUP BY o."PaymentModeID", p."Name", o."FuelID", f."Name", o."Remark"
         ORDER BY p."Name", o."Remark", f."Name")"));
    q.setParam(QStringLiteral("SessionID"), SessionID);
    q.execute();
    QVector<TPaymentModeRepRow> rows;
    while (q.next())
        rows.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                     q.value(4).toString(), q.currency(5), q.currency(6)});
    return rows;
}

// A hose without a stored totalizer size counts as 6 digits, the same default as THoseRepRow has.
QVector<THoseRepRow> ReadHoseRepRows(Transaction* Tr, int SessionID)
{
    Query q(Tr, QStringLiteral(R"(
        SELECT "ThroughNumber", "StartAdder", "EndAdder", COALESCE("AdderSize", 6)
          FROM "flSesHoses" WHERE "SessionID" = :SessionID ORDER BY "ThroughNumber")"));
    q.setParam(QStringLiteral("SessionID"), SessionID);
    q.execute();
    QVector<THoseRepRow> rows;
    while (q.next()) rows.append({q.value(0).toInt(), q.currency(1), q.currency(2), q.value(3).toInt()});
    return rows;
}

TRegReportSettings TRegReportSettings::Read()
{
    const lovir::IniFile ini(QStringLiteral("ini\\LocalSetting.ini"));
    const QString s = QStringLiteral("Sessions");
    TRegReportSettings r;
    r.OptionalReportRegistrator = ini.readString(s, QStringLiteral("OptionalReportRegistrator"), QStringLiteral("0"));
    r.PaymentModeReport = ini.readBool(s, QStringLiteral("PaymentModeReport"), false);
    r.HoseReport = ini.readBool(s, QStringLiteral("HoseReport"), false);
    r.SectionReport = ini.readBool(s, QStringLiteral("SectionReport"), false);
    return r;
}

// Answers empty when there is no driver manager, when the instance is missing or is no registrar,
// when Init fails, and after an exception. PrintRegReportBlock takes an empty registrar as nothing
// to print and answers true.
std::shared_ptr<IRegistrator> InitReportRegistrator(const QString& InstanceID)
{
    try {
        if (!DriverManager) return {};
        auto reg = std::dynamic_pointer_cast<IRegistrator>(DriverManager->InstanceByID(InstanceID));
        if (!reg) return {};
        if (reg->Init() != 0) {
            EventLog->ToLog(91, QStringLiteral("Не удалось подсоедениться к драйверу регистратора.\r"
                                               "Использование регистратора невозможно."));
            return {};
        }
        return reg;
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.InitReg", "A069FFB7"));
    }
    return {};
}

// Stops at the first report that fails, so the later ones are not printed and no cut is made. Each
// text report has its own try block, so the error shown names the report that failed.
bool PrintRegReportBlock(const std::shared_ptr<IRegistrator>& Registrator, const TRegReportSettings& Settings,
                         Transaction* Tr, int SessionID, int SessionNum, const QString& UserName,
                         const QString& VolumeString, const QVector<TDeviceSessionRow>& Devices)
{
    try {
        if (!Registrator) return true;
        bool printed = false;
        if (Settings.PaymentModeReport) {
            // Stays false when reading or printing throws, so an exception ends the block just as
            // a nonzero answer from the registrar does.
            bool ok = false;
            try {
                const QString text =
                    PaymentModeReportText(ReadPaymentModeRepRows(Tr, SessionID), SessionNum, UserName, VolumeString);
                ok = Registrator->PrintDocument(SesReportTitle, text, SessionNum, 0) == 0;
            } catch (...) {
                ShowError(ErrorMsg("TCloseSessionForm.PaymentModeRegReport", "A069FFB8"));
            }
            if (!ok) return false;
            printed = true;
        }
        if (Settings.HoseReport) {
            bool ok = false;
            try {
                const QString text = HoseReportText(ReadHoseRepRows(Tr, SessionID), SessionNum, UserName);
                ok = Registrator->PrintDocument(SesReportTitle, text, SessionNum, 0) == 0;
            } catch (...) {
                ShowError(ErrorMsg("TCloseSessionForm.HoseRegReport", "A069FFB9"));
            }
            if (!ok) return false;
            printed = true;
        }
        if (Settings.SectionReport) {
            if (Registrator->PrintReport(2) != 0) return false;
            printed = true;
        }
        if (printed) {
            // The registrar's own shift report follows when it closes its shift too: no cut then.
            const QString id = Registrator->InstanceID();
            // A device row with the registrar's GUID but IsSesClose off does not count, and the
            // paper is cut.
            bool closesOwnShift = false;
            for (const TDeviceSessionRow& d : Devices)
                if (d.IsSesClose && d.Guid == id) closesOwnShift = true;
            if (!closesOwnShift) Registrator->CutCheck(-1);
        }
        return true;
    } catch (...) {
        ShowError(ErrorMsg("TCloseSessionForm.PrintRegReportBlock", "A069FFBA"));
    }
    return false;
}

// Loads what earlier attempts at this close left behind. Every stored row counts as asked and
// those with Printed = 1 also as printed, so a row still at 0 is what Unanswered reports.
TDeviceCloseMarks::TDeviceCloseMarks(::Database* Db, int SessionID, int WorkbenchID)
    : FDb(Db), FSessionID(SessionID), FWorkbenchID(WorkbenchID)
{
    Transaction tr(FDb, TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral(R"(SELECT "DeviceGUID", "Printed" FROM "sysDeviceCloses"
WHERE "SessionID" = :S AND "WorkbenchID" = :W)"));
    q.setParam(QStringLiteral("S"), FSessionID);
    q.setParam(QStringLiteral("W"), FWorkbenchID);
    q.execute();
    while (q.next()) {
        // Trimmed because the lists are searched by whole string, and a padded GUID would not
        // match.
        const QString guid = q.value(0).toString().trimmed();
        FAsked << guid;
        if (q.value(1).toInt() == 1) FPrinted << guid;
    }
    tr.commit();
}

// A repeated close finds its row already listed and inserts no second one. The list grows after
// the insert, so a failed insert leaves the device unasked in memory too.
void TDeviceCloseMarks::Intend(const QString& Guid)
{
    if (FAsked.contains(Guid)) return;
    Query::executeOnce(FDb, QStringLiteral(R"(INSERT INTO "sysDeviceCloses" ("SessionID", "WorkbenchID", "DeviceGUID", "Printed", "DateTime")
VALUES (:S, :W, :G, 0, :D))"),
                       {{QStringLiteral("S"), FSessionID}, {QStringLiteral("W"), FWorkbenchID},
                        {QStringLiteral("G"), Guid}, {QStringLiteral("D"), lovir::Clock::now()}});
    FAsked << Guid;
}

// Updates the row Intend stored, which must therefore come first. If the update throws, the device
// stays unanswered and the next close checks its shift state.
void TDeviceCloseMarks::SetPrinted(const QString& Guid)
{
    Query::executeOnce(FDb, QStringLiteral(R"(UPDATE "sysDeviceCloses" SET "Printed" = 1, "DateTime" = :D
WHERE "SessionID" = :S AND "WorkbenchID" = :W AND "DeviceGUID" = :G)"),
                       {{QStringLiteral("S"), FSessionID}, {QStringLiteral("W"), FWorkbenchID},
                        {QStringLiteral("G"), Guid}, {QStringLiteral("D"), lovir::Clock::now()}});
    FPrinted << Guid;
}

// A failing device turns the result false but does not stop the others. Rows unchecked or without
// a device session are skipped and leave the result as it is.
bool PrintDeviceSessionReports(const QVector<TDeviceSessionRow>& Devices, int Mode, TDeviceCloseMarks* Marks)
{
    bool result = true;
    for (const TDeviceSessionRow& d : Devices) {
        if (!d.IsSesClose || !d.DeviceSession) continue;
        try {
            // Interim reports neither consult nor change the marks, so they can be printed
            // repeatedly.
            const bool marked = Marks && Mode == 0;
            // Asked before and never heard back (the close was cut short right after the device
            // acted): a registrar whose shift is closed has printed its Z report, and is marked so.
            bool answered = marked && Marks->Printed(d.Guid);
            // Only a registrar can be asked whether its shift is closed. Another kind of device,
            // or a registrar whose shift is still open, gets CloseSession again, and Intend then
            // does nothing.
            if (marked && !answered && Marks->Unanswered(d.Guid))
                if (const auto fr = std::dynamic_pointer_cast<IRegistrator>(d.DeviceSession); fr && fr->SessionClosed()) {
                    Marks->SetPrinted(d.Guid);
                    answered = true;
                }
            if (answered) {
                // A device message: the journal keeps it, no box interrupts the close.
                EventLog->ToLog(56, QStringLiteral("Закрытие смены: Z-отчет устройства \"%1\" уже напечатан, повторно не печатается").arg(d.Name));
                continue;
            }
            if (marked) Marks->Intend(d.Guid);   // persisted before the device acts
            const int r = Mode == 0 ? d.DeviceSession->CloseSession() : d.DeviceSession->PrintSessionReport(1);
            // A nonzero answer leaves the stored row at 0, so the next close treats the device as
            // unanswered.
            if (r != 0) result = false;
            else if (marked) Marks->SetPrinted(d.Guid);
        } catch (...) {
            result = false;
            ShowError(ErrorMsg("TCloseSessionForm.PrintRegReports", "A069FFBB"));
        }
    }
    return result;
}
