/*
 * Reads the service settings from the environment or the build, and checks the base address before
 * any endpoint URL is built from it. endpoint() calls baseURL(), rejects the address unless
 * isAllowedBaseURL() accepts it, and appends the path. For plain http, isLoopbackHost() checks the
 * host name or dotted-quad form.
 */
#include "app/platform/ServiceSettings.h"

#include "common/Log.h"
#include "common/StringFormat.h"

#include <cstdlib>
#include <glib.h>

namespace vp::servicesettings {
namespace {

std::string setting(const char* variable, const char* built) {
    // A variable that is set, even to the empty string, overrides the built-in value.
    if (const char* value = std::getenv(variable))
        return value;
    return built;
}

bool isLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8, written as a dotted quad.
    int parts = 0;
    size_t start = 0;
    std::string_view first;
    // Each dot-separated part must be one to three digits and at most 255; because of the <= test,
    // a trailing dot yields an empty last part and fails.
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos)
            end = host.size();
        std::string_view part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 ||
            part.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(part)) > 255)
            return false;
        if (parts == 0)
            first = part;
        ++parts;
        start = end + 1;
    }
    return parts == 4 && first == "127";
}

} // namespace

std::string baseURL() {
    return setting("VELLAPANE_SERVICE_URL", VP_SERVICE_URL);
}
std::string supportEmail() {
    return setting("VELLAPANE_SUPPORT_EMAIL", VP_SUPPORT_EMAIL);
}
std::string reportKey() {
    return setting("VELLAPANE_REPORT_KEY", VP_REPORT_KEY);
}

bool isAllowedBaseURL(std::string_view url) {
    GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return false;
    std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    // An address with a query or fragment is refused, because a path appended to it would not land
    // in the path.
    bool plainQuery = !g_uri_get_query(uri) && !g_uri_get_fragment(uri);
    g_uri_unref(uri);
    if (host.empty() || !plainQuery)
        return false;
    if (g_ascii_strcasecmp(scheme.c_str(), "https") == 0)
        return true;
    return g_ascii_strcasecmp(scheme.c_str(), "http") == 0 && isLoopbackHost(host);
}

std::optional<std::string> endpoint(std::string_view path) {
    std::string base = baseURL();
    if (!isAllowedBaseURL(base)) {
        static const log::Logger logger(log::kAppSubsystem, "ServiceSettings");
        logger.error(strprintf("Service address refused (https is required): %s", base.c_str()));
        return std::nullopt;
    }
    // Trailing slashes are removed, so a path starting with "/" is joined with exactly one slash
    // however many the base ended with.
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + std::string(path);
}

} // namespace vp::servicesettings
