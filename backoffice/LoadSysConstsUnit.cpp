/*
 * Copies the rows of "sysConsts" into program-wide variables. LoadSysConsts reads the table in one
 * pass, and ConstByID finds the variable for each row's number. A new constant therefore needs
 * both a variable and a case in that switch.
 */
#include "backoffice/LoadSysConstsUnit.h"

#include "core/CommonDMUnit.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

qint32 NewItemNdsID = 0;
qint32 NewItemNpID = 0;
qint32 DocStorageID = 0;
qint32 NewItemUnitID = 0;
qint32 FastTradePriceID = 0;
qint32 FastTradeStorageID = 0;
qint32 InBillPriceID = 0;
qint32 OutBillPriceID = 0;
qint32 FastTradePartnerID = 0;
qint32 OurFirmID = 0;
qint32 InBillPartnerID = 0;
qint32 OutBillPartnerID = 0;
qint32 FastTradeUseNds = 0;
qint32 FastTradeCheckRests = 0;
qint32 FastTradeCashID = 1;

namespace {
qint32* ConstByID(int ConstID)
{
    switch (ConstID) {
    case 1: return &NewItemNdsID;
    case 2: return &NewItemNpID;
    case 3: return &DocStorageID;
    case 4: return &NewItemUnitID;
    case 5: return &FastTradePriceID;
    case 6: return &FastTradeStorageID;
    case 7: return &InBillPriceID;
    case 8: return &OutBillPriceID;
    case 9: return &FastTradePartnerID;
    case 10: return &OurFirmID;
    case 11: return &InBillPartnerID;
    case 12: return &OutBillPartnerID;
    case 14: return &FastTradeUseNds;
    case 18: return &FastTradeCheckRests;
    default: return nullptr;
    }
}
} // namespace

void LoadSysConsts()
{
    Transaction tr(CommonDM->Database,
                   TransactionParams::readCommittedRead());
    Query q(&tr, QStringLiteral("SELECT \"ConstID\", \"Value\" FROM \"sysConsts\""));
    q.execute();
    while (q.next()) {
        // A number without a case, such as 13, is skipped. A NULL value resets its variable to 0,
        // whereas a constant whose row is missing keeps the value it had before.
        if (qint32* target = ConstByID(q.value(0).toInt()))
            *target = q.isNull(1) ? 0 : q.value(1).toInt();
    }
    q.close();
    tr.commit();
}
