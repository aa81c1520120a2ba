#pragma once
// What the keyboard walks share: the drive, the numbered pictures of each window looked at,
// and the start form and login that open the desk.
#include "core/StartFrm.h"
#include "tests/support/Drive.h"
#include "tests/support/ScreenCheck.h"
#include "tests/support/WholeProgram.h"
#include "ui_StartFrm.h"

#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

namespace lovir::test {

struct ShotWalk {
    Drive d;
    QString shots;
    int step = 0;

    // The window checked and its picture kept under the walk's next number.
    void look(QWidget* w, const QString& name)
    {
        CheckScreen(w, shots, QStringLiteral("%1_%2").arg(++step, 2, 10, QLatin1Char('0')).arg(name));
    }
    // Only the picture, where the window's own captions are not what the walk is about.
    void shot(const QString& name) { ShotScreen(shots, QStringLiteral("%1_%2").arg(++step, 2, 10, QLatin1Char('0')).arg(name)); }

    // The start form's control button by Tab and Enter, then the demo operator's password.
    void Login()
    {
        d.when(QStringLiteral("the start form"), StartFormReady, [this] {
            auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
            EXPECT_TRUE(Activate(start));
            look(start, QStringLiteral("start"));
            ASSERT_TRUE(TabTo(start->ui()->Control));
            Key(Qt::Key_Return);
        });
        d.window(QStringLiteral("TPasswordForm"), [this](QWidget* win) {
            TypeText(QStringLiteral("11"));
            look(win, QStringLiteral("login"));
            Key(Qt::Key_Return);
        });
    }
};

} // namespace lovir::test
