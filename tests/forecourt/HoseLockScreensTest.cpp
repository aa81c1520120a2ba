// Two workplaces on a real display: workplace A locks and unlocks a hose through its lock
// window by keyboard, workplace B's hose follows through the event. Pictures of the window and
// the dialog are written to $LOVIRAZS_SCREENSHOT_DIR; the last test runs the first on an Xvfb
// display with that set and checks the pictures.
#include "HoseLockFixture.h"

#include "forecourt/HoseLockingCreatingFrm.h"
#include "forecourt/HoseLockingFr.h"
#include "forecourt/HoseLockingFrm.h"
#include "platform/db/DataSet.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

const QDateTime ScreensT0(QDate(2026, 3, 1), QTime(10, 0, 0));

void Save(QWidget* W, const QString& Name)
{
    const QString dir = qEnvironmentVariable("LOVIRAZS_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    W->grab().toImage().save(dir + QLatin1Char('/') + Name);
}

using HoseLockScreens = HoseLockTest;

TEST_F(HoseLockScreens, TwoWorkplacesLockAndUnlockByKeyboard)
{
    if (qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "runs on the Xvfb display only";
    AddLock(3, 1, ScreensT0.addSecs(-3600), "Замена раздаточного крана");

    // Workplace B: its own connection, hoses 1 to 3 as its dispensers hold them.
    auto b = OpenWorkplace();
    TTestHose hose1(1, 1), hose2(2, 2), hose3(3, 3, true);
    TLockHoseWatcher watcher(b.get());
    watcher.SetHoses([&] { return QVector<ILockableHose*>{&hose1, &hose2, &hose3}; });
    ASSERT_TRUE(Listening(watcher));

    // Workplace A: the lock window.
    THoseLockingForm window(CommonDM->Database);
    window.resize(1000, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    THoseLockingFrame* frame = window.Frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->CreateButton()->hasFocus() || QApplication::focusWidget() == nullptr);

    auto drive = [&](bool Lock, const QString& Reason, const QString& Picture) {
        responder->modal([=](QWidget* w) {
            auto* d = qobject_cast<THoseLockingCreatingForm*>(w);
            EXPECT_NE(d, nullptr);
            if (!d) return 0;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
            if (!Lock) QTest::keyClick(d->findChild<QRadioButton*>("UnlockRadio"), Qt::Key_Space);
            auto* combo = d->findChild<QComboBox*>("HoseCombo");
            combo->setFocus();
            // Locking offers hoses 1 and 2 (3 is locked): the second is hose 2. Unlocking
            // offers hoses 2 and 3: the first is hose 2.
            if (Lock) QTest::keyClick(combo, Qt::Key_Down);
            EXPECT_EQ(d->ChosenHoseID(), 2);
            auto* edit = d->findChild<QLineEdit*>("ReasonEdit");
            edit->setFocus();
            TypeText(edit, Reason);
            QApplication::processEvents();
            if (!Picture.isEmpty()) Save(d, Picture);
            QTest::keyClick(edit, Qt::Key_Return);
            return d->result();
        });
        QTest::keyClick(frame->CreateButton(), Qt::Key_Space);
    };

    drive(true, "Течь в соединении шланга", "hose-lock-dialog.png");
    ASSERT_TRUE(WaitFor([&] { return hose2.Locked(); }));
    EXPECT_EQ(hose2.Reason, "Течь в соединении шланга");
    EXPECT_FALSE(hose1.Locked());
    EXPECT_TRUE(hose3.Locked());
    EXPECT_EQ(frame->LockHoses()->recordCount(), 2);
    QApplication::processEvents();
    Save(&window, "hose-lock-window.png");

    drive(false, "Соединение заменено", QString());
    ASSERT_TRUE(WaitFor([&] { return !hose2.Locked(); }));
    EXPECT_TRUE(hose3.Locked());
    EXPECT_EQ(frame->LockHoses()->recordCount(), 3);
    QApplication::processEvents();
    Save(&window, "hose-lock-window-unlocked.png");

    EXPECT_EQ(Journal49(), (QStringList{"Блокировка рукава со сквозным номером <3>",
                                        "Блокировка рукава со сквозным номером <2>",
                                        "Снятие блокировки рукава со сквозным номером <2>"}));
    EXPECT_TRUE(responder->shown().isEmpty());
    window.close();
}

TEST(HoseLockScreensRun, UnderXvfb)
{
    if (!qEnvironmentVariableIsEmpty("LOVIRAZS_SCREENSHOT_DIR")) GTEST_SKIP() << "already the child run";
    const QString out = lovir::test::PicturePath(QStringLiteral("hose-lock-screens"));
    QDir(out).removeRecursively();
    const lovir::test::ChildRun run =
        lovir::test::RunSelfUnderXvfb(QStringLiteral("HoseLockScreens.*"), {{QStringLiteral("LOVIRAZS_SCREENSHOT_DIR"), out}});
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QStringLiteral("SKIPPED ]"))) << run.output.toStdString();
    for (const char* name : {"hose-lock-dialog.png", "hose-lock-window.png", "hose-lock-window-unlocked.png"}) {
        SCOPED_TRACE(name);
        const QImage image(QDir(out).filePath(QString::fromLatin1(name)));
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 300);
    }
}

} // namespace
