// The dispenser and hose counters of the settings window by keys: a down arrow on a counter
// deletes nothing until a real question that names the dispenser or hose is answered Yes; its
// Enter (the default) answers No and the counter shows the count kept.
#include "core/CommonDMUnit.h"
#include "core/SettingFrm.h"
#include "forecourt/PumpsSettingFr.h"
#include "platform/db/Query.h"
#include "tests/support/Drive.h"
#include "tests/support/WholeProgram.h"

#include <QApplication>
#include <QMessageBox>
#include <QSpinBox>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace lovir;
using namespace lovir::test;

namespace pumpcountkeys {

const char* kShots = "LOVIR_PUMP_COUNT_SHOTS";

int Live(const char* table)
{
    return Query::scalarOnce(CommonDM->Database, QStringLiteral(R"(SELECT COUNT(*) FROM "%1" WHERE "Deleted" = 0)").arg(QLatin1String(table)))
        .toInt();
}

} // namespace pumpcountkeys

using namespace pumpcountkeys;

TEST(PumpCountKeys, NoDispenserOrHoseGoesWithoutAQuestionNamingItUnderXvfb)
{
    if (!WholeProgram::inside(pumpcountkeys::kShots)) {
        WholeProgram::RunUnderXvfb(QStringLiteral("PumpCountKeys.NoDispenserOrHoseGoesWithoutAQuestionNamingItUnderXvfb"), pumpcountkeys::kShots,
                                   QStringLiteral("pump_count_shots"), {"pump_question"}, 180000 * SlowDown(), false);
        return;
    }
    WholeProgram wp(pumpcountkeys::kShots);
    ASSERT_TRUE(wp.ready());
    Drive d(Drive::Boxes::Real);
    QStringList questions;
    int pumps = 0, inFirst = 0;
    d.window(QStringLiteral("TSettingForm"), [&](QWidget* win) {
        auto* s = static_cast<TSettingForm*>(win);
        ASSERT_TRUE(TabTo(s->TreeView));
        ASSERT_TRUE(ArrowTo(s->TreeView, QStringLiteral("Настройка конфигурации системы ТРК")));
        auto* page = s->Host->findChild<TPumpsSettingFrame*>();
        ASSERT_TRUE(page);
        pumps = Live("dcPumps");
        ASSERT_GT(pumps, 1);
        ASSERT_EQ(page->PumpCount_spn->value(), pumps);
        ASSERT_TRUE(TabTo(page->PumpCount_spn));
        // Enter on the question keeps the dispenser, Yes deletes it.
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(yes ? "Yes" : "Enter");
            const int before = Live("dcPumps");
            Key(Qt::Key_Down);   // the question's loop runs here
            EXPECT_EQ(Live("dcPumps"), before - (yes ? 1 : 0));
            EXPECT_EQ(page->PumpCount_spn->value(), before - (yes ? 1 : 0));
            EXPECT_EQ(QApplication::focusWidget(), page->PumpCount_spn) << "the keys come back to the counter";
        }
        // A hose alike: the first dispenser's last hose stays on Enter.
        // Plain Tab: the dispenser grid between them passes it on (TabTo would leave it by Ctrl+Tab).
        for (int n = 0; n < 5 && QApplication::focusWidget() != page->HoseCount_spn[0]; ++n) Key(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), page->HoseCount_spn[0]);
        inFirst = page->HoseCount_spn[0]->value();
        ASSERT_GT(inFirst, 1);
        const int before = Live("dcHoses");
        Key(Qt::Key_Down);
        EXPECT_EQ(Live("dcHoses"), before);
        EXPECT_EQ(page->HoseCount_spn[0]->value(), inFirst);
        // On to "ОК" as the operator goes: the hose grid passes plain Tab on (Ctrl+Tab would
        // lead back to the tree), and from "ОК" Tab comes round to the tree.
        for (int n = 0; n < 5 && QApplication::focusWidget() != s->BitBtn1; ++n) Key(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), s->BitBtn1);
        Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), s->TreeView);
        Key(Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), s->BitBtn1);
        Key(Qt::Key_Return);
    });
    const auto question = [&](bool yes) {
        return [&questions, yes](QMessageBox* b) {
            questions << b->text();
            if (questions.size() == 1) ShotScreen(qEnvironmentVariable(pumpcountkeys::kShots), QStringLiteral("pump_question"));
            if (yes) AnswerBox(Yes);
            else Key(Qt::Key_Return);
        };
    };
    d.on<QMessageBox>(QStringLiteral("the dispenser kept"), question(false));
    d.on<QMessageBox>(QStringLiteral("the dispenser deleted"), question(true));
    d.on<QMessageBox>(QStringLiteral("the hose kept"), question(false));
    d.run([] { OpenSetting(true, QStringLiteral("TreeView_demo.xml")); });

    const QString last = QStringLiteral("Удалить заправочный пост №%1 с его рукавами?").arg(pumps);
    EXPECT_EQ(questions, (QStringList{last, last, QStringLiteral("Удалить рукав %1 заправочного поста №1?").arg(inFirst)}));
}
