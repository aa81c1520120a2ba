/* Rows the program needs from the first start: configuration, version, event
   categories, document types and constants, rights modules and the administrator. */

INSERT INTO "sysComponentVersions" ("ComponentID", "BaseVersion") VALUES (1, '140');

/* Every setting the program reads or writes has its row: the program never creates one. */
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('ProgramName', 'LovirAZS', 'Метка базы данных');
INSERT INTO "ProgConfig" ("Name", "IntegerValue", "Description") VALUES ('EventsArchiveTime', 90, 'Срок хранения журнала событий, дней');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('AZSName', '', 'Наименование АЗС');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('AZSCode', '', 'Код АЗС');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('AZSAddress', '', 'Адрес АЗС');
INSERT INTO "ProgConfig" ("Name", "IntegerValue", "Description") VALUES ('EquationVolumeType', 0, 'Способ сведения объемов');
INSERT INTO "ProgConfig" ("Name", "IntegerValue", "Description") VALUES ('DominantAccountingType', 0, 'Преобладающий вид учета');
INSERT INTO "ProgConfig" ("Name", "IntegerValue", "Description") VALUES ('GasPrice', 0, 'Цена газа, коп.');
INSERT INTO "ProgConfig" ("Name", "BoolValue", "Description") VALUES ('UseOfficeServer', 0, 'Использовать сервер офиса');
INSERT INTO "ProgConfig" ("Name", "BoolValue", "Description") VALUES ('IsSessionPostProcess', 0, 'Постобработка смены');
INSERT INTO "ProgConfig" ("Name", "StringValue", "Description") VALUES ('OfficeServerName', 'localhost', 'Сервер офиса');

/* Event categories. Color is the background of the category's rows in the journal:
   white for plain events, light red errors, light yellow warnings, light blue
   questions, light green information. */
