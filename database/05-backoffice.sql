/* Back office: firms, storages, tax rates, units, goods groups, price categories, goods
   with their units, prices and set composition; trade documents, quick shop sales,
   opening settlements; the stock register. Register rows are rebuilt from the document
   (a line's rows from the line) whenever it changes, so nothing is ever counted twice. */

CREATE GENERATOR "dcGenFirmID";
CREATE GENERATOR "dcGenStorageID";
CREATE GENERATOR "dcGenNdsID";
CREATE GENERATOR "dcGenNpID";
CREATE GENERATOR "dcGenUnitID";
CREATE GENERATOR "dcGenItemsGrpID";
CREATE GENERATOR "dcGenPriceID";
CREATE GENERATOR "dcGenItemID";
CREATE GENERATOR "dcGenItemUnitID";
CREATE GENERATOR "dcGenItemPriceID";
CREATE GENERATOR "dcGenItemSetID";
CREATE GENERATOR "trGenInBillHID";
CREATE GENERATOR "trGenInBillDID";
CREATE GENERATOR "trGenOutBillHID";
CREATE GENERATOR "trGenOutBillDID";
CREATE GENERATOR "trGenMoveItemHID";
CREATE GENERATOR "trGenMoveItemDID";
CREATE GENERATOR "trGenItemRestHID";
CREATE GENERATOR "trGenItemRestDID";
CREATE GENERATOR "trGenInActHID";
CREATE GENERATOR "trGenInActDID";
CREATE GENERATOR "trGenOutActHID";
CREATE GENERATOR "trGenOutActDID";
CREATE GENERATOR "trGenFastTradeHID";
CREATE GENERATOR "trGenFastTradeDID";
CREATE GENERATOR "cmGenDebtRestHID";
CREATE GENERATOR "cmGenDebtRestDID";
CREATE GENERATOR "rgGenItemRestID";

/* ---- reference books ---- */

CREATE TABLE "dcFirms" (
  "FirmID"       INTEGER NOT NULL,
  "ExtCode"      VARCHAR(10),
  "Name"         VARCHAR(50),
  "FullName"     VARCHAR(100),
  "Inn"          VARCHAR(12),
  "OKPO"         VARCHAR(8),
  "KPP"          VARCHAR(9),
  "LegalAddress" VARCHAR(100),
  "RealAddress"  VARCHAR(100),
  "Account"      VARCHAR(20),
  "BankName"     VARCHAR(50),
  "BankAddress"  VARCHAR(100),
  "LoroAccount"  VARCHAR(20),
  "BIC"          VARCHAR(9),
  "Rem"          VARCHAR(500),
  "Hash"         VARCHAR(32),
  CONSTRAINT "PK_dcFirms" PRIMARY KEY ("FirmID")
);

CREATE TABLE "dcStorages" (
  "StorageID" INTEGER NOT NULL,
  "ExtCode"   VARCHAR(10),
  "Name"      VARCHAR(50),
  "FullName"  VARCHAR(50),
  "FirmID"    INTEGER DEFAULT 0 NOT NULL,
  "Rem"       VARCHAR(500),
  CONSTRAINT "PK_dcStorages" PRIMARY KEY ("StorageID"),
  CONSTRAINT "FK_dcStorages_FirmID" FOREIGN KEY ("FirmID") REFERENCES "dcFirms" ("FirmID")
);

CREATE TABLE "dcNds" (
  "NdsID"   INTEGER NOT NULL,
  "ExtCode" VARCHAR(10),
  "Name"    VARCHAR(50),
  "Tax"     NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Rem"     VARCHAR(500),
  CONSTRAINT "PK_dcNds" PRIMARY KEY ("NdsID"),
  CONSTRAINT "CK_dcNds_Tax" CHECK ("Tax" >= 0)
);

CREATE TABLE "dcNp" (
  "NpID"    INTEGER NOT NULL,
  "ExtCode" VARCHAR(10),
  "Name"    VARCHAR(50),
  "Tax"     NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Rem"     VARCHAR(500),
  CONSTRAINT "PK_dcNp" PRIMARY KEY ("NpID")
);

CREATE TABLE "dcUnits" (
  "UnitID"   INTEGER NOT NULL,
  "ExtCode"  VARCHAR(10),
  "Name"     VARCHAR(50),
  "FullName" VARCHAR(50),
  "Rem"      VARCHAR(500),
  CONSTRAINT "PK_dcUnits" PRIMARY KEY ("UnitID")
);

/* Self-references (BasePriceID, ParentID, OwnerID) carry no declared key: the generic
   export follows every declared key and would loop on a table that refers to itself. */
CREATE TABLE "dcPrices" (
  "PriceID"       INTEGER NOT NULL,
  "ExtCode"       VARCHAR(10),
  "Name"          VARCHAR(50),
  "BasePriceID"   INTEGER DEFAULT 0 NOT NULL,
  "ProcentValue"  NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "CurrencyValue" NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "WithinNDS"     SMALLINT DEFAULT 0 NOT NULL,
  "Rem"           VARCHAR(500),
  CONSTRAINT "PK_dcPrices" PRIMARY KEY ("PriceID")
);
CREATE INDEX "IX_dcPrices_ExtCode" ON "dcPrices" ("ExtCode");

/* Local groups take keys downwards from 0, below every imported group. */
CREATE TABLE "dcItemsGrps" (
  "ItemsGrpID" INTEGER NOT NULL,
  "ParentID"   INTEGER DEFAULT 0 NOT NULL,
  "ExtCode"    VARCHAR(10),
  "Name"       VARCHAR(50),
  "PriceID"    INTEGER DEFAULT 0 NOT NULL,
  "Rem"        VARCHAR(500),
  "Hash"       VARCHAR(32),
  CONSTRAINT "PK_dcItemsGrps" PRIMARY KEY ("ItemsGrpID"),
  CONSTRAINT "FK_dcItemsGrps_PriceID" FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID")
);

CREATE TABLE "dcItems" (
  "ItemID"       INTEGER NOT NULL,
  "ExtCode"      VARCHAR(15),
  "Name"         VARCHAR(50),
  "FullName"     VARCHAR(100),
  "ItemsGrpID"   INTEGER DEFAULT 0 NOT NULL,
  "NdsID"        INTEGER DEFAULT 0 NOT NULL,
  "NpID"         INTEGER DEFAULT 0 NOT NULL,
  "UnitID"       INTEGER DEFAULT 0 NOT NULL,
  "IsService"    SMALLINT DEFAULT 0 NOT NULL,
  "ItemCode"     VARCHAR(40),
  "FRDepartment" INTEGER DEFAULT 16,
  "Country"      VARCHAR(50),
  "Rem"          VARCHAR(500),
  "IsSet"        SMALLINT DEFAULT 0 NOT NULL,
  "Hash"         VARCHAR(32),
  CONSTRAINT "PK_dcItems" PRIMARY KEY ("ItemID"),
  CONSTRAINT "FK_dcItems_ItemsGrpID" FOREIGN KEY ("ItemsGrpID") REFERENCES "dcItemsGrps" ("ItemsGrpID"),
  CONSTRAINT "FK_dcItems_NdsID" FOREIGN KEY ("NdsID") REFERENCES "dcNds" ("NdsID"),
  CONSTRAINT "FK_dcItems_NpID" FOREIGN KEY ("NpID") REFERENCES "dcNp" ("NpID"),
  CONSTRAINT "FK_dcItems_UnitID" FOREIGN KEY ("UnitID") REFERENCES "dcUnits" ("UnitID")
);
CREATE INDEX "IX_dcItems_ExtCode" ON "dcItems" ("ExtCode");
CREATE INDEX "IX_dcItems_ItemCode" ON "dcItems" ("ItemCode");
CREATE INDEX "IX_dcItems_Name" ON "dcItems" ("Name");

CREATE TABLE "dcItemUnits" (
  "ItemUnitID" INTEGER NOT NULL,
  "ItemID"     INTEGER NOT NULL,
  "UnitID"     INTEGER NOT NULL,
  "Factor"     NUMERIC(18,2) DEFAULT 1 NOT NULL,
  CONSTRAINT "PK_dcItemUnits" PRIMARY KEY ("ItemUnitID"),
  CONSTRAINT "UQ_dcItemUnits" UNIQUE ("ItemID", "UnitID"),
  CONSTRAINT "FK_dcItemUnits_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID") ON DELETE CASCADE,
  CONSTRAINT "FK_dcItemUnits_UnitID" FOREIGN KEY ("UnitID") REFERENCES "dcUnits" ("UnitID")
);

CREATE TABLE "dcItemPrices" (
  "ItemPriceID" INTEGER NOT NULL,
  "ItemID"      INTEGER NOT NULL,
  "PriceID"     INTEGER NOT NULL,
  "Value"       NUMERIC(18,2) DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_dcItemPrices" PRIMARY KEY ("ItemPriceID"),
  CONSTRAINT "UQ_dcItemPrices" UNIQUE ("ItemID", "PriceID"),
  CONSTRAINT "FK_dcItemPrices_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID") ON DELETE CASCADE,
  CONSTRAINT "FK_dcItemPrices_PriceID" FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID")
);

CREATE TABLE "dcItemSets" (
  "ItemSetID" INTEGER NOT NULL,
  "OwnerID"   INTEGER NOT NULL,
  "ItemID"    INTEGER NOT NULL,
  "Quantity"  NUMERIC(18,3) DEFAULT 1 NOT NULL,
  CONSTRAINT "PK_dcItemSets" PRIMARY KEY ("ItemSetID"),
  CONSTRAINT "FK_dcItemSets_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID")
);
CREATE INDEX "IX_dcItemSets_OwnerID" ON "dcItemSets" ("OwnerID");

