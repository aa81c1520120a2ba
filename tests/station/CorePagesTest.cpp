// The station information, colour and view pages and the descriptions window, driven through
// their plug-in contracts as the settings window and other windows drive them.
#include "StationFixture.h"

#include "core/AZSInfoFr.h"
#include "core/ColorSetupFrm.h"
#include "core/DescriptionUnit.h"
#include "core/GUIDInfo.h"
#include "core/ViewSettingFr.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/ColorRef.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using lovir::MsgButton;

namespace {

// Gives the tests direct views of what the pages store, in the database and in the ini file, so
// that a result isn't judged by the page that wrote it.
class CorePages : public StationTest {
protected:
    // Queries the table itself and goes past the values CommonDM may hold. NULL and an empty
    // string both come back empty, so a test that must tell them apart uses Scalar directly.
    QString ProgConfig(const QString& name)
    {
        return Scalar(R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = :n)", {{"n", name}}).toString();
    }
    QString FirmName()
    {
        return Scalar(R"(SELECT "Name" FROM "dcFirms" WHERE "FirmID" = 1)").toString();
    }
    // Makes a new object for each check instead of keeping one across the writes of a page.
    lovir::IniFile Ini() { return lovir::IniFile(QStringLiteral("ini\\LocalSetting.ini")); }
    // The workplace started again: a new connection, nothing kept from the first one.
    void Restart()
    {
        // Goes down in the order plug-in manager, event log, data module, and comes up in reverse.
        // EventLog is set to null in between so that nothing can follow a pointer to the deleted
        // log. Callers release their own plug-ins first, as those came from the old manager.
        PluginManager.reset();
        delete EventLog;
        EventLog = nullptr;
        delete CommonDM;
        CommonDM = new TCommonDM();
        EventLog = new TEventLog();
        PluginManager = std::make_shared<TPluginManager>();
    }
    // Returns null when the plug-in isn't found, when it gives no frame or when the frame is of
    // another type, so callers check the result. The plug-in goes into the caller's pointer and
    // has to be held while the page is used.
    template <class TPage> TPage* Page(std::shared_ptr<ISettingPlugin>& plugin, const char* guid)
    {
        plugin = Plugin<ISettingPlugin>(guid);
        return plugin ? qobject_cast<TPage*>(plugin->Frame(nullptr)) : nullptr;
    }
    // Does what the settings window does on leaving a page. The plug-in must also implement
    // ISettingApply, as the cast isn't checked.
    static void Leave(const std::shared_ptr<ISettingPlugin>& plugin)
    {
        EXPECT_TRUE(std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true));
    }
};

// The four values go to two places: name, code and address of the station to ProgConfig, the
// firm's name to row 1 of dcFirms.
TEST_F(CorePages, StationPageStoresTheFourValuesAndAFreshPageReadsThemBack)
{
    auto plugin = Plugin<ISettingPlugin>(AZSInfoPluginGUID);
    ASSERT_TRUE(plugin);
    auto* page = qobject_cast<TAZSInfoFrame*>(plugin->Frame(nullptr));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isEnabled());
    EXPECT_EQ(page->FirmName_edt->text(), QStringLiteral("Наша фирма"));
    page->FirmName_edt->setText(QStringLiteral("ООО Ловир"));
    page->AZSName_edt->setText(QStringLiteral("АЗС у моста"));
    page->AZSCode_edt->setText(QStringLiteral("007"));   // leading zeros kept: the code is text
    page->AZSAddress_edt->setText(QStringLiteral("Заречная, 1"));
    EXPECT_TRUE(std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true));
    // The first plug-in is released before a second is asked for, so the values read below can't
    // come from the old page's editors.
    plugin.reset();

    EXPECT_EQ(ProgConfig("AZSName"), QStringLiteral("АЗС у моста"));
    EXPECT_EQ(ProgConfig("AZSCode"), QStringLiteral("007"));
    EXPECT_EQ(ProgConfig("AZSAddress"), QStringLiteral("Заречная, 1"));
    EXPECT_EQ(FirmName(), QStringLiteral("ООО Ловир"));

    auto again = Plugin<ISettingPlugin>(AZSInfoPluginGUID);
    auto* fresh = qobject_cast<TAZSInfoFrame*>(again->Frame(nullptr));
    EXPECT_EQ(fresh->AZSCode_edt->text(), QStringLiteral("007"));
    EXPECT_EQ(fresh->FirmName_edt->text(), QStringLiteral("ООО Ловир"));
}

