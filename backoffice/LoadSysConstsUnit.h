#pragma once
// The document constants: defaults of new documents, goods and storages, kept program-wide
// from the table "sysConsts". Callers reload them right before they use a value, so a
// constant changed on the constants page counts at once.
#include <QtGlobal>

extern qint32 NewItemNdsID;        // 1
extern qint32 NewItemNpID;         // 2
extern qint32 DocStorageID;        // 3
extern qint32 NewItemUnitID;       // 4
extern qint32 FastTradePriceID;    // 5
extern qint32 FastTradeStorageID;  // 6
extern qint32 InBillPriceID;       // 7
extern qint32 OutBillPriceID;      // 8
extern qint32 FastTradePartnerID;  // 9
extern qint32 OurFirmID;           // 10
extern qint32 InBillPartnerID;     // 11
extern qint32 OutBillPartnerID;    // 12
extern qint32 FastTradeUseNds;     // 14
extern qint32 FastTradeCheckRests; // 18
extern qint32 FastTradeCashID;     // always 1; no row sets it

// Reads "sysConsts" in a read transaction of its own. Catches nothing: a database failure
// reaches the caller, and the constants keep what the rows read so far gave them.
void LoadSysConsts();
