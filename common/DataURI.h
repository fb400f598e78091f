#pragma once

#include <string>
#include <string_view>

namespace vp {

// "data:" + MIME type + ";base64," + the bytes in standard Base64 without line breaks.
std::string base64DataURI(std::string_view mime, std::string_view bytes);

} // namespace vp
