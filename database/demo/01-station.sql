/* The demo station: a small working forecourt and shop so that a fresh install can be
   tried at once. Devices that drive the dispensers and gauges are configured apart. */

UPDATE "ProgConfig" SET "StringValue" = 'АЗС №7 "Лесная"' WHERE "Name" = 'AZSName';
UPDATE "ProgConfig" SET "StringValue" = '0007' WHERE "Name" = 'AZSCode';
UPDATE "ProgConfig" SET "StringValue" = 'г. Энск, Лесное шоссе, 12' WHERE "Name" = 'AZSAddress';

UPDATE "dcFirms" SET "Name" = 'ООО "Лесная"', "FullName" = 'Общество с ограниченной ответственностью "Лесная"',
       "Inn" = '7700000007', "LegalAddress" = 'г. Энск, Лесное шоссе, 12', "RealAddress" = 'г. Энск, Лесное шоссе, 12'
 WHERE "FirmID" = 1;

/* Operators besides the administrator. */
INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "ExtCode") VALUES (1, 'Иванов И.И.', '11', NULL);
INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "ExtCode") VALUES (2, 'Петрова А.С.', '22', NULL);
/* An operator works the desk and keeps the books; the users and their rights are the
   administrator's alone. */
UPDATE "sysUsersLaw" SET "ReadLaw" = 1, "WriteLaw" = 1 WHERE "UserID" IN (1, 2);
UPDATE "sysUsersLaw" SET "ReadLaw" = 0, "WriteLaw" = 0 WHERE "UserID" IN (1, 2)
   AND "ModuleID" IN (SELECT "ModuleID" FROM "sysModules" WHERE "PluginID" = '{DD1D43B2-E416-48CB-95C5-F355A2421F19}');

/* Fuels. Colours are 0x00BBGGRR. */
INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price", "RegSection", "ExtCode", "Color")
  VALUES (1, 1, 'АИ-92', 'Бензин АИ-92', 52.40, 1, '92', 4227072);
INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price", "RegSection", "ExtCode", "Color")
  VALUES (2, 2, 'АИ-95', 'Бензин АИ-95', 57.90, 1, '95', 16744448);
INSERT INTO "dcFuels" ("FuelID", "HotKey", "Name", "FullName", "Price", "RegSection", "ExtCode", "Color")
  VALUES (3, 3, 'ДТ', 'Дизельное топливо', 64.10, 1, '50', 33023);

/* Tanks with their book volumes and calibration tables; the demo level gauge measures them. */
INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter", "WaterAlarm",
                       "CalculVolume", "CalculMass", "Address", "GaugeAddress", "IsCalibTable", "ExtCode")
  VALUES (1, 1, 1, 20000, 2800, 150, 400, 60, 12500, 9125, 1, 1, 1, '1');
INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter", "WaterAlarm",
                       "CalculVolume", "CalculMass", "Address", "GaugeAddress", "IsCalibTable", "ExtCode")
  VALUES (2, 2, 2, 20000, 2800, 150, 400, 60, 9800, 7252, 2, 2, 1, '2');
INSERT INTO "dcTanks" ("TankID", "Num", "FuelID", "MaxVolume", "MaxHeight", "DeadRest", "DeadRestLiter", "WaterAlarm",
                       "CalculVolume", "CalculMass", "Address", "GaugeAddress", "IsCalibTable", "ExtCode")
  VALUES (3, 3, 3, 25000, 3000, 150, 500, 60, 17300, 14359, 3, 3, 1, '3');
UPDATE "dcTanks" SET "LevelGauge" = '{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A02}';

INSERT INTO "dcCalibTables" SELECT 1, 0, 0 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 1, 400, 1900 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 1, 800, 4900 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 1, 1200, 8300 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 1, 1600, 11800 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 1, 2000, 15100 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 1, 2400, 18000 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 1, 2800, 20000 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 2, "Level", "Volume" FROM "dcCalibTables" WHERE "TankID" = 1;
INSERT INTO "dcCalibTables" SELECT 3, 0, 0 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 3, 500, 2700 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 3, 1000, 7000 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 3, 1500, 12500 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 3, 2000, 18000 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 3, 2500, 22300 FROM RDB$DATABASE;
INSERT INTO "dcCalibTables" SELECT 3, 3000, 25000 FROM RDB$DATABASE;