// Holds three pages open at once, changes some values on each, applies them all and reads them
// back through new objects.
TEST_F(CorePages, EditsOfEveryPageReadBackAfterARestart)
{
    std::shared_ptr<ISettingPlugin> station, colours, view;
    auto* s = Page<TAZSInfoFrame>(station, AZSInfoPluginGUID);
    auto* c = Page<TColorSetupFrame>(colours, ColorSetupPluginGUID);
    auto* v = Page<TViewSettingFrame>(view, ViewSettingPluginGUID);
    ASSERT_TRUE(s && c && v);
    s->FirmName_edt->setText(QStringLiteral("ООО Ловир"));
    s->AZSName_edt->setText(QStringLiteral("АЗС у моста"));
    s->AZSCode_edt->setText(QStringLiteral("0042"));
    s->AZSAddress_edt->setText(QStringLiteral("Заречная, 1"));
    c->Swatch("FontColor")->SetRef(0x123456);
    c->Swatch("HighlightTankColor")->SetRef(0x00FFFF);
    // Only the first box is cleared. The second stays as it was, so the last check shows that the
    // two are stored separately.
    v->View_chl->item(0)->setCheckState(Qt::Unchecked);
    for (const auto& p : {station, colours, view}) Leave(p);
    // All three have to go before Restart, which replaces the manager, the log and the data
    // module.
    station.reset();
    colours.reset();
    view.reset();

    Restart();
    s = Page<TAZSInfoFrame>(station, AZSInfoPluginGUID);
    c = Page<TColorSetupFrame>(colours, ColorSetupPluginGUID);
    v = Page<TViewSettingFrame>(view, ViewSettingPluginGUID);
    ASSERT_TRUE(s && c && v);
    EXPECT_EQ(s->FirmName_edt->text(), QStringLiteral("ООО Ловир"));
    EXPECT_EQ(s->AZSName_edt->text(), QStringLiteral("АЗС у моста"));
    EXPECT_EQ(s->AZSCode_edt->text(), QStringLiteral("0042"));
    EXPECT_EQ(s->AZSAddress_edt->text(), QStringLiteral("Заречная, 1"));
    EXPECT_EQ(c->Swatch("FontColor")->Ref(), 0x123456u);
    EXPECT_EQ(c->Swatch("HighlightTankColor")->Ref(), 0x00FFFFu);
    // A colour nobody touched keeps its default after the store and the restart.
    EXPECT_EQ(c->Swatch("PanelColor")->Ref(), 0xC0C0C0u);
    EXPECT_EQ(v->View_chl->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(v->View_chl->item(1)->checkState(), Qt::Checked);
}

TEST_F(CorePages, FormsShowTheCaptionsInOrder)
{
    std::shared_ptr<ISettingPlugin> station, colours, view;
    auto* s = Page<TAZSInfoFrame>(station, AZSInfoPluginGUID);
    auto* c = Page<TColorSetupFrame>(colours, ColorSetupPluginGUID);
    auto* v = Page<TViewSettingFrame>(view, ViewSettingPluginGUID);
    ASSERT_TRUE(s && c && v);
    EXPECT_EQ(s->findChild<QLabel*>("TitleLabel")->text(), QStringLiteral("Общие реквизиты "));
    EXPECT_GE(s->minimumWidth(), 350);
    EXPECT_GE(s->minimumHeight(), 135);
    for (QLineEdit* e : {s->FirmName_edt, s->AZSName_edt, s->AZSCode_edt, s->AZSAddress_edt}) EXPECT_EQ(e->maxLength(), 50);
    // Each editor's label, top to bottom.
    const QList<QPair<QLineEdit*, QString>> labels = {
        {s->FirmName_edt, QStringLiteral("Наименование организации:")}, {s->AZSName_edt, QStringLiteral("Наименование станции:")},
        {s->AZSCode_edt, QStringLiteral("Номер (код) станции:")}, {s->AZSAddress_edt, QStringLiteral("Адрес станции:")}};
    // The page is never shown, so its layout hasn't placed anything yet. The size and activate()
    // force that; without them the y positions compared below would mean nothing.
    s->resize(400, 200);
    s->layout()->activate();
    // Starts below zero so that an editor at y = 0 still counts as lower than the start.
    int y = -1;
    for (const auto& [edit, text] : labels) {
        QLabel* label = nullptr;
        // Finds the label through its buddy, which ties the caption to the right editor and not
        // just to some label on the page.
        for (QLabel* l : s->findChildren<QLabel*>())
            if (l->buddy() == edit) label = l;
        ASSERT_NE(label, nullptr) << text.toStdString();
        EXPECT_EQ(label->text(), text);
        EXPECT_GT(edit->y(), y);
        y = edit->y();
    }

    EXPECT_EQ(c->findChild<QLabel*>("TitleLabel")->text(), QStringLiteral("Редактирование цветовой гаммы"));
    // Runs parallel to TColorSetupFrame::Keys(): entry i is the caption of key i. A key added or
    // moved there needs the same change here, or the loop compares the wrong pair or reads past
    // the eleven captions.
    const char* const captions[] = {"Основной цвет", "Цветовой курсор", "Рамка при выборе рукавов",
                                    "Графический индикатор актив цвет", "Графический индикатор фоновый цвет",
                                    "Фоновый цвет цистерны", "Цвет воды в цистерне", "Цвет линии мертвого остатка в цистерне",
                                    "Цвет стандартных надписей", "Цвет фона окон", "Цвет выделения заголовка емкости"};
    c->resize(600, 400);
    c->layout()->activate();
    y = -1;
    for (int i = 0; i < TColorSetupFrame::Keys().size(); ++i) {
        TColorSwatch* w = c->Swatch(QString::fromLatin1(TColorSetupFrame::Keys()[i].Key));
        ASSERT_NE(w, nullptr) << i;
        EXPECT_EQ(w->text(), QString::fromUtf8(captions[i]));
        EXPECT_GT(w->y(), y);
        y = w->y();
        // The swatches form a column to the left of the restore button.
        EXPECT_LT(w->x(), c->Restore_btn->x());
    }
    EXPECT_EQ(c->Restore_btn->text(), QStringLiteral("Восстановить цвета по умолчанию"));

    EXPECT_EQ(v->findChild<QLabel*>("TitleLabel")->text(), QStringLiteral("Настройки внешнего вида"));
    EXPECT_EQ(v->minimumSize(), QSize(370, 292));
    ASSERT_EQ(v->View_chl->count(), 2);
    EXPECT_EQ(v->View_chl->item(0)->text(), QStringLiteral("Панель емкостей"));
    EXPECT_EQ(v->View_chl->item(1)->text(), QStringLiteral("Окно протоколирования"));
}

// The page has to read its values afresh. It writes back what it shows on leaving, so a value
// taken from an earlier read would overwrite the other workplace's change even if the user typed
// nothing.
TEST_F(CorePages, StationPageNeverUndoesAnotherWorkplacesChange)
{
    // The common data module read the rows at start; another workplace writes afterwards.
    CommonDM->GetProgConfig(QStringLiteral("AZSName"));
    Exec(R"(UPDATE "ProgConfig" SET "StringValue" = 'Другая' WHERE "Name" = 'AZSName')");
    auto plugin = Plugin<ISettingPlugin>(AZSInfoPluginGUID);
    auto* page = qobject_cast<TAZSInfoFrame*>(plugin->Frame(nullptr));
    EXPECT_EQ(page->AZSName_edt->text(), QStringLiteral("Другая"));
    // Applied without an edit: the stored name must still be the other workplace's.
    std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true);
    EXPECT_EQ(ProgConfig("AZSName"), QStringLiteral("Другая"));
}

