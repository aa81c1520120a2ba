/*
 * Ends the process through an optional handler: it gets the code, and ProgramExit is thrown if it
 * returns. Without one, output is flushed first.
 */
#include "platform/sys/Exit.h"

#include <cstdio>
#include <cstdlib>

namespace lovir {

namespace {
std::function<void(int)>& handler()
{
    static std::function<void(int)> h;
    return h;
}
} // namespace

void ExitProgram(int code)
{
    if (handler()) {
        handler()(code);
        throw ProgramExit(code);
    }
    std::fflush(nullptr);
    std::exit(code);
}

void ExitProgramNow(int code)
{
    if (handler()) {
        handler()(code);
        throw ProgramExit(code);
    }
    // _Exit need not flush stdio buffers.
    std::fflush(nullptr);
    std::_Exit(code);
}

void SetExitHandler(std::function<void(int)> h)
{
    handler() = std::move(h);
}

} // namespace lovir