/* Four dispensers: the first two with three hoses, the others with two. */
INSERT INTO "dcPumps" ("PumpID", "Num", "DeviceGUID", "Address") VALUES (1, 1, '{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A01}', 1);
INSERT INTO "dcPumps" ("PumpID", "Num", "DeviceGUID", "Address") VALUES (2, 2, '{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A01}', 2);
INSERT INTO "dcPumps" ("PumpID", "Num", "DeviceGUID", "Address") VALUES (3, 3, '{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A01}', 3);
INSERT INTO "dcPumps" ("PumpID", "Num", "DeviceGUID", "Address") VALUES (4, 4, '{5E0C7A51-2D3B-4C8E-9A41-0B6F2D7E1A01}', 4);

INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (1, 1, 1, 1, 1, 125340.50);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (2, 1, 2, 2, 2, 98211.20);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (3, 1, 3, 3, 3, 143870.00);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (4, 2, 1, 1, 1, 117402.75);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (5, 2, 2, 2, 2, 87650.10);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (6, 2, 3, 3, 3, 150022.40);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (7, 3, 1, 1, 1, 64510.00);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (8, 3, 2, 2, 2, 55120.35);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (9, 4, 1, 1, 1, 71033.80);
INSERT INTO "dcHoses" ("HoseID", "PumpID", "TankID", "NumInPump", "Address", "Adder") VALUES (10, 4, 3, 2, 2, 99874.60);

EXECUTE PROCEDURE "flHoseRecalculation";

/* Cash at full price, for fuel and the shop alike. */
INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID", "Color", "ExtCode", "Config")
  VALUES (1, 'Наличные', '{6D1F4A0E-3C52-4B8E-9E61-2A7D5C0B9F11}', '{7B7C50C4-9BD9-4A90-9B29-B86116DD9A09}', 13434828, '1',
  '<Global><PaymentUse>2</PaymentUse></Global>');
/* A multi-threshold cash discount (per cent by the order's money) and fuel coupons. Each
   non-cash kind has a payment category of its own on the registrar (cash is 0), so that the
   registrar's totals tell the kinds apart as the database does. */
INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID", "Color", "ExtCode", "Config")
  VALUES (2, 'Скидка', '{8C2E5B17-4F0A-4D6B-9A3E-1B7C2D9E4F21}', '{843F7876-3B9E-433A-BCD7-076D4D357527}', 10079487, '2',
  '<Global><Section><FromFuel>0</FromFuel><Section>1</Section></Section><IsOnHand>1</IsOnHand><PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PrintPawn>0</PrintPawn><PrintReturn>-1</PrintReturn><FullReturn>0</FullReturn><PrintDiscount>-1</PrintDiscount><PrintFullCheck>0</PrintFullCheck><PaymentUse>2</PaymentUse><Discount Type="0" Apply="2"/><Threshold Type="0"/><Discounts>0=2
500=3
1000=5</Discounts></Global>');
INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID", "Color", "ExtCode", "Config")
  VALUES (3, 'Талоны', '{9D3F6C28-5A1B-4E7C-8B4F-2C8D3E0F5A32}', '{54AE06D9-B8EB-450A-ADFB-7FF2C1683362}', 13421619, '3',
  '<Global><Section><FromFuel>0</FromFuel><Section>1</Section></Section><IsOnHand>0</IsOnHand><PrintBefore>1</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PayCategory>2</PayCategory><PrintPawn>-1</PrintPawn><PrintReturn>-1</PrintReturn><FullReturn>-1</FullReturn><DisableHandCode>0</DisableHandCode><BlockDuplicateCode>-1</BlockDuplicateCode><Mask>GGNNDDMMYYYY?</Mask><ChekDate>-1</ChekDate><NeedMaskEquality>-1</NeedMaskEquality><RedeemAll>-1</RedeemAll><GSMList>92=АИ-92
95=АИ-95</GSMList><NominalList>10=10
20=20</NominalList></Global>');

/* A partner on credit and its agents: a pay-sheet driver, a discount card and a debit card with
   an exception for АИ-95 and a discount; the card codes are those the demo card reader offers. */
INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName", "SaleDebt", "Limit", "LimitAction", "LimitPeriod", "Inn", "LegalAddress")
  VALUES (10, 'Лесхоз', 'ГУП "Энский лесхоз"', 50000, 20000, 2, 30, '7701234567', 'г. Энск, ул. Лесная, 1');
INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "CarNumber", "CarName")
  VALUES (11, '000111', 10, 0, 'Кузнецов Петр Ильич', 'А111АА', 'ГАЗ-3307');
INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "UseDiscountDefault", "DiscountValue", "DiscountType")
  VALUES (12, '7770001', 10, 1, 'Дисконтная карта 7770001', 0, 3, 1);
INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "CarNumber", "CarName",
                        "UseLimitDefault", "Limit", "LimitAction", "LimitPeriod", "UseDiscountDefault", "DiscountValue", "DiscountType")
  VALUES (13, '4000000000001', 10, 2, 'Смирнов Олег', 'В222ВВ', 'УАЗ-3909', 0, 15000, 2, 30, 0, 0.5, 2);
INSERT INTO "dcAgentExclusions" ("AgentExclusionID", "AgentID", "FuelID", "Limit", "LimiAction", "LimitPeriod", "DiscountValue", "DiscountTypeID")
  VALUES (1, 13, 2, 5000, 2, 30, 1, 2);

/* The debit cards' payment mode; the workplace reads the cards on the demo identifier. */
INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID", "Color", "ExtCode", "Config")
  VALUES (4, 'Ведомость/Карты', '{C4A7E2D0-6B1F-4E3A-8D5C-2F9B0A7E6D41}', '{F2E6DC27-7325-4CDC-B67E-5F74DFF9B36F}', 15132390, '4',
          '<Global><PayCategory>1</PayCategory><AmountType>0</AmountType><PrintCheckInstant>0</PrintCheckInstant><IsPrintReturnCheck>-1</IsPrintReturnCheck><IsPrintFullReturnCheck>-1</IsPrintFullReturnCheck><IsPrintDiscount>-1</IsPrintDiscount><IsPrintPawnCheck>0</IsPrintPawnCheck><IsPrintAgentName>-1</IsPrintAgentName><IsPrintCardNum>-1</IsPrintCardNum><CardNumPosition>10</CardNumPosition><CardNumSize>4</CardNumSize><IsPrintRemains>-1</IsPrintRemains><IsPrintLimints>-1</IsPrintLimints><PrintQuittanceMethod>1</PrintQuittanceMethod><OptionalCheckString></OptionalCheckString><IsFixSection>0</IsFixSection><FixSection>1</FixSection><PaymentUse>1</PaymentUse><FullTankType>1</FullTankType><Partner>0</Partner><AgentType>2</AgentType></Global>');

/* A bank card on the emulated payment terminal, at full price, and technical pumping: fuel
   pumped through a dispenser and back into its tank, registered at zero price, no receipt. */
INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID", "Color", "ExtCode", "Config")
  VALUES (5, 'Пластиковая карта', '{E1B3C5D7-2F4A-4B6C-8D0E-3A5C7E9B1D52}', '{7B7C50C4-9BD9-4A90-9B29-B86116DD9A09}', 14737600, '5',
  '<Global><Section><FromFuel>0</FromFuel><Section>1</Section></Section><IsOnHand>0</IsOnHand><PrintBefore>0</PrintBefore><DisablePBwoPawn>0</DisablePBwoPawn><PayCategory>3</PayCategory><PrintPawn>0</PrintPawn><PrintReturn>-1</PrintReturn><TermUseAfter>-1</TermUseAfter><PrintBeznal>0</PrintBeznal><FullReturn>0</FullReturn><PrintFullCheck>0</PrintFullCheck><PaymentUse>1</PaymentUse></Global>');
INSERT INTO "dcPaymentModes" ("PaymentModeID", "Name", "InstID", "PMID", "Color", "ExtCode", "Config")
  VALUES (6, 'Прокачка в емкость', '{F2C4D6E8-3A5B-4C7D-9E1F-4B6D8F0A2E63}', '{06DA2EEE-ADB3-4571-8D7F-625054AF73D0}', 12632256, '6',
  '<Global><FuelReturn>-1</FuelReturn><cbRegZeroAmount>-1</cbRegZeroAmount></Global>');

/* Shop goods with retail prices and opening stock. */
INSERT INTO "dcItemsGrps" ("ItemsGrpID", "ParentID", "Name", "PriceID") VALUES (-1, 0, 'Автотовары', 0);
INSERT INTO "dcItemsGrps" ("ItemsGrpID", "ParentID", "Name", "PriceID") VALUES (-2, 0, 'Продукты', 0);
INSERT INTO "dcUnits" ("UnitID", "Name", "FullName") VALUES (2, 'л', 'литр');
INSERT INTO "dcUnits" ("UnitID", "Name", "FullName") VALUES (3, 'уп', 'упаковка');
/* A second storage for stock transfers and the per-storage stock report. */
INSERT INTO "dcStorages" ("StorageID", "Name", "FullName", "FirmID") VALUES (2, 'Склад', 'Склад при АЗС', 1);

INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "UnitID", "ItemCode", "FRDepartment")
  VALUES (1, 'Масло моторное 1л', 'Масло моторное 5W-40, 1 л', -1, 1, 1, '4600000000011', 16);
INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "UnitID", "ItemCode", "FRDepartment")
  VALUES (2, 'Омыватель 5л', 'Жидкость стеклоомывающая зимняя, 5 л', -1, 1, 1, '4600000000028', 16);
INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "UnitID", "ItemCode", "FRDepartment")
  VALUES (3, 'Вода 0,5л', 'Вода питьевая негазированная, 0,5 л', -2, 1, 1, '4600000000035', 16);
INSERT INTO "dcItems" ("ItemID", "Name", "FullName", "ItemsGrpID", "NdsID", "UnitID", "ItemCode", "FRDepartment")
  VALUES (4, 'Кофе', 'Кофе американо, 200 мл', -2, 1, 1, '4600000000042', 16);

UPDATE "dcItemPrices" SET "Value" = 690.00 WHERE "ItemID" = 1 AND "PriceID" = 1;
UPDATE "dcItemPrices" SET "Value" = 420.00 WHERE "ItemID" = 2 AND "PriceID" = 1;
UPDATE "dcItemPrices" SET "Value" = 45.00 WHERE "ItemID" = 3 AND "PriceID" = 1;
UPDATE "dcItemPrices" SET "Value" = 120.00 WHERE "ItemID" = 4 AND "PriceID" = 1;
UPDATE "dcItemPrices" SET "Value" = 480.00 WHERE "ItemID" = 1 AND "PriceID" = 2;
UPDATE "dcItemPrices" SET "Value" = 290.00 WHERE "ItemID" = 2 AND "PriceID" = 2;
UPDATE "dcItemPrices" SET "Value" = 22.00 WHERE "ItemID" = 3 AND "PriceID" = 2;
UPDATE "dcItemPrices" SET "Value" = 35.00 WHERE "ItemID" = 4 AND "PriceID" = 2;

/* The shop opened six weeks ago: the documents below follow its opening stock. */
INSERT INTO "trItemRestH" ("ItemRestHID", "NDoc", "DateDoc", "PriceID", "PartnerID", "StorageID", "Rem", "WithinNDS")
  VALUES (1, 1, DATEADD(9 HOUR TO CAST(CURRENT_DATE - 45 AS TIMESTAMP)), 2, 1, 1, 'Начальные остатки магазина', 1);
