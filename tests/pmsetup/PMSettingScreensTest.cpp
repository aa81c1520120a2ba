// Pictures of the payment-mode pages for a person to look at: the root page, the add page, the
// technical pumping instance's page, the order dialog in colours, a read-only user's page and
// the fuel payment screen with technical pumping chosen. Taken under Xvfb by PMSetupScreensRun;
// with LOVIRAZS_SCREENSHOT_DIR set the pictures are written there.
#include "PMPagesFixture.h"

#include "payments/TechPumping/frTechBleedingMain.h"

#include <QDir>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

using lovir::Ok;
using namespace PMSetting;

namespace {

const char* const Names[] = {"pm-root", "pm-add", "pm-tech-page", "pm-order", "pm-readonly", "tech-screen", "pm-cash-page"};

void Save(QWidget* w, const QString& name)
{
    lovir::test::ExpectPicture(w, name);
}

class PMSettingScreens : public PMPages {};

} // namespace

TEST_F(PMSettingScreens, PagesAndTheOrderDialog)
{
    Open();
    Save(form.get(), QStringLiteral("pm-root"));
    Add(QStringLiteral("Без скидки"), QStringLiteral("Наличные"));
    Add(QStringLiteral("Без скидки"), QStringLiteral("Карты"));
    Click(main->MainPage(), "AddDeviceButton");
    auto* tree = W<QTreeWidget>(main->AddPage, "TreeView");
    tree->setCurrentItem(tree->topLevelItem(0));
    Save(form.get(), QStringLiteral("pm-add"));
    responder->modal(PaymentNameBox(QString()));
    Click(main->AddPage, "AddButton");

    Choose(Page(QStringLiteral("Тех. прокачка")));
    W<QWidget>(Container(), "cbFuelReturn")->setProperty("checked", true);
    W<QLineEdit>(Container(), "Edit2")->setText(QStringLiteral("TECH"));
    Save(form.get(), QStringLiteral("pm-tech-page"));
    Choose(root);

    responder->modal([](QWidget* w) {
        auto* d = qobject_cast<TfPMOrder*>(w);
        EXPECT_NE(d, nullptr);
        if (!d) return 0;
        auto* lb = W<QListWidget>(d, "LB");
        for (int row = 0; row < 2; ++row) {
            lb->setCurrentRow(row);
            QTest::mouseClick(W<QToolButton>(d, "btnColor"), Qt::LeftButton);
        }
        lb->setCurrentRow(2);
        Save(d, QStringLiteral("pm-order"));
        return 0;
    });
    // Yellow for the first line, blue for the second.
    responder->color([n = 0](const QColor&) mutable { return n++ == 0 ? QColor(255, 255, 0) : QColor(0, 0, 255); });
    Click(main->MainPage(), "OrderButton");

    const int user = AddUser(QStringLiteral("kassir"));
    SetLaw(user, PMSettingPluginID, true, false);
    CurrentUserID = user;
    Choose(Page(QStringLiteral("Наличные")));
    Choose(root);
    Save(form.get(), QStringLiteral("pm-readonly"));
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

// In a settings window smaller than its own default size a kind's page keeps the room it
// needs; what does not fit scrolls.
TEST_F(PMSettingScreens, KindPagesKeepTheirSizeInASmallWindow)
{
    Open();
    Add(QStringLiteral("Без скидки"), QStringLiteral("Наличные"));
    form->resize(940, 540);
    for (const QString& name : {QStringLiteral("Наличные")}) {
        SCOPED_TRACE(name.toStdString());
        Choose(Page(name));
        QCoreApplication::processEvents();
        const QList<QWidget*> pages =
            W<QWidget>(Container(), "Host")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(pages.size(), 1);
        QWidget* page = pages.first();
        EXPECT_GE(page->height(), page->minimumSizeHint().height());
        EXPECT_GE(page->width(), page->minimumSizeHint().width());
        // Its last line is reached by scrolling.
        auto* scroll = Container()->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        EXPECT_LE(page->mapTo(scroll->viewport(), QPoint(0, page->height())).y(), scroll->viewport()->height());
        Save(form.get(), QStringLiteral("pm-cash-page"));
    }
}

TEST(PMSetupScreensRun, UnderXvfb)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("pmsetup-screens"));
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run = lovir::test::RunSelfUnderXvfb(
        QStringLiteral("PMSettingScreens.*:TechStation.TenLitresAndFiveMillilitres"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* name : Names) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 200);
    }
}
