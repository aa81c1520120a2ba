/* Payments: payment-mode instances, cash drawers, partners and their agents (pay-sheet
   accounts and cards), cash deposits and payouts, and the registers a paid order fills:
   agents' spending, partners' settlements, cash, debit-card movements, coupons. */

CREATE GENERATOR "dcGenPaymentModeID";
CREATE GENERATOR "dcGenPartnerID";
CREATE GENERATOR "dcGenAgentID";
CREATE GENERATOR "dcGenAgentExclusionID";
CREATE GENERATOR "cmGenCashReceiptID";
CREATE GENERATOR "cmGenCashOutID";
CREATE GENERATOR "rgGenLimitID";
CREATE GENERATOR "rgGenDebtID";
CREATE GENERATOR "rgGenCashMoveID";
CREATE GENERATOR "rgGenCardRestID";
CREATE GENERATOR "rgGenCouponID";

/* A deleted instance keeps its row (old orders name it) and loses its InstID. */
CREATE TABLE "dcPaymentModes" (
  "PaymentModeID" INTEGER NOT NULL,
  "Name"          VARCHAR(50),
  "InstID"        VARCHAR(38),
  "PMID"          VARCHAR(38),
  "Config"        BLOB SUB_TYPE TEXT,
  "Color"         INTEGER,
  "ExtCode"       VARCHAR(10),
  CONSTRAINT "PK_dcPaymentModes" PRIMARY KEY ("PaymentModeID"),
  CONSTRAINT "UQ_dcPaymentModes_InstID" UNIQUE ("InstID")
);
CREATE INDEX "IX_dcPaymentModes_PMID" ON "dcPaymentModes" ("PMID");

CREATE TABLE "dcCashes" (
  "CashID" INTEGER NOT NULL,
  "Name"   VARCHAR(50),
  CONSTRAINT "PK_dcCashes" PRIMARY KEY ("CashID")
);

/* Partners; the reference to the price category is declared with the price table. */
CREATE TABLE "dcPartners" (
  "PartnerID"         INTEGER NOT NULL,
  "PartnersGrpID"     INTEGER DEFAULT 0 NOT NULL,
  "Name"              VARCHAR(50),
  "FullName"          VARCHAR(50),
  "PriceID"           INTEGER DEFAULT 0 NOT NULL,
  "LegalAddress"      VARCHAR(100),
  "RealAddress"       VARCHAR(100),
  "Inn"               VARCHAR(12),
  "OKPO"              VARCHAR(8),
  "KPP"               VARCHAR(9),
  "BIC"               VARCHAR(9),
  "Account"           VARCHAR(20),
  "LoroAccount"       VARCHAR(20),
  "BankName"          VARCHAR(50),
  "BankAddress"       VARCHAR(100),
  "Rem"               VARCHAR(500),
  "ExtCode"           VARCHAR(10),
  "SaleDebt"          NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Limit"             NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "LimitAction"       INTEGER DEFAULT 0 NOT NULL,
  "LimitPeriod"       SMALLINT DEFAULT 30 NOT NULL,
  "DiscoutValue"      NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "DiscountType"      INTEGER DEFAULT 0 NOT NULL,
  "DiscountThreshold" NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "CachePeriod"       SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_dcPartners" PRIMARY KEY ("PartnerID")
);
CREATE INDEX "IX_dcPartners_ExtCode" ON "dcPartners" ("ExtCode");

CREATE TABLE "dcAgentTypes" (
  "AgentTypeID" INTEGER NOT NULL,
  "Name"        VARCHAR(50),
  CONSTRAINT "PK_dcAgentTypes" PRIMARY KEY ("AgentTypeID")
);

CREATE TABLE "dcLimitActionsTypes" (
  "LimitActionsTypeID" INTEGER NOT NULL,
  "Name"               VARCHAR(50),
  CONSTRAINT "PK_dcLimitActionsTypes" PRIMARY KEY ("LimitActionsTypeID")
);