ALTER TABLE "dcPartners" ADD CONSTRAINT "FK_dcPartners_PriceID"
  FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID");

/* ---- trade documents ---- */

CREATE TABLE "trInBillH" (
  "InBillHID" INTEGER NOT NULL,
  "NDoc"      INTEGER,
  "DateDoc"   TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "PriceID"   INTEGER DEFAULT 0 NOT NULL,
  "PartnerID" INTEGER DEFAULT 0 NOT NULL,
  "StorageID" INTEGER DEFAULT 0 NOT NULL,
  "IsReturn"  INTEGER DEFAULT 0 NOT NULL,
  "Rem"       VARCHAR(500),
  "WithinNDS" INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_trInBillH" PRIMARY KEY ("InBillHID"),
  CONSTRAINT "FK_trInBillH_PriceID" FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID"),
  CONSTRAINT "FK_trInBillH_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID"),
  CONSTRAINT "FK_trInBillH_StorageID" FOREIGN KEY ("StorageID") REFERENCES "dcStorages" ("StorageID")
);

CREATE TABLE "trInBillD" (
  "InBillDID"  INTEGER NOT NULL,
  "InBillHID"  INTEGER NOT NULL,
  "ItemID"     INTEGER DEFAULT 0 NOT NULL,
  "Quantity"   NUMERIC(18,3) DEFAULT 0,
  "ItemUnitID" INTEGER DEFAULT 0 NOT NULL,
  "Price"      NUMERIC(18,2) DEFAULT 0,
  "Amount"     NUMERIC(18,2) DEFAULT 0,
  "NdsID"      INTEGER DEFAULT 0 NOT NULL,
  "NdsAmount"  NUMERIC(18,2) DEFAULT 0,
  "NpID"       INTEGER DEFAULT 0 NOT NULL,
  "NpAmount"   NUMERIC(18,2) DEFAULT 0,
  "Total"      NUMERIC(18,2) DEFAULT 0,
  CONSTRAINT "PK_trInBillD" PRIMARY KEY ("InBillDID"),
  CONSTRAINT "FK_trInBillD_InBillHID" FOREIGN KEY ("InBillHID") REFERENCES "trInBillH" ("InBillHID") ON DELETE CASCADE,
  CONSTRAINT "FK_trInBillD_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID"),
  CONSTRAINT "FK_trInBillD_ItemUnitID" FOREIGN KEY ("ItemUnitID") REFERENCES "dcItemUnits" ("ItemUnitID"),
  CONSTRAINT "FK_trInBillD_NdsID" FOREIGN KEY ("NdsID") REFERENCES "dcNds" ("NdsID"),
  CONSTRAINT "FK_trInBillD_NpID" FOREIGN KEY ("NpID") REFERENCES "dcNp" ("NpID")
);

CREATE TABLE "trOutBillH" (
  "OutBillHID" INTEGER NOT NULL,
  "IsReturn"   INTEGER DEFAULT 0 NOT NULL,
  "NDoc"       INTEGER,
  "DateDoc"    TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "PriceID"    INTEGER DEFAULT 0 NOT NULL,
  "PartnerID"  INTEGER DEFAULT 0 NOT NULL,
  "StorageID"  INTEGER DEFAULT 0 NOT NULL,
  "Rem"        VARCHAR(500),
  "WithinNDS"  INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_trOutBillH" PRIMARY KEY ("OutBillHID"),
  CONSTRAINT "FK_trOutBillH_PriceID" FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID"),
  CONSTRAINT "FK_trOutBillH_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID"),
  CONSTRAINT "FK_trOutBillH_StorageID" FOREIGN KEY ("StorageID") REFERENCES "dcStorages" ("StorageID")
);

CREATE TABLE "trOutBillD" (
  "OutBillDID" INTEGER NOT NULL,
  "OutBillHID" INTEGER NOT NULL,
  "ItemID"     INTEGER DEFAULT 0 NOT NULL,
  "Quantity"   NUMERIC(18,3) DEFAULT 0,
  "ItemUnitID" INTEGER DEFAULT 0 NOT NULL,
  "Price"      NUMERIC(18,2) DEFAULT 0,
  "Amount"     NUMERIC(18,2) DEFAULT 0,
  "NdsID"      INTEGER DEFAULT 0 NOT NULL,
  "NdsAmount"  NUMERIC(18,2) DEFAULT 0,
  "NpID"       INTEGER DEFAULT 0 NOT NULL,
  "NpAmount"   NUMERIC(18,2) DEFAULT 0,
  "Total"      NUMERIC(18,2) DEFAULT 0,
  CONSTRAINT "PK_trOutBillD" PRIMARY KEY ("OutBillDID"),
  CONSTRAINT "FK_trOutBillD_OutBillHID" FOREIGN KEY ("OutBillHID") REFERENCES "trOutBillH" ("OutBillHID") ON DELETE CASCADE,
  CONSTRAINT "FK_trOutBillD_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID"),
  CONSTRAINT "FK_trOutBillD_ItemUnitID" FOREIGN KEY ("ItemUnitID") REFERENCES "dcItemUnits" ("ItemUnitID"),
  CONSTRAINT "FK_trOutBillD_NdsID" FOREIGN KEY ("NdsID") REFERENCES "dcNds" ("NdsID"),
  CONSTRAINT "FK_trOutBillD_NpID" FOREIGN KEY ("NpID") REFERENCES "dcNp" ("NpID")
);

CREATE TABLE "trMoveItemH" (
  "MoveItemHID"  INTEGER NOT NULL,
  "NDoc"         INTEGER,
  "DateDoc"      TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "SrcStorageID" INTEGER DEFAULT 0 NOT NULL,
  "DstStorageID" INTEGER DEFAULT 0 NOT NULL,
  "Rem"          VARCHAR(500),
  CONSTRAINT "PK_trMoveItemH" PRIMARY KEY ("MoveItemHID"),
  CONSTRAINT "FK_trMoveItemH_SrcStorageID" FOREIGN KEY ("SrcStorageID") REFERENCES "dcStorages" ("StorageID"),
  CONSTRAINT "FK_trMoveItemH_DstStorageID" FOREIGN KEY ("DstStorageID") REFERENCES "dcStorages" ("StorageID")
);

CREATE TABLE "trMoveItemD" (
  "MoveItemDID" INTEGER NOT NULL,
  "MoveItemHID" INTEGER NOT NULL,
  "ItemID"      INTEGER DEFAULT 0 NOT NULL,
  "Quantity"    NUMERIC(18,3) DEFAULT 0,
  "ItemUnitID"  INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_trMoveItemD" PRIMARY KEY ("MoveItemDID"),
  CONSTRAINT "FK_trMoveItemD_MoveItemHID" FOREIGN KEY ("MoveItemHID") REFERENCES "trMoveItemH" ("MoveItemHID") ON DELETE CASCADE,
  CONSTRAINT "FK_trMoveItemD_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID"),
  CONSTRAINT "FK_trMoveItemD_ItemUnitID" FOREIGN KEY ("ItemUnitID") REFERENCES "dcItemUnits" ("ItemUnitID")
);

CREATE TABLE "trItemRestH" (
  "ItemRestHID" INTEGER NOT NULL,
  "NDoc"        INTEGER,
  "DateDoc"     TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "PriceID"     INTEGER DEFAULT 0 NOT NULL,
  "PartnerID"   INTEGER DEFAULT 0 NOT NULL,
  "StorageID"   INTEGER DEFAULT 0 NOT NULL,
  "Rem"         VARCHAR(500),
  "WithinNDS"   INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_trItemRestH" PRIMARY KEY ("ItemRestHID"),
  CONSTRAINT "FK_trItemRestH_PriceID" FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID"),
  CONSTRAINT "FK_trItemRestH_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID"),
  CONSTRAINT "FK_trItemRestH_StorageID" FOREIGN KEY ("StorageID") REFERENCES "dcStorages" ("StorageID")
);

CREATE TABLE "trItemRestD" (
  "ItemRestDID" INTEGER NOT NULL,
  "ItemRestHID" INTEGER NOT NULL,
  "ItemID"      INTEGER DEFAULT 0 NOT NULL,
  "Quantity"    NUMERIC(18,3) DEFAULT 0,
  "ItemUnitID"  INTEGER DEFAULT 0 NOT NULL,
  "Price"       NUMERIC(18,2) DEFAULT 0,
  "Amount"      NUMERIC(18,2) DEFAULT 0,
  "NdsID"       INTEGER DEFAULT 0 NOT NULL,
  "NdsAmount"   NUMERIC(18,2) DEFAULT 0,
  "NpID"        INTEGER DEFAULT 0 NOT NULL,
  "NpAmount"    NUMERIC(18,2) DEFAULT 0,
  "Total"       NUMERIC(18,2) DEFAULT 0,
  CONSTRAINT "PK_trItemRestD" PRIMARY KEY ("ItemRestDID"),
  CONSTRAINT "FK_trItemRestD_ItemRestHID" FOREIGN KEY ("ItemRestHID") REFERENCES "trItemRestH" ("ItemRestHID") ON DELETE CASCADE,
  CONSTRAINT "FK_trItemRestD_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID"),
  CONSTRAINT "FK_trItemRestD_ItemUnitID" FOREIGN KEY ("ItemUnitID") REFERENCES "dcItemUnits" ("ItemUnitID"),
  CONSTRAINT "FK_trItemRestD_NdsID" FOREIGN KEY ("NdsID") REFERENCES "dcNds" ("NdsID"),
  CONSTRAINT "FK_trItemRestD_NpID" FOREIGN KEY ("NpID") REFERENCES "dcNp" ("NpID")
);

