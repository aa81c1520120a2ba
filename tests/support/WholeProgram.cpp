/*
 * Builds the complete program inside the test process, takes it down again, and can launch the
 * test a second time on a private display. The constructor makes the program folder, installs a
 * responder that records and answers boxes and modal windows, creates the global modules and shows
 * the start form. The outer run hands a picture folder to the inner one through an environment
 * variable, then checks the saved images and swaps them into the kept folder.
 */
#include "tests/support/WholeProgram.h"

#include "tests/support/Drive.h"

#include "app/BuiltInModules.h"
#include "core/CommonDMUnit.h"
#include "core/EventLogUnit.h"
#include "core/PluginManagerUnit.h"
#include "core/StartFrm.h"
#include "ui_StartFrm.h"
#include "devices/DriverManagerUnit.h"
#include "payments/PMManagerUnit.h"
#include "platform/db/Query.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

namespace lovir::test {

// An early return leaves ready() false and may leave no start form at all, so start() may be used
// only once ready() is true.
WholeProgram::WholeProgram(const char* shotsEnv)
    : m_shotsEnv(QString::fromLatin1(shotsEnv))
    , m_dir(std::make_unique<TempProgramDir>(false))
{
    // The demo database built afresh, as a station gets it on installation.
    if (!MakeDemoProgram(*m_dir)) return;
    LoadFontMap(SourceDir() + QStringLiteral("/data/fonts.conf"));

    // Installed before the modules are created, so a box raised while they start is already
    // answered. The lambdas capture this object, so the destructor has to clear the responder.
    UiResponder r;
    r.message = [this](const MessageRequest& m) {
        boxes << m.text;
        return onMessage ? onMessage(m) : MsgButton::Ok;
    };
    r.modal = [this](QWidget* w) {
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        modals << cls;
        auto it = drivers.find(cls);
        return it == drivers.end() ? 0 : it->second(w);
    };
    SetUiResponder(r);

    CommonDM = new TCommonDM();
    EventLog = new TEventLog();
    RegisterBuiltInModules();
    CreateDriverManager();
    PluginManager = std::make_shared<TPluginManager>();
    CreatePMManager();
    ConnectBuiltInModules();
    m_start = std::make_unique<TStartForm>();
    m_start->show();
    if (!QTest::qWaitForWindowExposed(m_start.get())) {
        ADD_FAILURE() << "the start form was not shown";
        return;
    }
    m_start->LoadModules();
    m_ready = true;
}

WholeProgram::~WholeProgram()
{
    // The form goes first, while the modules and the responder still exist; the modules follow in
    // the opposite order to their creation.
    m_start.reset();
    ClearUiResponder();
    ReleasePMManager();
    PluginManager.reset();
    ReleaseDriverManager();
    delete EventLog;
    EventLog = nullptr;
    delete CommonDM;
    CommonDM = nullptr;
}

QString WholeProgram::shotsDir() const
{
    return qEnvironmentVariable(m_shotsEnv.toLatin1().constData());
}

void WholeProgram::shot(const QString& name) const
{
    ShotScreen(shotsDir(), name);
}

void ShotScreen(const QString& folder, const QString& name)
{
    QCoreApplication::processEvents();
    // Gives the painted windows time to reach the screen, since the grab reads the display and not
    // the widgets.
    QTest::qWait(150);
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(img.save(QDir(folder).filePath(name + QStringLiteral(".png")))) << name.toStdString();
}

QVariant WholeProgram::scalar(const QString& sql, const QVariantMap& params) const
{
    return Query::scalarOnce(CommonDM->Database, sql, params);
}

void WholeProgram::RunUnderXvfb(const QString& gtestFilter, const char* shotsEnv, const QString& pictures,
                                const QStringList& expectedShots, int timeoutMs, bool printOutput)
{
    const QString shots = QFileInfo(PicturePath(pictures)).absoluteFilePath();
    // A sibling of the kept folder, so the rename below stays within one file system. A failed
    // ASSERT returns before the swap: the old pictures stay and this folder removes itself.
    QTemporaryDir fresh(shots + QStringLiteral(".XXXXXX"));
    ASSERT_TRUE(fresh.isValid());
    const ChildRun run = RunSelfUnderXvfb(gtestFilter, {{QString::fromLatin1(shotsEnv), fresh.path()}},
                                          QStringLiteral("1024x768x24"), timeoutMs);
    ASSERT_TRUE(run.started) << run.output.toStdString();
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    if (printOutput) std::cout << run.output.toStdString();
    for (const QString& name : expectedShots)
        EXPECT_FALSE(QImage(QDir(fresh.path()).filePath(name + QStringLiteral(".png"))).isNull()) << name.toStdString();
    // The rename needs the old set out of the way. Automatic removal is turned off only once the
    // rename has worked.
    QDir(shots).removeRecursively();
    if (QDir().rename(fresh.path(), shots)) fresh.setAutoRemove(false);
    std::cout << "pictures: " << shots.toStdString() << "\n";
}

void TypeKey(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers mods)
{
    Key(key, mods, fallback);
}

void TypeDigits(QWidget* w, const QString& digits)
{
    for (QChar c : digits) {
        if (c.isDigit()) QTest::keyClick(w, Qt::Key(Qt::Key_0 + c.digitValue()));
        else QTest::keyClick(w, c.toLatin1());
    }
}

bool StartFormReady()
{
    auto* start = qobject_cast<TStartForm*>(FindWindow(QStringLiteral("TStartForm")));
    QWidget* modal = QApplication::activeModalWidget();
    // The start form may itself be the modal window; another one means it is not ready.
    return start && !start->ui()->Control->isHidden() && (!modal || modal == start);
}

} // namespace lovir::test
