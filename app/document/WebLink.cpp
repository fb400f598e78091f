/*
 * Decides whether a URL may be opened in a browser. A byte scan first refuses anything outside the
 * allowed ASCII set and any malformed percent escape. GLib then parses what is left, and the
 * result must have an http or https scheme and a non-empty host.
 */
#include "app/document/WebLink.h"

#include <glib.h>
#include <string>

namespace vp::document {
namespace {

bool isUriCharacter(unsigned char c) {
    if (g_ascii_isalnum(c))
        return true;
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    // Only ASCII characters from the set pass, so spaces, quotes and raw UTF-8 bytes end the
    // check.
    return c < 0x80 && kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

} // namespace

bool isOpenableWebLink(std::string_view url) {
    if (url.empty())
        return false;
    for (size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!isUriCharacter(c))
            return false;
        // A '%' needs two hex digits after it. In "a%2" the '%' is at index 1, and i + 2 = 3 is
        // not below the size 3, so the URL fails.
        if (c == '%' &&
            (i + 2 >= url.size() || !g_ascii_isxdigit(url[i + 1]) || !g_ascii_isxdigit(url[i + 2])))
            return false;
    }
    // g_uri_parse needs a NUL-terminated string, which a string_view does not promise.
    const std::string text(url);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri)
        return false;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    // The scheme is compared without regard to case, so "HTTPS" passes. A host that is present but
    // empty fails just as a missing one does.
    const bool web =
        scheme &&
        (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
        host && *host;
    g_uri_unref(uri);
    return web;
}

} // namespace vp::document
