// Pictures of the bills taken on an Xvfb display, from the launcher page on: each list, each
// editor with its lines, and a bill's preview (the last test runs the first there and checks them).
#include "TradeDocsFixture.h"

#include "backoffice/Docs/DocsSetupFrmUnit.h"
#include "platform/report/ReportPreview.h"

#include <QImage>
#include <QTest>
#include <QToolButton>

namespace {

// Photographs the trade document windows on a virtual display and checks that the pictures came
// out. The work is split over two processes: the check test starts this same program again under
// Xvfb with a directory in an environment variable, and the screen test, which skips without that
// variable, walks from the launcher through list, editor and preview and saves each. The variable
// therefore decides which of the two tests runs.
void Save(QWidget* W, const QString& Name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    // The parent run deletes the directory beforehand, so it is created here.
    QDir().mkpath(dir);
    // A window grabbed before it is exposed may not be laid out yet; the pending events are
    // handled for the same reason.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(W));
    QApplication::processEvents();
    W->grab().toImage().save(dir + QLatin1Char('/') + Name);
}

// A suite of its own, so that the child's filter picks this test and not the check below.
class TradeDocScreens : public TradeDocs {};

TEST_F(TradeDocScreens, BillsOnTheDisplay)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "runs on the Xvfb display only";
    RegisterDocsSetupPlugin();
    auto launcher = PluginInterface<IFrame>(PluginManager->PluginByID(QString::fromLatin1(DocsSetupPluginGUID), true), IID_IFrame);
    ASSERT_TRUE(launcher);
    QWidget* page = launcher->Frame();
    page->resize(640, 420);
    page->show();
    Save(page, "launcher.png");

    // The tag selects the launcher's button, and each pair is an item key with the quantity to
    // type.
    struct Kind { int tag; const char* name; std::vector<std::pair<int, const char*>> lines; };
    const Kind kinds[] = {{1, "inbill", {{1, "12"}, {2, "6"}, {3, "48"}}}, {2, "outbill", {{1, "2"}, {3, "5"}}}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const QString name = QString::fromLatin1(k.name);
        // The handlers are nested as the windows are: each is set before the action that opens its
        // window, and the click further down starts the whole chain.
        responder->modal([&](QWidget* w) {
            auto* list = qobject_cast<TTradeDocListForm*>(w);
            EXPECT_NE(list, nullptr);
            if (!list) return 0;
            list->Action(QStringLiteral("Новый"))->trigger();
            // A second document, so that the list shows more than one row.
            list->Action(QStringLiteral("Новый"))->trigger();
            responder->modal([&](QWidget* e) {
                auto* ed = qobject_cast<TTradeDocEditForm*>(e);
                for (const auto& [item, qty] : k.lines) {
                    ed->Action(QStringLiteral("Новый"))->trigger();
                    Choose(ed, "ItemID", item);
                    Type(ed, "Quantity", QString::fromLatin1(qty));
                }
                Reader->Read(QStringLiteral("4600000000035"), Reader);
                ed->resize(900, 460);
                Save(ed, name + QStringLiteral("-editor.png"));
                responder->modal([&](QWidget* p) {
                    p->resize(900, 700);
                    Save(p, name + QStringLiteral("-preview.png"));
                    return 0;
                });
                ed->Action(QStringLiteral("Печать"))->trigger();
                return PressOK(ed);
            });
            list->Action(QStringLiteral("Изменить"))->trigger();
            list->resize(900, 420);
            // Taken after the editor has closed with OK, so the list shows the edited bill.
            Save(list, name + QStringLiteral("-list.png"));
            return 0;
        });
        page->findChild<QToolButton*>(QStringLiteral("SpeedButton%1").arg(k.tag))->click();
        EXPECT_EQ(Failures(), 0);
    }
    page->hide();
    // The frame is released before its plug-in is unregistered; TearDown does not unregister this
    // one.
    launcher.reset();
    UnregisterPlugin(PluginIndexByID(QString::fromLatin1(DocsSetupPluginGUID)));
}

TEST(TradeDocScreensCheck, TakenOnXvfb)
{
    // Keeps the child process from starting a child of its own.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("tradedocs-screens"));
    // Old pictures are removed, or a file from an earlier run could pass for a new one.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("TradeDocScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // A skipped test still exits with 0, so the exit code alone would not show that no picture was
    // taken.
    EXPECT_FALSE(run.output.contains(QStringLiteral("SKIPPED ]"))) << run.output.toStdString();
    for (const char* name : {"launcher.png", "inbill-list.png", "inbill-editor.png", "inbill-preview.png", "outbill-list.png",
                             "outbill-editor.png", "outbill-preview.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        // The image is null when the file is missing or cannot be read as a picture.
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 200);
    }
}

} // namespace
