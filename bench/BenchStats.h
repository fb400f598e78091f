#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// What every benchmark here reports: medians of wall-clock samples in milliseconds.
namespace vp::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The median of the samples; -1 when there are none.
inline double median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace vp::bench
