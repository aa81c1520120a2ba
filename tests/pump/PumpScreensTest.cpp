// Pictures of the dispenser rows in their states. With LOVIRAZS_SCREENSHOT_DIR set they are
// written there; the last test runs the first on an Xvfb display with that set and checks them.
#include "PumpFixture.h"

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

namespace {

class PumpScreens : public DemoStation {
protected:
    // Compares the picture, then checks that no visible widget inside a row sticks out of its
    // parent, which would cut it off on the screen.
    void Shoot(QWidget* host, const QString& name)
    {
        lovir::test::ExpectPicture(host, name);
        for (QWidget* child : host->findChildren<QWidget*>()) {
            // Hidden widgets are passed over, and so are the rows themselves, which the host's
            // layout places. geometry() is in the parent's coordinates, so it can be compared
            // directly with the parent's rect().
            if (!child->isVisibleTo(host) || child->parentWidget() == host) continue;
            EXPECT_TRUE(child->parentWidget()->rect().contains(child->geometry()))
                << name.toStdString() << ": " << child->metaObject()->className();
        }
    }
};

} // namespace

TEST_F(PumpScreens, RowsInTheirStates)
{
    controller->SetOptions(QStringLiteral("Speed=1,RoundType=1"));
    Exec(QStringLiteral(R"(INSERT INTO "flLockHoses" ("LockHoseID", "Num", "DateTime", "HoseID", "Action")
                           VALUES (1, 1, CURRENT_TIMESTAMP, 3, 1))"));
    QWidget host;
    // 190 pixels for four rows of 45, with 10 to spare; the layout margins take 4 of those.
    host.resize(560, 4 * 45 + 10);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    TPump* one = MakePump(1);
    TPump* two = MakePump(2);
    TPump* three = MakePump(3);
    TPump* four = MakePump(4);
    for (TPump* p : {one, two, three, four}) layout->addWidget(p);
    host.show();
    // The sizes that Shoot checks are only settled once the window is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // Idle: a locked hose (1/3) and a faulted one (2/2).
    one->SetCursor(0);
    // Cuts the emulator off from the row, so its own signal reports cannot overwrite the fault
    // that is fed in by hand next.
    Emul(two)->SetOnChangeHoseSignals(nullptr);
    two->ChangeHoseSignals(2, 4, 0);
    Shoot(&host, QStringLiteral("PumpRowsIdle"));

    one->SetSelectHoseMode();
    Shoot(&host, QStringLiteral("PumpRowsSelecting"));
    one->SetSelectHoseMode();

    one->CursorToHoseNum(1);
    QTest::keyClicks(one->OrderEdit(), QStringLiteral("20"));
    Shoot(&host, QStringLiteral("PumpRowsEntering"));

    QTest::keyClick(one->OrderEdit(), Qt::Key_Return);
    one->DirectStart();
    // Fires the emulator's timer by hand for a fixed number of ticks, so the picture does not
    // depend on real time. The 20 l must not be finished by then, which the next check makes sure
    // of.
    for (int i = 0; i < 40; ++i) lovir::FireTimer(Emul(one)->Timer());
    ASSERT_EQ(one->State(), TPump::psActive);
    three->SetBusy(QStringLiteral("{00000000-1111-2222-3333-444444444444}"));
    Shoot(&host, QStringLiteral("PumpRowsActiveAndTakenElsewhere"));
    one->RemoveCursor();
    // A QWidget deletes its children, so rows still parented to host would be destroyed with it
    // and then a second time by the fixture.
    for (TPump* p : {one, two, three, four}) p->setParent(nullptr);   // the fixture owns them
}

TEST(PumpScreensRun, UnderXvfb)
{
    // The variable marks a run that already writes pictures; without this check such a run would
    // start another one.
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("pump-screens"));
    // Pictures left by an earlier run would otherwise satisfy the checks below even if this run
    // wrote none.
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("PumpScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    // A skipped test still ends with exit code 0, so the output is searched for skips too.
    EXPECT_FALSE(run.output.contains(QStringLiteral("SKIPPED ]"))) << run.output.toStdString();
    // These names have to match the ones given to Shoot. The host is 560 wide, so a minimum of 500
    // leaves some room.
    for (const char* name : {"PumpRowsIdle", "PumpRowsSelecting", "PumpRowsEntering", "PumpRowsActiveAndTakenElsewhere"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 500);
    }
}
