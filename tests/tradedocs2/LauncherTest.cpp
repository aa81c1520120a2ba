// The settings page "Торговые документы": offered to every operator, one button per kind,
// a kind that is switched off reported by its own message.
#include "Docs2Fixture.h"

#include "backoffice/Docs/DocsSetupFrmUnit.h"
#include "core/LawUnit.h"
#include "platform/ui/MessageBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

namespace {

// Fetches the settings page from the plug-in manager and works it as an operator would, finding
// labels and buttons by object name and clicking them. A row number from 1 to 7 ties the parts
// together: Label3, SpeedButton3 and entry [2] of a text array belong to the same row. A click
// opens a modal window or a message, so its reply has to be queued in responder beforehand;
// pendingAnswers() at 0 afterwards shows that the reply was used. The tests differ in the login
// and in what Ini/TradeDocs.ini switches off.
class Launcher : public Docs2Test {};

// Section names for the ini file; they are written in one go, so their order has no bearing on the
// rows of the page.
const char* const Sections[] = {"InBill", "OutBill", "MoveItem", "ItemRest", "DebtRest", "InAct", "OutAct"};

TEST_F(Launcher, IsOfferedToAnOperatorWithoutRights)
{
    // The empty ID makes LogInWithLaw skip SetLaw, so the operator keeps zero rights on every
    // module, and the check below has to pass without any.
    LogInWithLaw(QString(), false, false);
    EXPECT_TRUE(CheckLaw(QString::fromLatin1(DocsSetupPluginGUID), 1));
    // One plug-in object is asked for two interfaces; if either is missing, the test stops before
    // using it.
    auto plugin = PluginManager->PluginByID(QString::fromLatin1(DocsSetupPluginGUID), true);
    auto frame = PluginInterface<IFrame>(plugin, IID_IFrame);
    auto setting = PluginInterface<ISettingPlugin>(plugin, IID_ISettingPlugin);
    ASSERT_TRUE(frame && setting);
    const TPluginInfo info = plugin->GetInfo();
    EXPECT_EQ(info.Name, "DocsSetup");
    EXPECT_EQ(info.Version, "1.0");
    EXPECT_EQ(info.Description, "Работа с торговыми документами");
    EXPECT_EQ(info.FileName, "DocsSetup");
    EXPECT_EQ(PluginManager->PluginInfoByID(QString::fromLatin1(DocsSetupPluginGUID)).Description, info.Description);

    QWidget* page = frame->Frame();
    ASSERT_TRUE(page);
    // Both interfaces must hand out the same widget, not build a second page.
    EXPECT_EQ(setting->Frame(nullptr), page);
    QStringList texts;
    for (QLabel* l : page->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Торговые документы"));
    ASSERT_TRUE(dynamic_cast<TDocListsFrm*>(page));
    auto* group = page->findChild<QGroupBox*>(QStringLiteral("GroupBox1"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->title(), "Магазин");
    const QStringList captions = {"Приходные накладные:", "Расходные накладные:", "Перемещение товаров:",
                                  "Ввод остатков товаров:", "Ввод остатков взаиморасчетов:", "Акт оприходования ТМЦ:",
                                  "Акт списания ТМЦ:"};
    // Tags count from 1 and the array from 0: tag 3 checks Label3 against captions[2],
    // "Перемещение товаров:".
    for (int tag = 1; tag <= 7; ++tag) {
        auto* label = page->findChild<QLabel*>(QStringLiteral("Label%1").arg(tag));
        auto* button = page->findChild<QToolButton*>(QStringLiteral("SpeedButton%1").arg(tag));
        ASSERT_TRUE(label && button);
        EXPECT_EQ(label->text(), captions[tag - 1]);
        EXPECT_EQ(button->text(), ">>");
        EXPECT_EQ(button->property("Tag").toInt(), tag);
    }
}

TEST_F(Launcher, AKindSwitchedOffIsReportedByItsOwnMessage)
{
    QByteArray ini;
    // Builds one block per kind, for example "[InBill]", then "Disabled=1", with CRLF line ends.
    for (const char* s : Sections) ini += QByteArray("[") + s + "]\r\nDisabled=1\r\n";
    dir->writeFile(QStringLiteral("Ini/TradeDocs.ini"), ini);
    LogInWithLaw(QString(), false, false);
    auto page = Plugin<TDocListsFrm>(DocsSetupPluginGUID);
    ASSERT_TRUE(page);
    const char* const messages[] = {"Модуль приходных накладных не найден", "Модуль расходных накладных не найден",
                                    "Модуль внутренних перемещений не найден", "Модуль остатков номенклатуры не найден",
                                    "Модуль остатков взаиморасчетов не найден", "Модуль акта оприходования ТМЦ не найден",
                                    "Модуль акта списания ТМЦ не найден"};
    for (int tag = 1; tag <= 7; ++tag) {
        // Queued before the click because the message box is answered while click() is still
        // running.
        responder->answer(QString::fromUtf8(messages[tag - 1]), lovir::No);
        page->findChild<QToolButton*>(QStringLiteral("SpeedButton%1").arg(tag))->click();
        EXPECT_EQ(responder->pendingAnswers(), 0) << tag;
        // Compares the beginning alone, so the message may carry further text after it.
        EXPECT_TRUE(responder->lastText().startsWith(QString::fromUtf8(messages[tag - 1]))) << responder->lastText().toStdString();
    }
    // A button without a kind is a fault of its own, and the page stays usable.
    responder->answer(QStringLiteral("TDocListsFrm.SpeedButtonClick"), lovir::No);
    // 8 is the first number past the seven rows; the handler is called directly to pass it.
    page->SpeedButtonClick(8);
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

TEST_F(Launcher, EachButtonOpensTheListOfItsRow)
{
    auto page = Plugin<TDocListsFrm>(DocsSetupPluginGUID);
    ASSERT_TRUE(page);
    const char* const captions[] = {"Приходные накладные", "Расходные накладные", "Внутренние перемещения",
                                    "Ввод остатков товаров", "Ввод остатков взаиморасчетов", "Акты оприходования товаров",
                                    "Акты списания товаров "};
    for (int tag = 1; tag <= 7; ++tag) {
        QString shown;
        // The handler runs inside click(), notes the window's title and ends the window with 0, so
        // shown is filled by the time click() returns.
        responder->modal([&](QWidget* w) {
            shown = w->windowTitle();
            return 0;
        });
        page->findChild<QToolButton*>(QStringLiteral("SpeedButton%1").arg(tag))->click();
        EXPECT_EQ(responder->pendingAnswers(), 0) << tag;
        EXPECT_EQ(shown, QString::fromUtf8(captions[tag - 1])) << tag;
    }
    // Seven lists opened without a single message in between.
    EXPECT_TRUE(responder->shown().isEmpty()) << responder->lastText().toStdString();

    // Only the outgoing bills switched off: the second button says so, the others still open.
    dir->writeFile(QStringLiteral("Ini/TradeDocs.ini"), "[OutBill]\r\nDisabled=1\r\n[InBill]\r\nDisabled=0\r\n");
    // The page was fetched before the file changed, so the button has to follow the new setting
    // without the page being built again.
    LogInWithLaw(QString(), false, false);
    responder->answer(QStringLiteral("Модуль расходных накладных не найден"), lovir::No);
    page->findChild<QToolButton*>(QStringLiteral("SpeedButton2"))->click();
    EXPECT_EQ(responder->pendingAnswers(), 0);
}

} // namespace
