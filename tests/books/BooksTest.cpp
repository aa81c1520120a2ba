// The reference books on the demo station: defaults, edits read back elsewhere, deletes, the
// reference refusal, locks and rights, partner 36 and the price-category loop.
#include "BooksFixture.h"

#include "backoffice/Books/DirectoriesSetupUnit.h"
#include "core/DescriptionUnit.h"
#include "backoffice/Books/ItemSetupUnit.h"
#include "core/LawUnit.h"
#include "core/SettingFrm.h"
#include "tests/support/Drive.h"

#include <QClipboard>
#include <QPushButton>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidgetItem>

namespace {

// Drives the book pages against a real database and judges every step twice: by the page's own
// data set and by the row as Fresh reads it back. Two parameterised suites run one scenario over
// several books, while the later tests cover rules that belong to a single book, to the host or to
// the settings window. Answers to message boxes are queued in the responder before the action that
// raises them, and a pending count of 0 afterwards proves that the box came up. Checks with Free
// and on WriteTr show that a finished or refused action leaves neither a row lock nor an open
// write transaction behind.
struct BookCase {
    const char* name;
    QString guid, table, key;
    QString fields;      // the new row's columns joined with '|'
    QString defaults;    // what a new row holds in them
    // The stored text often differs from the typed one: "-12,5" in a VAT rate is kept as "12.50",
    // a category picked by its name is kept as its key, and an empty text in a required name is
    // replaced by a default name.
    QString editField, editText, edited;   // a cell typed, and the column as stored
};

// Builds one SQL expression that returns several columns as a single string, so that a whole row
// can be compared at once. "Name|Tax" becomes two casts joined by '|', and a fresh VAT rate then
// reads "Новая ставка НДС|0.00".
QString Joined(const QString& fields)
{
    QStringList parts;
    // Concatenation with NULL gives NULL in SQL, so without COALESCE a single empty column would
    // wipe out the whole string. The marker also keeps NULL apart from an empty text.
    for (const QString& f : fields.split(QLatin1Char('|'))) parts << QStringLiteral("COALESCE(CAST(\"%1\" AS VARCHAR(100)), '<null>')").arg(f);
    return parts.join(QStringLiteral(" || '|' || "));
}

class EveryBook : public BooksTest, public ::testing::WithParamInterface<BookCase> {};

} // namespace

TEST_P(EveryBook, AddsWithDefaultsEditsAndDeletesAnUnusedRow)
{
    const BookCase& c = GetParam();
    // The own firm is read right before a storage is made.
    Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "Value" = 0 WHERE "ConstID" = 10)"));
    // Must be read before the new row exists, otherwise the new group itself could be the minimum
    // and the comparison below would fail.
    const qint64 lowestGroup = Scalar(QStringLiteral(R"(SELECT MIN("ItemsGrpID") FROM "dcItemsGrps")")).toLongLong();
    auto book = Open(c.guid);
    ASSERT_TRUE(book);
    const int before = book->Data()->recordCount();
    book->Button("tbNew")->click();
    ASSERT_EQ(book->Data()->recordCount(), before + 1);
    // The button inserts and posts in one go, so the row is already stored with its defaults and
    // can be read from outside the page.
    EXPECT_FALSE(book->Data()->isEditing());
    // Taken while the new row is still current; every later query finds the row by this key,
    // wherever the page moves afterwards.
    const QVariant id = book->Data()->fieldByName(c.key);
    const QString select = QStringLiteral("SELECT %1 FROM \"%2\" WHERE \"%3\" = :id").arg(Joined(c.fields), c.table, c.key);
    EXPECT_EQ(Fresh(select, {{"id", id}}).toString(), c.defaults);
    if (c.table == QLatin1String("dcItemsGrps")) {
        // New groups take keys below the lowest one in use: with a minimum of 0, for example, the
        // new key has to be negative.
        EXPECT_LT(id.toLongLong(), lowestGroup);
    }

    // The columns chosen for these cases are posted together with the cell, so no PostPending is
    // needed before reading the value back. Other columns wait until the row is left, as OKPO does
    // in a later test.
    ASSERT_TRUE(Type(book->List(), c.editField, c.editText));
    EXPECT_FALSE(book->Data()->isEditing());
    // The cast makes the comparison textual, so the scale counts too: a rate has to come back as
    // "12.50" and not as "12.5".
    EXPECT_EQ(Fresh(QStringLiteral("SELECT CAST(\"%1\" AS VARCHAR(100)) FROM \"%2\" WHERE \"%3\" = :id").arg(c.editField, c.table, c.key),
                    {{"id", id}}).toString(), c.edited);
    EXPECT_TRUE(Free(c.table, c.key, id));

    // Queued before the click, because the question comes up while the click is still being
    // handled.
    responder->answer(QStringLiteral("Удаление записи. Продолжать?..."), lovir::Ok);
    book->Button("tbDelete")->click();
    // Looking for the key itself, and not just at the row count, proves that the new row went and
    // not a neighbour.
    EXPECT_EQ(Fresh(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"%2\" = :id").arg(c.table, c.key), {{"id", id}}).toInt(), 0);
    EXPECT_EQ(book->Data()->recordCount(), before);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// The last argument turns each case's name into the test's suffix, as in
