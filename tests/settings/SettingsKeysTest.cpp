// The settings window of the demo station met by keys in its own loop: the payment kinds'
// "Создание нового экземпляра вида оплаты" makes the kind chosen by Enter and keeps the window
// (and its list gets the focus each time), and the delete page takes its Enter and Esc itself
// alike; the tree's entries and the rights page's headers are whole as the window opens; the
// first Tab from the tree goes into the rights page and Tab leaves it for "ОК"; a settings list
// cut short is named by its file.
#include "core/SettingFrm.h"
#include "core/UsersLawFrm.h"
#include "payments/PMSetting/PMSettingUnit.h"
#include "tests/support/Drive.h"
#include "tests/support/ScreenCheck.h"
#include "tests/support/WholeProgram.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace settingskeys {

const char* kKeysShots = "LOVIR_SETTINGS_KEYS_SHOTS";

QTreeWidgetItem* Entry(QTreeWidget* tree, const QString& text)
{
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// The faults of the window's screen check that name the text.
QStringList FaultsOf(QWidget* window, const QString& text)
{
    QStringList faults;
    for (const QString& f : ScreenFaults(window))
        if (f.contains(text)) faults << f;
    return faults;
}

} // namespace settingskeys

using namespace settingskeys;

TEST(SettingsKeys, NewPaymentKindByEnterRightsPageAndWholeTreeUnderXvfb)
{
    if (!WholeProgram::inside(kKeysShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("SettingsKeys.NewPaymentKindByEnterRightsPageAndWholeTreeUnderXvfb"), kKeysShots,
                                   QStringLiteral("settings_keys_shots"), {"new_kind"}, 180000 * SlowDown(), false);
        return;
    }
    WholeProgram wp(kKeysShots);
    ASSERT_TRUE(wp.ready());
    Drive d;
    QStringList made;
    d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        ASSERT_TRUE(TabTo(s->TreeView));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Виды оплаты")));
        // Every entry whole beside the first page shown, before any branch is unfolded by hand.
        for (const QString& entry : {QStringLiteral("Настройка конфигурации системы ТРК"), QStringLiteral("Виды оплаты")})
            EXPECT_EQ(FaultsOf(s, entry), QStringList()) << entry.toStdString();
        auto* page = s->Host->findChild<PMSetting::TSettingFramePM*>();
        ASSERT_TRUE(page);
        QTreeWidgetItem* kinds = Entry(s->TreeView, QStringLiteral("Виды оплаты"));
        ASSERT_TRUE(kinds);
        const int before = kinds->childCount();
        auto* list = page->AddPage->findChild<QTreeWidget*>(QStringLiteral("TreeView"));
        auto* add = page->MainPage()->findChild<QPushButton*>(QStringLiteral("AddDeviceButton"));
        ASSERT_TRUE(list && add);
        // Twice: the second time the focus comes back from the page the first one left.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(TabTo(add));
            Key(Qt::Key_Space);
            ASSERT_TRUE(page->AddPage->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), list) << "the list of kinds has the focus";
            Key(Qt::Key_Down);
            ASSERT_TRUE(list->currentItem());
            made << list->currentItem()->text(0);
            if (round == 1) ShotScreen(wp.shotsDir(), QStringLiteral("new_kind"));
            Key(Qt::Key_Return);   // the name's box runs its loop here
            EXPECT_TRUE(s->isVisible()) << "Enter stays in the page";
            kinds = Entry(s->TreeView, QStringLiteral("Виды оплаты"));
            ASSERT_TRUE(kinds);
            EXPECT_EQ(kinds->childCount(), before + round) << "the kind is made";
            EXPECT_FALSE(page->AddPage->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), add);
        }
        // Esc leaves the page, not the window.
        Key(Qt::Key_Space);
        ASSERT_TRUE(page->AddPage->isVisible());
        Key(Qt::Key_Escape);
        EXPECT_TRUE(s->isVisible());
        EXPECT_FALSE(page->AddPage->isVisible());
        EXPECT_EQ(kinds->childCount(), before + 2);

        // The delete page alike: Esc leaves it, Enter deletes the kind under the list's cursor;
        // neither reaches the window's "ОК".
        auto* del = page->MainPage()->findChild<QPushButton*>(QStringLiteral("DeleteButton"));
        auto* lines = page->DeletePage->findChild<QListWidget*>(QStringLiteral("ListBox"));
        ASSERT_TRUE(del && lines);
        for (const bool deleting : {false, true}) {
            SCOPED_TRACE(deleting ? "Enter" : "Esc");
            ASSERT_TRUE(TabTo(del));
            Key(Qt::Key_Space);
            ASSERT_TRUE(page->DeletePage->isVisible());
            EXPECT_EQ(QApplication::focusWidget(), lines) << "the list of kinds has the focus";
            if (deleting) {
                ASSERT_TRUE(ArrowTo(lines, lines->count() - 1));
                EXPECT_EQ(lines->currentItem()->text(), made.last());
            }
            Key(deleting ? Qt::Key_Return : Qt::Key_Escape);
            ASSERT_TRUE(s->isVisible()) << "the settings window stays";
            EXPECT_FALSE(page->DeletePage->isVisible());
            kinds = Entry(s->TreeView, QStringLiteral("Виды оплаты"));
            ASSERT_TRUE(kinds);
            EXPECT_EQ(kinds->childCount(), before + (deleting ? 1 : 2));
        }

        // The rights page: its headers whole, and Tab goes on past its last grid.
        ASSERT_TRUE(TabTo(s->TreeView, true));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Права доступа")));
        auto* rights = s->Host->findChild<TUsersLawFrame*>();
        ASSERT_TRUE(rights);
        for (const QString& header : {QStringLiteral("Чтение или исполнение"), QStringLiteral("Изменение")})
            EXPECT_EQ(FaultsOf(s, header), QStringList()) << header.toStdString();
        // The first Tab from the tree goes into the page; "ОК" comes after it.
        ASSERT_EQ(QApplication::focusWidget(), s->TreeView);
        Key(Qt::Key_Tab);
        EXPECT_TRUE(rights->isAncestorOf(QApplication::focusWidget())) << "the first Tab from the tree goes into the page";
        auto* law = rights->findChild<QTableView*>(QStringLiteral("LawGrid"));
        ASSERT_TRUE(law);
        // Both grids are read here and ticked by Space: Tab passes them like any field.
        ASSERT_TRUE(TabTo(law));
        Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), s->BitBtn1) << "Tab leaves the page for ОК";
        ASSERT_TRUE(TabTo(s->BitBtn1));
        Key(Qt::Key_Return);
    });
    for (int i = 0; i < 2; ++i)
        d.window(QStringLiteral("lovir::TInputBox"), [](QWidget*) { Key(Qt::Key_Return); });
    d.run([] { OpenSetting(true, QStringLiteral("TreeView_demo.xml")); });
    EXPECT_EQ(made.size(), 2);
}

