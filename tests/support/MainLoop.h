#pragma once

#include <chrono>
#include <functional>

namespace vp::test {

// Runs the default GLib main context until the condition holds or the time is up.
// Returns whether the condition held.
bool runUntil(const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs the main context for the given time.
void runFor(std::chrono::milliseconds duration);

} // namespace vp::test
