/* Devices and forecourt: fuels, tanks with their calibration, dispensers and hoses,
   pipelines; orders, receipts, dose passes, level and lock journals; the shift's tank
   balance and hose counters; the fuel register. Keys that point at payment modes and
   partners are declared with those tables. */

CREATE GENERATOR "dcGenFuelID";
CREATE GENERATOR "dcGenTankID";
CREATE GENERATOR "dcGenPumpID";
CREATE GENERATOR "dcGenHoseID";
CREATE GENERATOR "dcGenDuctID";
CREATE GENERATOR "flGenOrderID";
CREATE GENERATOR "flGenDosePassID";
CREATE GENERATOR "flGenLockHoseID";
CREATE GENERATOR "flGenLockHoseNum";
CREATE GENERATOR "flGenTankLevelEventID";
CREATE GENERATOR "flGenReceptID";
CREATE GENERATOR "flGenTechReturnID";
CREATE GENERATOR "flGenSurplusPostingID";
CREATE GENERATOR "flGenLossRetirementID";
CREATE GENERATOR "flGenInDuctOrderID";
CREATE GENERATOR "flGenOutDuctOrderID";
CREATE GENERATOR "flGenGasOrderID";
CREATE GENERATOR "rgGenFuelMoveID";

CREATE TABLE "dcFuels" (
  "FuelID"     INTEGER NOT NULL,
  "HotKey"     SMALLINT,
  "Name"       VARCHAR(7),
  "FullName"   VARCHAR(50),
  "Price"      NUMERIC(18,2),
  "RegSection" SMALLINT DEFAULT 1,
  "ExtCode"    VARCHAR(10),
  "Color"      INTEGER,
  "Deleted"    SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_dcFuels" PRIMARY KEY ("FuelID")
);

CREATE TABLE "dcTanks" (
  "TankID"           INTEGER NOT NULL,
  "Num"              SMALLINT,
  "FuelID"           INTEGER NOT NULL,
  "MaxVolume"        NUMERIC(18,2),
  "MaxHeight"        INTEGER,
  "DeadRest"         INTEGER DEFAULT 0,
  "DeadRestLiter"    NUMERIC(18,2) DEFAULT 0,
  "WaterAlarm"       INTEGER DEFAULT 0,
  "CalculVolume"     NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "CalculMass"       NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Address"          SMALLINT,
  "LevelGauge"       VARCHAR(38),
  "GaugeAddress"     SMALLINT DEFAULT 0,
  "IsCalibTable"     SMALLINT DEFAULT 0 NOT NULL,
  "IsNonDimensional" SMALLINT DEFAULT 0 NOT NULL,
  "ExtCode"          VARCHAR(10),
  "Deleted"          SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_dcTanks" PRIMARY KEY ("TankID"),
  CONSTRAINT "FK_dcTanks_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID")
);

CREATE TABLE "dcCalibTables" (
  "TankID" INTEGER NOT NULL,
  "Level"  INTEGER NOT NULL,
  "Volume" NUMERIC(18,2) NOT NULL,
  CONSTRAINT "PK_dcCalibTables" PRIMARY KEY ("TankID", "Level"),
  CONSTRAINT "FK_dcCalibTables_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID") ON DELETE CASCADE
);

CREATE TABLE "dcPumps" (
  "PumpID"     INTEGER NOT NULL,
  "Num"        SMALLINT,
  "DeviceGUID" VARCHAR(38),
  "Address"    SMALLINT,
  "Deleted"    SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_dcPumps" PRIMARY KEY ("PumpID")
);

CREATE TABLE "dcHoses" (
  "HoseID"      INTEGER NOT NULL,
  "PumpID"      INTEGER NOT NULL,
  "TankID"      INTEGER NOT NULL,
  "Num"         SMALLINT DEFAULT 0 NOT NULL,
  "NumInPump"   SMALLINT,
  "Address"     SMALLINT,
  "Adder"       NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "AdderOffset" NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "AdderSize"   INTEGER DEFAULT 6 NOT NULL,
  "Discrete"    DOUBLE PRECISION DEFAULT 0.01,
  "Deleted"     SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_dcHoses" PRIMARY KEY ("HoseID"),
  CONSTRAINT "FK_dcHoses_PumpID" FOREIGN KEY ("PumpID") REFERENCES "dcPumps" ("PumpID"),
  CONSTRAINT "FK_dcHoses_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);

/* Pipelines are kept by outside programs; this program only reads them. */
CREATE TABLE "dcDucts" (
  "DuctID"     INTEGER NOT NULL,
  "Number"     INTEGER,
  "DuctTypeID" INTEGER DEFAULT 2 NOT NULL,
  "Name"       VARCHAR(50),
  "TankID"     INTEGER,
  "FuelID"     INTEGER,
  "Deleted"    SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_dcDucts" PRIMARY KEY ("DuctID"),
  CONSTRAINT "FK_dcDucts_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID"),
  CONSTRAINT "FK_dcDucts_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID")
);

CREATE TABLE "flOrders" (
  "OrderID"       INTEGER NOT NULL,
  "OrderNum"      INTEGER,
  "SessionID"     INTEGER NOT NULL,
  "Volume"        NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Amount"        NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Density"       NUMERIC(18,2) DEFAULT 0,
  "Mass"          NUMERIC(18,2) DEFAULT 0,
  "Temperature"   NUMERIC(18,1),
  "DateTime"      TIMESTAMP,
  "TankID"        INTEGER NOT NULL,
  "FuelID"        INTEGER NOT NULL,
  "HoseID"        INTEGER NOT NULL,
  "PaymentModeID" INTEGER DEFAULT 0 NOT NULL,
  "Remark"        VARCHAR(10),
  "ExtData"       BLOB SUB_TYPE TEXT,
  "UID"           VARCHAR(32),
  CONSTRAINT "PK_flOrders" PRIMARY KEY ("OrderID"),
  CONSTRAINT "FK_flOrders_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_flOrders_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID"),
  CONSTRAINT "FK_flOrders_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID"),
  CONSTRAINT "FK_flOrders_HoseID" FOREIGN KEY ("HoseID") REFERENCES "dcHoses" ("HoseID")
);
CREATE INDEX "IX_flOrders_Session" ON "flOrders" ("SessionID", "OrderNum");
CREATE INDEX "IX_flOrders_DateTime" ON "flOrders" ("DateTime");

