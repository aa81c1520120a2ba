/* Core: configuration, version, event journal. */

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

INSERT INTO "sysComponentVersions" ("ComponentID", "BaseVersion") VALUES (1, '140');

INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('ProgramName', 'LovirAZS', 'Метка базы данных');
INSERT INTO "ProgConfig" ("Name", "IntegerValue", "Description") VALUES ('EventsArchiveTime', 90, 'Срок хранения журнала событий, дней');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('AZSName', '', 'Наименование АЗС');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('AZSCode', '', 'Код АЗС');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('AZSAddress', '', 'Адрес АЗС');
INSERT INTO "ProgConfig" ("Name", "IntegerValue", "Description") VALUES ('EquationVolumeType', 0, 'Способ сведения объемов');
INSERT INTO "ProgConfig" ("Name", "IntegerValue", "Description") VALUES ('DominantAccountingType', 0, 'Преобладающий вид учета');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('GasPrice', '', 'Цена газа');
INSERT INTO "ProgConfig" ("Name", "BoolValue", "Description") VALUES ('UseOfficeServer', 0, 'Использовать сервер офиса');
INSERT INTO "ProgConfig" ("Name", "BoolValue", "Description") VALUES ('IsSessionPostProcess', 0, 'Постобработка смены');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('OfficeServerName', '', 'Сервер офиса');

INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (0, 'Фатальная ошибка', 255);
INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (10, 'Запуск программы', 0);
INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (11, 'Завершение программы', 0);
INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (12, 'Системная информация', 0);
INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (14, 'Автовход', 0);
INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (91, 'Предупреждение', 32768);
INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (93, 'Вопрос', 8388608);
INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (94, 'Ошибка', 255);
INSERT INTO "sysEventCategores" ("EventCategoryID", "EventCategoryName", "Color") VALUES (97, 'Нет прав', 128);
