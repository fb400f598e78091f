#pragma once

#include <string_view>

namespace vp::trace {

// Time marks for the benchmarks, written to standard error only when the environment
// variable VELLAPANE_TRACE is set: "vp-trace MICROSECONDS WHAT", CLOCK_MONOTONIC, so
// another process can compare them with its own clock.
bool enabled();
void mark(std::string_view what);

} // namespace vp::trace
