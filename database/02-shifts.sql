/* Shifts: the station's common shift and each workplace's part of it.
   No foreign key leads to "sysUsers": the generic export follows declared keys, and
   operators' passwords must never travel with a shift's documents. */

CREATE GENERATOR "sysGenSessionID";
CREATE GENERATOR "sysGenLocalSessionsID";

CREATE TABLE "sysSessions" (
  "SessionID"     INTEGER NOT NULL,
  "SessionNum"    INTEGER,
  "UserName"      VARCHAR(50),
  "StartDateTime" TIMESTAMP,
  "EndDateTime"   TIMESTAMP,
  "RegFault"      SMALLINT DEFAULT 0 NOT NULL,
  "UserID"        INTEGER,
  "Deleted"       SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_sysSessions" PRIMARY KEY ("SessionID")
);
CREATE DESCENDING INDEX "IX_sysSessions_SessionNum" ON "sysSessions" ("SessionNum");
CREATE INDEX "IX_sysSessions_StartDateTime" ON "sysSessions" ("StartDateTime");

CREATE TABLE "sysLocalSessions" (
  "LocalSessionID" INTEGER NOT NULL,
  "SessionID"      INTEGER NOT NULL,
  "UserID"         INTEGER,
  "WorkbenchID"    INTEGER NOT NULL,
  "StartDateTime"  TIMESTAMP,
  "EndDateTime"    TIMESTAMP,
  "RegFault"       SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_sysLocalSessions" PRIMARY KEY ("LocalSessionID"),
  CONSTRAINT "FK_sysLocalSessions_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_sysLocalSessions_WorkbenchID" FOREIGN KEY ("WorkbenchID") REFERENCES "sysWorkbenchs" ("WorkbenchID")
);

/* The devices' Z reports of a shift close, one row per workplace and device: stored before the
   device is asked ("Printed" 0) and marked right after its Z report, so that a close cut short
   and started again never prints a second Z report. */
CREATE GENERATOR "sysGenDeviceCloseID";

CREATE TABLE "sysDeviceCloses" (
  "DeviceCloseID" INTEGER NOT NULL,
  "SessionID"     INTEGER NOT NULL,
  "WorkbenchID"   INTEGER NOT NULL,
  "DeviceGUID"    VARCHAR(38) NOT NULL,
  "Printed"       SMALLINT DEFAULT 0 NOT NULL,
  "DateTime"      TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  CONSTRAINT "PK_sysDeviceCloses" PRIMARY KEY ("DeviceCloseID"),
  CONSTRAINT "UQ_sysDeviceCloses" UNIQUE ("SessionID", "WorkbenchID", "DeviceGUID"),
  CONSTRAINT "FK_sysDeviceCloses_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_sysDeviceCloses_WorkbenchID" FOREIGN KEY ("WorkbenchID") REFERENCES "sysWorkbenchs" ("WorkbenchID")
);

/* A workplace's shift close, stored before its first device is asked ("Done" 0) and marked done
   in the transaction that closes the shift: a start that finds one not done while a device has
   closed its shift finishes the close without a second Z report. */
CREATE GENERATOR "sysGenSessionCloseID";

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
);

SET TERM ^ ;
CREATE TRIGGER "sysDeviceCloses_BI" FOR "sysDeviceCloses" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."DeviceCloseID" IS NULL) THEN
    NEW."DeviceCloseID" = GEN_ID("sysGenDeviceCloseID", 1);
END^

CREATE TRIGGER "sysSessionCloses_BI" FOR "sysSessionCloses" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."SessionCloseID" IS NULL) THEN
    NEW."SessionCloseID" = GEN_ID("sysGenSessionCloseID", 1);
END^

/* Shift numbers run on through the station's life; removed shifts keep theirs. */
CREATE TRIGGER "sysSessions_BI" FOR "sysSessions" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."SessionID" IS NULL) THEN
    NEW."SessionID" = GEN_ID("sysGenSessionID", 1);
  IF (NEW."SessionNum" IS NULL OR NEW."SessionNum" < 1) THEN
    NEW."SessionNum" = COALESCE((SELECT MAX("SessionNum") FROM "sysSessions"), 0) + 1;
END^

CREATE TRIGGER "sysLocalSessions_BI" FOR "sysLocalSessions" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."LocalSessionID" IS NULL) THEN
    NEW."LocalSessionID" = GEN_ID("sysGenLocalSessionsID", 1);
END^

/* The open shift: the row with the greatest key, while it has no end. */
CREATE PROCEDURE "sysOpenSessionID"
RETURNS ("SessionID" INTEGER) AS
BEGIN
  SELECT FIRST 1 s."SessionID" FROM "sysSessions" s
   WHERE s."EndDateTime" IS NULL
     AND s."SessionID" = (SELECT MAX(m."SessionID") FROM "sysSessions" m)
    INTO :"SessionID";
  SUSPEND;
END^
SET TERM ; ^

/* One row every workplace locks while it opens a shift, so that two workplaces starting at
   once make one common shift between them. */
CREATE TABLE "sysSessionsLock" (
  "LockID" INTEGER NOT NULL,
  "Stamp"  TIMESTAMP,
  CONSTRAINT "PK_sysSessionsLock" PRIMARY KEY ("LockID")
);
INSERT INTO "sysSessionsLock" ("LockID") VALUES (1);
