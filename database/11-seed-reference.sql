/* Key 0 means "no reference": every reference book that is referred to holds a row 0,
   which the books' lists leave out. Then the few rows the program names by number. */

INSERT INTO "dcPrices" ("PriceID", "Name", "BasePriceID") VALUES (0, 'Не задано', 0);
INSERT INTO "dcPrices" ("PriceID", "Name", "BasePriceID") VALUES (1, 'Розничная', 0);
INSERT INTO "dcPrices" ("PriceID", "Name", "BasePriceID") VALUES (2, 'Закупочная', 0);

INSERT INTO "dcFirms" ("FirmID", "Name", "FullName") VALUES (0, 'Не задано', 'Не задано');
INSERT INTO "dcFirms" ("FirmID", "Name", "FullName") VALUES (1, 'Наша фирма', 'Наша фирма');

INSERT INTO "dcStorages" ("StorageID", "Name", "FullName", "FirmID") VALUES (0, 'Все места хранения', 'Все места хранения', 0);
INSERT INTO "dcStorages" ("StorageID", "Name", "FullName", "FirmID") VALUES (1, 'Магазин', 'Магазин', 1);

INSERT INTO "dcNds" ("NdsID", "Name", "Tax") VALUES (0, 'Без НДС', 0);
INSERT INTO "dcNds" ("NdsID", "Name", "Tax") VALUES (1, 'НДС 20%', 20);

INSERT INTO "dcNp" ("NpID", "Name", "Tax") VALUES (0, 'Без НП', 0);

INSERT INTO "dcUnits" ("UnitID", "Name", "FullName") VALUES (0, 'Не задано', 'Не задано');
INSERT INTO "dcUnits" ("UnitID", "Name", "FullName") VALUES (1, 'шт', 'штука');

INSERT INTO "dcItemsGrps" ("ItemsGrpID", "ParentID", "Name", "PriceID") VALUES (0, 0, 'Все группы', 0);

INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "NpID", "UnitID", "FRDepartment")
  VALUES (0, 'Не выбран', 'Не выбран', 0, 0, 0, 0, 16);
INSERT INTO "dcItemUnits" ("ItemUnitID", "ItemID", "UnitID", "Factor") VALUES (0, 0, 0, 1);

INSERT INTO "dcCashes" ("CashID", "Name") VALUES (0, 'Нет');
INSERT INTO "dcCashes" ("CashID", "Name") VALUES (1, 'Касса 1');

/* Orders registered without a payment object (totalizer mismatches); never an instance. */
INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID")
  VALUES (0, 'Регистрация рассогласования счетчиков', NULL, '{00000000-0000-0000-0000-000000000000}');

INSERT INTO "dcAgentTypes" VALUES (0, 'Ведомость');
INSERT INTO "dcAgentTypes" VALUES (1, 'Дисконтная карта');
INSERT INTO "dcAgentTypes" VALUES (2, 'Дебетовая карта');

INSERT INTO "dcLimitActionsTypes" VALUES (0, 'Разрешить с сообщением');
INSERT INTO "dcLimitActionsTypes" VALUES (1, 'Разрешить после предупреждения');
INSERT INTO "dcLimitActionsTypes" VALUES (2, 'Запретить');

INSERT INTO "dcDiscountTypes" VALUES (0, 'Без скидки');
INSERT INTO "dcDiscountTypes" VALUES (1, 'Процент от цены');
INSERT INTO "dcDiscountTypes" VALUES (2, 'Скидка рублей на литр');
INSERT INTO "dcDiscountTypes" VALUES (3, 'Фиксированная цена');

/* Partner 1 takes the plain shop sales; partner 36 is the station's own account, shown
   but never edited in the partners book. */
INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "PriceID") VALUES (0, 'Все контрагенты', 'Все контрагенты', 0);
INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "PriceID") VALUES (1, 'Розничный покупатель', 'Розничный покупатель', 1);
INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "PriceID") VALUES (2, 'Поставщик', 'Поставщик', 2);
INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "PriceID") VALUES (36, 'Собственные нужды', 'Собственные нужды АЗС', 1);

/* The "no agent, no card" placeholder; blocked so that it can never pay. */
INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "Enable")
  VALUES (0, NULL, 0, 0, 'Нет представителя', 0);
