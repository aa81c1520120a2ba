/* A database of version 140 built before the shift close was stored as intended and before the
   cash deposits and payouts were stored pending: adds "sysSessionCloses" (with its generator
   and trigger) as 02-shifts.sql declares it, and the "Pending" column of "cmCashReceipt" and
   "cmCashOut" with their triggers as 04-payments.sql declares them. Each object is made only
   when it is missing, so the script may run on any database of version 140, once or again. */
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'sysGenSessionCloseID')) THEN
    EXECUTE STATEMENT 'CREATE GENERATOR "sysGenSessionCloseID"';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'sysSessionCloses')) THEN
    EXECUTE STATEMENT '
CREATE TABLE "sysSessionCloses" (
  "SessionCloseID"  INTEGER NOT NULL,
  "SessionID"       INTEGER NOT NULL,
  "WorkbenchID"     INTEGER NOT NULL,
  "UserID"          INTEGER NOT NULL,
  "CloseCommon"     SMALLINT DEFAULT 0 NOT NULL,
  "AutoCashCollect" SMALLINT DEFAULT 0 NOT NULL,
  "Done"            SMALLINT DEFAULT 0 NOT NULL,
  "DateTime"        TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  CONSTRAINT "PK_sysSessionCloses" PRIMARY KEY ("SessionCloseID"),
  CONSTRAINT "UQ_sysSessionCloses" UNIQUE ("SessionID", "WorkbenchID"),
  CONSTRAINT "FK_sysSessionCloses_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_sysSessionCloses_WorkbenchID" FOREIGN KEY ("WorkbenchID") REFERENCES "sysWorkbenchs" ("WorkbenchID")
)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'cmCashReceipt' AND RDB$FIELD_NAME = 'Pending')) THEN
    EXECUTE STATEMENT 'ALTER TABLE "cmCashReceipt" ADD "Pending" INTEGER DEFAULT 0 NOT NULL';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'cmCashOut' AND RDB$FIELD_NAME = 'Pending')) THEN
    EXECUTE STATEMENT 'ALTER TABLE "cmCashOut" ADD "Pending" INTEGER DEFAULT 0 NOT NULL';
END^
COMMIT^
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'sysSessionCloses_BI')) THEN
    EXECUTE STATEMENT '
CREATE TRIGGER "sysSessionCloses_BI" FOR "sysSessionCloses" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."SessionCloseID" IS NULL) THEN
    NEW."SessionCloseID" = GEN_ID("sysGenSessionCloseID", 1);
END';
END^
CREATE OR ALTER TRIGGER "cmCashReceipt_AIUD" FOR "cmCashReceipt" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
    DELETE FROM "rgCashes" WHERE "DocTypeID" = 12 AND "DocID" = OLD."CashReceiptID";
  IF ((INSERTING OR UPDATING) AND NEW."Pending" = 0) THEN
    INSERT INTO "rgCashes" ("DocTypeID", "DocID", "CashID", "Amount", "SessionID", "Instant")
      VALUES (12, NEW."CashReceiptID", NEW."CashID", NEW."Amount", NEW."SessionID", NEW."Instant");
END^
CREATE OR ALTER TRIGGER "cmCashOut_AIUD" FOR "cmCashOut" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
    DELETE FROM "rgCashes" WHERE "DocTypeID" = 13 AND "DocID" = OLD."CashOutID";
  IF ((INSERTING OR UPDATING) AND NEW."Pending" = 0) THEN
    INSERT INTO "rgCashes" ("DocTypeID", "DocID", "CashID", "Amount", "SessionID", "Instant")
      VALUES (13, NEW."CashOutID", NEW."CashID", -NEW."Amount", NEW."SessionID", NEW."Instant");
END^
SET TERM ; ^