INSERT INTO "sysEventCategores" VALUES (0, 'Фатальная ошибка', 13421823);
INSERT INTO "sysEventCategores" VALUES (9, 'Ошибка освобождения формы', 13421823);
INSERT INTO "sysEventCategores" VALUES (10, 'Запуск программы', 16777215);
INSERT INTO "sysEventCategores" VALUES (11, 'Завершение программы', 16777215);
INSERT INTO "sysEventCategores" VALUES (12, 'Системная информация', 16777215);
INSERT INTO "sysEventCategores" VALUES (14, 'Автоматический вход', 16777215);
INSERT INTO "sysEventCategores" VALUES (15, 'Изменение настроек', 16777215);
INSERT INTO "sysEventCategores" VALUES (21, 'Вход оператора', 16777215);
INSERT INTO "sysEventCategores" VALUES (22, 'Неверный пароль', 13434879);
INSERT INTO "sysEventCategores" VALUES (23, 'Сброс пароля администратора', 13434879);
INSERT INTO "sysEventCategores" VALUES (24, 'Открытие смены', 16777215);
INSERT INTO "sysEventCategores" VALUES (25, 'Продолжение смены', 16777215);
INSERT INTO "sysEventCategores" VALUES (26, 'Закрытие смены', 16777215);
INSERT INTO "sysEventCategores" VALUES (27, 'Выход из основного окна', 16777215);
INSERT INTO "sysEventCategores" VALUES (31, 'Ошибка', 13421823);
INSERT INTO "sysEventCategores" VALUES (32, 'Вопрос (ошибка)', 16770508);
INSERT INTO "sysEventCategores" VALUES (33, 'Вопрос (предупреждение)', 16770508);
INSERT INTO "sysEventCategores" VALUES (34, 'Предупреждение регистратора', 13434879);
INSERT INTO "sysEventCategores" VALUES (36, 'Замена вида оплаты', 16777215);
INSERT INTO "sysEventCategores" VALUES (37, 'Операции терминала', 16777215);
INSERT INTO "sysEventCategores" VALUES (40, 'Задание и перевод заказа', 16777215);
INSERT INTO "sysEventCategores" VALUES (41, 'Отпуск и регистрация заказа', 16777215);
INSERT INTO "sysEventCategores" VALUES (42, 'Команды ТРК', 16777215);
INSERT INTO "sysEventCategores" VALUES (43, 'Состояние ТРК', 16777215);
INSERT INTO "sysEventCategores" VALUES (44, 'ТРК занята', 13434879);
INSERT INTO "sysEventCategores" VALUES (45, 'Предупреждение', 13434879);
INSERT INTO "sysEventCategores" VALUES (46, 'Рукав недоступен', 13434879);
INSERT INTO "sysEventCategores" VALUES (47, 'Сообщение ТРК', 16777215);
INSERT INTO "sysEventCategores" VALUES (48, 'Ошибка', 13421823);
INSERT INTO "sysEventCategores" VALUES (49, 'Блокировка рукавов', 16777215);
INSERT INTO "sysEventCategores" VALUES (50, 'Сообщение оборудования', 16777215);
INSERT INTO "sysEventCategores" VALUES (51, 'Сообщение оборудования', 16777215);
INSERT INTO "sysEventCategores" VALUES (55, 'Предупреждение', 13434879);
INSERT INTO "sysEventCategores" VALUES (56, 'Сообщение оборудования', 16777215);
INSERT INTO "sysEventCategores" VALUES (57, 'Сообщение оборудования', 16777215);
INSERT INTO "sysEventCategores" VALUES (58, 'Ошибка', 13421823);
INSERT INTO "sysEventCategores" VALUES (60, 'Прием НП: начало измерения', 16777215);
INSERT INTO "sysEventCategores" VALUES (61, 'Прием нефтепродукта', 16777215);
INSERT INTO "sysEventCategores" VALUES (62, 'Прием НП: окончание/сброс измерения', 16777215);
INSERT INTO "sysEventCategores" VALUES (65, 'Предупреждение', 13434879);
INSERT INTO "sysEventCategores" VALUES (68, 'Ошибка', 13421823);
INSERT INTO "sysEventCategores" VALUES (71, 'Ошибка', 13421823);
INSERT INTO "sysEventCategores" VALUES (72, 'Информация', 13434828);
INSERT INTO "sysEventCategores" VALUES (80, 'Товар не найден по штрих-коду', 13434879);
INSERT INTO "sysEventCategores" VALUES (81, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (82, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (83, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (84, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (85, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (90, 'Информация', 13434828);
INSERT INTO "sysEventCategores" VALUES (91, 'Предупреждение', 13434879);
INSERT INTO "sysEventCategores" VALUES (92, 'Подтверждение', 16770508);
INSERT INTO "sysEventCategores" VALUES (93, 'Подтверждение', 16770508);
INSERT INTO "sysEventCategores" VALUES (94, 'Ошибка', 13421823);
INSERT INTO "sysEventCategores" VALUES (95, 'Предупреждение (вопрос)', 16770508);
INSERT INTO "sysEventCategores" VALUES (96, 'Ошибка (повтор)', 13421823);
INSERT INTO "sysEventCategores" VALUES (97, 'Нет прав', 13434879);
INSERT INTO "sysEventCategores" VALUES (100, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (101, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (102, 'Произвольный чек: продажа', 16777215);
INSERT INTO "sysEventCategores" VALUES (103, 'Произвольный чек: возврат', 16777215);
INSERT INTO "sysEventCategores" VALUES (104, 'Терминал: списание', 16777215);
INSERT INTO "sysEventCategores" VALUES (105, 'Терминал: возврат', 16777215);
INSERT INTO "sysEventCategores" VALUES (112, 'Добавление пользователя', 16777215);
INSERT INTO "sysEventCategores" VALUES (113, 'Удаление пользователя', 16777215);
INSERT INTO "sysEventCategores" VALUES (114, 'Изменение данных', 16777215);
INSERT INTO "sysEventCategores" VALUES (115, 'Удаление данных', 16777215);
INSERT INTO "sysEventCategores" VALUES (118, 'Формирование чека', 16777215);
INSERT INTO "sysEventCategores" VALUES (120, 'Предъявлена карта', 16777215);
INSERT INTO "sysEventCategores" VALUES (124, 'Отпуск по идентификатору разрешен', 13434828);
INSERT INTO "sysEventCategores" VALUES (125, 'Отпуск по идентификатору запрещен', 13434879);
INSERT INTO "sysEventCategores" VALUES (131, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (132, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (133, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (134, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (135, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (136, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (137, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (138, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (139, 'Сообщение', 16777215);
INSERT INTO "sysEventCategores" VALUES (140, 'Экспорт справочников', 13434828);
INSERT INTO "sysEventCategores" VALUES (141, 'Ошибка экспорта справочников', 13421823);

INSERT INTO "sysDocTypes" VALUES (1, 'Приходная накладная');
INSERT INTO "sysDocTypes" VALUES (2, 'Расходная накладная');
INSERT INTO "sysDocTypes" VALUES (3, 'Ввод остатков товаров');
INSERT INTO "sysDocTypes" VALUES (4, 'Внутреннее перемещение');
INSERT INTO "sysDocTypes" VALUES (5, 'Быстрая продажа');
INSERT INTO "sysDocTypes" VALUES (6, 'Отпуск топлива');
INSERT INTO "sysDocTypes" VALUES (7, 'Прием топлива');
INSERT INTO "sysDocTypes" VALUES (8, 'Ввод остатков взаиморасчетов');
INSERT INTO "sysDocTypes" VALUES (10, 'Отпуск по трубопроводу');
INSERT INTO "sysDocTypes" VALUES (11, 'Технологический пролив');
INSERT INTO "sysDocTypes" VALUES (12, 'Внесение денег');
INSERT INTO "sysDocTypes" VALUES (13, 'Выплата денег');
INSERT INTO "sysDocTypes" VALUES (14, 'Акт оприходования товаров');
INSERT INTO "sysDocTypes" VALUES (15, 'Акт списания товаров');
INSERT INTO "sysDocTypes" VALUES (16, 'Оприходование излишков');
INSERT INTO "sysDocTypes" VALUES (17, 'Списание потерь');
INSERT INTO "sysDocTypes" VALUES (18, 'Прием по трубопроводу');
INSERT INTO "sysDocTypes" VALUES (19, 'Инкассация');

INSERT INTO "sysYesNo" VALUES (0, 'Нет');
INSERT INTO "sysYesNo" VALUES (1, 'Да');

INSERT INTO "sysConsts" VALUES (1, 'НДС новой номенклатуры', 1, NULL, 'SELECT "NdsID" ID, "Name" NAME FROM "dcNds" ', '"NdsID"');
INSERT INTO "sysConsts" VALUES (2, 'НП новой номенклатуры', 0, NULL, 'SELECT "NpID" ID, "Name" NAME FROM "dcNp" ', '"NpID"');
INSERT INTO "sysConsts" VALUES (3, 'Место хранения документов', 1, NULL, 'SELECT "StorageID" ID, "Name" NAME FROM "dcStorages" ', '"StorageID"');
INSERT INTO "sysConsts" VALUES (4, 'Единица измерения новой номенклатуры', 1, NULL, 'SELECT "UnitID" ID, "Name" NAME FROM "dcUnits" ', '"UnitID"');
INSERT INTO "sysConsts" VALUES (5, 'Категория цен быстрой продажи', 1, NULL, 'SELECT "PriceID" ID, "Name" NAME FROM "dcPrices" ', '"PriceID"');
INSERT INTO "sysConsts" VALUES (6, 'Место хранения быстрой продажи', 1, NULL, 'SELECT "StorageID" ID, "Name" NAME FROM "dcStorages" ', '"StorageID"');
INSERT INTO "sysConsts" VALUES (7, 'Категория цен приходных накладных', 2, NULL, 'SELECT "PriceID" ID, "Name" NAME FROM "dcPrices" ', '"PriceID"');
INSERT INTO "sysConsts" VALUES (8, 'Категория цен расходных накладных', 1, NULL, 'SELECT "PriceID" ID, "Name" NAME FROM "dcPrices" ', '"PriceID"');
INSERT INTO "sysConsts" VALUES (9, 'Контрагент быстрой продажи', 1, NULL, 'SELECT "PartnerID" ID, "Name" NAME FROM "dcPartners" ', '"PartnerID"');
INSERT INTO "sysConsts" VALUES (10, 'Наша фирма', 1, NULL, 'SELECT "FirmID" ID, "Name" NAME FROM "dcFirms" ', '"FirmID"');
INSERT INTO "sysConsts" VALUES (11, 'Поставщик нефтепродуктов', 2, NULL, 'SELECT "PartnerID" ID, "Name" NAME FROM "dcPartners" ', '"PartnerID"');
INSERT INTO "sysConsts" VALUES (12, 'Покупатель по умолчанию', 1, NULL, 'SELECT "PartnerID" ID, "Name" NAME FROM "dcPartners" ', '"PartnerID"');
INSERT INTO "sysConsts" VALUES (14, 'Быстрая продажа с НДС', 0, NULL, 'SELECT "YesNoID" ID, "Name" NAME FROM "sysYesNo" ', '"YesNoID"');
INSERT INTO "sysConsts" VALUES (18, 'Контроль остатков в быстрой продаже', 0, NULL, 'SELECT "YesNoID" ID, "Name" NAME FROM "sysYesNo" ', '"YesNoID"');

/* Rights modules: every plug-in and right the program asks about, for workplace type 06. */
INSERT INTO "sysModules" VALUES (1, 'Представители', '06', 1, '{0AB7E8B5-A171-4F9F-AD42-C1AF25BF72D6}');
INSERT INTO "sysModules" VALUES (2, 'Общие реквизиты', '06', 1, '{57B21934-634A-4E59-8EBB-72A76F338DE0}');
INSERT INTO "sysModules" VALUES (3, 'Калибровочные таблицы', '06', 1, '{70C9CEA6-5819-40C2-B872-64050825DE4E}');
INSERT INTO "sysModules" VALUES (4, 'Настройка цветов', '06', 1, '{30B88340-1304-4CB7-906E-EB542D6321BE}');
INSERT INTO "sysModules" VALUES (5, 'Константы системы', '06', 1, '{5BEA0BEC-B38E-4143-AD23-F82DFFF7A22A}');
INSERT INTO "sysModules" VALUES (6, 'Ввод остатков взаиморасчетов', '06', 1, '{85C82308-AE75-44CE-911C-8197ABACF8F6}');
INSERT INTO "sysModules" VALUES (7, 'Отчет по взаиморасчетам', '06', 0, '{2528C789-6D98-484C-9376-1CE0A91CDBA2}');
INSERT INTO "sysModules" VALUES (8, 'Описания', '06', 0, '{63CD668E-EE10-4C08-B537-D865996A4698}');
INSERT INTO "sysModules" VALUES (9, 'Справочники', '06', 1, '{F6C1A794-AF64-48B2-B991-EEEC96AF3A9F}');
INSERT INTO "sysModules" VALUES (10, 'Документы', '06', 1, '{CABF1F57-4C20-4C5D-9B15-238004A23160}');
INSERT INTO "sysModules" VALUES (11, 'Роли устройств', '06', 1, '{2C1C88D0-442E-4FCB-BDEA-83734B08D9CD}');
INSERT INTO "sysModules" VALUES (12, 'Эмуляторы устройств', '06', 1, '{9C2D6A79-F496-4FA8-ADF9-25C53B092C97}');
INSERT INTO "sysModules" VALUES (13, 'Настройка оборудования', '06', 1, '{CA76DB64-5B89-46A1-A4F3-6C69E9EBB70B}');
INSERT INTO "sysModules" VALUES (14, 'Экспорт справочников', '06', 1, '{5984ECE6-A70F-4880-AB59-2699DEE3EF64}');
INSERT INTO "sysModules" VALUES (15, 'Быстрая продажа', '06', 1, '{155A2388-47BF-4685-8F82-5241D04FEB0E}');
INSERT INTO "sysModules" VALUES (16, 'Справочник фирм', '06', 1, '{7C3C8D56-3925-4DFF-AC81-4B6C43CC9157}');
INSERT INTO "sysModules" VALUES (17, 'Произвольная операция терминала', '06', 0, '{E52D770A-E308-45E6-9C87-F0FBBC687CDE}');
INSERT INTO "sysModules" VALUES (18, 'Виды нефтепродуктов', '06', 1, '{D7A998FD-2344-4320-8B92-DBC072A058F5}');
INSERT INTO "sysModules" VALUES (19, 'Импорт документов', '06', 1, '{2A348923-3B41-44BB-81BA-701ACAC343A7}');
INSERT INTO "sysModules" VALUES (20, 'Акты оприходования', '06', 1, '{C51993D1-E348-4C93-9C4E-EBCC5D9AAB5A}');
INSERT INTO "sysModules" VALUES (21, 'Приходные накладные', '06', 1, '{40AE33B0-3BBD-4041-A11A-6C6779058C96}');
INSERT INTO "sysModules" VALUES (22, 'Группы номенклатуры', '06', 1, '{E8227C54-489C-4DF3-BBCE-A4857D4AA5EF}');
INSERT INTO "sysModules" VALUES (23, 'Отчет по движению товаров', '06', 0, '{93B270A0-5105-49BC-86F8-849D3A0B46AF}');
INSERT INTO "sysModules" VALUES (24, 'Ввод остатков товаров', '06', 1, '{9F591979-9B21-481E-A1CD-2201CA06A4DF}');
INSERT INTO "sysModules" VALUES (25, 'Номенклатура', '06', 1, '{A165F5D2-59CB-48C6-86DF-C5A32DB6C1E8}');
INSERT INTO "sysModules" VALUES (26, 'Внутренние перемещения', '06', 1, '{C527E739-8F8E-4B4D-8CA8-EC68CB226E01}');
INSERT INTO "sysModules" VALUES (27, 'Ставки НДС', '06', 1, '{4F6DC993-55CC-4143-90AC-552C866CCBA4}');
INSERT INTO "sysModules" VALUES (28, 'Ставки НП', '06', 1, '{58CC2AE4-64D6-49DB-A0B8-540FC95BDDE3}');
INSERT INTO "sysModules" VALUES (29, 'Акты списания', '06', 1, '{4BA8CEBB-08A0-4905-BFA1-43FF53A6BB80}');
INSERT INTO "sysModules" VALUES (30, 'Расходные накладные', '06', 1, '{7EAD13B5-B360-4BE2-98BC-2C74B52B5F02}');
INSERT INTO "sysModules" VALUES (31, 'Контрагенты', '06', 1, '{D7D36DF5-0559-4AF2-BD3A-1906F998D84B}');
INSERT INTO "sysModules" VALUES (32, 'Реализация по контрагентам', '06', 0, '{B7BA5F81-3FA3-4E10-AF32-EF54C4976009}');
INSERT INTO "sysModules" VALUES (33, 'Виды оплаты', '06', 1, '{2630BA19-FF07-45A3-9CA5-7E1034ECBE27}');
INSERT INTO "sysModules" VALUES (34, 'Категории цен', '06', 1, '{2E26FB7F-073A-4042-9C59-3B7F4565CF6F}');
INSERT INTO "sysModules" VALUES (35, 'Журнал событий', '06', 1, '{36C85E18-91BA-46A1-BFAC-BAB011B693F9}');
INSERT INTO "sysModules" VALUES (36, 'Конфигурация ТРК', '06', 1, '{84FA5F47-3A79-4C8C-90ED-A1E36641AE74}');
INSERT INTO "sysModules" VALUES (37, 'Остатки товаров', '06', 0, '{82E456B8-7188-469F-9A49-5EB17DF6931D}');
INSERT INTO "sysModules" VALUES (38, 'Выбор вида оплаты (топливо)', '06', 0, '{D0DE39E8-01EF-448B-9385-60342F173423}');
INSERT INTO "sysModules" VALUES (39, 'Выбор вида оплаты (магазин)', '06', 0, '{9FB203A6-23BC-4E12-806F-BC0861C7CB05}');
INSERT INTO "sysModules" VALUES (40, 'Смены', '06', 1, '{0BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}');
INSERT INTO "sysModules" VALUES (41, 'Места хранения', '06', 1, '{3BBDED7C-C3A9-40B7-B039-0C04494389AA}');
INSERT INTO "sysModules" VALUES (42, 'Емкости', '06', 1, '{BF17BBDD-AFE2-468C-A43D-6F4B924243B1}');
INSERT INTO "sysModules" VALUES (43, 'Пользователи', '06', 1, '{DD1D43B2-E416-48CB-95C5-F355A2421F19}');
INSERT INTO "sysModules" VALUES (44, 'Вид главного окна и параметры ТРК', '06', 1, '{1BEDD929-25C2-4745-AE40-8940FA2CB89A}');
INSERT INTO "sysModules" VALUES (45, 'Единицы измерения', '06', 1, '{586FF75F-09B5-499A-A508-4C0F2B473982}');
INSERT INTO "sysModules" VALUES (46, 'Выгрузка сводных данных', '06', 0, '{A0F9057E-880A-436E-92D4-7A17A60218D4}');
INSERT INTO "sysModules" VALUES (47, 'Выгрузка в учетную систему', '06', 0, '{F07660CD-0C08-40E6-80F3-026FF7F320EF}');
INSERT INTO "sysModules" VALUES (48, 'Получение нефтепродукта сливом', '06', 0, '{185B69E6-2216-4F20-83A3-BF302D96B544}');
INSERT INTO "sysModules" VALUES (49, 'Отчеты по сменам', '06', 1, '{1BA110A8-3D3A-4FA1-8EE4-E0F87A3D3387}');
INSERT INTO "sysModules" VALUES (50, 'Произвольный чек', '06', 1, '{30465F9E-D978-4CC5-A4BF-81960AC1B357}');
INSERT INTO "sysModules" VALUES (51, 'Ручной подбор товара', '06', 0, '{8EFAD92B-3E11-42C0-A897-5940152CBDB5}');
INSERT INTO "sysModules" VALUES (52, 'Общий сброс ТРК', '06', 0, '{A4E9F65A-1302-4ED6-9DFD-4013BA2A5E17}');
INSERT INTO "sysModules" VALUES (53, 'Параметры рукавов', '06', 1, '{BAF23B6D-A574-48F5-A9D3-0338BD72162D}');
INSERT INTO "sysModules" VALUES (54, 'Изменение документов закрытых смен', '06', 1, '{BCAA33C3-38CE-4081-9219-8F7FB8C7AD8E}');
INSERT INTO "sysModules" VALUES (55, 'Блокировка рукавов', '06', 1, '{CD323814-4929-468E-ABB2-0C8E2849C43D}');
INSERT INTO "sysModules" VALUES (56, 'Журнал заказов ТРК', '06', 1, '{F6C9E073-0F61-4180-9611-810C6BDA6E74}');
INSERT INTO "sysModules" VALUES (57, 'Внесения и выплаты', '06', 0, '{FC57C5ED-D548-4BDA-AEA9-22836C3C4627}');

/* Screen descriptions. */
INSERT INTO "sysDescriptions" ("DescriptionID", "Description") VALUES (24,
'Настройки емкостей

Здесь описываются емкости станции: каждая емкость показана отдельной панелью.

"+" добавляет емкость с номером на единицу больше числа емкостей; "-" удаляет последнюю емкость (нельзя удалить емкость, к которой привязан рукав, и единственную емкость).

Для емкости задаются: вид нефтепродукта, объем (500 - 10000000 л) и высота (500 - 20000 мм), мертвый остаток в литрах и миллиметрах, аварийный уровень воды (ниже мертвого остатка), вычисленные объем и масса, код для учетной системы, уровнемер и его канал, признак виртуальной емкости.

Изменение объема или высоты емкости отключает ее калибровочную таблицу: таблицу нужно поправить и включить снова на странице "Калибровочные таблицы".

"Принять изменения" сохраняет текущую емкость.');

/* The administrator; its rights rows come with it, all granted. */
INSERT INTO "sysUsers" ("UserID", "Login", "PswHash", "ExtCode", "Deleted") VALUES (0, 'Администратор', '1', NULL, 0);