// A lock on the firm's row must cost the user a message, not a wait, and must leave no transaction
// open.
TEST_F(CorePages, StationPageWithTheFirmRowHeldElsewhere)
{
    auto plugin = Plugin<ISettingPlugin>(AZSInfoPluginGUID);
    auto* page = qobject_cast<TAZSInfoFrame*>(plugin->Frame(nullptr));
    ASSERT_NE(page, nullptr);
    page->FirmName_edt->setText(QStringLiteral("Не записано"));
    // A connection of its own to the same database, so its lock comes from another user's
    // transaction as far as the page is concerned.
    Database second;
    second.setDatabaseName(dir->databasePath());
    second.open();
    Transaction holder(&second, TransactionParams::readCommittedWrite());
    // Sets the name to itself: the value stays the same, but the uncommitted update holds the row
    // until holder ends.
    Query hold(&holder, R"(UPDATE "dcFirms" SET "Name" = "Name" WHERE "FirmID" = 1)");
    hold.execute();
    responder->answer(QStringLiteral("Запись заблокирована другим пользователем"), lovir::Ok);
    // At once, not after a lock wait: one would last until the holder lets go, after this.
    EXPECT_TRUE(std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true));
    // The locked row was reported. Apply still returned true, so this notice doesn't stop the user
    // from leaving the page.
    EXPECT_EQ(responder->pendingAnswers(), 0);
    holder.rollback();
    EXPECT_EQ(FirmName(), QStringLiteral("Наша фирма"));
    // The refused write must not leave the shared write transaction running, where later work
    // would fall into it.
    EXPECT_FALSE(CommonDM->WriteTransaction->inTransaction());
}