CREATE TABLE "dcDiscountTypes" (
  "DiscountTypeID" INTEGER NOT NULL,
  "Name"           VARCHAR(50) DEFAULT 'Новый тип скидки',
  CONSTRAINT "PK_dcDiscountTypes" PRIMARY KEY ("DiscountTypeID")
);

/* An agent is posted as soon as it is created, so every column has its default here. */
CREATE TABLE "dcAgents" (
  "AgentID"              INTEGER NOT NULL,
  "Code"                 VARCHAR(40),
  "PartnerID"            INTEGER DEFAULT 0 NOT NULL,
  "AgentTypeID"          INTEGER DEFAULT 0 NOT NULL,
  "Name"                 VARCHAR(50) DEFAULT ' <Нет имени>',
  "Password"             VARCHAR(50) DEFAULT '<Нет>',
  "CarNumber"            VARCHAR(10) DEFAULT '<Нет>',
  "CarName"              VARCHAR(50) DEFAULT '',
  "Enable"               SMALLINT DEFAULT 1 NOT NULL,
  "FinalAgentDate"       TIMESTAMP,
  "VerifyFinalAgentDate" SMALLINT DEFAULT 0 NOT NULL,
  "DiscountValue"        NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "DiscountType"         INTEGER DEFAULT 0 NOT NULL,
  "DiscountThreshold"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "CachePeriod"          SMALLINT DEFAULT 0 NOT NULL,
  "Limit"                NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "LimitPeriod"          SMALLINT DEFAULT 30 NOT NULL,
  "LimitAction"          INTEGER DEFAULT 0 NOT NULL,
  "UseLimitDefault"      SMALLINT DEFAULT 1 NOT NULL,
  "UseDiscountDefault"   SMALLINT DEFAULT 1 NOT NULL,
  "ExtCode"              VARCHAR(10) DEFAULT '',
  CONSTRAINT "PK_dcAgents" PRIMARY KEY ("AgentID"),
  CONSTRAINT "FK_dcAgents_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID"),
  CONSTRAINT "FK_dcAgents_AgentTypeID" FOREIGN KEY ("AgentTypeID") REFERENCES "dcAgentTypes" ("AgentTypeID")
);
CREATE INDEX "IX_dcAgents_Code" ON "dcAgents" ("Code");

CREATE TABLE "dcAgentExclusions" (
  "AgentExclusionID"  INTEGER NOT NULL,
  "AgentID"           INTEGER NOT NULL,
  "FuelID"            INTEGER NOT NULL,
  "DiscountValue"     NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "DiscountTypeID"    INTEGER DEFAULT 0 NOT NULL,
  "Limit"             NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "LimitPeriod"       SMALLINT DEFAULT 30 NOT NULL,
  "LimiAction"        INTEGER DEFAULT 0 NOT NULL,
  "CachePeriod"       SMALLINT DEFAULT 0 NOT NULL,
  "DiscountThreshold" NUMERIC(18,2) DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_dcAgentExclusions" PRIMARY KEY ("AgentExclusionID"),
  CONSTRAINT "UQ_dcAgentExclusions" UNIQUE ("AgentID", "FuelID"),
  CONSTRAINT "FK_dcAgentExcl_AgentID" FOREIGN KEY ("AgentID") REFERENCES "dcAgents" ("AgentID") ON DELETE CASCADE,
  CONSTRAINT "FK_dcAgentExcl_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID"),
  CONSTRAINT "FK_dcAgentExcl_DiscountTypeID" FOREIGN KEY ("DiscountTypeID") REFERENCES "dcDiscountTypes" ("DiscountTypeID")
);

