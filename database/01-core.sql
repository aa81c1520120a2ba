/* Core: configuration, version, event journal, operators and rights, workplaces,
   document constants and types, screen descriptions, deferred office packets.
   Every name is quoted: the program's statements use them case-sensitively. */

/* Errors the program recognises by their names in the server's text. */
CREATE EXCEPTION "EDuplicateRecord"   'EDuplicateRecord.';
CREATE EXCEPTION "ESystemValueChange" 'ESystemValueChange.';
CREATE EXCEPTION "EReferenceExist"    'EReferenceExist.';
CREATE EXCEPTION "EDuplicateCardCode" 'EDuplicateCardCode.';
CREATE EXCEPTION "ENoOpenSession"     'ENoOpenSession. Смена не открыта.';
CREATE EXCEPTION "ECyclicPrice"       'ECyclicPrice. Циклическая ссылка на базовую категорию цен.';

CREATE TABLE "ProgConfig" (
  "Name"         VARCHAR(50) NOT NULL,
  "BoolValue"    SMALLINT,
  "IntegerValue" INTEGER,
  "StringValue"  VARCHAR(255),
  "Description"  VARCHAR(255),
  CONSTRAINT "PK_ProgConfig" PRIMARY KEY ("Name")
);

CREATE TABLE "sysComponentVersions" (
  "ComponentID" INTEGER NOT NULL,
  "BaseVersion" VARCHAR(20) NOT NULL,
  CONSTRAINT "PK_sysComponentVersions" PRIMARY KEY ("ComponentID")
);

CREATE TABLE "sysEventCategores" (
  "EventCategoryID"   SMALLINT NOT NULL,
  "EventCategoryName" VARCHAR(50),
  "Color"             INTEGER,
  CONSTRAINT "PK_sysEventCategores" PRIMARY KEY ("EventCategoryID")
);

CREATE GENERATOR "sysGenEventID";

/* No foreign key to the categories: the program journals categories that have no row. */
CREATE TABLE "sysEvents" (
  "EventID"         INTEGER NOT NULL,
  "DateTime"        TIMESTAMP NOT NULL,
  "EventCategoryID" SMALLINT NOT NULL,
  "EventString"     VARCHAR(500),
  "ComputerName"    VARCHAR(15),
  "Hash"            INTEGER,
  CONSTRAINT "PK_sysEvents" PRIMARY KEY ("EventID")
);
CREATE INDEX "IX_sysEvents_DateTime" ON "sysEvents" ("DateTime");
/* The journal is read newest first; the server walks an index backwards only when it is
   declared descending. */
CREATE DESCENDING INDEX "IX_sysEvents_EventID_Desc" ON "sysEvents" ("EventID");

SET TERM ^ ;
CREATE TRIGGER "sysEvents_BI" FOR "sysEvents" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."EventID" IS NULL) THEN
    NEW."EventID" = GEN_ID("sysGenEventID", 1);
  /* A check value over the row, so that an edited journal row can be told. */
  NEW."Hash" = MOD(HASH(NEW."EventID" || '|' || NEW."DateTime" || '|' || NEW."EventCategoryID" || '|'
                    || COALESCE(NEW."EventString", '') || '|' || COALESCE(NEW."ComputerName", '')), 2147483647);
END^
SET TERM ; ^

/* Operators. User 0 is the administrator. The password is kept as typed digits. */
CREATE GENERATOR "sysGenUserID";

CREATE TABLE "sysUsers" (
  "UserID"  INTEGER NOT NULL,
  "Login"   VARCHAR(50) NOT NULL,
  "PswHash" VARCHAR(256) NOT NULL,
  "ExtCode" VARCHAR(15),
  "Deleted" SMALLINT DEFAULT 0 NOT NULL,
  "Name"    COMPUTED BY ("Login"),
  CONSTRAINT "PK_sysUsers" PRIMARY KEY ("UserID")
);
CREATE INDEX "IX_sysUsers_Login" ON "sysUsers" ("Login");