// Read without write shows the page disabled; with neither right there is no page at all.
TEST_F(CorePages, StationPageRights)
{
    Exec(R"(UPDATE "ProgConfig" SET "StringValue" = 'Было' WHERE "Name" = 'AZSName')");
    LogInWithLaw(AZSInfoPluginGUID, true, false);
    auto plugin = Plugin<ISettingPlugin>(AZSInfoPluginGUID);
    auto* page = qobject_cast<TAZSInfoFrame*>(plugin->Frame(nullptr));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isEnabled());
    // Leaving writes the shown values back, unchanged.
    Exec(R"(UPDATE "ProgConfig" SET "StringValue" = NULL WHERE "Name" = 'AZSAddress')");
    EXPECT_TRUE(std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true));
    EXPECT_EQ(ProgConfig("AZSName"), QStringLiteral("Было"));
    // An empty text alone proves little, since NULL also reads as empty. The next check settles
    // it: the address was set to NULL after the page opened, and Apply has replaced it with an
    // empty string.
    EXPECT_EQ(Scalar(R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSAddress')").toString(), QString());
    EXPECT_FALSE(Scalar(R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSAddress')").isNull());

    LogInWithLaw(AZSInfoPluginGUID, false, false);
    EXPECT_EQ(Plugin<ISettingPlugin>(AZSInfoPluginGUID)->Frame(nullptr), nullptr);
}

// The text colour depends on how bright the background is, taken over its three components: black
// with sum 0 gets white text, and 0x00FFFF with 255 + 255 = 510 gets black. The two grey cases pin
// the limit closely, 300 still white and 302 already black.
TEST_F(CorePages, ContrastRule)
{
    const struct { quint32 ref; quint32 text; } cases[] = {
        {0x000000, 0xFFFFFF}, {0x00FFFF, 0x000000}, {0x64646464 & 0xFFFFFF, 0xFFFFFF},   // 100+100+100 = 300
        {0x006565 | 0x640000, 0x000000},   // 101+101+100 = 302
        {0xFFFFFF, 0x000000},
    };
    for (const auto& c : cases) EXPECT_EQ(ContrastTextColor(c.ref), c.text) << std::hex << c.ref;
}

// Follows one colour from default through choice and store to restore, with no ini file written by
// the test beforehand.
TEST_F(CorePages, ColourPageDefaultsChoiceRestoreAndStore)
{
    auto plugin = Plugin<ISettingPlugin>(ColorSetupPluginGUID);
    auto* page = qobject_cast<TColorSetupFrame*>(plugin->Frame(nullptr));
    ASSERT_NE(page, nullptr);
    // This starting value differs from the one Restore sets further down, 0xD3EFDE. The two sets
    // of defaults aren't the same, so neither can stand in for the other.
    EXPECT_EQ(page->Swatch("BackFontColor")->Ref(), 0xC4EAC4u);
    EXPECT_EQ(page->Swatch("ActivPanelColor")->Ref(), 0x8CBD1Au);

    QColor offered;
    // Stands in for the colour dialog: it notes the colour the dialog was opened with and returns
    // the new one.
    responder->color([&](const QColor& initial) { offered = initial; return lovir::ColorFromRef(0x000080); });
    page->show();
    TColorSwatch* panel = page->Swatch("PanelColor");
    QTest::mouseClick(panel, Qt::LeftButton);
    // The dialog opens on the swatch's current colour, not on a fixed one.
    EXPECT_EQ(lovir::ColorToRef(offered), 0xC0C0C0u);
    EXPECT_EQ(panel->Ref(), 0x000080u);
    // The caption follows the contrast rule at once: 0x80 is 128 and the other components are 0,
    // well under the limit, so the text turns white.
    EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(Qt::white));

    EXPECT_TRUE(std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true));
    // The fallback -1 is no colour, so the check fails if the key wasn't written. The next line
    // shows that Apply also writes colours nobody changed.
    EXPECT_EQ(Ini().readInteger("Colors", "PanelColor", -1), 0x000080);
    EXPECT_EQ(Ini().readInteger("Colors", "HighlightTankColor", -1), 0x04FBF4);

    // Restore stores by itself: the file has the defaults right after the click, with no Apply in
    // between.
    QTest::mouseClick(page->Restore_btn, Qt::LeftButton);
    EXPECT_EQ(Ini().readInteger("Colors", "BackFontColor", -1), 0xD3EFDE);
    EXPECT_EQ(Ini().readInteger("Colors", "PanelColor", -1), 0xC0C0C0);
    EXPECT_EQ(page->Swatch("BackFontColor")->Ref(), 0xD3EFDEu);
}

// Lack of rights blocks changes by the user but not the write on leaving, which has to keep the
// stored colours as they were.
TEST_F(CorePages, ColourPageWithoutWriteRightShowsAndWritesBack)
{
    dir->writeFile("ini/LocalSetting.ini", "[Colors]\r\nPanelColor=255\r\n");
    LogInWithLaw(ColorSetupPluginGUID, false, false);
    auto plugin = Plugin<ISettingPlugin>(ColorSetupPluginGUID);
    auto* page = qobject_cast<TColorSetupFrame*>(plugin->Frame(nullptr));
    ASSERT_NE(page, nullptr);   // shown even without the read right
    // Records whether the dialog was opened at all. The handler would return green, so a click
    // that got through would also spoil the stored value checked below.
    bool asked = false;
    responder->color([&](const QColor&) { asked = true; return QColor(Qt::green); });
    page->show();
    QTest::mouseClick(page->Swatch("PanelColor"), Qt::LeftButton);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(page->Restore_btn->isEnabled());
    std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true);
    EXPECT_EQ(Ini().readInteger("Colors", "PanelColor", -1), 255);
    // FontColor wasn't in the file. Apply has added it with its default 0, even for a user without
    // the write right.
    EXPECT_EQ(Ini().readInteger("Colors", "FontColor", -1), 0);
}