CREATE TABLE "trInActH" (
  "InActHID"  INTEGER NOT NULL,
  "NDoc"      INTEGER,
  "DateDoc"   TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "StorageID" INTEGER DEFAULT 0 NOT NULL,
  "Rem"       VARCHAR(500),
  CONSTRAINT "PK_trInActH" PRIMARY KEY ("InActHID"),
  CONSTRAINT "FK_trInActH_StorageID" FOREIGN KEY ("StorageID") REFERENCES "dcStorages" ("StorageID")
);

CREATE TABLE "trInActD" (
  "InActDID"   INTEGER NOT NULL,
  "InActHID"   INTEGER NOT NULL,
  "ItemID"     INTEGER DEFAULT 0 NOT NULL,
  "Quantity"   NUMERIC(18,3) DEFAULT 0,
  "ItemUnitID" INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_trInActD" PRIMARY KEY ("InActDID"),
  CONSTRAINT "FK_trInActD_InActHID" FOREIGN KEY ("InActHID") REFERENCES "trInActH" ("InActHID") ON DELETE CASCADE,
  CONSTRAINT "FK_trInActD_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID"),
  CONSTRAINT "FK_trInActD_ItemUnitID" FOREIGN KEY ("ItemUnitID") REFERENCES "dcItemUnits" ("ItemUnitID")
);

CREATE TABLE "trOutActH" (
  "OutActHID" INTEGER NOT NULL,
  "NDoc"      INTEGER,
  "DateDoc"   TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "StorageID" INTEGER DEFAULT 0 NOT NULL,
  "Rem"       VARCHAR(500),
  CONSTRAINT "PK_trOutActH" PRIMARY KEY ("OutActHID"),
  CONSTRAINT "FK_trOutActH_StorageID" FOREIGN KEY ("StorageID") REFERENCES "dcStorages" ("StorageID")
);

CREATE TABLE "trOutActD" (
  "OutActDID"  INTEGER NOT NULL,
  "OutActHID"  INTEGER NOT NULL,
  "ItemID"     INTEGER DEFAULT 0 NOT NULL,
  "Quantity"   NUMERIC(18,3) DEFAULT 0,
  "ItemUnitID" INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_trOutActD" PRIMARY KEY ("OutActDID"),
  CONSTRAINT "FK_trOutActD_OutActHID" FOREIGN KEY ("OutActHID") REFERENCES "trOutActH" ("OutActHID") ON DELETE CASCADE,
  CONSTRAINT "FK_trOutActD_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID"),
  CONSTRAINT "FK_trOutActD_ItemUnitID" FOREIGN KEY ("ItemUnitID") REFERENCES "dcItemUnits" ("ItemUnitID")
);

CREATE TABLE "trFastTradeH" (
  "FastTradeHID"  INTEGER NOT NULL,
  "IsReturn"      SMALLINT DEFAULT 0 NOT NULL,
  "CashID"        INTEGER DEFAULT 1 NOT NULL,
  "NDoc"          INTEGER,
  "DateDoc"       TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "PriceID"       INTEGER DEFAULT 0 NOT NULL,
  "PartnerID"     INTEGER DEFAULT 0 NOT NULL,
  "StorageID"     INTEGER DEFAULT 0 NOT NULL,
  "Rem"           VARCHAR(500),
  "WithinNDS"     SMALLINT DEFAULT 0 NOT NULL,
  "AgentID"       INTEGER DEFAULT 0 NOT NULL,
  "PaymentModeID" INTEGER DEFAULT 0 NOT NULL,
  "SessionID"     INTEGER NOT NULL,
  /* A sale stored before it is paid and registered: 1 stored, 2 receipt printed; 0 done. */
  "Pending"       SMALLINT DEFAULT 0 NOT NULL,
  "PendingWorkbenchID" INTEGER,
  CONSTRAINT "PK_trFastTradeH" PRIMARY KEY ("FastTradeHID"),
  CONSTRAINT "FK_trFastTradeH_CashID" FOREIGN KEY ("CashID") REFERENCES "dcCashes" ("CashID"),
  CONSTRAINT "FK_trFastTradeH_PriceID" FOREIGN KEY ("PriceID") REFERENCES "dcPrices" ("PriceID"),
  CONSTRAINT "FK_trFastTradeH_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID"),
  CONSTRAINT "FK_trFastTradeH_StorageID" FOREIGN KEY ("StorageID") REFERENCES "dcStorages" ("StorageID"),
  CONSTRAINT "FK_trFastTradeH_AgentID" FOREIGN KEY ("AgentID") REFERENCES "dcAgents" ("AgentID"),
  CONSTRAINT "FK_trFastTradeH_PaymentModeID" FOREIGN KEY ("PaymentModeID") REFERENCES "dcPaymentModes" ("PaymentModeID"),
  CONSTRAINT "FK_trFastTradeH_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID")
);
CREATE INDEX "IX_trFastTradeH_Session" ON "trFastTradeH" ("SessionID");

CREATE TABLE "trFastTradeD" (
  "FastTradeDID" INTEGER NOT NULL,
  "FastTradeHID" INTEGER NOT NULL,
  "ItemID"       INTEGER DEFAULT 0 NOT NULL,
  "ItemUnitID"   INTEGER DEFAULT 0 NOT NULL,
  "Quantity"     NUMERIC(18,3) DEFAULT 0,
  "Price"        NUMERIC(18,2) DEFAULT 0,
  "Amount"       NUMERIC(18,2) DEFAULT 0,
  "NdsID"        INTEGER DEFAULT 0 NOT NULL,
  "NdsAmount"    NUMERIC(18,2) DEFAULT 0,
  "NpID"         INTEGER DEFAULT 0 NOT NULL,
  "NpAmount"     NUMERIC(18,2) DEFAULT 0,
  "Total"        NUMERIC(18,2) DEFAULT 0,
  CONSTRAINT "PK_trFastTradeD" PRIMARY KEY ("FastTradeDID"),
  CONSTRAINT "FK_trFastTradeD_FastTradeHID" FOREIGN KEY ("FastTradeHID") REFERENCES "trFastTradeH" ("FastTradeHID") ON DELETE CASCADE,
  CONSTRAINT "FK_trFastTradeD_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID"),
  CONSTRAINT "FK_trFastTradeD_ItemUnitID" FOREIGN KEY ("ItemUnitID") REFERENCES "dcItemUnits" ("ItemUnitID"),
  CONSTRAINT "FK_trFastTradeD_NdsID" FOREIGN KEY ("NdsID") REFERENCES "dcNds" ("NdsID"),
  CONSTRAINT "FK_trFastTradeD_NpID" FOREIGN KEY ("NpID") REFERENCES "dcNp" ("NpID")
);

CREATE TABLE "cmDebtRestH" (
  "DebtRestHID" INTEGER NOT NULL,
  "NDoc"        INTEGER,
  "DateDoc"     TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "Rem"         VARCHAR(500),
  CONSTRAINT "PK_cmDebtRestH" PRIMARY KEY ("DebtRestHID")
);

CREATE TABLE "cmDebtRestD" (
  "DebtRestDID" INTEGER NOT NULL,
  "DebtRestHID" INTEGER NOT NULL,
  "PartnerID"   INTEGER DEFAULT 0 NOT NULL,
  "IsCredit"    SMALLINT DEFAULT 0 NOT NULL,
  "Amount"      NUMERIC(18,2) DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_cmDebtRestD" PRIMARY KEY ("DebtRestDID"),
  CONSTRAINT "FK_cmDebtRestD_DebtRestHID" FOREIGN KEY ("DebtRestHID") REFERENCES "cmDebtRestH" ("DebtRestHID") ON DELETE CASCADE,
  CONSTRAINT "FK_cmDebtRestD_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID")
);

/* Stock movements in base units, by document and line: bills (1, 2), opening stock (3),
   transfers (4), quick sales (5), receipt and write-off acts (14, 15). */
CREATE TABLE "rgItemRests" (
  "ItemRestID" INTEGER NOT NULL,
  "DocTypeID"  INTEGER NOT NULL,
  "DocID"      INTEGER NOT NULL,
  "LineID"     INTEGER,
  "StorageID"  INTEGER NOT NULL,
  "ItemID"     INTEGER NOT NULL,
  "Quantity"   NUMERIC(18,3) DEFAULT 0 NOT NULL,
  "Date"       TIMESTAMP NOT NULL,
  CONSTRAINT "PK_rgItemRests" PRIMARY KEY ("ItemRestID"),
  CONSTRAINT "FK_rgItemRests_DocTypeID" FOREIGN KEY ("DocTypeID") REFERENCES "sysDocTypes" ("DocTypeID"),
  CONSTRAINT "FK_rgItemRests_StorageID" FOREIGN KEY ("StorageID") REFERENCES "dcStorages" ("StorageID"),
  CONSTRAINT "FK_rgItemRests_ItemID" FOREIGN KEY ("ItemID") REFERENCES "dcItems" ("ItemID")
);
CREATE INDEX "IX_rgItemRests_Doc" ON "rgItemRests" ("DocTypeID", "DocID", "LineID");
CREATE INDEX "IX_rgItemRests_StorageItem" ON "rgItemRests" ("StorageID", "ItemID");
CREATE INDEX "IX_rgItemRests_Date" ON "rgItemRests" ("Date");
/* An opening-settlement line finds its own settlement row by document, partner and amount. */
CREATE INDEX "IX_rgDebts_DocPartner" ON "rgDebts" ("DocTypeID", "DocID", "PartnerID", "Amount");

