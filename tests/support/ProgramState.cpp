// The program-wide state a test may leave behind, put back after every test of the binaries
// that link the whole program.
#include "core/GlobalUnit.h"
#include "forecourt/TankFuelSrv.h"
#include "tests/support/TestSupport.h"

namespace {
void ResetProgramState()
{
    CurrentSessionID = 0;
    CurrentSessionNum = 0;
    CurrentSessionStart = QDateTime();
    CurrentUserID = 0;
    CurrentUserName.clear();
    CurrentUserPswHash = 0;
    CurrentUserExtCode.clear();
    ProgramVersion.clear();
    DBVersion.clear();
    WorkbenchID = 0;
    TTankFuelSrv::Reset();
}

const bool Registered = [] {
    lovir::test::AtEveryTestEnd(ResetProgramState);
    return true;
}();
} // namespace