TEST_F(CorePages, ViewPageDefaultsRightsAndStore)
{
    // With no file at all, the two ticks below can only be the page's own defaults.
    ASSERT_FALSE(dir->exists("ini/LocalSetting.ini"));
    auto plugin = Plugin<ISettingPlugin>(ViewSettingPluginGUID);
    auto* page = qobject_cast<TViewSettingFrame*>(plugin->Frame(nullptr));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->View_chl->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(page->View_chl->item(1)->checkState(), Qt::Checked);
    std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true);
    const QByteArray file = dir->readFile("ini/LocalSetting.ini");
    // The section is spelled this way in the file. The spelling is part of the stored format:
    // under another one, settings already saved would no longer be found.
    EXPECT_TRUE(file.contains("[MainVeiw]")) << file.constData();
    EXPECT_TRUE(file.contains("TankPanel=1"));
    EXPECT_TRUE(file.contains("ProtocolWindows=1"));

    page->View_chl->item(1)->setCheckState(Qt::Unchecked);
    std::dynamic_pointer_cast<ISettingApply>(plugin)->Apply(true);
    plugin.reset();
    // The fallback is true, so false can only come from the file. The checks at the end of the
    // test choose their fallbacks in the same way, opposite to the value they expect.
    EXPECT_FALSE(Ini().readBool("MainVeiw", "ProtocolWindows", true));

    LogInWithLaw(ViewSettingPluginGUID, false, false);
    auto other = Plugin<ISettingPlugin>(ViewSettingPluginGUID);
    auto* shown = qobject_cast<TViewSettingFrame*>(other->Frame(nullptr));
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->View_chl->isEnabled());
    EXPECT_EQ(shown->View_chl->item(1)->checkState(), Qt::Unchecked);
    // The list is disabled, but leaving still writes both values, and they must come out
    // unchanged.
    std::dynamic_pointer_cast<ISettingApply>(other)->Apply(true);
    EXPECT_TRUE(Ini().readBool("MainVeiw", "TankPanel", false));
    EXPECT_FALSE(Ini().readBool("MainVeiw", "ProtocolWindows", true));
}