/* A started order's own record of what its payment does on the devices, written with its row
   before anything is printed or charged: the order as composed, and its steps that may print or
   charge, each with every numbering device's last number before it and, once it has ended,
   after it ("{guid}=n;...>{guid}=m|..."). A start after a crash reads the devices' documents
   within these steps to settle an order whose end nobody booked. Workplace: the computer whose
   devices they are (several desks share one database); Note: the order's unfinished-order note
   as last written, which the start reads when the file's is missing or damaged; DateTime: when
   its last step began. Done: the order ended (booked, dropped or settled). */
CREATE TABLE "flOrderMarks" (
  "OrderID"   INTEGER NOT NULL,
  "Marks"     VARCHAR(4000),
  "Volume"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Amount"    NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Price"     NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "DateTime"  TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "Done"      SMALLINT DEFAULT 0 NOT NULL,
  "Workplace" VARCHAR(15),
  "Note"      VARCHAR(200),
  CONSTRAINT "PK_flOrderMarks" PRIMARY KEY ("OrderID"),
  CONSTRAINT "FK_flOrderMarks_OrderID" FOREIGN KEY ("OrderID") REFERENCES "flOrders" ("OrderID") ON DELETE CASCADE
);
CREATE INDEX "IX_flOrderMarks_Done" ON "flOrderMarks" ("Done");
CREATE INDEX "IX_flOrderMarks_Workplace" ON "flOrderMarks" ("Workplace", "Done");

CREATE TABLE "flDosePass" (
  "DosePassID"    INTEGER NOT NULL,
  "TankID"        INTEGER NOT NULL,
  "BeginInstant"  TIMESTAMP,
  "FinishInstant" TIMESTAMP,
  "Dose"          NUMERIC(18,2) DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_flDosePass" PRIMARY KEY ("DosePassID"),
  CONSTRAINT "FK_flDosePass_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);

CREATE TABLE "flLockHoses" (
  "LockHoseID"  INTEGER NOT NULL,
  "Num"         INTEGER,
  "WorkbenchID" INTEGER,
  "UserID"      INTEGER,
  "DateTime"    TIMESTAMP NOT NULL,
  "HoseID"      INTEGER NOT NULL,
  "Action"      SMALLINT NOT NULL,
  "Description" VARCHAR(500),
  CONSTRAINT "PK_flLockHoses" PRIMARY KEY ("LockHoseID"),
  CONSTRAINT "FK_flLockHoses_WorkbenchID" FOREIGN KEY ("WorkbenchID") REFERENCES "sysWorkbenchs" ("WorkbenchID"),
  CONSTRAINT "FK_flLockHoses_HoseID" FOREIGN KEY ("HoseID") REFERENCES "dcHoses" ("HoseID")
);
CREATE INDEX "IX_flLockHoses_Hose" ON "flLockHoses" ("HoseID", "DateTime");
CREATE INDEX "IX_flLockHoses_DateTime" ON "flLockHoses" ("DateTime");

CREATE TABLE "flTankLevelEvents" (
  "TankLevelEventID" INTEGER NOT NULL,
  "TankID"           INTEGER NOT NULL,
  "Instant"          TIMESTAMP,
  "Level"            INTEGER,
  CONSTRAINT "PK_flTankLevelEvents" PRIMARY KEY ("TankLevelEventID"),
  CONSTRAINT "FK_flTankLevelEvents_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);

CREATE TABLE "flRecepts" (
  "ReceptID"       INTEGER NOT NULL,
  "SessionID"      INTEGER NOT NULL,
  "ReceptDateTime" TIMESTAMP,
  "DocVolume"      NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Discrepancy"    NUMERIC(18,2) DEFAULT 0,
  "PartnerID"      INTEGER DEFAULT 0 NOT NULL,
  "DocNumber"      VARCHAR(10),
  "DocCarNumber"   VARCHAR(10),
  "DocMass"        NUMERIC(18,2),
  "DocDensity"     NUMERIC(18,3),
  "DocTemperature" INTEGER,
  "FuelID"         INTEGER NOT NULL,
  "TankID"         INTEGER NOT NULL,
  "Amount"         NUMERIC(18,2) DEFAULT 0,
  CONSTRAINT "PK_flRecepts" PRIMARY KEY ("ReceptID"),
  CONSTRAINT "FK_flRecepts_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_flRecepts_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID"),
  CONSTRAINT "FK_flRecepts_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);
CREATE INDEX "IX_flRecepts_Session" ON "flRecepts" ("SessionID");

CREATE TABLE "flSesTanks" (
  "SessionID"              INTEGER NOT NULL,
  "TankID"                 INTEGER NOT NULL,
  "FuelName"               VARCHAR(7),
  "TankNum"                SMALLINT,
  "Price"                  NUMERIC(18,2) DEFAULT 0,
  "StartFuelVolume"        NUMERIC(18,2) DEFAULT 0,
  "ReceptVolume"           NUMERIC(18,2) DEFAULT 0,
  "PumpVolume"             NUMERIC(18,2) DEFAULT 0,
  "FactFuelVolume"         NUMERIC(18,2),
  "Density"                NUMERIC(18,2),
  "Temperature"            NUMERIC(18,1),
  "Height"                 INTEGER,
  "Mass"                   NUMERIC(18,2),
  "Water"                  INTEGER,
  "InDuctVolume"           NUMERIC(18,2) DEFAULT 0,
  "OutDuctVolume"          NUMERIC(18,2) DEFAULT 0,
  "LossVolume"             NUMERIC(18,2) DEFAULT 0,
  "SurplusVolume"          NUMERIC(18,2) DEFAULT 0,
  "InDuctMass"             NUMERIC(18,2) DEFAULT 0,
  "OutDuctMass"            NUMERIC(18,2) DEFAULT 0,
  "PumpMass"               NUMERIC(18,2) DEFAULT 0,
  "ReceptMass"             NUMERIC(18,2) DEFAULT 0,
  "LossMass"               NUMERIC(18,2) DEFAULT 0,
  "SurplusMass"            NUMERIC(18,2) DEFAULT 0,
  "StartMass"              NUMERIC(18,2) DEFAULT 0,
  "DominantAccountingType" INTEGER DEFAULT 0,
  CONSTRAINT "PK_flSesTanks" PRIMARY KEY ("SessionID", "TankID"),
  CONSTRAINT "FK_flSesTanks_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID") ON DELETE CASCADE,
  CONSTRAINT "FK_flSesTanks_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);

CREATE TABLE "flSesHoses" (
  "SessionID"     INTEGER NOT NULL,
  "HoseID"        INTEGER NOT NULL,
  "TankID"        INTEGER,
  "ThroughNumber" SMALLINT,
  "StartAdder"    NUMERIC(18,2),
  "EndAdder"      NUMERIC(18,2),
  "AdderSize"     INTEGER DEFAULT 6,
  "TankNum"       SMALLINT,
  "FuelName"      VARCHAR(7),
  "PumpNum"       SMALLINT,
  "NumInPump"     SMALLINT,
  CONSTRAINT "PK_flSesHoses" PRIMARY KEY ("SessionID", "HoseID"),
  CONSTRAINT "FK_flSesHoses_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID") ON DELETE CASCADE,
  CONSTRAINT "FK_flSesHoses_HoseID" FOREIGN KEY ("HoseID") REFERENCES "dcHoses" ("HoseID"),
  CONSTRAINT "FK_flSesHoses_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);

CREATE TABLE "flSesDucts" (
  "SessionID"  INTEGER NOT NULL,
  "DuctID"     INTEGER NOT NULL,
  "StartAdder" NUMERIC(18,2),
  "EndAdder"   NUMERIC(18,2),
  CONSTRAINT "PK_flSesDucts" PRIMARY KEY ("SessionID", "DuctID"),
  CONSTRAINT "FK_flSesDucts_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID") ON DELETE CASCADE,
  CONSTRAINT "FK_flSesDucts_DuctID" FOREIGN KEY ("DuctID") REFERENCES "dcDucts" ("DuctID")
);

CREATE TABLE "flSurplusPosting" (
  "SurplusPostingID" INTEGER NOT NULL,
  "SessionID"        INTEGER NOT NULL,
  "TankID"           INTEGER NOT NULL,
  "FuelID"           INTEGER NOT NULL,
  "Instant"          TIMESTAMP,
  "Volume"           NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Mass"             NUMERIC(18,2) DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_flSurplusPosting" PRIMARY KEY ("SurplusPostingID"),
  CONSTRAINT "FK_flSurplusPosting_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_flSurplusPosting_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID"),
  CONSTRAINT "FK_flSurplusPosting_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID")
);