CREATE TABLE "cmCashReceipt" (
  "CashReceiptID" INTEGER NOT NULL,
  "CashID"        INTEGER DEFAULT 1 NOT NULL,
  "SessionID"     INTEGER NOT NULL,
  "Instant"       TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "Amount"        NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Pending"       INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_cmCashReceipt" PRIMARY KEY ("CashReceiptID"),
  CONSTRAINT "FK_cmCashReceipt_CashID" FOREIGN KEY ("CashID") REFERENCES "dcCashes" ("CashID"),
  CONSTRAINT "FK_cmCashReceipt_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID")
);

CREATE TABLE "cmCashOut" (
  "CashOutID" INTEGER NOT NULL,
  "CashID"    INTEGER DEFAULT 1 NOT NULL,
  "SessionID" INTEGER NOT NULL,
  "Instant"   TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "Amount"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Pending"   INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_cmCashOut" PRIMARY KEY ("CashOutID"),
  CONSTRAINT "FK_cmCashOut_CashID" FOREIGN KEY ("CashID") REFERENCES "dcCashes" ("CashID"),
  CONSTRAINT "FK_cmCashOut_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID")
);

/* Agents' spending: one row per paid document of an agent. GroupID is the fuel. */
CREATE TABLE "rgLimits" (
  "LimitID"   INTEGER NOT NULL,
  "AgentID"   INTEGER NOT NULL,
  "PartnerID" INTEGER,
  "GroupID"   INTEGER DEFAULT 0 NOT NULL,
  "DocID"     INTEGER NOT NULL,
  "DocTypeID" INTEGER NOT NULL,
  "Date"      TIMESTAMP NOT NULL,
  "Amount"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "SessionID" INTEGER,
  CONSTRAINT "PK_rgLimits" PRIMARY KEY ("LimitID"),
  CONSTRAINT "FK_rgLimits_AgentID" FOREIGN KEY ("AgentID") REFERENCES "dcAgents" ("AgentID"),
  CONSTRAINT "FK_rgLimits_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID"),
  CONSTRAINT "FK_rgLimits_DocTypeID" FOREIGN KEY ("DocTypeID") REFERENCES "sysDocTypes" ("DocTypeID")
);
CREATE INDEX "IX_rgLimits_Doc" ON "rgLimits" ("DocTypeID", "DocID");
CREATE INDEX "IX_rgLimits_AgentDate" ON "rgLimits" ("AgentID", "Date");
CREATE INDEX "IX_rgLimits_Session" ON "rgLimits" ("SessionID");

/* Settlements: a positive amount is the partner's debt to the station. */
CREATE TABLE "rgDebts" (
  "DebtID"    INTEGER NOT NULL,
  "PartnerID" INTEGER NOT NULL,
  "Date"      TIMESTAMP NOT NULL,
  "Amount"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "DocTypeID" INTEGER NOT NULL,
  "DocID"     INTEGER NOT NULL,
  CONSTRAINT "PK_rgDebts" PRIMARY KEY ("DebtID"),
  CONSTRAINT "FK_rgDebts_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID"),
  CONSTRAINT "FK_rgDebts_DocTypeID" FOREIGN KEY ("DocTypeID") REFERENCES "sysDocTypes" ("DocTypeID")
);
CREATE INDEX "IX_rgDebts_Doc" ON "rgDebts" ("DocTypeID", "DocID");
CREATE INDEX "IX_rgDebts_PartnerDate" ON "rgDebts" ("PartnerID", "Date");

CREATE TABLE "rgCashes" (
  "CashMoveID" INTEGER NOT NULL,
  "DocTypeID"  INTEGER NOT NULL,
  "DocID"      INTEGER NOT NULL,
  "CashID"     INTEGER NOT NULL,
  "Amount"     NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "SessionID"  INTEGER,
  "Instant"    TIMESTAMP,
  CONSTRAINT "PK_rgCashes" PRIMARY KEY ("CashMoveID"),
  CONSTRAINT "FK_rgCashes_CashID" FOREIGN KEY ("CashID") REFERENCES "dcCashes" ("CashID"),
  CONSTRAINT "FK_rgCashes_DocTypeID" FOREIGN KEY ("DocTypeID") REFERENCES "sysDocTypes" ("DocTypeID")
);
CREATE INDEX "IX_rgCashes_Doc" ON "rgCashes" ("DocTypeID", "DocID");
CREATE INDEX "IX_rgCashes_Session" ON "rgCashes" ("SessionID");

