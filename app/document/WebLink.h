#pragma once

#include <string_view>

namespace vp::document {

// Whether a link from the editor page may be handed to the default browser: a well-formed
// URL (RFC 3986 characters only, so no spaces, quotes, angle brackets or raw non-ASCII, and
// every "%" followed by two hexadecimal digits) with the http or https scheme and a host.
bool isOpenableWebLink(std::string_view url);

} // namespace vp::document
