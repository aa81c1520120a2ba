#pragma once
// The one statistic of the benches: a floor and the program's path are each run once to warm
// up, then in turns; each side's figure is the median of its runs, so a busy machine's spikes in
// either side do not decide the ratio.
#include <algorithm>
#include <functional>
#include <vector>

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

// Each function runs its path once and returns the milliseconds it measured.
inline Comparison Compare(int runs, const std::function<double()>& floor, const std::function<double()>& program)
{
    floor();
    program();
    std::vector<double> floors, programs;
    for (int i = 0; i < runs; ++i) {
        floors.push_back(floor());
        programs.push_back(program());
    }
    return {Median(floors), Median(programs)};
}

} // namespace bench