CREATE TABLE "flLossRetirement" (
  "LossRetirementID" INTEGER NOT NULL,
  "SessionID"        INTEGER NOT NULL,
  "TankID"           INTEGER NOT NULL,
  "FuelID"           INTEGER NOT NULL,
  "Instant"          TIMESTAMP,
  "Volume"           NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Mass"             NUMERIC(18,2) DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_flLossRetirement" PRIMARY KEY ("LossRetirementID"),
  CONSTRAINT "FK_flLossRetirement_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_flLossRetirement_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID"),
  CONSTRAINT "FK_flLossRetirement_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID")
);

CREATE TABLE "flTechReturns" (
  "TechReturnID" INTEGER NOT NULL,
  "Instant"      TIMESTAMP,
  "SessionID"    INTEGER NOT NULL,
  "FuelID"       INTEGER NOT NULL,
  "TankID"       INTEGER NOT NULL,
  "Volume"       NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Density"      NUMERIC(18,2),
  "Mass"         NUMERIC(18,2),
  CONSTRAINT "PK_flTechReturns" PRIMARY KEY ("TechReturnID"),
  CONSTRAINT "FK_flTechReturns_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_flTechReturns_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID"),
  CONSTRAINT "FK_flTechReturns_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);

/* Pipeline receipts and sales, and gas-post orders: written by outside programs. */
CREATE TABLE "flInDuctOrders" (
  "InDuctOrderID"  INTEGER NOT NULL,
  "OrderNum"       INTEGER,
  "SessionID"      INTEGER NOT NULL,
  "DuctID"         INTEGER NOT NULL,
  "FuelID"         INTEGER NOT NULL,
  "TankID"         INTEGER NOT NULL,
  "Volume"         NUMERIC(18,2) DEFAULT 0,
  "Amount"         NUMERIC(18,2) DEFAULT 0,
  "Mass"           NUMERIC(18,2) DEFAULT 0,
  "Density"        NUMERIC(18,2),
  "Temperature"    NUMERIC(18,1),
  "AccountingType" INTEGER DEFAULT 0,
  CONSTRAINT "PK_flInDuctOrders" PRIMARY KEY ("InDuctOrderID"),
  CONSTRAINT "FK_flInDuctOrders_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_flInDuctOrders_DuctID" FOREIGN KEY ("DuctID") REFERENCES "dcDucts" ("DuctID"),
  CONSTRAINT "FK_flInDuctOrders_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID"),
  CONSTRAINT "FK_flInDuctOrders_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);