SET TERM ^ ;

/* ---- keys the database fills when the program or an import leaves them out ---- */
CREATE TRIGGER "dcFirms_BI0" FOR "dcFirms" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."FirmID" IS NULL) THEN NEW."FirmID" = GEN_ID("dcGenFirmID", 1);
  IF (NEW."FullName" IS NULL OR NEW."FullName" = '') THEN NEW."FullName" = NEW."Name";
END^
CREATE TRIGGER "dcStorages_BI0" FOR "dcStorages" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."StorageID" IS NULL) THEN NEW."StorageID" = GEN_ID("dcGenStorageID", 1);
END^
CREATE TRIGGER "dcNds_BI0" FOR "dcNds" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."NdsID" IS NULL) THEN NEW."NdsID" = GEN_ID("dcGenNdsID", 1);
END^
CREATE TRIGGER "dcNp_BI0" FOR "dcNp" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."NpID" IS NULL) THEN NEW."NpID" = GEN_ID("dcGenNpID", 1);
END^
CREATE TRIGGER "dcUnits_BI0" FOR "dcUnits" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."UnitID" IS NULL) THEN NEW."UnitID" = GEN_ID("dcGenUnitID", 1);
END^
CREATE TRIGGER "dcItemsGrps_BI0" FOR "dcItemsGrps" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemsGrpID" IS NULL) THEN NEW."ItemsGrpID" = GEN_ID("dcGenItemsGrpID", -1);
END^
CREATE TRIGGER "dcItems_BI0" FOR "dcItems" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemID" IS NULL) THEN NEW."ItemID" = GEN_ID("dcGenItemID", 1);
END^
CREATE TRIGGER "dcItemUnits_BI0" FOR "dcItemUnits" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemUnitID" IS NULL) THEN NEW."ItemUnitID" = GEN_ID("dcGenItemUnitID", 1);
END^
CREATE TRIGGER "dcItemPrices_BI0" FOR "dcItemPrices" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemPriceID" IS NULL) THEN NEW."ItemPriceID" = GEN_ID("dcGenItemPriceID", 1);
END^
CREATE TRIGGER "dcItemSets_BI0" FOR "dcItemSets" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemSetID" IS NULL) THEN NEW."ItemSetID" = GEN_ID("dcGenItemSetID", 1);
END^
CREATE TRIGGER "rgItemRests_BI0" FOR "rgItemRests" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemRestID" IS NULL) THEN NEW."ItemRestID" = GEN_ID("rgGenItemRestID", 1);
END^
CREATE TRIGGER "dcPrices_BI0" FOR "dcPrices" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."PriceID" IS NULL) THEN NEW."PriceID" = GEN_ID("dcGenPriceID", 1);
END^

/* A base category chain must never lead back to the category itself. */
CREATE TRIGGER "dcPrices_BIU" FOR "dcPrices" ACTIVE BEFORE INSERT OR UPDATE POSITION 1 AS
DECLARE VARIABLE base INTEGER;
DECLARE VARIABLE steps INTEGER = 0;
BEGIN
  base = NEW."BasePriceID";
  WHILE (base IS NOT NULL AND base <> 0) DO
  BEGIN
    IF (base = NEW."PriceID") THEN EXCEPTION "ECyclicPrice";
    steps = steps + 1;
    IF (steps > 1000) THEN EXCEPTION "ECyclicPrice";
    base = (SELECT "BasePriceID" FROM "dcPrices" WHERE "PriceID" = :base);
  END
END^

/* Every goods list joins the goods with its base-unit row, and the import only updates
   price rows: both rows are made with the goods. The key-0 placeholder gets none. */
CREATE TRIGGER "dcItems_AI" FOR "dcItems" ACTIVE AFTER INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemID" <> 0) THEN
  BEGIN
    INSERT INTO "dcItemUnits" ("ItemID", "UnitID", "Factor") VALUES (NEW."ItemID", NEW."UnitID", 1);
    INSERT INTO "dcItemPrices" ("ItemID", "PriceID", "Value")
      SELECT NEW."ItemID", p."PriceID", 0 FROM "dcPrices" p WHERE p."PriceID" > 0;
  END
END^

/* A new base unit gets its row; the old unit's row stays for the lines that use it. */
CREATE TRIGGER "dcItems_AU" FOR "dcItems" ACTIVE AFTER UPDATE POSITION 0 AS
BEGIN
  IF (NEW."ItemID" <> 0 AND NEW."UnitID" IS DISTINCT FROM OLD."UnitID"
      AND NOT EXISTS (SELECT 1 FROM "dcItemUnits" WHERE "ItemID" = NEW."ItemID" AND "UnitID" = NEW."UnitID")) THEN
    INSERT INTO "dcItemUnits" ("ItemID", "UnitID", "Factor") VALUES (NEW."ItemID", NEW."UnitID", 1);
END^

/* A set's composition goes with it. */
CREATE TRIGGER "dcItems_BD" FOR "dcItems" ACTIVE BEFORE DELETE POSITION 0 AS
BEGIN
  DELETE FROM "dcItemSets" WHERE "OwnerID" = OLD."ItemID";
END^

CREATE TRIGGER "dcItemSets_AIUD" FOR "dcItemSets" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
    UPDATE "dcItems" SET "IsSet" = IIF(EXISTS (SELECT 1 FROM "dcItemSets" s WHERE s."OwnerID" = OLD."OwnerID"), 1, 0)
     WHERE "ItemID" = OLD."OwnerID" AND "IsSet" IN (0, 1);
  IF (INSERTING OR UPDATING) THEN
    UPDATE "dcItems" SET "IsSet" = 1 WHERE "ItemID" = NEW."OwnerID" AND "IsSet" = 0;
END^

/* ---- document numbers ---- */
/* Each kind numbers its documents on, from 1; a number given by the program or an
   import is kept. */
CREATE TRIGGER "trInBillH_BI" FOR "trInBillH" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."InBillHID" IS NULL) THEN NEW."InBillHID" = GEN_ID("trGenInBillHID", 1);
  IF (NEW."NDoc" IS NULL OR NEW."NDoc" = 0) THEN
    NEW."NDoc" = COALESCE((SELECT MAX("NDoc") FROM "trInBillH"), 0) + 1;
END^
CREATE TRIGGER "trOutBillH_BI" FOR "trOutBillH" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."OutBillHID" IS NULL) THEN NEW."OutBillHID" = GEN_ID("trGenOutBillHID", 1);
  IF (NEW."NDoc" IS NULL OR NEW."NDoc" = 0) THEN
    NEW."NDoc" = COALESCE((SELECT MAX("NDoc") FROM "trOutBillH"), 0) + 1;
END^
CREATE TRIGGER "trMoveItemH_BI" FOR "trMoveItemH" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."MoveItemHID" IS NULL) THEN NEW."MoveItemHID" = GEN_ID("trGenMoveItemHID", 1);
  IF (NEW."NDoc" IS NULL OR NEW."NDoc" = 0) THEN
    NEW."NDoc" = COALESCE((SELECT MAX("NDoc") FROM "trMoveItemH"), 0) + 1;
END^
CREATE TRIGGER "trItemRestH_BI" FOR "trItemRestH" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemRestHID" IS NULL) THEN NEW."ItemRestHID" = GEN_ID("trGenItemRestHID", 1);
  IF (NEW."NDoc" IS NULL OR NEW."NDoc" = 0) THEN
    NEW."NDoc" = COALESCE((SELECT MAX("NDoc") FROM "trItemRestH"), 0) + 1;
END^
CREATE TRIGGER "trInActH_BI" FOR "trInActH" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."InActHID" IS NULL) THEN NEW."InActHID" = GEN_ID("trGenInActHID", 1);
  IF (NEW."NDoc" IS NULL OR NEW."NDoc" = 0) THEN
    NEW."NDoc" = COALESCE((SELECT MAX("NDoc") FROM "trInActH"), 0) + 1;
END^
CREATE TRIGGER "trOutActH_BI" FOR "trOutActH" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."OutActHID" IS NULL) THEN NEW."OutActHID" = GEN_ID("trGenOutActHID", 1);
  IF (NEW."NDoc" IS NULL OR NEW."NDoc" = 0) THEN
    NEW."NDoc" = COALESCE((SELECT MAX("NDoc") FROM "trOutActH"), 0) + 1;
END^
CREATE TRIGGER "cmDebtRestH_BI" FOR "cmDebtRestH" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."DebtRestHID" IS NULL) THEN NEW."DebtRestHID" = GEN_ID("cmGenDebtRestHID", 1);
  IF (NEW."NDoc" IS NULL OR NEW."NDoc" = 0) THEN
    NEW."NDoc" = COALESCE((SELECT MAX("NDoc") FROM "cmDebtRestH"), 0) + 1;
END^

