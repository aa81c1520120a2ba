/*
 * Packs a prepared shift report, with the shift's operator and times, into one XML packet and
 * hands it to the office link. The shift row is read first in its own short read transaction,
 * which has ended before the packet is built, so no transaction stays open while sending. An
 * exception ends here as a message to the operator; the caller gets no result to test.
 */
#include "shifts/SessionReportSend.h"

#include "core/CommonDMUnit.h"
#include "core/ErrorUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "shifts/OfficeLinkUnit.h"
#include "shifts/OfficePacketUnit.h"

#include <QDateTime>

void SendSessionReport(int SessionNum, const QByteArray& Prepared)
{
    try {
        QVariantMap shift;
        {
            Transaction tr(CommonDM->Database, TransactionParams::readCommittedRead());
            // The greatest key wins when a number occurs more than once. With no row at all the
            // map stays empty, and the packet goes out with an empty name and empty dates.
            Query q(&tr, QStringLiteral(R"(SELECT "UserName", "StartDateTime", "EndDateTime" FROM "sysSessions"
                                           WHERE "SessionNum" = :n ORDER BY "SessionID" DESC ROWS 1)"));
            q.setParam(QStringLiteral("n"), SessionNum);
            q.execute();
            if (q.next())
                for (const char* f : {"UserName", "StartDateTime", "EndDateTime"})
                    shift.insert(QLatin1String(f), q.value(QLatin1String(f)));
            tr.commit();
        }
        const QString azsCode = CommonDM->GetProgConfig(QStringLiteral("AZSCode"), true).toString();
        const auto stamp = [](const QVariant& v) { return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")); };
        // Names and values are paired by position, so a field must be added at the same place in
        // both lists. KeyID joins station code and shift number: code 12 and shift 345 give
        // "12-345". The report bytes travel as Base64 because XML text can't carry arbitrary
        // binary.
        lovir::XmlDocument request = office::BuildPacket(
            {QStringLiteral("CmdClass"), QStringLiteral("Cmd")}, {200, 5},
            {QStringLiteral("AzsCode"), QStringLiteral("Session"), QStringLiteral("SessionNum"), QStringLiteral("OperatorName"),
             QStringLiteral("SessionStartDate"), QStringLiteral("SessionEndDate"), QStringLiteral("KeyID"),
             QStringLiteral("FileFormat"), QStringLiteral("Stream")},
            {azsCode, SessionNum, SessionNum, shift.value(QStringLiteral("UserName")),
             stamp(shift.value(QStringLiteral("StartDateTime"))), stamp(shift.value(QStringLiteral("EndDateTime"))),
             QStringLiteral("%1-%2").arg(azsCode).arg(SessionNum), QStringLiteral(".fp3"),
             QString::fromLatin1(Prepared.toBase64())});
        int packetID = 0;
        // the office link tells the operator of its own failures
        SendToOffice(request, packetID);
    } catch (...) {
        ShowError(ErrorMsg("TReportsBuildForm.SendSessionReport", "6BFB10CE"));
    }
}