CREATE TABLE "sysModules" (
  "ModuleID"    INTEGER NOT NULL,
  "Name"        VARCHAR(50) NOT NULL,
  "KeyProgList" VARCHAR(100) DEFAULT '06' NOT NULL,
  "WriteMask"   SMALLINT DEFAULT 1 NOT NULL,
  "PluginID"    VARCHAR(38) NOT NULL,
  CONSTRAINT "PK_sysModules" PRIMARY KEY ("ModuleID"),
  CONSTRAINT "UQ_sysModules_PluginID" UNIQUE ("PluginID")
);

CREATE GENERATOR "sysGenUserLawID";

CREATE TABLE "sysUsersLaw" (
  "UserLawID" INTEGER NOT NULL,
  "UserID"    INTEGER NOT NULL,
  "ModuleID"  INTEGER NOT NULL,
  "ReadLaw"   SMALLINT DEFAULT 0 NOT NULL,
  "WriteLaw"  SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_sysUsersLaw" PRIMARY KEY ("UserLawID"),
  CONSTRAINT "UQ_sysUsersLaw" UNIQUE ("UserID", "ModuleID"),
  CONSTRAINT "FK_sysUsersLaw_UserID" FOREIGN KEY ("UserID") REFERENCES "sysUsers" ("UserID") ON DELETE CASCADE,
  CONSTRAINT "FK_sysUsersLaw_ModuleID" FOREIGN KEY ("ModuleID") REFERENCES "sysModules" ("ModuleID") ON DELETE CASCADE
);

SET TERM ^ ;
CREATE TRIGGER "sysUsersLaw_BI" FOR "sysUsersLaw" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."UserLawID" IS NULL) THEN
    NEW."UserLawID" = GEN_ID("sysGenUserLawID", 1);
END^

CREATE TRIGGER "sysUsers_BIU" FOR "sysUsers" ACTIVE BEFORE INSERT OR UPDATE POSITION 0 AS
BEGIN
  IF (UPDATING AND OLD."UserID" = 0) THEN
  BEGIN
    /* The administrator keeps its name, its key and its place in the list. */
    IF (NEW."Login" IS DISTINCT FROM OLD."Login" OR NEW."UserID" <> 0 OR NEW."Deleted" <> 0) THEN
      EXCEPTION "ESystemValueChange";
  END
  IF (NEW."Deleted" = 0 AND EXISTS (SELECT 1 FROM "sysUsers" u
        WHERE u."Login" = NEW."Login" AND u."Deleted" = 0
          AND u."UserID" <> COALESCE(OLD."UserID", NEW."UserID"))) THEN
    EXCEPTION "EDuplicateRecord";
END^

/* A new operator starts with one rights row per module; the administrator has every right. */
CREATE TRIGGER "sysUsers_AI" FOR "sysUsers" ACTIVE AFTER INSERT POSITION 0 AS
BEGIN
  INSERT INTO "sysUsersLaw" ("UserID", "ModuleID", "ReadLaw", "WriteLaw")
    SELECT NEW."UserID", m."ModuleID",
           IIF(NEW."UserID" = 0, 1, 0), IIF(NEW."UserID" = 0, 1, 0)
      FROM "sysModules" m;
END^

/* A module added later is editable for every operator at once. */
CREATE TRIGGER "sysModules_AI" FOR "sysModules" ACTIVE AFTER INSERT POSITION 0 AS
BEGIN
  INSERT INTO "sysUsersLaw" ("UserID", "ModuleID", "ReadLaw", "WriteLaw")
    SELECT u."UserID", NEW."ModuleID", IIF(u."UserID" = 0, 1, 0), IIF(u."UserID" = 0, 1, 0)
      FROM "sysUsers" u;
END^

/* The administrator's rights are fixed. */
CREATE TRIGGER "sysUsersLaw_BU" FOR "sysUsersLaw" ACTIVE BEFORE UPDATE POSITION 0 AS
BEGIN
  IF (NEW."UserID" = 0) THEN
  BEGIN
    NEW."ReadLaw" = 1;
    NEW."WriteLaw" = 1;
  END