/* Debit-card movements; the card's balance is the running sum of its deltas. */
CREATE TABLE "rgCardRests" (
  "CardRestID" INTEGER NOT NULL,
  "AgentID"    INTEGER NOT NULL,
  "DateTime"   TIMESTAMP NOT NULL,
  "DocTypeID"  INTEGER NOT NULL,
  "DocID"      INTEGER NOT NULL,
  "FuelName"   VARCHAR(7),
  "CardCode"   VARCHAR(40),
  "Volume"     NUMERIC(18,2) DEFAULT 0,
  "Amount"     NUMERIC(18,2) DEFAULT 0,
  "Price"      NUMERIC(18,2) DEFAULT 0,
  "RestDelta"  NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "RestAfter"  NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "SessionID"  INTEGER,
  CONSTRAINT "PK_rgCardRests" PRIMARY KEY ("CardRestID"),
  CONSTRAINT "FK_rgCardRests_AgentID" FOREIGN KEY ("AgentID") REFERENCES "dcAgents" ("AgentID"),
  CONSTRAINT "FK_rgCardRests_DocTypeID" FOREIGN KEY ("DocTypeID") REFERENCES "sysDocTypes" ("DocTypeID")
);
CREATE INDEX "IX_rgCardRests_Doc" ON "rgCardRests" ("DocTypeID", "DocID");
CREATE INDEX "IX_rgCardRests_Session" ON "rgCardRests" ("SessionID");
CREATE INDEX "IX_rgCardRests_Agent" ON "rgCardRests" ("AgentID", "CardRestID");

/* Redeemed coupons, written by the coupon payment kind itself. */
CREATE TABLE "rgCoupons" (
  "CouponID"       INTEGER NOT NULL,
  "DocID"          INTEGER NOT NULL,
  "DocTypeID"      INTEGER DEFAULT 6 NOT NULL,
  "SessionID"      INTEGER,
  "Date"           TIMESTAMP,
  "Volume"         NUMERIC(18,2) DEFAULT 0,
  "Amount"         NUMERIC(18,2) DEFAULT 0,
  "VolumeFact"     NUMERIC(18,2) DEFAULT 0,
  "CouponCode"     VARCHAR(40),
  "CouponFuelCode" VARCHAR(20),
  "CouponFuelName" VARCHAR(50),
  "CouponNomCode"  VARCHAR(20),
  "CouponVolume"   VARCHAR(20),
  "CouponExpDate"  TIMESTAMP,
  CONSTRAINT "PK_rgCoupons" PRIMARY KEY ("CouponID")
);
CREATE INDEX "IX_rgCoupons_Session" ON "rgCoupons" ("SessionID");
CREATE INDEX "IX_rgCoupons_Doc" ON "rgCoupons" ("DocTypeID", "DocID");

/* Money promised to agents' orders that are confirmed and not yet registered: a second
   workplace retests a limit or a partner's credit against spending plus these. Counted by
   no report; a registration or a dropped order removes its row. */
CREATE TABLE "pmAgentHolds" (
  "HoldKey"   VARCHAR(38) NOT NULL,
  "AgentID"   INTEGER NOT NULL,
  "PartnerID" INTEGER,
  "FuelID"    INTEGER DEFAULT 0 NOT NULL,
  "Amount"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Workplace" VARCHAR(15),
  "Created"   TIMESTAMP,
  CONSTRAINT "PK_pmAgentHolds" PRIMARY KEY ("HoldKey"),
  CONSTRAINT "FK_pmAgentHolds_AgentID" FOREIGN KEY ("AgentID") REFERENCES "dcAgents" ("AgentID") ON DELETE CASCADE,
  CONSTRAINT "FK_pmAgentHolds_PartnerID" FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID")
);
CREATE INDEX "IX_pmAgentHolds_Agent" ON "pmAgentHolds" ("AgentID");
CREATE INDEX "IX_pmAgentHolds_Partner" ON "pmAgentHolds" ("PartnerID");

