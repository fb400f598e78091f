/*
 * Installs a GLib structured log writer that sends each record to standard error, to the journal,
 * or nowhere. requested reads G_MESSAGES_DEBUG on every record, field pulls one string out of a
 * record's fields, and write tries the debug line first, then the journal, then the standard
 * streams for other domains' errors.
 */
#include "quicklook/LogOutput.h"

#include "common/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glib.h>
#include <string>
#include <string_view>

namespace vp::quicklook {
namespace {

bool requested(std::string_view domain) {
    const char* debug = std::getenv("G_MESSAGES_DEBUG");
    if (!debug || !*debug)
        return false;
    std::string_view list(debug);
    size_t start = 0;
    // Items are split at spaces and commas. The `<=` test lets the last item be checked, after
    // which start becomes size + 1 and the loop ends. For "foo,all" the items are "foo" and then
    // "all", so the result is true.
    while (start <= list.size()) {
        size_t end = list.find_first_of(" ,", start);
        if (end == std::string_view::npos)
            end = list.size();
        std::string_view item = list.substr(start, end - start);
        // A record without a domain matches only "all".
        if (item == "all" || (!domain.empty() && item == domain))
            return true;
        start = end + 1;
    }
    return false;
}

std::string_view field(const GLogField* fields, gsize count, const char* key) {
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, key) != 0 || !fields[i].value)
            continue;
        const auto* value = static_cast<const char*>(fields[i].value);
        // A negative length means that the value is NUL-terminated.
        return fields[i].length < 0
                   ? std::string_view(value)
                   : std::string_view(value, static_cast<size_t>(fields[i].length));
    }
    return {};
}

GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const std::string_view domain = field(fields, count, "GLIB_DOMAIN");
    if (requested(domain)) {
        // One line per record: "domain[category] message".
        std::string line(domain);
        if (auto category = field(fields, count, "CATEGORY"); !category.empty())
            line += "[" + std::string(category) + "]";
        line += " ";
        // Newlines and carriage returns become spaces, so each record stays on one line.
        for (char c : field(fields, count, "MESSAGE"))
            line.push_back(c == '\n' || c == '\r' ? ' ' : c);
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        return G_LOG_WRITER_HANDLED;
    }
    // When the journal does not take the record, it falls through to the test below.
    if (g_log_writer_journald(level, fields, count, nullptr) == G_LOG_WRITER_HANDLED)
        return G_LOG_WRITER_HANDLED;
    // Libraries' own warnings still reach a person at the terminal; our records do not.
    if (domain != log::kQuickLookSubsystem && (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)))
        return g_log_writer_standard_streams(level, fields, count, nullptr);
    return G_LOG_WRITER_HANDLED;
}

} // namespace

void routeLogOutput() {
    // GLib expects the writer to be set only once per process.
    g_log_set_writer_func(write, nullptr, nullptr);
}

} // namespace vp::quicklook
