// The main routine of every test executable: a QApplication (offscreen), the Russian regional
// settings and locale as the program sets them, an exit routine that unwinds instead of ending the process, and a fresh clock and
// program-wide state for every test, so that all the cases also pass run in one process.
#include "platform/sys/Clock.h"
#include "platform/sys/DamagedFile.h"
#include "platform/sys/Exit.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/RussianConventions.h"
#include "platform/ui/MessageBox.h"

#include "platform/ui/Application.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {
class ResetListener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        lovir::Clock::reset();
        lovir::FormatSettings::useRussian();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        lovir::ClearUiResponder();
        lovir::Clock::reset();
        lovir::ForgetFileProblems();
        lovir::test::RunTestEndResets();
    }
};
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program starts: Russian conventions whatever the machine's locale.
    lovir::UseRussianConventions();
    lovir::Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    lovir::SetExitHandler([](int code) { throw lovir::ProgramExit(code); });
    testing::UnitTest::GetInstance()->listeners().Append(new ResetListener);
    return RUN_ALL_TESTS();
}
