// The document constants loaded from "sysConsts".
#include "PluginsFixture.h"

#include "backoffice/LoadSysConstsUnit.h"

using SysConstsTest = PluginsDbTest;

TEST_F(SysConstsTest, LoadsTheNumberedConstantsOnly)
{
    // Starting from an empty table separates the values set here from loaded ones: 77 has to
    // survive the first load.
    Exec(R"(DELETE FROM "sysConsts")");
    DocStorageID = 77;
    FastTradeUseNds = 0;
    LoadSysConsts();   // an empty table changes nothing
    EXPECT_EQ(DocStorageID, 77);
    EXPECT_EQ(FastTradeCashID, 1);

    struct Row { int id; QVariant value; };
    const Row rows[] = {{1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {6, 16}, {7, 17}, {8, 18}, {9, 19},
                        {10, 20}, {11, 21}, {12, QVariant()}, {13, 23}, {14, 1}, {15, 25}, {16, 26},
                        {17, 27}, {18, 5}};
    // A value of 99 beforehand shows that the NULL in row 12 is really loaded as 0, not just
    // skipped.
    OutBillPartnerID = 99;
    for (const Row& r : rows)
        Exec(R"(INSERT INTO "sysConsts" ("ConstID", "Value") VALUES (:id, :v))", {{"id", r.id}, {"v", r.value}});
    LoadSysConsts();
    const qint32 got[] = {NewItemNdsID, NewItemNpID, DocStorageID, NewItemUnitID, FastTradePriceID,
                          FastTradeStorageID, InBillPriceID, OutBillPriceID, FastTradePartnerID, OurFirmID,
                          InBillPartnerID, OutBillPartnerID, FastTradeUseNds, FastTradeCheckRests, FastTradeCashID};
    // Rows 1 to 11 arrive as 11 to 21 and row 18 gives the 5. The values 23, 25, 26 and 27 turn up
    // nowhere, and FastTradeCashID is still 1.
    const qint32 want[] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 0, 1, 5, 1};
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
}

TEST_F(SysConstsTest, AFailureReachesTheCaller)
{
    Exec(R"(UPDATE "sysConsts" SET "Value" = 3 WHERE "ConstID" = 3)");
    LoadSysConsts();
    EXPECT_EQ(DocStorageID, 3);
    // With the connection closed the load cannot read its table, and the exception must come out
    // of LoadSysConsts.
    CommonDM->Database->close();
    EXPECT_ANY_THROW(LoadSysConsts());
}