/* A quick sale belongs to the open shift; without one the sale cannot start. */
CREATE TRIGGER "trFastTradeH_BI" FOR "trFastTradeH" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."FastTradeHID" IS NULL) THEN NEW."FastTradeHID" = GEN_ID("trGenFastTradeHID", 1);
  IF (NEW."SessionID" IS NULL) THEN
  BEGIN
    NEW."SessionID" = (SELECT "SessionID" FROM "sysOpenSessionID");
    IF (NEW."SessionID" IS NULL) THEN EXCEPTION "ENoOpenSession";
  END
  IF (NEW."NDoc" IS NULL OR NEW."NDoc" = 0) THEN
    NEW."NDoc" = COALESCE((SELECT MAX("NDoc") FROM "trFastTradeH"), 0) + 1;
  IF (NEW."AgentID" IS NULL) THEN NEW."AgentID" = 0;
  IF (NEW."PaymentModeID" IS NULL) THEN NEW."PaymentModeID" = 0;
END^

CREATE TRIGGER "trInBillD_BI0" FOR "trInBillD" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."InBillDID" IS NULL) THEN NEW."InBillDID" = GEN_ID("trGenInBillDID", 1);
END^
CREATE TRIGGER "trOutBillD_BI0" FOR "trOutBillD" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."OutBillDID" IS NULL) THEN NEW."OutBillDID" = GEN_ID("trGenOutBillDID", 1);
END^
CREATE TRIGGER "trMoveItemD_BI0" FOR "trMoveItemD" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."MoveItemDID" IS NULL) THEN NEW."MoveItemDID" = GEN_ID("trGenMoveItemDID", 1);
END^
CREATE TRIGGER "trItemRestD_BI0" FOR "trItemRestD" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ItemRestDID" IS NULL) THEN NEW."ItemRestDID" = GEN_ID("trGenItemRestDID", 1);
END^
CREATE TRIGGER "trInActD_BI0" FOR "trInActD" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."InActDID" IS NULL) THEN NEW."InActDID" = GEN_ID("trGenInActDID", 1);
END^
CREATE TRIGGER "trOutActD_BI0" FOR "trOutActD" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."OutActDID" IS NULL) THEN NEW."OutActDID" = GEN_ID("trGenOutActDID", 1);
END^
CREATE TRIGGER "trFastTradeD_BI0" FOR "trFastTradeD" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."FastTradeDID" IS NULL) THEN NEW."FastTradeDID" = GEN_ID("trGenFastTradeDID", 1);
END^
CREATE TRIGGER "cmDebtRestD_BI0" FOR "cmDebtRestD" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."DebtRestDID" IS NULL) THEN NEW."DebtRestDID" = GEN_ID("cmGenDebtRestDID", 1);
END^

/* ---- posting: the registers of one document ---- */

/* Stock rows of one line: base units by the line unit's factor; a set moves its
   components; services and fresh empty lines move nothing. */
CREATE PROCEDURE "rgItemRestsAdd" ("DocTypeID" INTEGER, "DocID" INTEGER, "LineID" INTEGER, "StorageID" INTEGER,
                                   "ItemID" INTEGER, "ItemUnitID" INTEGER, "Quantity" NUMERIC(18,3),
                                   "Sign" INTEGER, "Date" TIMESTAMP) AS
DECLARE VARIABLE qty NUMERIC(18,3);
DECLARE VARIABLE isSet SMALLINT;
DECLARE VARIABLE isService SMALLINT;
BEGIN
  IF (:"ItemID" IS NULL OR :"ItemID" = 0 OR COALESCE(:"Quantity", 0) = 0 OR :"StorageID" IS NULL) THEN EXIT;
  SELECT "IsSet", "IsService" FROM "dcItems" WHERE "ItemID" = :"ItemID" INTO :isSet, :isService;
  IF (isService = 1) THEN EXIT;
  qty = :"Quantity" * :"Sign" * COALESCE((SELECT "Factor" FROM "dcItemUnits" WHERE "ItemUnitID" = :"ItemUnitID"), 1);
  IF (isSet = 1) THEN
    INSERT INTO "rgItemRests" ("DocTypeID", "DocID", "LineID", "StorageID", "ItemID", "Quantity", "Date")
      SELECT :"DocTypeID", :"DocID", :"LineID", :"StorageID", s."ItemID", :qty * s."Quantity", :"Date"
        FROM "dcItemSets" s JOIN "dcItems" i ON i."ItemID" = s."ItemID"
       WHERE s."OwnerID" = :"ItemID" AND i."IsService" = 0 AND s."ItemID" <> :"ItemID";
  ELSE
    INSERT INTO "rgItemRests" ("DocTypeID", "DocID", "LineID", "StorageID", "ItemID", "Quantity", "Date")
      VALUES (:"DocTypeID", :"DocID", :"LineID", :"StorageID", :"ItemID", :qty, :"Date");
END^

/* Rebuilds the stock rows of one line from the line and its header; a line that is gone
   (or belongs to another document now) leaves none. */
CREATE PROCEDURE "trRepostLine" ("DocTypeID" INTEGER, "DocID" INTEGER, "LineID" INTEGER) AS
DECLARE VARIABLE storage INTEGER;
DECLARE VARIABLE dst INTEGER;
DECLARE VARIABLE sgn INTEGER;
DECLARE VARIABLE dt TIMESTAMP;
DECLARE VARIABLE item INTEGER;
DECLARE VARIABLE unit INTEGER;
DECLARE VARIABLE qty NUMERIC(18,3);
BEGIN
  DELETE FROM "rgItemRests" WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID" AND "LineID" = :"LineID";
  IF (:"DocTypeID" = 1) THEN
    FOR SELECT h."StorageID", IIF(h."IsReturn" = 1, -1, 1), h."DateDoc", d."ItemID", d."ItemUnitID", d."Quantity"
          FROM "trInBillD" d JOIN "trInBillH" h ON h."InBillHID" = d."InBillHID"
         WHERE d."InBillDID" = :"LineID" AND d."InBillHID" = :"DocID"
          INTO :storage, :sgn, :dt, :item, :unit, :qty DO
      EXECUTE PROCEDURE "rgItemRestsAdd" (1, :"DocID", :"LineID", :storage, :item, :unit, :qty, :sgn, :dt);
  ELSE IF (:"DocTypeID" = 2) THEN
    FOR SELECT h."StorageID", IIF(h."IsReturn" = 1, 1, -1), h."DateDoc", d."ItemID", d."ItemUnitID", d."Quantity"
          FROM "trOutBillD" d JOIN "trOutBillH" h ON h."OutBillHID" = d."OutBillHID"
         WHERE d."OutBillDID" = :"LineID" AND d."OutBillHID" = :"DocID"
          INTO :storage, :sgn, :dt, :item, :unit, :qty DO
      EXECUTE PROCEDURE "rgItemRestsAdd" (2, :"DocID", :"LineID", :storage, :item, :unit, :qty, :sgn, :dt);
  ELSE IF (:"DocTypeID" = 3) THEN
    FOR SELECT h."StorageID", h."DateDoc", d."ItemID", d."ItemUnitID", d."Quantity"
          FROM "trItemRestD" d JOIN "trItemRestH" h ON h."ItemRestHID" = d."ItemRestHID"
         WHERE d."ItemRestDID" = :"LineID" AND d."ItemRestHID" = :"DocID"
          INTO :storage, :dt, :item, :unit, :qty DO
      EXECUTE PROCEDURE "rgItemRestsAdd" (3, :"DocID", :"LineID", :storage, :item, :unit, :qty, 1, :dt);
  ELSE IF (:"DocTypeID" = 4) THEN
    FOR SELECT h."SrcStorageID", h."DstStorageID", h."DateDoc", d."ItemID", d."ItemUnitID", d."Quantity"
          FROM "trMoveItemD" d JOIN "trMoveItemH" h ON h."MoveItemHID" = d."MoveItemHID"
         WHERE d."MoveItemDID" = :"LineID" AND d."MoveItemHID" = :"DocID"
          INTO :storage, :dst, :dt, :item, :unit, :qty DO
    BEGIN
      EXECUTE PROCEDURE "rgItemRestsAdd" (4, :"DocID", :"LineID", :storage, :item, :unit, :qty, -1, :dt);
      EXECUTE PROCEDURE "rgItemRestsAdd" (4, :"DocID", :"LineID", :dst, :item, :unit, :qty, 1, :dt);
    END
  ELSE IF (:"DocTypeID" = 5) THEN
    FOR SELECT h."StorageID", IIF(h."IsReturn" = 1, 1, -1), h."DateDoc", d."ItemID", d."ItemUnitID", d."Quantity"
          FROM "trFastTradeD" d JOIN "trFastTradeH" h ON h."FastTradeHID" = d."FastTradeHID"
         WHERE d."FastTradeDID" = :"LineID" AND d."FastTradeHID" = :"DocID"
          INTO :storage, :sgn, :dt, :item, :unit, :qty DO
      EXECUTE PROCEDURE "rgItemRestsAdd" (5, :"DocID", :"LineID", :storage, :item, :unit, :qty, :sgn, :dt);
  ELSE IF (:"DocTypeID" = 14) THEN
    FOR SELECT h."StorageID", h."DateDoc", d."ItemID", d."ItemUnitID", d."Quantity"
          FROM "trInActD" d JOIN "trInActH" h ON h."InActHID" = d."InActHID"
         WHERE d."InActDID" = :"LineID" AND d."InActHID" = :"DocID"
          INTO :storage, :dt, :item, :unit, :qty DO
      EXECUTE PROCEDURE "rgItemRestsAdd" (14, :"DocID", :"LineID", :storage, :item, :unit, :qty, 1, :dt);
  ELSE IF (:"DocTypeID" = 15) THEN
    FOR SELECT h."StorageID", h."DateDoc", d."ItemID", d."ItemUnitID", d."Quantity"
          FROM "trOutActD" d JOIN "trOutActH" h ON h."OutActHID" = d."OutActHID"
         WHERE d."OutActDID" = :"LineID" AND d."OutActHID" = :"DocID"
          INTO :storage, :dt, :item, :unit, :qty DO
      EXECUTE PROCEDURE "rgItemRestsAdd" (15, :"DocID", :"LineID", :storage, :item, :unit, :qty, -1, :dt);