// "Books/EveryBook.AddsWithDefaultsEditsAndDeletesAnUnusedRow/Firms", so names must be unique and
// made of letters, digits or underscores. Two cases type an empty name: a unit gets its creation
// default back, while a price category gets "Новый тип цен", which differs from the "Новый тип
// цены" of a new row. The partner's sum "123456789,12" has exactly 12 characters, the longest that
// the credit field takes.
INSTANTIATE_TEST_SUITE_P(
    Books, EveryBook,
    ::testing::Values(
        BookCase{"Firms", FirmBookGUID, "dcFirms", "FirmID", "Name|FullName", "Новая Фирма|Новая Фирма", "Inn", "7700000001", "7700000001"},
        BookCase{"Storages", StorageBookGUID, "dcStorages", "StorageID", "Name|FullName|FirmID",
                 "Новое место хранения|Новое место хранения|0", "Name", "Склад 3", "Склад 3"},
        BookCase{"VatRates", NdsBookGUID, "dcNds", "NdsID", "Name|Tax", "Новая ставка НДС|0.00", "Tax", "-12,5", "12.50"},
        BookCase{"Units", UnitsBookGUID, "dcUnits", "UnitID", "Name|FullName|ExtCode", "Новая единица измерения|Новая единица измерения|<null>",
                 "Name", "", "Новая единица измерения"},
        BookCase{"Groups", ItemGroupsBookGUID, "dcItemsGrps", "ItemsGrpID", "Name|PriceID|ParentID", "Новая группа|0|0", "PriceID",
                 "Розничная", "1"},
        BookCase{"Prices", PriceBookGUID, "dcPrices", "PriceID", "Name|BasePriceID|ProcentValue|CurrencyValue|WithinNDS",
                 "Новый тип цены|0|0.00|0.00|0", "Name", "", "Новый тип цен"},
        BookCase{"Partners", PartnerBookGUID, "dcPartners", "PartnerID", "Name|FullName|PriceID|SaleDebt",
                 "Новый контрагент|Новый контрагент|0|0.00", "SaleDebt", "123456789,12", "123456789.12"}),
    [](const ::testing::TestParamInfo<BookCase>& info) { return std::string(info.param.name); });

namespace {

// One row that must survive deletion, given by its table, key column and key value. The row has to
// be referred to by another table before the page tries to delete it.
struct UsedCase {
    const char* name;
    QString guid, table, key;
    int id;
};

class UsedRow : public BooksTest, public ::testing::WithParamInterface<UsedCase> {};

} // namespace

// A row others refer to is refused with the reference message, kept, and left unlocked.
TEST_P(UsedRow, IsRefusedKeptAndLeftFree)
{
    const UsedCase& c = GetParam();
    // Partner 500 goes in before the document that names it, and both before the page opens, so
    // that the page's rows already include the partner. The inserts run for every case, though
    // only the partner case looks for key 500.
    Exec(QStringLiteral(R"(INSERT INTO "dcPartners" ("PartnerID", "Name", "FullName") VALUES (500, 'С документом', 'С документом'))"));
    Exec(QStringLiteral(R"(INSERT INTO "trInBillH" ("InBillHID", "NDoc", "PriceID", "PartnerID", "StorageID") VALUES (500, 500, 2, 500, 1))"));
    auto book = Open(c.guid);
    ASSERT_TRUE(book);
    // DeleteAction works on the current row, so a failed locate has to stop the test before some
    // other row is deleted.
    ASSERT_TRUE(book->Data()->locate(c.key, c.id));
    const int before = book->Data()->recordCount();
    // Two boxes come one after the other: the question, confirmed here, and then the refusal once
    // the database has turned the delete down. The answers are queued in that order.
    responder->answer(QStringLiteral("Удаление записи. Продолжать?..."), lovir::Ok);
    responder->answer(QStringLiteral("Удаление записи невозможно. Существуют ссылки на текущую запись."), lovir::Ok);
    book->DeleteAction();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_EQ(book->Data()->recordCount(), before);
    // The refused delete must also leave the page standing on the same row, not on a neighbour.
    EXPECT_EQ(book->Data()->fieldByName(c.key).toInt(), c.id);
    EXPECT_EQ(Fresh(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE \"%2\" = :id").arg(c.table, c.key), {{"id", c.id}}).toInt(), 1);
    // A failed delete has already opened the write transaction, so it has to be closed on this
    // path as well; left open, it could keep the row locked for other workplaces.
    EXPECT_FALSE(book->WriteTr()->inTransaction());
    EXPECT_TRUE(Free(c.table, c.key, c.id));
}

