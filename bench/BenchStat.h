#pragma once
// The one statistic of the benches: a floor and the program's path are each run once to warm
// up, then in turns; each side's figure is the median of its runs, so a busy machine's spikes in
// either side do not decide the ratio.
//
// Under callgrind (`valgrind --tool=callgrind --instr-atstart=no bench/bench_x`) the set-up
// runs uninstrumented and each side runs once after the warm-up into a dump of its own ("floor",
// "program"), whose instruction counts a loaded machine does not move. Instrumentation is the
// process's, not a thread's: what another thread does for a side (the engine's threads, a
// database opened off the window thread) is counted with it.
#include <algorithm>
#include <functional>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define LOVIRAZS_BENCH_CALLGRIND 1
#endif

namespace bench {

struct Comparison {
    double floorMs = 0;
    double programMs = 0;
    double ratio() const { return programMs / floorMs; }
};

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counting under callgrind: instructions are counted from Begin to the dump End names, but for
// what an Uncounted leaves out. Without valgrind they do nothing and Begin answers false.
inline bool& Counting()
{
    static bool counting = false;
    return counting;
}

inline bool Begin()
{
#ifdef LOVIRAZS_BENCH_CALLGRIND
    if (!RUNNING_ON_VALGRIND) return false;
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    Counting() = true;
    return true;
#else
    return false;
#endif
}

inline void End(const char* Name)
{
#ifdef LOVIRAZS_BENCH_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(Name);
    CALLGRIND_STOP_INSTRUMENTATION;
    Counting() = false;
#else
    (void)Name;
#endif
}

inline void Instrument(bool On)
{
#ifdef LOVIRAZS_BENCH_CALLGRIND
    if (!Counting()) return;
    if (On) CALLGRIND_START_INSTRUMENTATION;
    else CALLGRIND_STOP_INSTRUMENTATION;
#else
    (void)On;
#endif
}

// Inside a side that Compare counts: what the side's clock leaves out (its set-up between the
// timed steps, its tear-down after the figure is taken) is left out of the count too; a Timed
// inside it counts again.
struct Uncounted {
    Uncounted() { Instrument(false); }
    ~Uncounted() { Instrument(true); }
    Uncounted(const Uncounted&) = delete;
    Uncounted& operator=(const Uncounted&) = delete;
};

struct Timed {
    Timed() { Instrument(true); }
    ~Timed() { Instrument(false); }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;
};

// Runs Side counted into the dump Name; false when not under valgrind.
inline bool Counted(const char* Name, const std::function<void()>& Side)
{
    if (!Begin()) return false;
    Side();
    End(Name);
    return true;
}

// Each function runs its path once and returns the milliseconds it measured.
inline Comparison Compare(int runs, const std::function<double()>& floor, const std::function<double()>& program)
{
    floor();
    program();
    Comparison counted;
    if (Counted("floor", [&] { counted.floorMs = floor(); }) && Counted("program", [&] { counted.programMs = program(); }))
        return counted;
    std::vector<double> floors, programs;
    for (int i = 0; i < runs; ++i) {
        floors.push_back(floor());
        programs.push_back(program());
    }
    return {Median(floors), Median(programs)};
}

} // namespace bench
