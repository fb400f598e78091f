/*
 * Drives the default GLib main context for tests. runUntil iterates it blocking, with a 10 ms
 * timer so that no single wait outlasts the deadline for long. runFor uses runUntil with a
 * condition on the time itself.
 */
#include "support/MainLoop.h"

#include <glib.h>

namespace vp::test {

bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Wake at least every 10 ms so the deadline is honoured.
        guint tick = g_timeout_add(
            10, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // If something else woke the iteration, the timer is still pending, so it is removed to
        // keep timers from piling up.
        if (GSource* s = g_main_context_find_source_by_id(nullptr, tick))
            g_source_destroy(s);
    }
    return true;
}

void runFor(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    // The extra second keeps runUntil's own deadline from ending the run before the condition
    // turns true.
    runUntil([&] { return std::chrono::steady_clock::now() >= deadline; },
             duration + std::chrono::seconds(1));
}

} // namespace vp::test
