/* A database of version 140 built before the office sender's set-aside packets and the shift
   close's device marks: adds "ipRemitSkipped" and "sysDeviceCloses" (with its generator and
   trigger) as 01-core.sql and 02-shifts.sql declare them. Each object is made only when it is
   missing, so the script may run on any database of version 140, once or again. */
SET TERM ^ ;
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'ipRemitSkipped')) THEN
    EXECUTE STATEMENT '
CREATE TABLE "ipRemitSkipped" (
  "RemitPacketID" INTEGER NOT NULL,
  "Date"          TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "Reason"        VARCHAR(500),
  CONSTRAINT "PK_ipRemitSkipped" PRIMARY KEY ("RemitPacketID"),
  CONSTRAINT "FK_ipRemitSkipped_Packet" FOREIGN KEY ("RemitPacketID") REFERENCES "ipRemitPackets" ("RemitPacketID")
)';
  IF (NOT EXISTS (SELECT 1 FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'sysGenDeviceCloseID')) THEN
    EXECUTE STATEMENT 'CREATE GENERATOR "sysGenDeviceCloseID"';
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'sysDeviceCloses')) THEN
    EXECUTE STATEMENT '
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
)';
END^
COMMIT^
EXECUTE BLOCK AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'sysDeviceCloses_BI')) THEN
    EXECUTE STATEMENT '
CREATE TRIGGER "sysDeviceCloses_BI" FOR "sysDeviceCloses" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."DeviceCloseID" IS NULL) THEN
    NEW."DeviceCloseID" = GEN_ID("sysGenDeviceCloseID", 1);
END';
END^
SET TERM ; ^