// One window serves all descriptions: Form gives it with the text of a number, and Open changes
// the text in place.
TEST_F(CorePages, DescriptionWindowTextAndLayout)
{
    auto plugin = Plugin<IDescriptionForm>(DescriptionPluginGUID);
    ASSERT_TRUE(plugin);
    auto* form = qobject_cast<TDescriptionForm*>(plugin->Form(24));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Description_mem->toPlainText().startsWith(QStringLiteral("Настройки емкостей")));
    EXPECT_TRUE(form->Description_mem->isReadOnly());
    // A number without a description empties the text, so the previous one can't be taken for it.
    form->Open(999);
    EXPECT_TRUE(form->Description_mem->toPlainText().isEmpty());

    form->show();
    form->setGeometry(120, 90, 640, 420);
    const QRect placed = form->geometry();
    plugin.reset();   // destroying the window stores its layout
    auto next = Plugin<IDescriptionForm>(DescriptionPluginGUID);
    auto* another = qobject_cast<TDescriptionForm*>(next->Form(24));
    // Only the size is compared, not the position on the screen.
    EXPECT_EQ(another->size(), placed.size());
    lovir::IniFile layout(QStringLiteral("ini\\Descriptions.ini"));
    EXPECT_EQ(layout.readInteger("Descriptions", "Width"), 640);
    // The resolution is stored next to the size. Its value depends on the screen, so the test only
    // asks that the key exists.
    EXPECT_TRUE(layout.valueExists("Descriptions", "PixelsPerInch"));
}

TEST_F(CorePages, DescriptionShownModallyOrTheMissingModuleNotice)
{
    QString shown;
    // Runs in place of the modal window. The text is copied out here, while the window surely
    // exists, and 1 is returned as the window's result.
    responder->modal([&](QWidget* w) {
        shown = w->findChild<QPlainTextEdit*>("Description_mem")->toPlainText();
        return 1;
    });
    ShowDescription(24);
    EXPECT_TRUE(shown.contains(QStringLiteral("Мертвый остаток")) || shown.contains(QStringLiteral("мертвый остаток")));

    // Takes the plug-in out of the common list, so ShowDescription has to answer with a notice
    // instead of a window.
    UnregisterPlugin(PluginIndexByID(QString::fromLatin1(DescriptionPluginGUID)));
    responder->answer(QStringLiteral("Модуль описаний объектов системы не найден."), lovir::Ok);
    ShowDescription(24);
    EXPECT_EQ(responder->pendingAnswers(), 0);
    // Registration outlives the test, so it is put back here; otherwise later tests that ask for
    // the description window wouldn't find it.
    RegisterDescriptionPlugin();
}

} // namespace