// Key 500 exists only because the test body inserts it; the rows with key 1 and the references to
// them have to be in the station's data beforehand.
INSTANTIATE_TEST_SUITE_P(Books, UsedRow,
                         ::testing::Values(UsedCase{"FirmWithAStorage", FirmBookGUID, "dcFirms", "FirmID", 1},
                                           UsedCase{"UnitOfGoods", UnitsBookGUID, "dcUnits", "UnitID", 1},
                                           UsedCase{"GoodsWithStock", ItemBookGUID, "dcItems", "ItemID", 1},
                                           UsedCase{"VatRateOfGoods", NdsBookGUID, "dcNds", "NdsID", 1},
                                           UsedCase{"PartnerWithADocument", PartnerBookGUID, "dcPartners", "PartnerID", 500},
                                           UsedCase{"PriceOfAPartner", PriceBookGUID, "dcPrices", "PriceID", 1}),
                         [](const ::testing::TestParamInfo<UsedCase>& info) { return std::string(info.param.name); });

// Follows one firm through three ways of storing a change: leaving the row, clearing a cell that
// posts at once, and applying the memo.
TEST_F(BooksTest, EditsStoredByAnotherCellOrTheMemoAreReadBackElsewhere)
{
    auto book = Open(FirmBookGUID);
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("FirmID"), 1));
    // OKPO is stored when the row is left, not with the cell.
    ASSERT_TRUE(Type(book->List(), QStringLiteral("OKPO"), QStringLiteral("12345678")));
    // The typed text is in the page's row but not in the table yet: the data set is still editing
    // and the database still holds NULL. This also requires the firm to start without an OKPO.
    EXPECT_TRUE(book->Data()->isEditing());
    EXPECT_TRUE(Fresh(QStringLiteral(R"(SELECT "OKPO" FROM "dcFirms" WHERE "FirmID" = 1)")).isNull());
    // Stands in for leaving the row and posts whatever the list still holds.
    book->List()->PostPending();
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "OKPO" FROM "dcFirms" WHERE "FirmID" = 1)")).toString(), QStringLiteral("12345678"));
    // Clearing a text stores NULL.
    ASSERT_TRUE(Type(book->List(), QStringLiteral("Inn"), QString()));
    EXPECT_TRUE(Fresh(QStringLiteral(R"(SELECT "Inn" FROM "dcFirms" WHERE "FirmID" = 1)")).isNull());
    // The memo holds the note of the current row.
    book->Memo()->setPlainText(QStringLiteral("Примечание фирмы"));
    // The memo's text belongs to the row's note, and Apply has to carry it into the table without
    // any cell being touched.
    book->Apply(false);
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "Rem" FROM "dcFirms" WHERE "FirmID" = 1)")).toString(), QStringLiteral("Примечание фирмы"));
    EXPECT_FALSE(book->WriteTr()->inTransaction());
}