END^

/* Rebuilds the settlement rows of one document: a bill's total with its partner (the
   station owes a supplier, a buyer owes the station, a return the other way round), and
   each line of an opening settlement ("Нам должны" +, "Наш долг" -). */
CREATE PROCEDURE "trRepostDebts" ("DocTypeID" INTEGER, "DocID" INTEGER) AS
BEGIN
  DELETE FROM "rgDebts" WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID";
  IF (:"DocTypeID" = 1) THEN
    INSERT INTO "rgDebts" ("PartnerID", "Date", "Amount", "DocTypeID", "DocID")
      SELECT h."PartnerID", h."DateDoc", IIF(h."IsReturn" = 1, 1, -1) * t.total, 1, h."InBillHID"
        FROM "trInBillH" h
        CROSS JOIN (SELECT COALESCE(SUM(d."Total"), 0) AS total FROM "trInBillD" d WHERE d."InBillHID" = :"DocID") t
       WHERE h."InBillHID" = :"DocID" AND h."PartnerID" <> 0 AND t.total <> 0;
  ELSE IF (:"DocTypeID" = 2) THEN
    INSERT INTO "rgDebts" ("PartnerID", "Date", "Amount", "DocTypeID", "DocID")
      SELECT h."PartnerID", h."DateDoc", IIF(h."IsReturn" = 1, -1, 1) * t.total, 2, h."OutBillHID"
        FROM "trOutBillH" h
        CROSS JOIN (SELECT COALESCE(SUM(d."Total"), 0) AS total FROM "trOutBillD" d WHERE d."OutBillHID" = :"DocID") t
       WHERE h."OutBillHID" = :"DocID" AND h."PartnerID" <> 0 AND t.total <> 0;
  ELSE IF (:"DocTypeID" = 8) THEN
    INSERT INTO "rgDebts" ("PartnerID", "Date", "Amount", "DocTypeID", "DocID")
      SELECT d."PartnerID", h."DateDoc", IIF(d."IsCredit" = 1, d."Amount", -d."Amount"), 8, h."DebtRestHID"
        FROM "cmDebtRestH" h JOIN "cmDebtRestD" d ON d."DebtRestHID" = h."DebtRestHID"
       WHERE h."DebtRestHID" = :"DocID" AND d."PartnerID" <> 0 AND d."Amount" <> 0;
END^

/* A bill line's change moves the bill's settlement row by the change of its total, so a
   line costs the same however long the bill is; the row stays what trRepostDebts builds
   (none for partner 0 or a zero total). A header that is gone (a cascade) moves nothing:
   its own trigger removes the rows. */
CREATE PROCEDURE "trBillDebtAdd" ("DocTypeID" INTEGER, "DocID" INTEGER, "Delta" NUMERIC(18,2)) AS
DECLARE VARIABLE partner INTEGER;
DECLARE VARIABLE dt TIMESTAMP;
DECLARE VARIABLE sgn INTEGER;
BEGIN
  IF (COALESCE(:"Delta", 0) = 0) THEN EXIT;
  IF (:"DocTypeID" = 1) THEN
    SELECT "PartnerID", "DateDoc", IIF("IsReturn" = 1, 1, -1) FROM "trInBillH" WHERE "InBillHID" = :"DocID"
      INTO :partner, :dt, :sgn;
  ELSE IF (:"DocTypeID" = 2) THEN
    SELECT "PartnerID", "DateDoc", IIF("IsReturn" = 1, -1, 1) FROM "trOutBillH" WHERE "OutBillHID" = :"DocID"
      INTO :partner, :dt, :sgn;
  IF (partner IS NULL OR partner = 0) THEN EXIT;
  UPDATE "rgDebts" SET "Amount" = "Amount" + :sgn * :"Delta"
   WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID";
  IF (ROW_COUNT = 0) THEN
    INSERT INTO "rgDebts" ("PartnerID", "Date", "Amount", "DocTypeID", "DocID")
      VALUES (:partner, :dt, :sgn * :"Delta", :"DocTypeID", :"DocID");
  ELSE
    DELETE FROM "rgDebts" WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID" AND "Amount" = 0;
END^

/* One opening-settlement line's row: Sign 1 adds it, -1 takes one equal row away (rows of
   equal partner and amount cannot be told apart, so any one of them will do). */
CREATE PROCEDURE "cmDebtRestLine" ("DocID" INTEGER, "PartnerID" INTEGER, "IsCredit" INTEGER,
                                   "Amount" NUMERIC(18,2), "Sign" INTEGER) AS
DECLARE VARIABLE amt NUMERIC(18,2);
BEGIN
  IF (:"PartnerID" IS NULL OR :"PartnerID" = 0 OR COALESCE(:"Amount", 0) = 0) THEN EXIT;
  amt = IIF(:"IsCredit" = 1, :"Amount", -:"Amount");
  IF (:"Sign" < 0) THEN
    DELETE FROM "rgDebts"
     WHERE "DocTypeID" = 8 AND "DocID" = :"DocID" AND "PartnerID" = :"PartnerID" AND "Amount" = :amt
     ROWS 1;
  ELSE
    INSERT INTO "rgDebts" ("PartnerID", "Date", "Amount", "DocTypeID", "DocID")
      SELECT :"PartnerID", h."DateDoc", :amt, 8, h."DebtRestHID"
        FROM "cmDebtRestH" h WHERE h."DebtRestHID" = :"DocID";
END^

/* Rebuilds every register row of one document; running it again changes nothing. */
CREATE PROCEDURE "trRepostDoc" ("DocTypeID" INTEGER, "DocID" INTEGER) AS
DECLARE VARIABLE line INTEGER;
BEGIN
  DELETE FROM "rgItemRests" WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID";
  IF (:"DocTypeID" = 1) THEN
    FOR SELECT "InBillDID" FROM "trInBillD" WHERE "InBillHID" = :"DocID" INTO :line DO
      EXECUTE PROCEDURE "trRepostLine" (1, :"DocID", :line);
  ELSE IF (:"DocTypeID" = 2) THEN
    FOR SELECT "OutBillDID" FROM "trOutBillD" WHERE "OutBillHID" = :"DocID" INTO :line DO
      EXECUTE PROCEDURE "trRepostLine" (2, :"DocID", :line);
  ELSE IF (:"DocTypeID" = 3) THEN
    FOR SELECT "ItemRestDID" FROM "trItemRestD" WHERE "ItemRestHID" = :"DocID" INTO :line DO
      EXECUTE PROCEDURE "trRepostLine" (3, :"DocID", :line);
  ELSE IF (:"DocTypeID" = 4) THEN
    FOR SELECT "MoveItemDID" FROM "trMoveItemD" WHERE "MoveItemHID" = :"DocID" INTO :line DO
      EXECUTE PROCEDURE "trRepostLine" (4, :"DocID", :line);
  ELSE IF (:"DocTypeID" = 5) THEN
    FOR SELECT "FastTradeDID" FROM "trFastTradeD" WHERE "FastTradeHID" = :"DocID" INTO :line DO
      EXECUTE PROCEDURE "trRepostLine" (5, :"DocID", :line);
  ELSE IF (:"DocTypeID" = 14) THEN
    FOR SELECT "InActDID" FROM "trInActD" WHERE "InActHID" = :"DocID" INTO :line DO
      EXECUTE PROCEDURE "trRepostLine" (14, :"DocID", :line);
  ELSE IF (:"DocTypeID" = 15) THEN
    FOR SELECT "OutActDID" FROM "trOutActD" WHERE "OutActHID" = :"DocID" INTO :line DO
      EXECUTE PROCEDURE "trRepostLine" (15, :"DocID", :line);
  IF (:"DocTypeID" IN (1, 2, 8)) THEN
    EXECUTE PROCEDURE "trRepostDebts" (:"DocTypeID", :"DocID");
END^

/* Headers: a changed header reposts its document; a deleted one takes its rows along. */
CREATE TRIGGER "trInBillH_AUD" FOR "trInBillH" ACTIVE AFTER UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING) THEN EXECUTE PROCEDURE "trRepostDoc" (1, OLD."InBillHID");
  ELSE BEGIN
    IF (OLD."InBillHID" <> NEW."InBillHID") THEN EXECUTE PROCEDURE "trRepostDoc" (1, OLD."InBillHID");
    EXECUTE PROCEDURE "trRepostDoc" (1, NEW."InBillHID");
  END
END^
CREATE TRIGGER "trOutBillH_AUD" FOR "trOutBillH" ACTIVE AFTER UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING) THEN EXECUTE PROCEDURE "trRepostDoc" (2, OLD."OutBillHID");
  ELSE BEGIN
    IF (OLD."OutBillHID" <> NEW."OutBillHID") THEN EXECUTE PROCEDURE "trRepostDoc" (2, OLD."OutBillHID");
    EXECUTE PROCEDURE "trRepostDoc" (2, NEW."OutBillHID");
  END