CREATE TABLE "flOutDuctOrders" (
  "OutDuctOrderID" INTEGER NOT NULL,
  "SessionID"      INTEGER NOT NULL,
  "DuctID"         INTEGER NOT NULL,
  "TankID"         INTEGER NOT NULL,
  "FuelID"         INTEGER NOT NULL,
  "PaymentModeID"  INTEGER DEFAULT 0 NOT NULL,
  "Volume"         NUMERIC(18,2) DEFAULT 0,
  "Amount"         NUMERIC(18,2) DEFAULT 0,
  "Mass"           NUMERIC(18,2) DEFAULT 0,
  "Density"        NUMERIC(18,2),
  "Temperature"    NUMERIC(18,1),
  "AccountingType" INTEGER DEFAULT 0,
  CONSTRAINT "PK_flOutDuctOrders" PRIMARY KEY ("OutDuctOrderID"),
  CONSTRAINT "FK_flOutDuctOrders_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID"),
  CONSTRAINT "FK_flOutDuctOrders_DuctID" FOREIGN KEY ("DuctID") REFERENCES "dcDucts" ("DuctID"),
  CONSTRAINT "FK_flOutDuctOrders_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID"),
  CONSTRAINT "FK_flOutDuctOrders_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID")
);

CREATE TABLE "flGasOrders" (
  "GasOrderID"    INTEGER NOT NULL,
  "SessionID"     INTEGER NOT NULL,
  "PostNum"       SMALLINT,
  "OrderNum"      INTEGER,
  "Volume"        NUMERIC(18,2) DEFAULT 0,
  "Amount"        NUMERIC(18,2) DEFAULT 0,
  "DateTime"      TIMESTAMP,
  "Pressure"      NUMERIC(18,2),
  "Temperature"   NUMERIC(18,1),
  "ClientName"    VARCHAR(50),
  "CardCode"      VARCHAR(40),
  "CarNumber"     VARCHAR(10),
  "IsCash"        SMALLINT DEFAULT 1 NOT NULL,
  "PaymentModeID" INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_flGasOrders" PRIMARY KEY ("GasOrderID"),
  CONSTRAINT "FK_flGasOrders_SessionID" FOREIGN KEY ("SessionID") REFERENCES "sysSessions" ("SessionID")
);

/* Fuel movements by document: orders (6, negative), receipts (7), pipeline sales (10),
   technical returns (11), pipeline receipts (18). */
CREATE TABLE "rgFuels" (
  "FuelMoveID" INTEGER NOT NULL,
  "DocTypeID"  INTEGER NOT NULL,
  "DocID"      INTEGER NOT NULL,
  "SessionID"  INTEGER,
  "Instant"    TIMESTAMP,
  "FuelID"     INTEGER NOT NULL,
  "TankID"     INTEGER NOT NULL,
  "Volume"     NUMERIC(18,2) DEFAULT 0 NOT NULL,
  "Mass"       NUMERIC(18,2) DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_rgFuels" PRIMARY KEY ("FuelMoveID"),
  CONSTRAINT "FK_rgFuels_DocTypeID" FOREIGN KEY ("DocTypeID") REFERENCES "sysDocTypes" ("DocTypeID"),
  CONSTRAINT "FK_rgFuels_FuelID" FOREIGN KEY ("FuelID") REFERENCES "dcFuels" ("FuelID"),
  CONSTRAINT "FK_rgFuels_TankID" FOREIGN KEY ("TankID") REFERENCES "dcTanks" ("TankID")
);
CREATE INDEX "IX_rgFuels_Doc" ON "rgFuels" ("DocTypeID", "DocID");
CREATE INDEX "IX_rgFuels_Session" ON "rgFuels" ("SessionID");
CREATE INDEX "IX_rgFuels_Instant" ON "rgFuels" ("Instant");

SET TERM ^ ;

/* ---- keys the database fills ---- */
CREATE TRIGGER "dcFuels_BI0" FOR "dcFuels" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."FuelID" IS NULL) THEN NEW."FuelID" = GEN_ID("dcGenFuelID", 1);
END^
CREATE TRIGGER "dcTanks_BI0" FOR "dcTanks" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."TankID" IS NULL) THEN NEW."TankID" = GEN_ID("dcGenTankID", 1);
END^
CREATE TRIGGER "dcPumps_BI0" FOR "dcPumps" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."PumpID" IS NULL) THEN NEW."PumpID" = GEN_ID("dcGenPumpID", 1);
END^
CREATE TRIGGER "dcHoses_BI0" FOR "dcHoses" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."HoseID" IS NULL) THEN NEW."HoseID" = GEN_ID("dcGenHoseID", 1);
END^
CREATE TRIGGER "dcDucts_BI0" FOR "dcDucts" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."DuctID" IS NULL) THEN NEW."DuctID" = GEN_ID("dcGenDuctID", 1);
END^
CREATE TRIGGER "flDosePass_BI0" FOR "flDosePass" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."DosePassID" IS NULL) THEN NEW."DosePassID" = GEN_ID("flGenDosePassID", 1);
END^
CREATE TRIGGER "flTankLevelEvents_BI0" FOR "flTankLevelEvents" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."TankLevelEventID" IS NULL) THEN NEW."TankLevelEventID" = GEN_ID("flGenTankLevelEventID", 1);
END^
CREATE TRIGGER "flSurplusPosting_BI0" FOR "flSurplusPosting" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."SurplusPostingID" IS NULL) THEN NEW."SurplusPostingID" = GEN_ID("flGenSurplusPostingID", 1);
END^
CREATE TRIGGER "flLossRetirement_BI0" FOR "flLossRetirement" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."LossRetirementID" IS NULL) THEN NEW."LossRetirementID" = GEN_ID("flGenLossRetirementID", 1);
END^
CREATE TRIGGER "flTechReturns_BI0" FOR "flTechReturns" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."TechReturnID" IS NULL) THEN NEW."TechReturnID" = GEN_ID("flGenTechReturnID", 1);
END^
CREATE TRIGGER "flInDuctOrders_BI0" FOR "flInDuctOrders" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."InDuctOrderID" IS NULL) THEN NEW."InDuctOrderID" = GEN_ID("flGenInDuctOrderID", 1);
END^
CREATE TRIGGER "flOutDuctOrders_BI0" FOR "flOutDuctOrders" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."OutDuctOrderID" IS NULL) THEN NEW."OutDuctOrderID" = GEN_ID("flGenOutDuctOrderID", 1);
END^
CREATE TRIGGER "flGasOrders_BI0" FOR "flGasOrders" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."GasOrderID" IS NULL) THEN NEW."GasOrderID" = GEN_ID("flGenGasOrderID", 1);
END^
CREATE TRIGGER "rgFuels_BI0" FOR "rgFuels" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."FuelMoveID" IS NULL) THEN NEW."FuelMoveID" = GEN_ID("rgGenFuelMoveID", 1);
END^

