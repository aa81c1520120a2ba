// A working day walked through the real program by keys: every window runs its own loop, the
// program is the one the station starts (RunLovir) over a freshly installed demo station.
// start form → "Управление" → a wrong password, then the right one → main window → Ctrl+Q →
// the start form → "Управление" (the shift's operator, "Смена открыта") → F10 closes the shift
// → the start form → "Настройки" as administrator → the station name changed, the page left
// and shown again, OK → the start form → Esc in a login → the start form → "Выход".
#include "app/LovirMain.h"
#include "core/AZSInfoFr.h"
#include "core/CommonDMUnit.h"
#include "core/PasswordFrm.h"
#include "core/SettingFrm.h"
#include "core/StartFrm.h"
#include "platform/db/Database.h"
#include "platform/db/Query.h"
#include "platform/ui/Fonts.h"
#include "tests/support/Drive.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WholeProgram.h"
#include "ui_PasswordFrm.h"
#include "ui_StartFrm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <iostream>

using namespace lovir;
using namespace lovir::test;

namespace {

const char* kShots = "LOVIR_WALK_SHOTS";
const QString kNewName = QStringLiteral("АЗС №8 \"Полевая\"");

// The start form with its buttons (the modules are loaded) and nothing above it.
bool StartFormReady()
{
    auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
    QWidget* modal = QApplication::activeModalWidget();
    return start && !start->ui()->Control->isHidden() && (!modal || modal == start);
}

struct Walk {
    Drive d;
    QString shots;
    int step = 0;
    void shot(const QString& name) { ShotScreen(shots, QStringLiteral("%1_%2").arg(++step, 2, 10, QLatin1Char('0')).arg(name)); }

    // At the start form: "Управление" by Enter (the focus is there).
    void Control(const QString& why)
    {
        d.when(QStringLiteral("the start form (") + why + QLatin1Char(')'), StartFormReady, [this, why] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            EXPECT_TRUE(Activate(start)) << why.toStdString();
            shot(QStringLiteral("start_") + why);
            if (!TabTo(start->ui()->Control)) ADD_FAILURE() << "no focus on \"Управление\"";
            Key(Qt::Key_Return);
        });
    }
    void Setting()
    {
        d.when(QStringLiteral("the start form (settings)"), StartFormReady, [this] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            EXPECT_TRUE(Activate(start));
            if (!TabTo(start->ui()->Setting)) ADD_FAILURE() << "no focus on \"Настройки\"";
            Key(Qt::Key_Return);
        });
    }
    // A login: the password typed and Enter; a wrong one keeps the window with its fault shown.
    void Login(const QString& user, const QStringList& passwords, const QString& state = QString())
    {
        d.window(QStringLiteral("TPasswordForm"), [this, user, passwords, state](QWidget* w) {
            auto* f = static_cast<TPasswordForm*>(w);
            EXPECT_EQ(f->ui()->UserName_ComboBox->currentText(), user);
            if (!state.isEmpty()) EXPECT_EQ(f->ui()->SessionStateLbl->text(), state);
            for (int i = 0; i < passwords.size(); ++i) {
                TypeText(passwords[i]);
                if (i + 1 < passwords.size()) {
                    Key(Qt::Key_Return);
                    EXPECT_TRUE(f->isVisible()) << "a wrong password is refused";
                    EXPECT_TRUE(f->ui()->PasswordFault_Label->isVisible());
                    shot(QStringLiteral("login_refused"));
                    for (int n = 0; n < passwords[i].size(); ++n) Key(Qt::Key_Backspace);
                    EXPECT_TRUE(f->ui()->Password_Edit->text().isEmpty());
                }
            }
            shot(QStringLiteral("login_") + user);
            Key(Qt::Key_Return);
        });
    }
};

} // namespace

