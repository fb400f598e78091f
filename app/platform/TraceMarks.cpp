/*
 * Writes trace lines stamped with the monotonic clock to standard error, gated by one test of
 * VELLAPANE_TRACE.
 */
#include "app/platform/TraceMarks.h"

#include <cstdio>
#include <cstdlib>
#include <glib.h>

namespace vp::trace {

bool enabled() {
    // Read on the first call only; an empty value counts as unset.
    static const bool on = [] {
        const char* value = std::getenv("VELLAPANE_TRACE");
        return value && *value;
    }();
    return on;
}

void mark(std::string_view what) {
    if (!enabled())
        return;
    std::fprintf(stderr, "vp-trace %lld %.*s\n", static_cast<long long>(g_get_monotonic_time()),
                 static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
}

} // namespace vp::trace