/* ---- fuels, tanks, hoses ---- */

/* Among live fuels the short name and the number are unique. */
CREATE TRIGGER "dcFuels_BIU" FOR "dcFuels" ACTIVE BEFORE INSERT OR UPDATE POSITION 1 AS
BEGIN
  IF (NEW."Deleted" = 0 AND EXISTS (SELECT 1 FROM "dcFuels" f
        WHERE f."Deleted" = 0 AND f."FuelID" <> NEW."FuelID"
          AND (f."Name" = NEW."Name" OR f."HotKey" = NEW."HotKey"))) THEN
    EXCEPTION "EDuplicateRecord";
  IF (UPDATING AND NEW."Deleted" = 1 AND OLD."Deleted" = 0) THEN
  BEGIN
    IF (EXISTS (SELECT 1 FROM "dcTanks" t WHERE t."FuelID" = NEW."FuelID" AND t."Deleted" = 0)) THEN
      EXCEPTION "EReferenceExist";
  END
END^

/* A tank leaves only when no hose of a live dispenser draws from it. */
CREATE TRIGGER "dcTanks_BU" FOR "dcTanks" ACTIVE BEFORE UPDATE POSITION 1 AS
BEGIN
  IF (NEW."Deleted" = 1 AND OLD."Deleted" = 0) THEN
  BEGIN
    IF (EXISTS (SELECT 1 FROM "dcHoses" h JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
                 WHERE h."TankID" = NEW."TankID" AND h."Deleted" = 0 AND p."Deleted" = 0)) THEN
      EXCEPTION "EReferenceExist";
  END
END^

/* Station-wide through numbers 1..N over the live hoses of live dispensers. */
CREATE PROCEDURE "flHoseRecalculation" AS
DECLARE VARIABLE hose INTEGER;
DECLARE VARIABLE n INTEGER = 0;
BEGIN
  UPDATE "dcHoses" h SET h."Num" = 0
   WHERE h."Num" <> 0
     AND (h."Deleted" <> 0 OR EXISTS (SELECT 1 FROM "dcPumps" p WHERE p."PumpID" = h."PumpID" AND p."Deleted" <> 0));
  FOR SELECT h."HoseID" FROM "dcHoses" h JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
       WHERE h."Deleted" = 0 AND p."Deleted" = 0
       ORDER BY p."Num", h."NumInPump", h."HoseID"
      INTO :hose DO
  BEGIN
    n = n + 1;
    UPDATE "dcHoses" SET "Num" = :n WHERE "HoseID" = :hose AND "Num" IS DISTINCT FROM :n;
  END
END^

/* ---- the shift's tank and hose rows ---- */

/* The tank's row of a shift, made from the tank's book figures when it is missing. */
CREATE PROCEDURE "flSesTankEnsure" ("SessionID" INTEGER, "TankID" INTEGER) AS
BEGIN
  IF (:"SessionID" IS NULL OR :"TankID" IS NULL) THEN EXIT;
  IF (NOT EXISTS (SELECT 1 FROM "flSesTanks" WHERE "SessionID" = :"SessionID" AND "TankID" = :"TankID")) THEN
    INSERT INTO "flSesTanks" ("SessionID", "TankID", "FuelName", "TankNum", "Price",
                              "StartFuelVolume", "StartMass", "DominantAccountingType")
      SELECT :"SessionID", t."TankID", f."Name", t."Num", COALESCE(f."Price", 0),
             t."CalculVolume", t."CalculMass",
             COALESCE((SELECT c."IntegerValue" FROM "ProgConfig" c WHERE c."Name" = 'DominantAccountingType'), 0)
        FROM "dcTanks" t JOIN "dcFuels" f ON f."FuelID" = t."FuelID"
       WHERE t."TankID" = :"TankID";
END^

CREATE PROCEDURE "flSesHoseEnsure" ("SessionID" INTEGER, "HoseID" INTEGER) AS
BEGIN
  IF (:"SessionID" IS NULL OR :"HoseID" IS NULL) THEN EXIT;
  IF (NOT EXISTS (SELECT 1 FROM "flSesHoses" WHERE "SessionID" = :"SessionID" AND "HoseID" = :"HoseID")) THEN
    INSERT INTO "flSesHoses" ("SessionID", "HoseID", "TankID", "ThroughNumber", "StartAdder", "EndAdder",
                              "AdderSize", "TankNum", "FuelName", "PumpNum", "NumInPump")
      SELECT :"SessionID", h."HoseID", h."TankID", h."Num", h."Adder", h."Adder",
             h."AdderSize", t."Num", f."Name", p."Num", h."NumInPump"
        FROM "dcHoses" h
        JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
        JOIN "dcTanks" t ON t."TankID" = h."TankID"
        JOIN "dcFuels" f ON f."FuelID" = t."FuelID"
       WHERE h."HoseID" = :"HoseID";