// Refused sums must leave three things untouched: the stored value, the browsing state of the data
// set and the row's lock.
TEST_F(BooksTest, PartnerCellsKeepTheirRules)
{
    auto book = Open(PartnerBookGUID);
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("PartnerID"), 2));
    const QString debt = QStringLiteral(R"(SELECT CAST("SaleDebt" AS VARCHAR(30)) FROM "dcPartners" WHERE "PartnerID" = 2)");
    // The starting debt is read and not written down, so the test does not depend on the value in
    // the station's data.
    const QString before = Fresh(debt).toString();
    // Each pair is a typed text and the message it brings. An empty text is dropped silently, so
    // it has no message. "1234567890,12" is 13 characters and fails on length, while "много" and
    // "-5-" are short enough and fail because they are no numbers. The \r is part of the message
    // and has to match.
    const std::pair<QString, QString> refusals[] = {
        {QString(), QString()},
        {QStringLiteral("1234567890,12"), QStringLiteral("Значение поля \"Кредит\"\rне может быть длиннее 12 символов (введено 13)")},
        {QStringLiteral("много"), QStringLiteral("Значение поля \"Кредит\"\rдолжно быть в диапазоне -99999999999..99999999999")},
        {QStringLiteral("-5-"), QStringLiteral("Значение поля \"Кредит\"\rдолжно быть в диапазоне -99999999999..99999999999")}};
    for (const auto& [refused, message] : refusals) {
        SCOPED_TRACE(refused.toStdString());
        // For the silent case nothing is queued.
        if (!message.isEmpty()) responder->answer(message, lovir::Ok);
        Type(book->List(), QStringLiteral("SaleDebt"), refused);
        EXPECT_EQ(responder->pendingAnswers(), 0);
        EXPECT_EQ(Fresh(debt).toString(), before);
        EXPECT_FALSE(book->Data()->isEditing());
        EXPECT_TRUE(Free(QStringLiteral("dcPartners"), QStringLiteral("PartnerID"), 2));
    }
    // The price category cannot be cleared; another one can be chosen.
    ASSERT_TRUE(Type(book->List(), QStringLiteral("PriceID"), QStringLiteral("Розничная")));
    // The list is typed into by name but the table keeps the key, here 1 for "Розничная".
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "PriceID" FROM "dcPartners" WHERE "PartnerID" = 2)")).toInt(), 1);
}

// The fixed partner is refused without a word: no answer is queued, and the list of shown messages
// has to stay empty.
TEST_F(BooksTest, Partner36IsGreyAndNeitherChangedNorDeleted)
{
    auto book = Open(PartnerBookGUID);
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("PartnerID"), FixedPartnerID));
    const QModelIndex cell = book->List()->Model()->index(book->Data()->currentRow(), 1);
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(192, 192, 192));
    // Any other row serves for comparison: row 1 when the fixed partner is first, otherwise row 0.
    // The book therefore needs at least two partners.
    const QModelIndex other = book->List()->Model()->index(book->Data()->currentRow() == 0 ? 1 : 0, 1);
    // An invalid value leaves the colour to the view, which is how ordinary rows are drawn.
    EXPECT_FALSE(other.data(Qt::ForegroundRole).isValid());
    // The query spells out 36 while the search above uses FixedPartnerID, so the two have to stay
    // equal.
    const QString name = QStringLiteral(R"(SELECT "Name" FROM "dcPartners" WHERE "PartnerID" = 36)");
    const QString was = Fresh(name).toString();
    // False means that the cell took no text at all, so there is nothing to post or undo.
    EXPECT_FALSE(Type(book->List(), QStringLiteral("Name"), QStringLiteral("Чужое")));
    book->DeleteAction();
    EXPECT_EQ(Fresh(name).toString(), was);
    EXPECT_FALSE(book->WriteTr()->inTransaction());
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(lovir::ShownMessages().isEmpty());
}

TEST_F(BooksTest, ARowAnotherWorkplaceHoldsGivesTheWarningAtOnce)
{
    auto book = Open(FirmBookGUID);
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("FirmID"), 1));
    auto other = Other();
    // Lives until the rollback below, so the row stays held through both attempts of the page.
    Transaction holding(other.get(), TransactionParams::readCommittedWrite());
    // Setting the name to itself changes no data, yet an update makes the database hold the row
    // for this transaction until it ends.
    Query::scalar(&holding, QStringLiteral(R"(UPDATE "dcFirms" SET "Name" = "Name" WHERE "FirmID" = 1)"));
    responder->answer(QStringLiteral("Запись заблокирована другим пользователем"), lovir::Ok);
    EXPECT_FALSE(Type(book->List(), QStringLiteral("Name"), QStringLiteral("Другая")));
    // Editing and deleting each ask for the row on their own, so each brings its own warning and
    // needs its own answer.
    responder->answer(QStringLiteral("Запись заблокирована другим пользователем"), lovir::Ok);
    book->DeleteAction();
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_FALSE(book->Data()->isEditing());
    EXPECT_FALSE(book->WriteTr()->inTransaction());
    // Ends the other workplace's hold; as its update changed nothing, the firm must be found just
    // as before.
    holding.rollback();
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT COUNT(*) FROM "dcFirms" WHERE "FirmID" = 1)")).toInt(), 1);
}