END^
SET TERM ; ^

/* Workplaces. */
CREATE GENERATOR "sysGenWorkbenchsID";

CREATE TABLE "sysWorkbenchs" (
  "WorkbenchID"     INTEGER NOT NULL,
  "Name"            VARCHAR(50),
  "GUID"            VARCHAR(38),
  "WorkbenchTypeID" INTEGER DEFAULT 6 NOT NULL,
  "ComputerName"    VARCHAR(50),
  "Deleted"         SMALLINT DEFAULT 0 NOT NULL,
  CONSTRAINT "PK_sysWorkbenchs" PRIMARY KEY ("WorkbenchID")
);
CREATE INDEX "IX_sysWorkbenchs_GUID" ON "sysWorkbenchs" ("GUID");

/* Document constants: the page appends its WHERE or ORDER BY straight to LookupSQL,
   so every LookupSQL ends with a blank. */
CREATE TABLE "sysConsts" (
  "ConstID"     INTEGER NOT NULL,
  "Name"        VARCHAR(100),
  "Value"       INTEGER,
  "Rem"         VARCHAR(500),
  "LookupSQL"   VARCHAR(100),
  "IDFieldName" VARCHAR(63),
  CONSTRAINT "PK_sysConsts" PRIMARY KEY ("ConstID")
);

/* The two answers of the switch-like constants. */
CREATE TABLE "sysYesNo" (
  "YesNoID" INTEGER NOT NULL,
  "Name"    VARCHAR(10) NOT NULL,
  CONSTRAINT "PK_sysYesNo" PRIMARY KEY ("YesNoID")
);

CREATE TABLE "sysDocTypes" (
  "DocTypeID" INTEGER NOT NULL,
  "Name"      VARCHAR(50),
  CONSTRAINT "PK_sysDocTypes" PRIMARY KEY ("DocTypeID")
);

CREATE TABLE "sysDescriptions" (
  "DescriptionID" INTEGER NOT NULL,
  "Description"   BLOB SUB_TYPE TEXT,
  CONSTRAINT "PK_sysDescriptions" PRIMARY KEY ("DescriptionID")
);

/* Office packets kept until an outside sender delivers them. */
CREATE GENERATOR "ipGenRemitPacketID";

CREATE TABLE "ipRemitPackets" (
  "RemitPacketID" INTEGER NOT NULL,
  "Date"          TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "Priority"      INTEGER DEFAULT 9 NOT NULL,
  "Packet"        BLOB SUB_TYPE TEXT,
  "SendDate"      TIMESTAMP,
  CONSTRAINT "PK_ipRemitPackets" PRIMARY KEY ("RemitPacketID")
);
CREATE INDEX "IX_ipRemitPackets_SendDate" ON "ipRemitPackets" ("SendDate");

/* Packets the sender set aside (unreadable, or refused by the office) with the reason; they stay
   in "ipRemitPackets" unsent, and deleting the row here puts one back in the queue. */
CREATE TABLE "ipRemitSkipped" (
  "RemitPacketID" INTEGER NOT NULL,
  "Date"          TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  "Reason"        VARCHAR(500),
  CONSTRAINT "PK_ipRemitSkipped" PRIMARY KEY ("RemitPacketID"),
  CONSTRAINT "FK_ipRemitSkipped_Packet" FOREIGN KEY ("RemitPacketID") REFERENCES "ipRemitPackets" ("RemitPacketID")
);

SET TERM ^ ;
CREATE TRIGGER "ipRemitPackets_BI" FOR "ipRemitPackets" ACTIVE BEFORE INSERT POSITION 0 AS
BEGIN
  IF (NEW."RemitPacketID" IS NULL) THEN
    NEW."RemitPacketID" = GEN_ID("ipGenRemitPacketID", 1);
END^
SET TERM ; ^
