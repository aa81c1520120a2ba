// The constants page: values shown through each row's own select, chosen and committed at once.
#include "BooksFixture.h"

#include "backoffice/Books/ConstsSetupUnit.h"
#include "backoffice/LoadSysConstsUnit.h"

#include <QToolButton>

namespace {

// Checks how the constants page turns stored numbers into names, and how a choice travels from the
// cell to the table and on to the program's variables. Each test changes sysConsts first where it
// needs to, then opens the page and reads a row through Shown. Shown makes the asked row current,
// and later calls that work on the current row rely on this. Stored values are read with Fresh,
// apart from the page.
class ConstsPage : public BooksTest {
protected:
    std::shared_ptr<TConstsFrame> Page() { return Open<TConstsFrame>(ConstsPluginGUID); }
    static QString Shown(TConstsFrame& page, int constID)
    {
        if (!page.Data()->locate(QStringLiteral("ConstID"), constID)) return QStringLiteral("<none>");
        return page.List()->Model()->index(page.Data()->currentRow(), page.ValueColumn()).data().toString();
    }
};

} // namespace

TEST_F(ConstsPage, ShowsEveryConstantButTheHiddenOnesByName)
{
    // The two hidden constants are added before the page opens, so their absence cannot be blamed
    // on rows not read yet.
    Exec(QStringLiteral(R"(INSERT INTO "sysConsts" ("ConstID", "Name", "Value") VALUES (16, 'Скрытая 16', 0))"));
    Exec(QStringLiteral(R"(INSERT INTO "sysConsts" ("ConstID", "Name", "Value") VALUES (17, 'Скрытая 17', 0))"));
    auto page = Page();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->Data()->locate(QStringLiteral("ConstID"), 16));
    EXPECT_FALSE(page->Data()->locate(QStringLiteral("ConstID"), 17));
    EXPECT_EQ(page->Data()->recordCount(), Scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "sysConsts" WHERE "ConstID" NOT IN (16, 17))")).toInt());
    // The table holds a key here; the name comes from running the row's own select.
    EXPECT_EQ(Shown(*page, 7), QStringLiteral("Закупочная"));
    EXPECT_EQ(page->List()->Model()->index(0, 0).data(Qt::FontRole).value<QFont>().bold(), true);
    // Ins and Delete change nothing.
    const int rows = page->Data()->recordCount();
    EXPECT_FALSE(page->Button("tbNew")->isEnabled());
    // Called directly, since the disabled button would not let a click through.
    page->NewAction();
    page->DeleteAction();
    EXPECT_EQ(page->Data()->recordCount(), rows);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(ConstsPage, UndefinedObjectsAreNamedSo)
{
    // Without a select there is no telling what kind of object the number means. Constant 3 below
    // keeps its select, but no object has the key 999, and so it gets the other text.
    Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "LookupSQL" = NULL WHERE "ConstID" = 14)"));
    Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "Value" = 999 WHERE "ConstID" = 3)"));
    auto page = Page();
    EXPECT_EQ(Shown(*page, 14), QStringLiteral("Undefined object type"));
    // Works on constant 14, which the Shown call above has made current; with no select there is
    // nothing to choose from.
    EXPECT_TRUE(page->LoadChoices().isEmpty());
    EXPECT_EQ(Shown(*page, 3), QStringLiteral("Undefined object"));
}

TEST_F(ConstsPage, AChosenValueIsCommittedAtOnceAndTheLoaderGivesIt)
{
    auto page = Page();
    ASSERT_TRUE(page->Data()->locate(QStringLiteral("ConstID"), 3));
    ASSERT_TRUE(Type(page->List(), QStringLiteral("Value"), QStringLiteral("Склад")));
    EXPECT_FALSE(page->Data()->isEditing());
    // "Склад" was picked by name and is stored as key 2, with no separate post.
    EXPECT_EQ(Fresh(QStringLiteral(R"(SELECT "Value" FROM "sysConsts" WHERE "ConstID" = 3)")).toInt(), 2);
    EXPECT_EQ(Shown(*page, 3), QStringLiteral("Склад"));
    // Reads the constants from the table into the program's variables; constant 3 arrives in
    // DocStorageID.
    LoadSysConsts();
    EXPECT_EQ(DocStorageID, 2);
    // A value another workplace changes keeps its old text until the page is opened again.
    Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "Value" = 1 WHERE "ConstID" = 3)"));
    // Even a refresh keeps the text already looked up, although the table now says 1.
    page->RefreshAction();
    EXPECT_EQ(Shown(*page, 3), QStringLiteral("Склад"));
    EXPECT_FALSE(page->WriteTr()->inTransaction());
}

// The value travels as a parameter: a select built around a key that is no number still runs.
TEST_F(ConstsPage, TheValueIsAParameterOfTheRowsOwnSelect)
{
    Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "Value" = 2 WHERE "ConstID" = 11)"));
    auto page = Page();
    EXPECT_EQ(Shown(*page, 11), Scalar(QStringLiteral(R"(SELECT "Name" FROM "dcPartners" WHERE "PartnerID" = 2)")).toString());
    // A broken select is reported and shows no text.
    Exec(QStringLiteral(R"(UPDATE "sysConsts" SET "LookupSQL" = 'SELECT nothing FROM "dcNothing" ' WHERE "ConstID" = 12)"));
    // Brings the changed select into the page's row before its text is asked for.
    page->RefreshAction();
    responder->answer(QStringLiteral("Проблемы при выполнении функции"), lovir::No);
    EXPECT_EQ(Shown(*page, 12), QString());
    // Gives a report that waits in the event loop its turn before the answers are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(responder->pendingAnswers(), 0);
}