TEST(WorkdayWalk, ByKeysThroughTheRealWindowsUnderXvfb)
{
    if (!WholeProgram::inside(kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("WorkdayWalk.ByKeysThroughTheRealWindowsUnderXvfb"), kShots,
                                   QStringLiteral("walk_shots"), {"01_start_first", "04_main_window"}, 240000 * SlowDown(), false);
        return;
    }
    WalkSetup setup;
    ASSERT_TRUE(setup.ready());

    Walk w;
    w.shots = qEnvironmentVariable(kShots);
    w.d.onMessage = [](const MessageRequest& m) { return (m.buttons & Yes) ? Yes : Ok; };
    // The preview of the shift's report is looked at and closed.
    w.d.whenever(QStringLiteral("lovir::report::ReportPreview"), [](QWidget*) { Key(Qt::Key_Escape); });
    // Each document the emulated registrar prints is shown and closed with Esc.
    w.d.whenever(QStringLiteral("TCurentCheckFrm"), [](QWidget*) { Key(Qt::Key_Escape); });

    w.Control(QStringLiteral("first"));
    w.Login(QStringLiteral("Иванов И.И."), {QStringLiteral("99"), QStringLiteral("11")}, QStringLiteral("Смена закрыта"));
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget*) {
        w.shot(QStringLiteral("main_window"));
        Key(Qt::Key_Q, Qt::ControlModifier);
    });
    w.Control(QStringLiteral("after_main"));
    w.Login(QStringLiteral("Иванов И.И."), {QStringLiteral("11")}, QStringLiteral("Смена открыта"));
    w.d.window(QStringLiteral("TMainForm"), [&](QWidget*) { Key(Qt::Key_F10); });
    w.d.window(QStringLiteral("TCloseSessionForm"), [&](QWidget*) {
        w.shot(QStringLiteral("close_shift"));
        Key(Qt::Key_Return);
    });
    w.Setting();
    w.Login(QStringLiteral("Администратор"), {QStringLiteral("1")});
    w.d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        ASSERT_TRUE(TabTo(s->TreeView));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Общие реквизиты")));
        auto* page = s->Host->findChild<TAZSInfoFrame*>();
        ASSERT_TRUE(page) << "the station page is shown";
        ASSERT_TRUE(TabTo(page->AZSName_edt));
        Key(Qt::Key_A, Qt::ControlModifier);
        TypeText(kNewName);
        w.shot(QStringLiteral("station_name_typed"));
        ASSERT_TRUE(TabTo(s->TreeView, true));
        Key(Qt::Key_Down);
        EXPECT_NE(s->TreeView->currentItem()->text(0), QStringLiteral("Общие реквизиты"));
        Key(Qt::Key_Up);
        page = s->Host->findChild<TAZSInfoFrame*>();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->AZSName_edt->text(), kNewName) << "the page shows the stored value again";
        w.shot(QStringLiteral("station_page_again"));
        ASSERT_TRUE(TabTo(s->BitBtn1));
        Key(Qt::Key_Return);
    });
    w.Control(QStringLiteral("after_settings"));
    w.d.window(QStringLiteral("TPasswordForm"), [&](QWidget*) { Key(Qt::Key_Escape); });
    w.d.when(QStringLiteral("the start form (exit)"), StartFormReady, [&] {
        auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
        EXPECT_TRUE(Activate(start));
        w.shot(QStringLiteral("start_exit"));
        ASSERT_TRUE(TabTo(start->ui()->ColorBtn3));
        Key(Qt::Key_Return);
    });

    int code = -1;
    w.d.run([&] { code = RunLovir(); });
    EXPECT_EQ(code, 0);
    std::cout << "windows: " << w.d.windows.join(QStringLiteral(" → ")).toStdString() << "\nboxes: " << w.d.boxes.join(QStringLiteral(" | ")).toStdString() << "\n";

    ::Database db;
    db.open(setup.dir().databasePath(), DatabaseUserName(), DatabasePassword());
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT "StringValue" FROM "ProgConfig" WHERE "Name" = 'AZSName')")).toString(), kNewName);
    EXPECT_GT(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "sysSessions")")).toInt(), 0) << "a shift was opened";
    EXPECT_EQ(Query::scalarOnce(&db, QStringLiteral(R"(SELECT COUNT(*) FROM "sysSessions" WHERE "EndDateTime" IS NULL)")).toInt(), 0)
        << "the shift is closed";
}