END^
CREATE TRIGGER "trItemRestH_AUD" FOR "trItemRestH" ACTIVE AFTER UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING) THEN EXECUTE PROCEDURE "trRepostDoc" (3, OLD."ItemRestHID");
  ELSE BEGIN
    IF (OLD."ItemRestHID" <> NEW."ItemRestHID") THEN EXECUTE PROCEDURE "trRepostDoc" (3, OLD."ItemRestHID");
    EXECUTE PROCEDURE "trRepostDoc" (3, NEW."ItemRestHID");
  END
END^
CREATE TRIGGER "trMoveItemH_AUD" FOR "trMoveItemH" ACTIVE AFTER UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING) THEN EXECUTE PROCEDURE "trRepostDoc" (4, OLD."MoveItemHID");
  ELSE BEGIN
    IF (OLD."MoveItemHID" <> NEW."MoveItemHID") THEN EXECUTE PROCEDURE "trRepostDoc" (4, OLD."MoveItemHID");
    EXECUTE PROCEDURE "trRepostDoc" (4, NEW."MoveItemHID");
  END
END^
CREATE TRIGGER "trFastTradeH_AUD" FOR "trFastTradeH" ACTIVE AFTER UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING) THEN EXECUTE PROCEDURE "trRepostDoc" (5, OLD."FastTradeHID");
  ELSE IF (NEW."StorageID" IS DISTINCT FROM OLD."StorageID" OR NEW."IsReturn" IS DISTINCT FROM OLD."IsReturn"
           OR NEW."DateDoc" IS DISTINCT FROM OLD."DateDoc" OR NEW."FastTradeHID" <> OLD."FastTradeHID") THEN
  BEGIN
    IF (OLD."FastTradeHID" <> NEW."FastTradeHID") THEN EXECUTE PROCEDURE "trRepostDoc" (5, OLD."FastTradeHID");
    EXECUTE PROCEDURE "trRepostDoc" (5, NEW."FastTradeHID");
  END
END^
CREATE TRIGGER "trInActH_AUD" FOR "trInActH" ACTIVE AFTER UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING) THEN EXECUTE PROCEDURE "trRepostDoc" (14, OLD."InActHID");
  ELSE BEGIN
    IF (OLD."InActHID" <> NEW."InActHID") THEN EXECUTE PROCEDURE "trRepostDoc" (14, OLD."InActHID");
    EXECUTE PROCEDURE "trRepostDoc" (14, NEW."InActHID");
  END
END^
CREATE TRIGGER "trOutActH_AUD" FOR "trOutActH" ACTIVE AFTER UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING) THEN EXECUTE PROCEDURE "trRepostDoc" (15, OLD."OutActHID");
  ELSE BEGIN
    IF (OLD."OutActHID" <> NEW."OutActHID") THEN EXECUTE PROCEDURE "trRepostDoc" (15, OLD."OutActHID");
    EXECUTE PROCEDURE "trRepostDoc" (15, NEW."OutActHID");
  END
END^
CREATE TRIGGER "cmDebtRestH_AUD" FOR "cmDebtRestH" ACTIVE AFTER UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING) THEN EXECUTE PROCEDURE "trRepostDoc" (8, OLD."DebtRestHID");
  ELSE BEGIN
    IF (OLD."DebtRestHID" <> NEW."DebtRestHID") THEN EXECUTE PROCEDURE "trRepostDoc" (8, OLD."DebtRestHID");
    EXECUTE PROCEDURE "trRepostDoc" (8, NEW."DebtRestHID");
  END
END^

/* Lines: a change reposts that line only, in the same transaction (the quick sale reads
   its own uncommitted stock); bills and opening settlements also move their settlement
   rows by what the line changed, never by summing the whole document again. */
CREATE TRIGGER "trInBillD_AIUD" FOR "trInBillD" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING OR (UPDATING AND (OLD."InBillHID" <> NEW."InBillHID" OR OLD."InBillDID" <> NEW."InBillDID"))) THEN
    EXECUTE PROCEDURE "trRepostLine" (1, OLD."InBillHID", OLD."InBillDID");
  IF (NOT DELETING) THEN EXECUTE PROCEDURE "trRepostLine" (1, NEW."InBillHID", NEW."InBillDID");
  IF (DELETING OR (UPDATING AND OLD."InBillHID" <> NEW."InBillHID")) THEN
    EXECUTE PROCEDURE "trBillDebtAdd" (1, OLD."InBillHID", -COALESCE(OLD."Total", 0));
  IF (INSERTING OR (UPDATING AND OLD."InBillHID" <> NEW."InBillHID")) THEN
    EXECUTE PROCEDURE "trBillDebtAdd" (1, NEW."InBillHID", COALESCE(NEW."Total", 0));
  ELSE IF (UPDATING) THEN
    EXECUTE PROCEDURE "trBillDebtAdd" (1, NEW."InBillHID", COALESCE(NEW."Total", 0) - COALESCE(OLD."Total", 0));
END^
CREATE TRIGGER "trOutBillD_AIUD" FOR "trOutBillD" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING OR (UPDATING AND (OLD."OutBillHID" <> NEW."OutBillHID" OR OLD."OutBillDID" <> NEW."OutBillDID"))) THEN
    EXECUTE PROCEDURE "trRepostLine" (2, OLD."OutBillHID", OLD."OutBillDID");
  IF (NOT DELETING) THEN EXECUTE PROCEDURE "trRepostLine" (2, NEW."OutBillHID", NEW."OutBillDID");
  IF (DELETING OR (UPDATING AND OLD."OutBillHID" <> NEW."OutBillHID")) THEN
    EXECUTE PROCEDURE "trBillDebtAdd" (2, OLD."OutBillHID", -COALESCE(OLD."Total", 0));
  IF (INSERTING OR (UPDATING AND OLD."OutBillHID" <> NEW."OutBillHID")) THEN
    EXECUTE PROCEDURE "trBillDebtAdd" (2, NEW."OutBillHID", COALESCE(NEW."Total", 0));
  ELSE IF (UPDATING) THEN
    EXECUTE PROCEDURE "trBillDebtAdd" (2, NEW."OutBillHID", COALESCE(NEW."Total", 0) - COALESCE(OLD."Total", 0));
END^
CREATE TRIGGER "trItemRestD_AIUD" FOR "trItemRestD" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING OR (UPDATING AND (OLD."ItemRestHID" <> NEW."ItemRestHID" OR OLD."ItemRestDID" <> NEW."ItemRestDID"))) THEN
    EXECUTE PROCEDURE "trRepostLine" (3, OLD."ItemRestHID", OLD."ItemRestDID");
  IF (NOT DELETING) THEN EXECUTE PROCEDURE "trRepostLine" (3, NEW."ItemRestHID", NEW."ItemRestDID");
END^
CREATE TRIGGER "trMoveItemD_AIUD" FOR "trMoveItemD" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING OR (UPDATING AND (OLD."MoveItemHID" <> NEW."MoveItemHID" OR OLD."MoveItemDID" <> NEW."MoveItemDID"))) THEN
    EXECUTE PROCEDURE "trRepostLine" (4, OLD."MoveItemHID", OLD."MoveItemDID");
  IF (NOT DELETING) THEN EXECUTE PROCEDURE "trRepostLine" (4, NEW."MoveItemHID", NEW."MoveItemDID");
END^
CREATE TRIGGER "trFastTradeD_AIUD" FOR "trFastTradeD" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING OR (UPDATING AND (OLD."FastTradeHID" <> NEW."FastTradeHID" OR OLD."FastTradeDID" <> NEW."FastTradeDID"))) THEN
    EXECUTE PROCEDURE "trRepostLine" (5, OLD."FastTradeHID", OLD."FastTradeDID");
  IF (NOT DELETING) THEN EXECUTE PROCEDURE "trRepostLine" (5, NEW."FastTradeHID", NEW."FastTradeDID");
END^
CREATE TRIGGER "trInActD_AIUD" FOR "trInActD" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING OR (UPDATING AND (OLD."InActHID" <> NEW."InActHID" OR OLD."InActDID" <> NEW."InActDID"))) THEN
    EXECUTE PROCEDURE "trRepostLine" (14, OLD."InActHID", OLD."InActDID");
  IF (NOT DELETING) THEN EXECUTE PROCEDURE "trRepostLine" (14, NEW."InActHID", NEW."InActDID");
END^
CREATE TRIGGER "trOutActD_AIUD" FOR "trOutActD" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (DELETING OR (UPDATING AND (OLD."OutActHID" <> NEW."OutActHID" OR OLD."OutActDID" <> NEW."OutActDID"))) THEN
    EXECUTE PROCEDURE "trRepostLine" (15, OLD."OutActHID", OLD."OutActDID");
  IF (NOT DELETING) THEN EXECUTE PROCEDURE "trRepostLine" (15, NEW."OutActHID", NEW."OutActDID");
END^
CREATE TRIGGER "cmDebtRestD_AIUD" FOR "cmDebtRestD" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING AND OLD."DebtRestHID" = NEW."DebtRestHID" AND OLD."PartnerID" = NEW."PartnerID"
      AND OLD."IsCredit" = NEW."IsCredit" AND OLD."Amount" = NEW."Amount") THEN EXIT;
  IF (NOT INSERTING) THEN
    EXECUTE PROCEDURE "cmDebtRestLine" (OLD."DebtRestHID", OLD."PartnerID", OLD."IsCredit", OLD."Amount", -1);
  IF (NOT DELETING) THEN
    EXECUTE PROCEDURE "cmDebtRestLine" (NEW."DebtRestHID", NEW."PartnerID", NEW."IsCredit", NEW."Amount", 1);