// An edit given up (Esc) and a delete cancelled let the row's lock go at once.
TEST_F(BooksTest, AbandonedEditsAndCancelledDeletesReleaseTheLock)
{
    auto book = Open(UnitsBookGUID);
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("UnitID"), 2));
    // The text is typed but given up before it is posted; the last name check finds the unit still
    // called "л".
    ASSERT_TRUE(TypeAndEscape(book->List(), QStringLiteral("Name"), QStringLiteral("литры")));
    EXPECT_FALSE(book->Data()->isEditing());
    EXPECT_TRUE(Free(QStringLiteral("dcUnits"), QStringLiteral("UnitID"), 2));
    // The question is answered with Cancel this time. The lock check after it matters because the
    // row may be taken before the user has decided.
    responder->answer(QStringLiteral("Удаление записи. Продолжать?..."), lovir::Cancel);
    book->DeleteAction();
    EXPECT_TRUE(Free(QStringLiteral("dcUnits"), QStringLiteral("UnitID"), 2));
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcUnits" WHERE "UnitID" = 2)")).toString(), QStringLiteral("л"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(BooksTest, ReadRightAloneShowsRowsAndRefusesChangesNoRightGivesTheEmptyPage)
{
    const int user = AddUser(QStringLiteral("kassir"));
    // The user and the rights are put in place before the host is made, so the pages see them from
    // the start.
    CurrentUserID = user;
    // Firms may be read but not changed. Partners get no entry at all, which is the case of no
    // right.
    SetLaw(user, FirmBookGUID, true, false);
    auto host = MakeWidgetPlugin<TDirectoriesSetupFrame>(PluginManager, true);
    // Declared after the host, so the tree item and the children that it owns are destroyed first.
    QTreeWidgetItem root(QStringList{QStringLiteral("Справочники")});
    host->AssignNode(&root);
    // All eight books are listed whatever the user's rights; a missing right shows only when a
    // node is opened.
    ASSERT_EQ(root.childCount(), 8);
    QTreeWidgetItem* firms = root.child(6);
    QTreeWidgetItem* partners = root.child(7);
    // Guards the fixed child numbers: a changed order of nodes stops here and not in a puzzling
    // failure further down.
    ASSERT_EQ(firms->text(0), QStringLiteral("Фирмы"));
    auto* book = dynamic_cast<TBookFrame*>(host->Frame(firms));
    ASSERT_TRUE(book);
    EXPECT_GT(book->Data()->recordCount(), 0);
    EXPECT_FALSE(book->Button("tbNew")->isEnabled());
    EXPECT_FALSE(book->Button("tbDelete")->isEnabled());
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("FirmID"), 1));
    const int before = book->Data()->recordCount();
    EXPECT_FALSE(Type(book->List(), QStringLiteral("Name"), QStringLiteral("Чужая")));
    // Called directly, as the disabled buttons would swallow a click. The actions have to refuse
    // by themselves, because keys can reach them too.
    book->NewAction();
    book->DeleteAction();
    EXPECT_EQ(book->Data()->recordCount(), before);
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcFirms" WHERE "FirmID" = 1)")).toString(),
              Scalar(QStringLiteral(R"(SELECT "Name" FROM "dcFirms" WHERE "FirmID" = 1)")).toString());
    // No right on partners: the host's own empty page, and no book alive.
    EXPECT_EQ(host->Frame(partners), host.get());
    // Asking for partners has also released the firms page, so the plain pointer taken above must
    // not be used from here on.
    EXPECT_FALSE(host->Book());
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// One book at a time; an edit still pending in one book is stored before the next is shown.
TEST_F(BooksTest, TheHostKeepsOneBookAndStoresAPendingEditFirst)
{
    auto host = MakeWidgetPlugin<TDirectoriesSetupFrame>(PluginManager, true);
    QTreeWidgetItem root(QStringList{QStringLiteral("Справочники")});
    host->AssignNode(&root);
    QStringList captions;
    QList<int> numbers;
    // Collects each node's caption and the number kept in its user data, so that order and
    // numbering can be compared as whole lists. The nodes do not follow their numbers: "Фирмы" has
    // 1000 but stands seventh.
    for (int i = 0; i < root.childCount(); ++i) {
        captions << root.child(i)->text(0);
        numbers << root.child(i)->data(0, Qt::UserRole).toInt();
    }
    EXPECT_EQ(captions, (QStringList{"Места хранения", "Ставки НДС", "Единицы измерения", "Категории цен", "Номенклатура",
                                     "Группы номенклатуры", "Фирмы", "Контрагенты"}));
    EXPECT_EQ(numbers, (QList<int>{2000, 3000, 5000, 6000, 7000, 9000, 1000, 8000}));
    // A second call on the same root must not add the nodes again.
    host->AssignNode(&root);
    EXPECT_EQ(root.childCount(), 8);

    // QPointer turns null when the frame is deleted, which lets the test see that a page has gone
    // without touching freed memory.
    QPointer<TBookFrame> firms = dynamic_cast<TBookFrame*>(host->Frame(root.child(6)));
    ASSERT_TRUE(firms);
    ASSERT_TRUE(firms->Data()->locate(QStringLiteral("FirmID"), 1));
    ASSERT_TRUE(Type(firms->List(), QStringLiteral("KPP"), QStringLiteral("770101001")));
    // KPP waits for the row to be left, so there really is an unposted edit when the next book is
    // asked for.
    ASSERT_TRUE(firms->Data()->isEditing());
    QPointer<TBookFrame> partners = dynamic_cast<TBookFrame*>(host->Frame(root.child(7)));
    ASSERT_TRUE(partners);
    // The old page is gone as soon as the new one is returned, so its edit must have been stored
    // during that same call.
    EXPECT_FALSE(firms);
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "KPP" FROM "dcFirms" WHERE "FirmID" = 1)")).toString(), QStringLiteral("770101001"));
    EXPECT_TRUE(Free(QStringLiteral("dcFirms"), QStringLiteral("FirmID"), 1));
    // No node means no book: the host shows itself and drops the page it had.
    EXPECT_EQ(host->Frame(nullptr), host.get());
    EXPECT_FALSE(partners);
    QPointer<TBookFrame> goods = dynamic_cast<TBookFrame*>(host->Frame(root.child(4)));
    ASSERT_TRUE(goods);
    // Apply on the host closes the open book too and reports success.
    EXPECT_TRUE(host->Apply(false));
    EXPECT_FALSE(goods);
    EXPECT_TRUE(QFile::exists(DirectoriesIni()));
}

