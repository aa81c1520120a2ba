// The information panel's buttons pick a panel by click only: they never hold the keyboard
// focus, so the arrows and digits that follow a modal window reach the dispenser panel.
#include "tests/desk/DeskFixture.h"

#include "core/TInfoPanelClass.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace lovir;

namespace {

class InfoPanelFocus : public DeskTest {};

TEST_F(InfoPanelFocus, ButtonsNeverKeepTheFocus)
{
    auto group = UseGroup(2);
    auto f = std::make_unique<TMainForm>();
    f->resize(1024, 700);
    f->show();
    QApplication::setActiveWindow(f.get());
    QCoreApplication::processEvents();
    TInfoPanel& p = *f->InfoPanel;
    p.Select(0);
    // A click still picks the panel.
    QTest::mouseClick(p.Button(1), Qt::LeftButton);
    EXPECT_EQ(p.Current(), 1);

    // After a modal window closes by key the focus is on none of them, and arrows leave the
    // panels as they are.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QDialog box(f.get());
        QTimer::singleShot(0, &box, [&box] { QTest::keyClick(&box, Qt::Key_Escape); });
        box.exec();
        QApplication::setActiveWindow(f.get());
        QCoreApplication::processEvents();
        for (int i = 0; i < 2; ++i) EXPECT_FALSE(p.Button(i)->hasFocus()) << i;
        if (QWidget* focus = QApplication::focusWidget()) {
            QTest::keyClick(focus, Qt::Key_Left);
            QTest::keyClick(focus, Qt::Key_Right);
            QTest::keyClick(focus, Qt::Key_Left);
        }
        EXPECT_EQ(p.Current(), 1);
    }
    // Tab goes round the window without landing on them.
    for (int i = 0; i < 10; ++i) {
        if (QWidget* focus = QApplication::focusWidget()) QTest::keyClick(focus, Qt::Key_Tab);
        EXPECT_FALSE(p.Button(0)->hasFocus() || p.Button(1)->hasFocus());
    }
}

} // namespace
