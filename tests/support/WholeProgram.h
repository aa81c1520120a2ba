#pragma once
// The whole program on a real display, as an operator meets it: a fresh program folder with the
// demo database and the demo runtime files, the data module, the journal, the device drivers,
// the plug-ins and the start form, with every box and modal window answered by the test.
//
// A test using it runs twice: the outer run (RunUnderXvfb) starts this binary again under a
// private Xvfb with a folder for the pictures; the inner run (inside(), true there) builds a
// WholeProgram and drives it. Pictures are taken of the whole screen at each step.
//
// Its drivers stand in for the loops of the windows they answer. A test that claims a window's
// behaviour sets up a Drive (tests/support/Drive.h) after it instead: every window then runs
// its own loop and the test acts from inside it.
#include "tests/support/TestSupport.h"

#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>

class TStartForm;
class QWidget;

namespace lovir::test {

// The start form is shown with its buttons (the modules are loaded) and nothing above it.
bool StartFormReady();

class WholeProgram {
public:
    // shotsEnv names the environment variable that carries the pictures' folder.
    explicit WholeProgram(const char* shotsEnv);
    ~WholeProgram();
    WholeProgram(const WholeProgram&) = delete;
    WholeProgram& operator=(const WholeProgram&) = delete;

    // True in the run under Xvfb.
    static bool inside(const char* shotsEnv) { return qEnvironmentVariableIsSet(shotsEnv); }

    // False (with the failure recorded) when the program folder could not be made.
    bool ready() const { return m_ready; }
    TempProgramDir& dir() { return *m_dir; }
    TStartForm& start() { return *m_start; }
    QString shotsDir() const;

    // A picture of the whole screen under the given name.
    void shot(const QString& name) const;

    // The modal windows driven by class name (unknown ones are rejected); every box's text is
    // kept and answered by onMessage (Ok when unset).
    std::map<QString, std::function<int(QWidget*)>> drivers;
    std::function<MsgButton(const MessageRequest&)> onMessage;
    QStringList boxes;
    QStringList modals;

    QVariant scalar(const QString& sql, const QVariantMap& params = {}) const;

    // Outer run: this test once more under Xvfb; afterwards every expected picture must be
    // there. The checked set replaces the kept one in PicturePath(pictures), a folder of its
    // own for each run while it runs, so that two runs never mix their pictures.
    static void RunUnderXvfb(const QString& gtestFilter, const char* shotsEnv, const QString& pictures,
                             const QStringList& expectedShots, int timeoutMs = 120000, bool printOutput = false);

private:
    bool m_ready = false;
    QString m_shotsEnv;
    std::unique_ptr<TempProgramDir> m_dir;
    std::unique_ptr<TStartForm> m_start;
};

// A picture of the whole screen saved as <folder>/<name>.png.
void ShotScreen(const QString& folder, const QString& name);
// A key typed where the operator's focus is (fallback when nothing has the focus).
void TypeKey(QWidget* fallback, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier);
// Digits (and a decimal comma or point) typed into a widget one key at a time.
void TypeDigits(QWidget* w, const QString& digits);

} // namespace lovir::test