TEST_F(BooksTest, APriceCategoryLoopIsRefusedAndTheStoredRowsStay)
{
    auto book = Open(PriceBookGUID);
    // Gives all categories as "key:base" pairs in one string, such as "1:0,2:1". Sorting them in
    // the inner select keeps the order steady, so equal strings mean that no base has changed.
    const QString bases = QStringLiteral(R"(SELECT LIST("PriceID" || ':' || "BasePriceID", ',') FROM (SELECT * FROM "dcPrices" ORDER BY "PriceID"))");
    // Закупочная based on Розничная is fine; the other way round closes a loop.
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("PriceID"), 2));
    ASSERT_TRUE(Type(book->List(), QStringLiteral("BasePriceID"), QStringLiteral("Розничная")));
    // The base is posted when the row is left, not with the cell, and the rest of the test needs
    // it in the table.
    book->List()->PostPending();
    const QString stored = Fresh(bases).toString();
    EXPECT_TRUE(stored.contains(QStringLiteral("2:1")));
    // With 2 based on 1 already stored, giving 1 the base 2 closes the loop 1, 2, 1, and giving 1
    // itself as base closes the shortest loop there is.
    for (const QString& base : {QStringLiteral("Закупочная"), QStringLiteral("Розничная")}) {
        SCOPED_TRACE(base.toStdString());
        ASSERT_TRUE(book->Data()->locate(QStringLiteral("PriceID"), 1));
        // The cell takes the choice without complaint; the loop is looked for only at the post
        // below.
        ASSERT_TRUE(Type(book->List(), QStringLiteral("BasePriceID"), base));
        responder->answer(QStringLiteral("Циклическая ссылка..."), lovir::Ok);
        book->List()->PostPending();
        EXPECT_EQ(responder->pendingAnswers(), 0);
        // A refused post leaves the row in editing, so the user can choose another base.
        EXPECT_TRUE(book->Data()->isEditing());
        EXPECT_EQ(Fresh(bases).toString(), stored);
        // The edit has to be dropped by hand, since it would carry over into the next round and
        // keep the lock that is checked next.
        book->Data()->cancel();
        EXPECT_TRUE(Free(QStringLiteral("dcPrices"), QStringLiteral("PriceID"), 1));
    }
    // A category without a base carries no surcharge, whatever was typed.
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("PriceID"), 1));
    ASSERT_TRUE(Type(book->List(), QStringLiteral("ProcentValue"), QStringLiteral("15")));
    // The typed 15 has been replaced by zero on its way to the table.
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT CAST("ProcentValue" AS VARCHAR(20)) FROM "dcPrices" WHERE "PriceID" = 1)")).toString(),
              QStringLiteral("0.00"));
    // A renamed category is offered as a base at once.
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("PriceID"), 2));
    ASSERT_TRUE(Type(book->List(), QStringLiteral("Name"), QStringLiteral("Оптовая")));
    EXPECT_TRUE(book->List()->Model()->index(0, 2).data(DataSetModel::LookupTextsRole).toStringList().contains(QStringLiteral("Оптовая")));
}

