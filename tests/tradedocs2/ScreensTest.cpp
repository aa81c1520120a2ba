// Pictures under Xvfb: the launcher page, and from its buttons the list and the editor of each
// kind of this folder, and a transfer's print preview.
#include "tests/tradedocs/TradeDocsFixture.h"

#include "backoffice/Docs/ActUnits.h"
#include "backoffice/Docs/DebtRestListUnit.h"
#include "backoffice/Docs/DocsSetupFrmUnit.h"
#include "backoffice/Docs/ItemRestListUnit.h"
#include "backoffice/Docs/MoveItemUnit.h"
#include "backoffice/Docs/StockDocPlugins.h"
#include "platform/report/ReportPreview.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QToolButton>

namespace {

// Takes the pictures in a second run of the same test program. PicturesOfTheStockDocuments starts
// that run under Xvfb with LOVIRAZS_SCREENSHOT_DIR set, and the variable decides which side is
// active: without it the picture test skips, with it the starting test skips, so runs can't nest.
// The child goes from launcher button to list to editor to preview through handlers queued one
// inside the other, and Picture() saves every window to the directory. The parent then checks the
// files.
class StockDocScreens : public TradeDocs {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the plug-ins are registered, and TearDown goes the
        // other way round.
        TradeDocs::SetUp();
        RegisterStockDocPlugins();
        RegisterDocsSetupPlugin();
    }
    void TearDown() override
    {
        // The index is looked up again for each GUID, so none is held across a removal.
        for (const TTradeDocKind* k : {&MoveItemKind(), &ItemRestKind(), &DebtRestKind(), &InActKind(), &OutActKind()})
            UnregisterPlugin(PluginIndexByID(k->PluginGUID));
        UnregisterPlugin(PluginIndexByID(QString::fromLatin1(DocsSetupPluginGUID)));
        TradeDocs::TearDown();
    }
};

// Shows the widget and saves what it paints as a file in the directory named by the environment
// variable, creating the directory if needed.
void Picture(QWidget* w, const QString& name)
{
    w->show();
    w->raise();
    // Showing, layout and painting go through the event queue; several rounds let events that
    // raise further events settle before the grab.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const QString out = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    QDir().mkpath(out);
    w->grab().save(QDir(out).filePath(name));
}

TEST_F(StockDocScreens, LauncherListsAndEditors)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "pictures are taken in the Xvfb run";
    auto page = std::dynamic_pointer_cast<TDocListsFrm>(PluginManager->PluginByID(QString::fromLatin1(DocsSetupPluginGUID), true));
    ASSERT_TRUE(page);
    page->resize(460, 340);
    Picture(page.get(), QStringLiteral("docs-launcher.png"));
    // Rows 3 to 7 of the launcher; goods chooses between a line with goods and quantity and a line
    // with partner and amount.
    const struct {
        int tag;
        const char* name;
        bool goods;
    } kinds[] = {{3, "moveitem", true}, {4, "itemrest", true}, {5, "debtrest", false}, {6, "inact", true}, {7, "outact", true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        bool listSeen = false, editorSeen = false;
        // Runs while the list is open from the click below. Each level queues the handler for the
        // next window before triggering the action that opens it.
        responder->modal([&](QWidget* w) {
            auto* list = qobject_cast<TTradeDocListForm*>(w);
            EXPECT_NE(list, nullptr);
            if (!list) return 0;
            listSeen = true;
            // Creates a document first, so that "Изменить" has a current one to open.
            list->Action(QStringLiteral("Новый"))->trigger();
            responder->modal([&](QWidget* e) {
                auto* ed = qobject_cast<TTradeDocEditForm*>(e);
                EXPECT_NE(ed, nullptr);
                if (!ed) return 0;
                editorSeen = true;
                ed->Action(QStringLiteral("Новый"))->trigger();
                if (k.goods) {
                    Choose(ed, "ItemID", 3);
                    Type(ed, "Quantity", "12");
                } else {
                    Choose(ed, "PartnerID", 2);
                    Type(ed, "Amount", "1500");
                }
                ed->resize(760, 420);
                Picture(ed, QStringLiteral("docs-%1-editor.png").arg(QLatin1String(k.name)));
                // The preview is pictured for the transfer alone, from inside its open editor.
                if (k.tag == 3) {
                    responder->modal([&](QWidget* p) {
                        p->resize(800, 900);
                        Picture(p, QStringLiteral("docs-moveitem-preview.png"));
                        return 0;
                    });
                    ed->Action(QStringLiteral("Печать"))->trigger();
                }
                // Picture() called show() on this window, so it is hidden again before the handler
                // returns.
                ed->hide();
                return 0;
            });
            list->Action(QStringLiteral("Изменить"))->trigger();
            list->resize(700, 400);
            Picture(list, QStringLiteral("docs-%1-list.png").arg(QLatin1String(k.name)));
            list->hide();
            return 0;
        });
        page->findChild<QToolButton*>(QStringLiteral("SpeedButton%1").arg(k.tag))->click();
        // The flags are set after the casts succeed, so they prove that both windows came up with
        // the expected type.
        EXPECT_TRUE(listSeen && editorSeen);
        EXPECT_EQ(responder->pendingAnswers(), 0);
    }
    page->hide();
}

TEST(StockDocScreensXvfb, PicturesOfTheStockDocuments)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("tradedocs2-screens"));
    // Clears pictures of an earlier run, so a file found below was made by this one.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(QStringLiteral("StockDocScreens.*"),
                                                                    {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    // A child whose test was skipped would also exit with 0, which is why the files themselves are
    // checked next.
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    QStringList names = {"docs-launcher.png", "docs-moveitem-preview.png"};
    // Two names per kind and the two above make 12 pictures.
    for (const char* k : {"moveitem", "itemrest", "debtrest", "inact", "outact"})
        names << QStringLiteral("docs-%1-list.png").arg(QLatin1String(k)) << QStringLiteral("docs-%1-editor.png").arg(QLatin1String(k));
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QImage image(QDir(out).filePath(name));
        ASSERT_FALSE(image.isNull());
        // The narrowest size asked for is the launcher's 460, so 300 leaves room while still
        // catching a window that was never laid out.
        EXPECT_GE(image.width(), 300);
    }
}

} // namespace