END^

/* Money columns an import file may leave out: amount from quantity and price, VAT from
   the rate (inside or on top of the amount as the header says), total from both. */
CREATE PROCEDURE "trCompleteBillLines" ("DocTypeID" INTEGER, "DocID" INTEGER) AS
DECLARE VARIABLE within INTEGER;
BEGIN
  IF (:"DocTypeID" = 1) THEN
  BEGIN
    within = (SELECT "WithinNDS" FROM "trInBillH" WHERE "InBillHID" = :"DocID");
    UPDATE "trInBillD" SET "Amount" = CAST(COALESCE("Quantity", 0) * COALESCE("Price", 0) AS NUMERIC(18,2))
     WHERE "InBillHID" = :"DocID" AND "Amount" IS NULL;
    UPDATE "trInBillD" d SET "NdsAmount" = CAST(d."Amount" * COALESCE((SELECT n."Tax" FROM "dcNds" n WHERE n."NdsID" = d."NdsID"), 0)
                                                / IIF(COALESCE(:within, 0) <> 0, 100 + COALESCE((SELECT n."Tax" FROM "dcNds" n WHERE n."NdsID" = d."NdsID"), 0), 100)
                                                AS NUMERIC(18,2))
     WHERE d."InBillHID" = :"DocID" AND d."NdsAmount" IS NULL;
    UPDATE "trInBillD" SET "NpAmount" = 0 WHERE "InBillHID" = :"DocID" AND "NpAmount" IS NULL;
    UPDATE "trInBillD" SET "Total" = "Amount" + IIF(COALESCE(:within, 0) <> 0, 0, "NdsAmount")
     WHERE "InBillHID" = :"DocID" AND "Total" IS NULL;
  END
  ELSE IF (:"DocTypeID" = 2) THEN
  BEGIN
    within = (SELECT "WithinNDS" FROM "trOutBillH" WHERE "OutBillHID" = :"DocID");
    UPDATE "trOutBillD" SET "Amount" = CAST(COALESCE("Quantity", 0) * COALESCE("Price", 0) AS NUMERIC(18,2))
     WHERE "OutBillHID" = :"DocID" AND "Amount" IS NULL;
    UPDATE "trOutBillD" d SET "NdsAmount" = CAST(d."Amount" * COALESCE((SELECT n."Tax" FROM "dcNds" n WHERE n."NdsID" = d."NdsID"), 0)
                                                 / IIF(COALESCE(:within, 0) <> 0, 100 + COALESCE((SELECT n."Tax" FROM "dcNds" n WHERE n."NdsID" = d."NdsID"), 0), 100)
                                                 AS NUMERIC(18,2))
     WHERE d."OutBillHID" = :"DocID" AND d."NdsAmount" IS NULL;
    UPDATE "trOutBillD" SET "NpAmount" = 0 WHERE "OutBillHID" = :"DocID" AND "NpAmount" IS NULL;
    UPDATE "trOutBillD" SET "Total" = "Amount" + IIF(COALESCE(:within, 0) <> 0, 0, "NdsAmount")
     WHERE "OutBillHID" = :"DocID" AND "Total" IS NULL;
  END
END^

/* Posting of imported documents. */
CREATE PROCEDURE "trDoInBill" ("InBillHID" INTEGER) AS
BEGIN
  EXECUTE PROCEDURE "trCompleteBillLines" (1, :"InBillHID");
  EXECUTE PROCEDURE "trRepostDoc" (1, :"InBillHID");
END^

CREATE PROCEDURE "trDoOutBill" ("OutBillHID" INTEGER) AS
BEGIN
  EXECUTE PROCEDURE "trCompleteBillLines" (2, :"OutBillHID");
  EXECUTE PROCEDURE "trRepostDoc" (2, :"OutBillHID");
END^

CREATE PROCEDURE "trDoMoveItem" ("MoveItemHID" INTEGER) AS
BEGIN
  EXECUTE PROCEDURE "trRepostDoc" (4, :"MoveItemHID");
END^

/* ---- payment registration (here because it reads the quick sale's header) ---- */

/* Registers a paid fuel order (document type 6) or shop sale (5). A document is
   registered once: calling again replaces its earlier rows instead of adding to them.
   - an agent: its spending (rgLimits), and for a pay sheet or debit card the partner's debt;
   - paid in cash: the cash register of the document's shift;
   - a debit card: the card's movement and balance. */
CREATE PROCEDURE "pmDoOrder" (
  "DocID"       INTEGER,
  "AgentID"     INTEGER,
  "IsCash"      SMALLINT,
  "DocTypeID"   INTEGER,
  "PartnerID"   INTEGER,
  "FuelID"      INTEGER,
  "Amount"      NUMERIC(18,4),
  "CashID"      INTEGER,
  "DocDateTime" TIMESTAMP)
AS
DECLARE VARIABLE ses INTEGER;
DECLARE VARIABLE partner INTEGER;
DECLARE VARIABLE agentType INTEGER;
DECLARE VARIABLE cardCode VARCHAR(40);
DECLARE VARIABLE fuelName VARCHAR(7);
DECLARE VARIABLE volume NUMERIC(18,2);
DECLARE VARIABLE price NUMERIC(18,2);
DECLARE VARIABLE rest NUMERIC(18,2);
DECLARE VARIABLE cash INTEGER;
DECLARE VARIABLE amount NUMERIC(18,2);
BEGIN
  amount = COALESCE(:"Amount", 0);
  DELETE FROM "rgLimits" WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID";
  DELETE FROM "rgDebts" WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID";
  DELETE FROM "rgCashes" WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID";
  DELETE FROM "rgCardRests" WHERE "DocTypeID" = :"DocTypeID" AND "DocID" = :"DocID";

  ses = NULL;
  IF (:"DocTypeID" = 6) THEN
    SELECT "SessionID", "Volume", IIF("Volume" <> 0, "Amount" / "Volume", 0)
      FROM "flOrders" WHERE "OrderID" = :"DocID" INTO :ses, :volume, :price;
  ELSE IF (:"DocTypeID" = 5) THEN
    ses = (SELECT "SessionID" FROM "trFastTradeH" WHERE "FastTradeHID" = :"DocID");
  IF (ses IS NULL) THEN
    ses = (SELECT "SessionID" FROM "sysOpenSessionID");

  partner = :"PartnerID";
  agentType = NULL;
  IF (:"AgentID" IS NOT NULL) THEN
    SELECT "PartnerID", "AgentTypeID", "Code" FROM "dcAgents" WHERE "AgentID" = :"AgentID"
      INTO :partner, :agentType, :cardCode;
  IF (:"PartnerID" IS NOT NULL) THEN partner = :"PartnerID";

  IF (:"AgentID" IS NOT NULL) THEN
  BEGIN
    INSERT INTO "rgLimits" ("AgentID", "PartnerID", "GroupID", "DocID", "DocTypeID", "Date", "Amount", "SessionID")
      VALUES (:"AgentID", :partner, COALESCE(:"FuelID", 0), :"DocID", :"DocTypeID",
              COALESCE(:"DocDateTime", CURRENT_TIMESTAMP), :amount, :ses);
    /* What is not paid on the spot is owed by the agent's partner. */
    IF (COALESCE(:"IsCash", 0) = 0 AND partner IS NOT NULL AND partner <> 0) THEN
      INSERT INTO "rgDebts" ("PartnerID", "Date", "Amount", "DocTypeID", "DocID")
        VALUES (:partner, COALESCE(:"DocDateTime", CURRENT_TIMESTAMP), :amount, :"DocTypeID", :"DocID");
  END

  IF (COALESCE(:"IsCash", 0) = 1) THEN
  BEGIN
    /* A registrar may report a cash number the station does not keep: the station's cash 1 takes it. */
    cash = COALESCE(:"CashID", 1);
    IF (NOT EXISTS (SELECT 1 FROM "dcCashes" WHERE "CashID" = :cash)) THEN cash = 1;
    INSERT INTO "rgCashes" ("DocTypeID", "DocID", "CashID", "Amount", "SessionID", "Instant")
      VALUES (:"DocTypeID", :"DocID", :cash, :amount, :ses, COALESCE(:"DocDateTime", CURRENT_TIMESTAMP));
  END

  IF (agentType = 2) THEN
  BEGIN
    IF (:"DocTypeID" = 6) THEN
      fuelName = (SELECT "Name" FROM "dcFuels" WHERE "FuelID" = :"FuelID");
    rest = COALESCE((SELECT SUM("RestDelta") FROM "rgCardRests" WHERE "AgentID" = :"AgentID"), 0) - :amount;
    INSERT INTO "rgCardRests" ("AgentID", "DateTime", "DocTypeID", "DocID", "FuelName", "CardCode",
                               "Volume", "Amount", "Price", "RestDelta", "RestAfter", "SessionID")
      VALUES (:"AgentID", COALESCE(:"DocDateTime", CURRENT_TIMESTAMP), :"DocTypeID", :"DocID", :fuelName, :cardCode,
              COALESCE(:volume, 0), :amount, COALESCE(:price, 0), -:amount, :rest, :ses);
  END
END^

SET TERM ; ^