// Only a loop gives "Циклическая ссылка..."; any other failed post goes to the error reporter.
TEST_F(BooksTest, AnotherFailedCategoryPostIsReportedAsAFailure)
{
    // The limit is put into the table itself, so that 150 passes the page's own checks and fails
    // only in the database.
    Exec(QStringLiteral(R"(ALTER TABLE "dcPrices" ADD CONSTRAINT "CK_Test_Percent" CHECK ("ProcentValue" < 100))"));
    auto book = Open(PriceBookGUID);
    ASSERT_TRUE(book->Data()->locate(QStringLiteral("PriceID"), 2));
    ASSERT_TRUE(Type(book->List(), QStringLiteral("BasePriceID"), QStringLiteral("Розничная")));
    // The base has to be stored first. A category without one gets its surcharge set to 0.00, and
    // then 150 would never reach the constraint.
    book->List()->PostPending();
    responder->answer(QStringLiteral("Проблемы при выполнении функции"), lovir::No);
    ASSERT_TRUE(Type(book->List(), QStringLiteral("ProcentValue"), QStringLiteral("150")));
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // The failure comes from the same post that can find a loop, so the test also makes sure that
    // the loop message was not used for it.
    for (const auto& m : lovir::ShownMessages()) EXPECT_FALSE(m.text.contains(QStringLiteral("Циклическая")));
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT CAST("ProcentValue" AS VARCHAR(20)) FROM "dcPrices" WHERE "PriceID" = 2)")).toString(),
              QStringLiteral("0.00"));
    EXPECT_FALSE(book->WriteTr()->inTransaction());
}

TEST_F(BooksTest, LayoutsAreKeptInTheDirectoriesFile)
{
    {
        auto book = Open(FirmBookGUID);
        // Column 1 belongs to the widths common to all books and column 5 to this book alone, so
        // both kinds of setting are covered.
        book->Grid()->setColumnWidth(1, 211);
        book->Grid()->setColumnWidth(5, 77);
    }
    // The modules are dropped and registered anew, so the widths can only come back from the
    // stored file and not from objects still in memory.
    ReleaseBuiltInModules();
    RegisterBuiltInModules();
    auto again = Open(FirmBookGUID);
    EXPECT_EQ(again->Grid()->columnWidth(1), 211);
    EXPECT_EQ(again->Grid()->columnWidth(5), 77);
    // The first two widths are shared by every book.
    auto units = Open(UnitsBookGUID);
    EXPECT_EQ(units->Grid()->columnWidth(1), 211);
}

TEST_F(BooksTest, DescriptionWithoutItsModuleSaysSo)
{
    // The registry outlives a single test, so the module has to be put back at the end.
    UnregisterPlugin(PluginIndexByID(QStringLiteral("{63CD668E-EE10-4C08-B537-D865996A4698}")));
    auto book = Open(NdsBookGUID);
    responder->answer(QStringLiteral("Модуль описаний объектов системы не найден."), lovir::Ok);
    book->DescriptionAction();
    // An EXPECT does not leave the function when it fails, so the registration below is reached in
    // that case as well.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    RegisterDescriptionPlugin();   // the next tests of the process find it again
}

// In the settings window: text still in a cell's editor is stored before the next book shows.
TEST_F(BooksTest, TheSettingsWindowStoresAnOpenCellBeforeAnotherBook)
{
    // A tree with the single node of the books plugin; the plugin adds its eight books under it
    // when the window loads the file.
    dir->writeFile(QStringLiteral("Tree.xml"),
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><TreeView>"
                                  "<Node PluginID=\"%1\" Name=\"Справочники\" InSession=\"False\"/></TreeView>")
                       .arg(DirectoriesPluginGUID)
                       .toUtf8());
    TSettingForm form(true);
    form.LoadTreeView(QStringLiteral("Tree.xml"));
    auto item = [&form](const QString& caption) {
        // The books are children of the plugin's node, hence the recursive search. A caption that
        // is not found gives a null item.
        return form.TreeView->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    };
    form.TreeViewChange(item(QStringLiteral("Фирмы")));
    QPointer<TBookFrame> firms = form.Host->findChild<TBookFrame*>();
    ASSERT_TRUE(firms);
    ASSERT_TRUE(firms->Data()->locate(QStringLiteral("FirmID"), 1));
    const QModelIndex cell = firms->List()->Model()->index(firms->Data()->currentRow(), firms->List()->Model()->columnOf(QStringLiteral("BIC")));
    firms->Grid()->setCurrentIndex(cell);
    firms->Grid()->edit(cell);
    ASSERT_TRUE(firms->Grid()->isEditingCell());
    // The text is put straight into the open editor with no Return, so neither the model nor the
    // data set knows of it yet when the node changes.
    firms->Grid()->viewport()->findChild<QLineEdit*>()->setText(QStringLiteral("044525225"));
    form.TreeViewChange(item(QStringLiteral("Контрагенты")));
    EXPECT_FALSE(firms);
    // Searching the host's children again shows that the firms page was replaced and not merely
    // hidden.
    EXPECT_EQ(form.Host->findChildren<TBookFrame*>().size(), 1);
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "BIC" FROM "dcFirms" WHERE "FirmID" = 1)")).toString(), QStringLiteral("044525225"));
    EXPECT_TRUE(Free(QStringLiteral("dcFirms"), QStringLiteral("FirmID"), 1));
}