/* One row per agent (Kind 0) or partner (Kind 1) that a sale updates to serialise its
   retest and registration with other workplaces'; apart from dcAgents and dcPartners so
   that an open edit of those rows never blocks a sale. */
CREATE TABLE "pmAgentLocks" (
  "Kind"    SMALLINT NOT NULL,
  "ID"      INTEGER NOT NULL,
  "Touched" INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_pmAgentLocks" PRIMARY KEY ("Kind", "ID")
);

/* References of the forecourt tables to payment modes and partners. */
ALTER TABLE "flOrders" ADD CONSTRAINT "FK_flOrders_PaymentModeID"
  FOREIGN KEY ("PaymentModeID") REFERENCES "dcPaymentModes" ("PaymentModeID");
ALTER TABLE "flOutDuctOrders" ADD CONSTRAINT "FK_flOutDuctOrders_PayModeID"
  FOREIGN KEY ("PaymentModeID") REFERENCES "dcPaymentModes" ("PaymentModeID");
ALTER TABLE "flGasOrders" ADD CONSTRAINT "FK_flGasOrders_PaymentModeID"
  FOREIGN KEY ("PaymentModeID") REFERENCES "dcPaymentModes" ("PaymentModeID");
ALTER TABLE "flRecepts" ADD CONSTRAINT "FK_flRecepts_PartnerID"
  FOREIGN KEY ("PartnerID") REFERENCES "dcPartners" ("PartnerID");

SET TERM ^ ;

CREATE TRIGGER "dcPaymentModes_BI0" FOR "dcPaymentModes" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."PaymentModeID" IS NULL) THEN NEW."PaymentModeID" = GEN_ID("dcGenPaymentModeID", 1);
END^
CREATE TRIGGER "dcPartners_BI0" FOR "dcPartners" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."PartnerID" IS NULL) THEN NEW."PartnerID" = GEN_ID("dcGenPartnerID", 1);
END^
CREATE TRIGGER "dcAgentExclusions_BI0" FOR "dcAgentExclusions" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."AgentExclusionID" IS NULL) THEN NEW."AgentExclusionID" = GEN_ID("dcGenAgentExclusionID", 1);
END^
CREATE TRIGGER "cmCashReceipt_BI0" FOR "cmCashReceipt" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."CashReceiptID" IS NULL) THEN NEW."CashReceiptID" = GEN_ID("cmGenCashReceiptID", 1);
END^
CREATE TRIGGER "cmCashOut_BI0" FOR "cmCashOut" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."CashOutID" IS NULL) THEN NEW."CashOutID" = GEN_ID("cmGenCashOutID", 1);
END^
CREATE TRIGGER "rgLimits_BI0" FOR "rgLimits" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."LimitID" IS NULL) THEN NEW."LimitID" = GEN_ID("rgGenLimitID", 1);
END^
CREATE TRIGGER "rgDebts_BI0" FOR "rgDebts" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."DebtID" IS NULL) THEN NEW."DebtID" = GEN_ID("rgGenDebtID", 1);
END^
CREATE TRIGGER "rgCashes_BI0" FOR "rgCashes" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."CashMoveID" IS NULL) THEN NEW."CashMoveID" = GEN_ID("rgGenCashMoveID", 1);
END^
CREATE TRIGGER "rgCardRests_BI0" FOR "rgCardRests" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."CardRestID" IS NULL) THEN NEW."CardRestID" = GEN_ID("rgGenCardRestID", 1);
END^
CREATE TRIGGER "rgCoupons_BI0" FOR "rgCoupons" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."CouponID" IS NULL) THEN NEW."CouponID" = GEN_ID("rgGenCouponID", 1);
END^

