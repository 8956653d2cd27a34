// The two measures every contender of the benchmark takes: the seconds since
// a moment, and the median of a round's times or ratios.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace corvalin::bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// NaN for no values at all.
inline double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace corvalin::bench
