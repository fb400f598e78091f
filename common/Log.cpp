/*
 * Routes log records to a replaceable sink or, when none is set, to GLib's structured log. The
 * sink lives in a function-local static guarded by a mutex. write copies the sink under the lock
 * and calls it outside the lock, so a sink that logs, or a setSink call made meanwhile, does not
 * wait on a lock held by this call.
 */
#include "common/Log.h"

#include <glib.h>
#include <mutex>

namespace vp::log {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

Sink& currentSink() {
    static Sink sink;
    return sink;
}

void writeToGLib(const Record& r) {
    // Error maps to a warning: G_LOG_LEVEL_ERROR would abort the process.
    GLogLevelFlags flags = G_LOG_LEVEL_INFO;
    if (r.level == Level::Error)
        flags = G_LOG_LEVEL_WARNING;
    else if (r.level == Level::Debug)
        flags = G_LOG_LEVEL_DEBUG;
    // PRIORITY uses syslog numbering (4 warning, 6 info, 7 debug). A length of -1 marks a
    // NUL-terminated value, while MESSAGE passes its size.
    const GLogField fields[] = {
        {"GLIB_DOMAIN", r.subsystem.c_str(), -1},
        {"CATEGORY", r.category.c_str(), -1},
        {"MESSAGE", r.message.c_str(), static_cast<gssize>(r.message.size())},
        {"PRIORITY", r.level == Level::Error ? "4" : (r.level == Level::Info ? "6" : "7"), -1},
    };
    g_log_structured_array(flags, fields, G_N_ELEMENTS(fields));
}

} // namespace

Sink setSink(Sink sink) {
    std::lock_guard lock(sinkMutex());
    Sink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

Logger::Logger(std::string_view subsystem, std::string_view category)
    : subsystem_(subsystem), category_(category) {}

void Logger::write(Level level, std::string_view message) const {
    Record record{level, subsystem_, category_, std::string(message)};
    Sink sink;
    {
        std::lock_guard lock(sinkMutex());
        // The copy keeps this sink alive for the record even if setSink replaces it in the
        // meantime.
        sink = currentSink();
    }
    if (sink)
        sink(record);
    else
        writeToGLib(record);
}

} // namespace vp::log