/* The agent page posts fresh agents with no code, so only a non-empty code must be unique;
   an empty code is kept as NULL. */
CREATE TRIGGER "dcAgents_BIU" FOR "dcAgents" ACTIVE BEFORE INSERT OR UPDATE POSITION 0 AS
BEGIN
  IF (INSERTING AND NEW."AgentID" IS NULL) THEN NEW."AgentID" = GEN_ID("dcGenAgentID", 1);
  IF (TRIM(NEW."Code") = '') THEN NEW."Code" = NULL;
  IF (NEW."Code" IS NOT NULL AND EXISTS (SELECT 1 FROM "dcAgents" a
        WHERE a."Code" = NEW."Code" AND a."AgentID" <> NEW."AgentID")) THEN
    EXCEPTION "EDuplicateCardCode";
END^

/* A fuel named by an agent's exception stays. */
CREATE TRIGGER "dcFuels_BU_Agents" FOR "dcFuels" ACTIVE BEFORE UPDATE POSITION 2 AS
BEGIN
  IF (NEW."Deleted" = 1 AND OLD."Deleted" = 0
      AND EXISTS (SELECT 1 FROM "dcAgentExclusions" e WHERE e."FuelID" = NEW."FuelID")) THEN
    EXCEPTION "EReferenceExist";
END^

/* Cash deposits and payouts move the cash register of their shift once the registrar has
   recorded them: a row still "Pending" (stored before the registrar is asked; it holds the
   waiting workplace, 0 once recorded) moves nothing. */
CREATE TRIGGER "cmCashReceipt_AIUD" FOR "cmCashReceipt" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
    DELETE FROM "rgCashes" WHERE "DocTypeID" = 12 AND "DocID" = OLD."CashReceiptID";
  IF ((INSERTING OR UPDATING) AND NEW."Pending" = 0) THEN
    INSERT INTO "rgCashes" ("DocTypeID", "DocID", "CashID", "Amount", "SessionID", "Instant")
      VALUES (12, NEW."CashReceiptID", NEW."CashID", NEW."Amount", NEW."SessionID", NEW."Instant");
END^

CREATE TRIGGER "cmCashOut_AIUD" FOR "cmCashOut" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
    DELETE FROM "rgCashes" WHERE "DocTypeID" = 13 AND "DocID" = OLD."CashOutID";
  IF ((INSERTING OR UPDATING) AND NEW."Pending" = 0) THEN
    INSERT INTO "rgCashes" ("DocTypeID", "DocID", "CashID", "Amount", "SessionID", "Instant")
      VALUES (13, NEW."CashOutID", NEW."CashID", -NEW."Amount", NEW."SessionID", NEW."Instant");
END^

/* The shift's automatic cash collection empties every cash drawer at the close: one
   collection movement per cash with a balance. Running it again replaces the earlier one. */
CREATE PROCEDURE "AutoSesCashCollect" ("SessionID" INTEGER) AS
DECLARE VARIABLE cash INTEGER;
DECLARE VARIABLE balance NUMERIC(18,2);
BEGIN
  DELETE FROM "rgCashes" WHERE "DocTypeID" = 19 AND "DocID" = :"SessionID";
  FOR SELECT "CashID", SUM("Amount") FROM "rgCashes" GROUP BY "CashID" HAVING SUM("Amount") <> 0
      INTO :cash, :balance DO
    INSERT INTO "rgCashes" ("DocTypeID", "DocID", "CashID", "Amount", "SessionID", "Instant")
      VALUES (19, :"SessionID", :cash, -:balance, :"SessionID", CURRENT_TIMESTAMP);
END^

SET TERM ; ^