TEST(SettingsKeys, ACutSettingsListIsNamedByItsFileUnderXvfb)
{
    if (!WholeProgram::inside(kKeysShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("SettingsKeys.ACutSettingsListIsNamedByItsFileUnderXvfb"), kKeysShots,
                                   QStringLiteral("settings_cut_list_shots"), {}, 120000 * SlowDown(), false);
        return;
    }
    WholeProgram wp(kKeysShots);
    ASSERT_TRUE(wp.ready());
    const QByteArray whole = wp.dir().readFile(QStringLiteral("TreeView_demo.xml"));
    ASSERT_GT(whole.size(), 100);
    wp.dir().writeFile(QStringLiteral("TreeView_demo.xml"), whole.left(whole.size() / 2));
    Drive d;
    d.window(QStringLiteral("TSettingForm"), [&](QWidget*) { Key(Qt::Key_Escape); });
    d.run([] { OpenSetting(true, QStringLiteral("TreeView_demo.xml")); });
    ASSERT_EQ(d.boxes.size(), 1) << d.boxes.join('|').toStdString();
    const QString said = d.boxes.first();
    EXPECT_TRUE(said.contains(QStringLiteral("\"TreeView_demo.xml\""))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("обрывается"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("TSettingForm"))) << "no function named: " << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("Фатальная"))) << said.toStdString();
}
