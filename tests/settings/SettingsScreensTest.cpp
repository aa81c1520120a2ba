// Pictures of the new emulators, the card choice, the identifier's pop-up and the settings
// window with a display's frame. Run whole under Xvfb by SettingsScreensRun; with
// LOVIRAZS_SCREENSHOT_DIR set the pictures are written there.
#include "SettingsFixture.h"

#include "core/GUIDInfo.h"
#include "core/SettingFrm.h"
#include "devices/DrvSetting/DrvSettingFrame.h"
#include "devices/EmulatorDeviceUnit.h"
#include "devices/VirtualDisplay/VirtualCustomerDisplayUnit.h"
#include "devices/VirtualIdent/VirtualIdentifierUnit.h"
#include "devices/VirtualTerminal/VirtualTerminalUnit.h"

#include <QDir>
#include <QListWidget>
#include <QTest>

namespace {

// The parent run at the end loads one PNG for each name here, so a picture saved under a name that
// is not in this list is never checked for being there.
const char* const Names[] = {"DisplaySetup", "DisplayPanel", "IdentifierSetup", "IdentifierPanel", "TerminalSetup",
                             "TerminalPanel", "CardChoice", "IdentifierPopUp", "SettingsWindowDisplay"};

void Save(QWidget* w, const QString& name)
{
    lovir::test::ExpectPicture(w, name);
}

// A frame or panel in a host of the given size.
void Shoot(QWidget* w, const QString& name, QSize size)
{
    // The host lives on the stack, and a QWidget destroys the children it still has. The second
    // PlaceFilling therefore takes the widget out again before the host goes out of scope, since
    // the widget belongs to its driver.
    QWidget host;
    host.resize(size);
    PlaceFilling(w, &host);
    host.show();
    Save(&host, name);
    PlaceFilling(w, nullptr);
}

// The suite's name is part of the filter "SettingsScreens.*" that the parent run passes to its
// child. The dot keeps SettingsScreensRun out of that filter, so the child does not start itself
// again.
class SettingsScreens : public SettingsTest {};

} // namespace

TEST_F(SettingsScreens, NewEmulatorsDialogsAndTheSettingsWindow)
{
    auto display = std::dynamic_pointer_cast<TVirtualCustomerDisplayFrame>(
        Drivers()->CreateNewInstance(DisplayDriverID, QStringLiteral("Дисплей покупателя"), QString(), QString()));
    auto ident = std::dynamic_pointer_cast<TVirtualIdentifierFrame>(
        Drivers()->CreateNewInstance(IdentDriverID, QStringLiteral("Идентификатор"), QString(), QString()));
    auto terminal = std::dynamic_pointer_cast<TVirtualTerminalSetupFrame>(Drivers()->CreateNewInstance(
        TerminalDriverID, QStringLiteral("Терминал"), QString(),
        QStringLiteral("RowCount=3\r\nName1=Карта 1\r\nAmount1=500\r\nName2=Карта 2\r\nAmount2=1000\r\n")));
    // A cast gives null when the manager returns nothing or an object of another class, so all
    // three are checked before the first use.
    ASSERT_TRUE(display && ident && terminal);
    display->Display(QStringLiteral("Price=15.10\rAmount=562.48\rName=АИ-95\rQuantity=37.25\rPump=ТРК12\r"
                                    "EncashedAmount=999\rOrderType=До полного бака"));
    Shoot(display->Setup(), QStringLiteral("DisplaySetup"), QSize(612, 543));
    {
        // The block ends the host's life before the next picture; SetParent(nullptr) has to come
        // first, while the host still exists.
        QWidget host;
        host.resize(340, 62);
        display->SetParent(&host);
        host.show();
        Save(&host, QStringLiteral("DisplayPanel"));
        display->SetParent(nullptr);
    }
    Shoot(ident->Setup(), QStringLiteral("IdentifierSetup"), QSize(445, 300));
    {
        QWidget host;
        host.resize(259, 236);
        ident->SetParent(&host);
        host.show();
        Save(&host, QStringLiteral("IdentifierPanel"));
        // Ctrl+P over the main window: the same list in its own window.
        responder->modal([](QWidget* w) {
            Save(w, QStringLiteral("IdentifierPopUp"));
            return 0;
        });
        // The handler above must be in place before this key press, because the pop-up opens from
        // inside it. Once it closes, the panel must be back in the same host.
        QTest::keyClick(&host, Qt::Key_P, Qt::ControlModifier);
        EXPECT_EQ(ident->Panel()->parentWidget(), &host);
    }
    Shoot(terminal->Setup(), QStringLiteral("TerminalSetup"), QSize(445, 300));
    {
        QWidget host;
        host.resize(420, 200);
        terminal->SetParent(&host);
        host.show();
        Save(&host, QStringLiteral("TerminalPanel"));
        terminal->SetParent(nullptr);
    }
    responder->modal([](QWidget* w) {
        Save(w, QStringLiteral("CardChoice"));
        return 0;
    });
    responder->answer(QStringLiteral("Операция отменена пользователем"), lovir::Ok);
    // Two steps are queued for this one call: the card window closed with 0, then the message that
    // the user cancelled. The debit must then report -1.
    EXPECT_EQ(terminal->Debit(QString(), lovir::Currency::fromInt(1), lovir::Currency::fromInt(10)), -1);

    dir->writeFile(QStringLiteral("Tree.xml"),
                   QStringLiteral("<Tree><Node PluginID=\"%1\" Name=\"Оборудование\"/><Node PluginID=\"%2\" Name=\"Пользователи\"/></Tree>")
                       .arg(DrvSettingPluginID, QString::fromLatin1(UsersPluginGUID)).toUtf8());
    TSettingForm form(true);
    form.LoadTreeView(QStringLiteral("Tree.xml"));
    form.resize(1000, 700);
    form.show();
    const auto found = form.TreeView->findItems(QStringLiteral("Дисплей покупателя"), Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    form.TreeView->setCurrentItem(found.first());
    // The device is not written in Tree.xml; its entry comes from the instance created above. Its
    // page is brought up by calling the change handler directly with that entry.
    form.TreeViewChange(found.first());
    Save(&form, QStringLiteral("SettingsWindowDisplay"));
    // An answer left in the queue would mean that the expected message never appeared.
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST(SettingsScreensRun, UnderXvfb)
{
    // The variable is both the output folder and the mark of the child run, so setting it by hand
    // draws the pictures and skips this test.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("settings-screens"));
    // Old pictures go first, otherwise a file from an earlier run could stand in for one that was
    // not drawn.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("SettingsScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    for (const char* name : Names) {
        SCOPED_TRACE(name);
        // QImage is null for a missing file as well as for one it cannot decode, so one check
        // covers both.
        EXPECT_FALSE(QImage(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"))).isNull());
    }
}