END^

/* A new shift starts with a row for every live tank, hose and pipeline: the shift's
   figures start from the book volumes and the totalizers as they stand. */
CREATE TRIGGER "sysSessions_AI_Forecourt" FOR "sysSessions" ACTIVE AFTER INSERT POSITION 10 AS
DECLARE VARIABLE id INTEGER;
BEGIN
  FOR SELECT "TankID" FROM "dcTanks" WHERE "Deleted" = 0 INTO :id DO
    EXECUTE PROCEDURE "flSesTankEnsure" (NEW."SessionID", :id);
  FOR SELECT h."HoseID" FROM "dcHoses" h JOIN "dcPumps" p ON p."PumpID" = h."PumpID"
       WHERE h."Deleted" = 0 AND p."Deleted" = 0 INTO :id DO
    EXECUTE PROCEDURE "flSesHoseEnsure" (NEW."SessionID", :id);
  INSERT INTO "flSesDucts" ("SessionID", "DuctID", "StartAdder", "EndAdder")
    SELECT NEW."SessionID", d."DuctID",
           (SELECT FIRST 1 sd."EndAdder" FROM "flSesDucts" sd WHERE sd."DuctID" = d."DuctID" ORDER BY sd."SessionID" DESC),
           (SELECT FIRST 1 sd."EndAdder" FROM "flSesDucts" sd WHERE sd."DuctID" = d."DuctID" ORDER BY sd."SessionID" DESC)
      FROM "dcDucts" d WHERE d."Deleted" = 0;
END^

/* Tanks and hoses added while a shift is open join that shift at once. */
CREATE TRIGGER "dcTanks_AI" FOR "dcTanks" ACTIVE AFTER INSERT POSITION 0 AS
BEGIN
  IF (NEW."Deleted" = 0) THEN
    EXECUTE PROCEDURE "flSesTankEnsure" ((SELECT "SessionID" FROM "sysOpenSessionID"), NEW."TankID");
END^

CREATE TRIGGER "dcHoses_AI" FOR "dcHoses" ACTIVE AFTER INSERT POSITION 0 AS
BEGIN
  IF (NEW."Deleted" = 0) THEN
    EXECUTE PROCEDURE "flSesHoseEnsure" ((SELECT "SessionID" FROM "sysOpenSessionID"), NEW."HoseID");
END^

/* The registrar's hose report prints the shift's end counters while the shift is still
   open, so the open shift's end counter follows the totalizer. */
CREATE TRIGGER "dcHoses_AU" FOR "dcHoses" ACTIVE AFTER UPDATE POSITION 0 AS
DECLARE VARIABLE ses INTEGER;
BEGIN
  IF (NEW."Adder" IS DISTINCT FROM OLD."Adder" OR NEW."AdderSize" IS DISTINCT FROM OLD."AdderSize") THEN
  BEGIN
    ses = (SELECT "SessionID" FROM "sysOpenSessionID");
    IF (ses IS NOT NULL) THEN
      UPDATE "flSesHoses" SET "EndAdder" = NEW."Adder", "AdderSize" = NEW."AdderSize"
       WHERE "SessionID" = :ses AND "HoseID" = NEW."HoseID";
  END
END^

/* ---- orders ---- */

/* An order belongs to the open shift and takes the next number in it. */
CREATE TRIGGER "flOrders_BI" FOR "flOrders" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."OrderID" IS NULL) THEN NEW."OrderID" = GEN_ID("flGenOrderID", 1);
  IF (NEW."SessionID" IS NULL) THEN
  BEGIN
    NEW."SessionID" = (SELECT "SessionID" FROM "sysOpenSessionID");
    IF (NEW."SessionID" IS NULL) THEN EXCEPTION "ENoOpenSession";
  END
  IF (NEW."OrderNum" IS NULL OR NEW."OrderNum" < 1) THEN
    NEW."OrderNum" = COALESCE((SELECT MAX(o."OrderNum") FROM "flOrders" o WHERE o."SessionID" = NEW."SessionID"), 0) + 1;
  IF (NEW."PaymentModeID" IS NULL) THEN NEW."PaymentModeID" = 0;
  IF (NEW."Remark" IS NULL) THEN NEW."Remark" = '';
END^

CREATE TRIGGER "flOrders_BU" FOR "flOrders" ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  IF (NEW."Remark" IS NULL) THEN NEW."Remark" = '';
  IF (NEW."PaymentModeID" IS NULL) THEN NEW."PaymentModeID" = 0;
END^

/* The fuel register, the shift's tank balance and the tank's book figures follow every
   change of an order by its difference; the order journal re-reads on the event. */