INSERT INTO "trItemRestD" ("ItemRestDID", "ItemRestHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "Total")
  SELECT 1, 1, 1, 24, u."ItemUnitID", 480, 11520, 1, 1920, 11520 FROM "dcItemUnits" u WHERE u."ItemID" = 1 AND u."UnitID" = 1;
INSERT INTO "trItemRestD" ("ItemRestDID", "ItemRestHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "Total")
  SELECT 2, 1, 2, 30, u."ItemUnitID", 290, 8700, 1, 1450, 8700 FROM "dcItemUnits" u WHERE u."ItemID" = 2 AND u."UnitID" = 1;
INSERT INTO "trItemRestD" ("ItemRestDID", "ItemRestHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "Total")
  SELECT 3, 1, 3, 120, u."ItemUnitID", 22, 2640, 1, 440, 2640 FROM "dcItemUnits" u WHERE u."ItemID" = 3 AND u."UnitID" = 1;

/* Water also comes in packs of 12. */
INSERT INTO "dcItemUnits" ("ItemUnitID", "ItemID", "UnitID", "Factor")
  SELECT MAX("ItemUnitID") + 1, 3, 3, 12 FROM "dcItemUnits";

/* Coffee is made to order. */
UPDATE "dcItems" SET "IsService" = 1 WHERE "ItemID" = 4;

/* Codes of the reference rows in the accounting system the documents are exchanged with. */
UPDATE "dcFirms" SET "ExtCode" = '000000001' WHERE "FirmID" = 1;
UPDATE "dcStorages" SET "ExtCode" = '000000001' WHERE "StorageID" = 1;
UPDATE "dcStorages" SET "ExtCode" = '000000002' WHERE "StorageID" = 2;
UPDATE "dcNds" SET "ExtCode" = '20' WHERE "NdsID" = 1;
UPDATE "dcUnits" SET "ExtCode" = '796' WHERE "UnitID" = 1;
UPDATE "dcUnits" SET "ExtCode" = '112' WHERE "UnitID" = 2;
UPDATE "dcUnits" SET "ExtCode" = '778' WHERE "UnitID" = 3;
UPDATE "dcPrices" SET "ExtCode" = '000000001' WHERE "PriceID" = 1;
UPDATE "dcPrices" SET "ExtCode" = '000000002' WHERE "PriceID" = 2;
UPDATE "dcItemsGrps" SET "ExtCode" = '000000001' WHERE "ItemsGrpID" = -1;
UPDATE "dcItemsGrps" SET "ExtCode" = '000000002' WHERE "ItemsGrpID" = -2;
UPDATE "dcItems" SET "ExtCode" = '00000000001' WHERE "ItemID" = 1;
UPDATE "dcItems" SET "ExtCode" = '00000000002' WHERE "ItemID" = 2;
UPDATE "dcItems" SET "ExtCode" = '00000000003' WHERE "ItemID" = 3;
UPDATE "dcItems" SET "ExtCode" = '00000000004' WHERE "ItemID" = 4;
UPDATE "dcPartners" SET "ExtCode" = '000000001' WHERE "PartnerID" = 1;
UPDATE "dcPartners" SET "ExtCode" = '000000002' WHERE "PartnerID" = 2;
UPDATE "dcPartners" SET "ExtCode" = '000000010' WHERE "PartnerID" = 10;
UPDATE "dcPartners" SET "ExtCode" = '000000036' WHERE "PartnerID" = 36;

/* A second pay-sheet driver of the forestry. */
INSERT INTO "dcAgents" ("AgentID", "Code", "PartnerID", "AgentTypeID", "Name", "CarNumber", "CarName")
  VALUES (14, '000114', 10, 0, 'Соколов Андрей Викторович', 'Е444ЕЕ', 'КамАЗ-43118');

/* The last weeks of the back office, every document posted by its own triggers: the opening
   settlements (the forestry owes us, we owe the supplier), a delivery from the supplier, a
   transfer to the second storage and a sale to the forestry. Keys come from the generators;
   a line takes its header's key as the generator's current value. */
INSERT INTO "cmDebtRestH" ("DateDoc", "Rem")
  VALUES (DATEADD(9 HOUR TO CAST(CURRENT_DATE - 40 AS TIMESTAMP)), 'Остатки взаиморасчетов');
INSERT INTO "cmDebtRestD" ("DebtRestHID", "PartnerID", "IsCredit", "Amount") VALUES (GEN_ID("cmGenDebtRestHID", 0), 10, 1, 5000);
INSERT INTO "cmDebtRestD" ("DebtRestHID", "PartnerID", "IsCredit", "Amount") VALUES (GEN_ID("cmGenDebtRestHID", 0), 2, 0, 8000);

INSERT INTO "trInBillH" ("DateDoc", "PriceID", "PartnerID", "StorageID", "Rem", "WithinNDS")
  VALUES (DATEADD(10 HOUR TO CAST(CURRENT_DATE - 12 AS TIMESTAMP)), 2, 2, 1, 'Поставка автотоваров и воды', 1);
INSERT INTO "trInBillD" ("InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "Total")
  SELECT GEN_ID("trGenInBillHID", 0), 1, 12, "ItemUnitID", 480, 5760, 1, 960, 5760 FROM "dcItemUnits" WHERE "ItemID" = 1 AND "UnitID" = 1;
INSERT INTO "trInBillD" ("InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "Total")
  SELECT GEN_ID("trGenInBillHID", 0), 2, 20, "ItemUnitID", 290, 5800, 1, 966.67, 5800 FROM "dcItemUnits" WHERE "ItemID" = 2 AND "UnitID" = 1;
INSERT INTO "trInBillD" ("InBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "Total")
  SELECT GEN_ID("trGenInBillHID", 0), 3, 5, "ItemUnitID", 264, 1320, 1, 220, 1320 FROM "dcItemUnits" WHERE "ItemID" = 3 AND "UnitID" = 3;

INSERT INTO "trMoveItemH" ("DateDoc", "SrcStorageID", "DstStorageID", "Rem")
  VALUES (DATEADD(12 HOUR TO CAST(CURRENT_DATE - 9 AS TIMESTAMP)), 1, 2, 'Запас на склад');
INSERT INTO "trMoveItemD" ("MoveItemHID", "ItemID", "Quantity", "ItemUnitID")
  SELECT GEN_ID("trGenMoveItemHID", 0), 3, 2, "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 3 AND "UnitID" = 3;
INSERT INTO "trMoveItemD" ("MoveItemHID", "ItemID", "Quantity", "ItemUnitID")
  SELECT GEN_ID("trGenMoveItemHID", 0), 1, 6, "ItemUnitID" FROM "dcItemUnits" WHERE "ItemID" = 1 AND "UnitID" = 1;

INSERT INTO "trOutBillH" ("DateDoc", "PriceID", "PartnerID", "StorageID", "Rem", "WithinNDS")
  VALUES (DATEADD(15 HOUR TO CAST(CURRENT_DATE - 6 AS TIMESTAMP)), 1, 10, 1, 'Масло и омыватель для техники', 1);
INSERT INTO "trOutBillD" ("OutBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "Total")
  SELECT GEN_ID("trGenOutBillHID", 0), 1, 4, "ItemUnitID", 690, 2760, 1, 460, 2760 FROM "dcItemUnits" WHERE "ItemID" = 1 AND "UnitID" = 1;
INSERT INTO "trOutBillD" ("OutBillHID", "ItemID", "Quantity", "ItemUnitID", "Price", "Amount", "NdsID", "NdsAmount", "Total")
  SELECT GEN_ID("trGenOutBillHID", 0), 2, 6, "ItemUnitID", 420, 2520, 1, 420, 2520 FROM "dcItemUnits" WHERE "ItemID" = 2 AND "UnitID" = 1;

/* A past shift in which the forestry's two drivers filled up on their pay sheet: each order is
   poured (the hose's totalizer moves on), stored and registered by pmDoOrder as the pay-sheet
   kind registers it. The shift's key stays below every shift the station opens later. */
INSERT INTO "sysSessions" ("SessionID", "SessionNum", "UserName", "StartDateTime", "UserID")
  VALUES (0, 1, 'Иванов И.И.', DATEADD(8 HOUR TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)), 1);

UPDATE "dcHoses" SET "Adder" = "Adder" + 40 WHERE "HoseID" = 1;
INSERT INTO "flOrders" ("SessionID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
  VALUES (0, 40, 2096, DATEADD(555 MINUTE TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)), 1, 1, 1, 4);
EXECUTE PROCEDURE "pmDoOrder" (GEN_ID("flGenOrderID", 0), 11, 0, 6, NULL, 1, 2096, NULL,
                               DATEADD(555 MINUTE TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)));

UPDATE "dcHoses" SET "Adder" = "Adder" + 30 WHERE "HoseID" = 5;
INSERT INTO "flOrders" ("SessionID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
  VALUES (0, 30, 1737, DATEADD(665 MINUTE TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)), 2, 2, 5, 4);
EXECUTE PROCEDURE "pmDoOrder" (GEN_ID("flGenOrderID", 0), 14, 0, 6, NULL, 2, 1737, NULL,
                               DATEADD(665 MINUTE TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)));

UPDATE "dcHoses" SET "Adder" = "Adder" + 60 WHERE "HoseID" = 3;
INSERT INTO "flOrders" ("SessionID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
  VALUES (0, 60, 3846, DATEADD(820 MINUTE TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)), 3, 3, 3, 4);
EXECUTE PROCEDURE "pmDoOrder" (GEN_ID("flGenOrderID", 0), 11, 0, 6, NULL, 3, 3846, NULL,
                               DATEADD(820 MINUTE TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)));

UPDATE "dcHoses" SET "Adder" = "Adder" + 25 WHERE "HoseID" = 4;
INSERT INTO "flOrders" ("SessionID", "Volume", "Amount", "DateTime", "TankID", "FuelID", "HoseID", "PaymentModeID")
  VALUES (0, 25, 1310, DATEADD(990 MINUTE TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)), 1, 1, 4, 4);
EXECUTE PROCEDURE "pmDoOrder" (GEN_ID("flGenOrderID", 0), 14, 0, 6, NULL, 1, 1310, NULL,
                               DATEADD(990 MINUTE TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)));

UPDATE "sysSessions" SET "EndDateTime" = DATEADD(20 HOUR TO CAST(CURRENT_DATE - 5 AS TIMESTAMP)) WHERE "SessionID" = 0;
