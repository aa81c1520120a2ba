// Pictures of every reference book through the directories host and of the constants page, in
// the real settings window on the demo station. Run whole under Xvfb by BooksScreensRun; with
// LOVIRAZS_SCREENSHOT_DIR set the pictures are written there.
#include "BooksFixture.h"

#include "backoffice/Books/ConstsSetupUnit.h"
#include "backoffice/Books/DirectoriesSetupUnit.h"
#include "core/SettingFrm.h"

#include <QDir>
#include <QImage>
#include <QTreeWidget>

namespace {

// Picture names shared by both tests: the first saves a picture under each, the second looks for
// the file of each. The first eight stand in the same order as the captions in the test below,
// which picks them by index, and the constants page comes last. A book added or moved must change
// place in both lists.
const char* const Names[] = {"Books_Storages", "Books_VatRates", "Books_Units",  "Books_Prices", "Books_Goods",
                             "Books_Groups",   "Books_Firms",    "Books_Partners", "Books_Constants"};

void Save(QWidget* w, const QString& name)
{
    lovir::test::ExpectPicture(w, name);
}

// Adds nothing to the fixture but a suite name of its own, so that the filter BooksScreens.* picks
// the picture test and not BooksScreensRun.
class BooksScreens : public BooksTest {};

} // namespace

TEST_F(BooksScreens, EveryBookAndTheConstantsPageInTheSettingsWindow)
{
    // The tree names only two plug-ins. The eight books are not in it; they appear as children of
    // the directories node once the tree is loaded.
    dir->writeFile(QStringLiteral("Tree.xml"),
                   QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><TreeView>"
                                  "<Node PluginID=\"%1\" Name=\"Справочники\" InSession=\"False\"/>"
                                  "<Node PluginID=\"%2\" Name=\"Константы системы\" InSession=\"False\"/></TreeView>")
                       .arg(DirectoriesPluginGUID, ConstsPluginGUID)
                       .toUtf8());
    TSettingForm form(true);
    form.LoadTreeView(QStringLiteral("Tree.xml"));
    form.resize(1100, 640);
    form.show();
    const auto hosts = form.TreeView->findItems(QStringLiteral("Справочники"), Qt::MatchExactly);
    ASSERT_EQ(hosts.size(), 1);
    QTreeWidgetItem* host = hosts.first();
    ASSERT_EQ(host->childCount(), 8);
    const QStringList captions{"Места хранения", "Ставки НДС", "Единицы измерения", "Категории цен",
                               "Номенклатура",   "Группы номенклатуры", "Фирмы", "Контрагенты"};
    for (int i = 0; i < captions.size(); ++i) {
        SCOPED_TRACE(captions.at(i).toStdString());
        // The books sit below the host node, so the search has to be recursive, unlike the one for
        // the host itself.
        const auto found = form.TreeView->findItems(captions.at(i), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        form.TreeView->setCurrentItem(found.first());
        form.TreeViewChange(found.first());
        // One book at a time on the page.
        const auto books = form.Host->findChildren<TBookFrame*>();
        // Exactly one frame also proves that the book shown before has left the page.
        ASSERT_EQ(books.size(), 1);
        // An empty grid would still give a picture, but one that shows little of the book.
        EXPECT_GT(books.first()->Data()->recordCount(), 0);
        Save(&form, QString::fromLatin1(Names[i]));
    }
    const auto consts = form.TreeView->findItems(QStringLiteral("Константы системы"), Qt::MatchExactly);
    ASSERT_EQ(consts.size(), 1);
    form.TreeView->setCurrentItem(consts.first());
    form.TreeViewChange(consts.first());
    ASSERT_EQ(form.Host->findChildren<TConstsFrame*>().size(), 1);
    Save(&form, QStringLiteral("Books_Constants"));
    // No answer left over and no message shown: every page opened without a question or an error.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    EXPECT_TRUE(lovir::ShownMessages().isEmpty());
}

TEST(BooksScreensRun, UnderXvfb)
{
    // The child run has this variable set, so the skip keeps it from starting a further child.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("books-screens"));
    // Old pictures go first, or one left from an earlier run could pass the check at the end.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("BooksScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* name : Names) {
        SCOPED_TRACE(name);
        // QImage is null for a file that is absent as well as for one it cannot read, so this one
        // check covers both.
        EXPECT_FALSE(QImage(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"))).isNull());
    }
}