CREATE TRIGGER "flOrders_AIUD" FOR "flOrders" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
  BEGIN
    UPDATE "flSesTanks" SET "PumpVolume" = "PumpVolume" - OLD."Volume",
                            "PumpMass" = "PumpMass" - COALESCE(OLD."Mass", 0)
     WHERE "SessionID" = OLD."SessionID" AND "TankID" = OLD."TankID";
    UPDATE "dcTanks" SET "CalculVolume" = "CalculVolume" + OLD."Volume",
                         "CalculMass" = "CalculMass" + COALESCE(OLD."Mass", 0)
     WHERE "TankID" = OLD."TankID";
  END
  IF (INSERTING OR UPDATING) THEN
  BEGIN
    EXECUTE PROCEDURE "flSesTankEnsure" (NEW."SessionID", NEW."TankID");
    UPDATE "flSesTanks" SET "PumpVolume" = "PumpVolume" + NEW."Volume",
                            "PumpMass" = "PumpMass" + COALESCE(NEW."Mass", 0)
     WHERE "SessionID" = NEW."SessionID" AND "TankID" = NEW."TankID";
    UPDATE "dcTanks" SET "CalculVolume" = "CalculVolume" - NEW."Volume",
                         "CalculMass" = "CalculMass" - COALESCE(NEW."Mass", 0)
     WHERE "TankID" = NEW."TankID";
  END
  IF (INSERTING) THEN
    INSERT INTO "rgFuels" ("DocTypeID", "DocID", "SessionID", "Instant", "FuelID", "TankID", "Volume", "Mass")
      VALUES (6, NEW."OrderID", NEW."SessionID", NEW."DateTime", NEW."FuelID", NEW."TankID",
              -NEW."Volume", -COALESCE(NEW."Mass", 0));
  ELSE IF (UPDATING) THEN
    UPDATE "rgFuels" SET "SessionID" = NEW."SessionID", "Instant" = NEW."DateTime", "FuelID" = NEW."FuelID",
                         "TankID" = NEW."TankID", "Volume" = -NEW."Volume", "Mass" = -COALESCE(NEW."Mass", 0)
     WHERE "DocTypeID" = 6 AND "DocID" = NEW."OrderID";
  ELSE
    DELETE FROM "rgFuels" WHERE "DocTypeID" = 6 AND "DocID" = OLD."OrderID";
  POST_EVENT 'flOrdersChangeEvent';
END^

/* ---- hose locks ---- */
CREATE TRIGGER "flLockHoses_BI" FOR "flLockHoses" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."LockHoseID" IS NULL) THEN NEW."LockHoseID" = GEN_ID("flGenLockHoseID", 1);
  IF (NEW."Num" IS NULL OR NEW."Num" < 1) THEN NEW."Num" = GEN_ID("flGenLockHoseNum", 1);
END^

CREATE TRIGGER "flLockHoses_AIUD" FOR "flLockHoses" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  POST_EVENT 'OnLockHose';
END^

/* ---- receipts, technical returns, surplus and loss ---- */
CREATE TRIGGER "flRecepts_BI" FOR "flRecepts" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."ReceptID" IS NULL) THEN NEW."ReceptID" = GEN_ID("flGenReceptID", 1);
  IF (NEW."SessionID" IS NULL) THEN
  BEGIN
    NEW."SessionID" = (SELECT "SessionID" FROM "sysOpenSessionID");
    IF (NEW."SessionID" IS NULL) THEN EXCEPTION "ENoOpenSession";
  END
  IF (NEW."PartnerID" IS NULL) THEN NEW."PartnerID" = 0;
END^

/* The tank takes the waybill volume into its book at once: the tank re-reads it. */
CREATE TRIGGER "flRecepts_AIUD" FOR "flRecepts" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
  BEGIN
    UPDATE "flSesTanks" SET "ReceptVolume" = "ReceptVolume" - OLD."DocVolume",
                            "ReceptMass" = "ReceptMass" - COALESCE(OLD."DocMass", 0)
     WHERE "SessionID" = OLD."SessionID" AND "TankID" = OLD."TankID";
    UPDATE "dcTanks" SET "CalculVolume" = "CalculVolume" - OLD."DocVolume",
                         "CalculMass" = "CalculMass" - COALESCE(OLD."DocMass", 0)
     WHERE "TankID" = OLD."TankID";
    DELETE FROM "rgFuels" WHERE "DocTypeID" = 7 AND "DocID" = OLD."ReceptID";
  END
  IF (INSERTING OR UPDATING) THEN
  BEGIN
    EXECUTE PROCEDURE "flSesTankEnsure" (NEW."SessionID", NEW."TankID");
    UPDATE "flSesTanks" SET "ReceptVolume" = "ReceptVolume" + NEW."DocVolume",
                            "ReceptMass" = "ReceptMass" + COALESCE(NEW."DocMass", 0)
     WHERE "SessionID" = NEW."SessionID" AND "TankID" = NEW."TankID";
    UPDATE "dcTanks" SET "CalculVolume" = "CalculVolume" + NEW."DocVolume",
                         "CalculMass" = "CalculMass" + COALESCE(NEW."DocMass", 0)
     WHERE "TankID" = NEW."TankID";
    INSERT INTO "rgFuels" ("DocTypeID", "DocID", "SessionID", "Instant", "FuelID", "TankID", "Volume", "Mass")
      VALUES (7, NEW."ReceptID", NEW."SessionID", NEW."ReceptDateTime", NEW."FuelID", NEW."TankID",
              NEW."DocVolume", COALESCE(NEW."DocMass", 0));
  END
END^

/* Fuel pumped for technical reasons goes back into the tank; the shift balance counts
   it against the pumped volume, so the shift's dispensing is net. */
CREATE TRIGGER "flTechReturns_AIUD" FOR "flTechReturns" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
  BEGIN
    UPDATE "flSesTanks" SET "PumpVolume" = "PumpVolume" + OLD."Volume",
                            "PumpMass" = "PumpMass" + COALESCE(OLD."Mass", 0)
     WHERE "SessionID" = OLD."SessionID" AND "TankID" = OLD."TankID";
    UPDATE "dcTanks" SET "CalculVolume" = "CalculVolume" - OLD."Volume",
                         "CalculMass" = "CalculMass" - COALESCE(OLD."Mass", 0)
     WHERE "TankID" = OLD."TankID";
    DELETE FROM "rgFuels" WHERE "DocTypeID" = 11 AND "DocID" = OLD."TechReturnID";
  END
  IF (INSERTING OR UPDATING) THEN
  BEGIN
    EXECUTE PROCEDURE "flSesTankEnsure" (NEW."SessionID", NEW."TankID");
    UPDATE "flSesTanks" SET "PumpVolume" = "PumpVolume" - NEW."Volume",
                            "PumpMass" = "PumpMass" - COALESCE(NEW."Mass", 0)
     WHERE "SessionID" = NEW."SessionID" AND "TankID" = NEW."TankID";
    UPDATE "dcTanks" SET "CalculVolume" = "CalculVolume" + NEW."Volume",
                         "CalculMass" = "CalculMass" + COALESCE(NEW."Mass", 0)
     WHERE "TankID" = NEW."TankID";
    INSERT INTO "rgFuels" ("DocTypeID", "DocID", "SessionID", "Instant", "FuelID", "TankID", "Volume", "Mass")
      VALUES (11, NEW."TechReturnID", NEW."SessionID", NEW."Instant", NEW."FuelID", NEW."TankID",
              NEW."Volume", COALESCE(NEW."Mass", 0));
  END