// A control character that came into a partner's name (pasted, as no key types one) is refused
// with the reason, in the settings window's own loop; the name stays as it was.
TEST_F(BooksTest, AControlCharacterInANameIsRefusedWithTheReason)
{
    dir->writeFile(QStringLiteral("Tree.xml"),
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><TreeView>"
                                  "<Node PluginID=\"%1\" Name=\"Справочники\" InSession=\"False\"/></TreeView>")
                       .arg(DirectoriesPluginGUID)
                       .toUtf8());
    // Filled inside the window's handler and used after the window has closed, so both have to
    // live outside the lambda.
    QVariant partner;
    QString before;
    lovir::test::Drive d;
    // Everything up to the window's closing is done by keys from here. An ASSERT leaves only this
    // lambda, not the test.
    d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        ASSERT_TRUE(lovir::test::TabTo(s->TreeView));
        ASSERT_TRUE(lovir::test::ArrowTo(s->TreeView, QStringLiteral("Контрагенты")));
        auto* book = s->Host->findChild<TBookFrame*>();
        ASSERT_TRUE(book);
        DataSet* data = book->Data();
        const int key = data->fieldIndex(QStringLiteral("PartnerID"));
        // Looks for the first partner that may be edited, passing over key 0 and the fixed
        // partner, which would refuse the text for another reason.
        int row = 0;
        while (row < data->recordCount() && (data->value(row, key).toInt() == 0 || data->value(row, key).toInt() == FixedPartnerID)) ++row;
        ASSERT_LT(row, data->recordCount());
        partner = data->value(row, key);
        before = data->value(row, data->fieldIndex(QStringLiteral("Name"))).toString();
        lovir::DbGrid* grid = book->Grid();
        ASSERT_TRUE(lovir::test::TabTo(grid));
        ASSERT_TRUE(lovir::test::ArrowTo(grid, row));
        ASSERT_TRUE(lovir::test::ArrowToColumn(grid, book->List()->Model()->columnOf(QStringLiteral("Name"))));
        // The escape ends after 01 because the Cyrillic letter that follows is no hexadecimal
        // digit, so the text is "Лес", U+0001, "хоз".
        QGuiApplication::clipboard()->setText(QStringLiteral("Лес\x01хоз"));
        // Opens the editor, selects the old name, pastes over it and confirms, as a user would.
        lovir::test::Key(Qt::Key_F2);
        lovir::test::Key(Qt::Key_A, Qt::ControlModifier);
        lovir::test::Key(Qt::Key_V, Qt::ControlModifier);
        lovir::test::Key(Qt::Key_Return);
        ASSERT_TRUE(lovir::test::TabTo(s->BitBtn1));
        lovir::test::Key(Qt::Key_Return);
    });
    d.run([] { OpenSetting(true, QStringLiteral("Tree.xml")); });
    // Exactly one box may appear: the refusal must not come again when the window is closed with
    // its button.
    ASSERT_EQ(d.boxes.size(), 1) << d.boxes.join('|').toStdString();
    EXPECT_TRUE(d.boxes.first().contains(QStringLiteral("управляющий символ U+0001"))) << d.boxes.first().toStdString();
    EXPECT_TRUE(d.boxes.first().contains(QStringLiteral("Наименование")) || d.boxes.first().contains(QStringLiteral("Название")))
        << "named by the column's title: " << d.boxes.first().toStdString();
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "Name" FROM "dcPartners" WHERE "PartnerID" = :p)"), {{"p", partner}}).toString(), before);
}
