#pragma once
// Ending the process goes through one routine, so that a test sees the code instead of
// losing its process.
#include <functional>
#include <stdexcept>

namespace lovir {

// Thrown by ExitProgram while a test handler is installed that chooses to unwind.
struct ProgramExit : std::runtime_error {
    explicit ProgramExit(int c) : std::runtime_error("program exit"), code(c) {}
    int code;
};

[[noreturn]] void ExitProgram(int code);
// Ends the process at once, without exit handlers and static destructors: for when a thread is
// left waiting inside the database engine, whose own exit handlers would wait for it.
[[noreturn]] void ExitProgramNow(int code);
// Tests: the handler is called with the code; it must not return normally (throw ProgramExit).
void SetExitHandler(std::function<void(int)> handler);

} // namespace lovir