END^

/* Surplus and loss are posted inside the shift close, which re-reads the balance right
   after; the close itself writes the tank's book figures. */
CREATE TRIGGER "flSurplusPosting_AIUD" FOR "flSurplusPosting" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
    UPDATE "flSesTanks" SET "SurplusVolume" = "SurplusVolume" - OLD."Volume",
                            "SurplusMass" = "SurplusMass" - OLD."Mass"
     WHERE "SessionID" = OLD."SessionID" AND "TankID" = OLD."TankID";
  IF (INSERTING OR UPDATING) THEN
  BEGIN
    EXECUTE PROCEDURE "flSesTankEnsure" (NEW."SessionID", NEW."TankID");
    UPDATE "flSesTanks" SET "SurplusVolume" = "SurplusVolume" + NEW."Volume",
                            "SurplusMass" = "SurplusMass" + NEW."Mass"
     WHERE "SessionID" = NEW."SessionID" AND "TankID" = NEW."TankID";
  END
END^

CREATE TRIGGER "flLossRetirement_AIUD" FOR "flLossRetirement" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
    UPDATE "flSesTanks" SET "LossVolume" = "LossVolume" - OLD."Volume",
                            "LossMass" = "LossMass" - OLD."Mass"
     WHERE "SessionID" = OLD."SessionID" AND "TankID" = OLD."TankID";
  IF (INSERTING OR UPDATING) THEN
  BEGIN
    EXECUTE PROCEDURE "flSesTankEnsure" (NEW."SessionID", NEW."TankID");
    UPDATE "flSesTanks" SET "LossVolume" = "LossVolume" + NEW."Volume",
                            "LossMass" = "LossMass" + NEW."Mass"
     WHERE "SessionID" = NEW."SessionID" AND "TankID" = NEW."TankID";
  END
END^

/* Pipeline movements written by outside programs reach the same balance and register. */
CREATE TRIGGER "flInDuctOrders_AIUD" FOR "flInDuctOrders" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
  BEGIN
    UPDATE "flSesTanks" SET "InDuctVolume" = "InDuctVolume" - COALESCE(OLD."Volume", 0),
                            "InDuctMass" = "InDuctMass" - COALESCE(OLD."Mass", 0)
     WHERE "SessionID" = OLD."SessionID" AND "TankID" = OLD."TankID";
    DELETE FROM "rgFuels" WHERE "DocTypeID" = 18 AND "DocID" = OLD."InDuctOrderID";
  END
  IF (INSERTING OR UPDATING) THEN
  BEGIN
    EXECUTE PROCEDURE "flSesTankEnsure" (NEW."SessionID", NEW."TankID");
    UPDATE "flSesTanks" SET "InDuctVolume" = "InDuctVolume" + COALESCE(NEW."Volume", 0),
                            "InDuctMass" = "InDuctMass" + COALESCE(NEW."Mass", 0)
     WHERE "SessionID" = NEW."SessionID" AND "TankID" = NEW."TankID";
    INSERT INTO "rgFuels" ("DocTypeID", "DocID", "SessionID", "Instant", "FuelID", "TankID", "Volume", "Mass")
      VALUES (18, NEW."InDuctOrderID", NEW."SessionID", CURRENT_TIMESTAMP, NEW."FuelID", NEW."TankID",
              COALESCE(NEW."Volume", 0), COALESCE(NEW."Mass", 0));
  END
END^

CREATE TRIGGER "flOutDuctOrders_AIUD" FOR "flOutDuctOrders" ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0 AS
BEGIN
  IF (UPDATING OR DELETING) THEN
  BEGIN
    UPDATE "flSesTanks" SET "OutDuctVolume" = "OutDuctVolume" - COALESCE(OLD."Volume", 0),
                            "OutDuctMass" = "OutDuctMass" - COALESCE(OLD."Mass", 0)
     WHERE "SessionID" = OLD."SessionID" AND "TankID" = OLD."TankID";
    DELETE FROM "rgFuels" WHERE "DocTypeID" = 10 AND "DocID" = OLD."OutDuctOrderID";
  END
  IF (INSERTING OR UPDATING) THEN
  BEGIN
    EXECUTE PROCEDURE "flSesTankEnsure" (NEW."SessionID", NEW."TankID");
    UPDATE "flSesTanks" SET "OutDuctVolume" = "OutDuctVolume" + COALESCE(NEW."Volume", 0),
                            "OutDuctMass" = "OutDuctMass" + COALESCE(NEW."Mass", 0)
     WHERE "SessionID" = NEW."SessionID" AND "TankID" = NEW."TankID";
    INSERT INTO "rgFuels" ("DocTypeID", "DocID", "SessionID", "Instant", "FuelID", "TankID", "Volume", "Mass")
      VALUES (10, NEW."OutDuctOrderID", NEW."SessionID", CURRENT_TIMESTAMP, NEW."FuelID", NEW."TankID",
              -COALESCE(NEW."Volume", 0), -COALESCE(NEW."Mass", 0));
  END
END^

SET TERM ; ^
