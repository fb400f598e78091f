#pragma once

#include <string>
#include <string_view>

namespace vp::utf16 {

// Offsets that cross the bridge to the editor page count UTF-16 code units.
// Conversions never fail: an invalid sequence becomes U+FFFD, as a browser does.
std::u16string fromUtf8(std::string_view text);
std::string toUtf8(std::u16string_view text);

// Number of UTF-16 code units the UTF-8 text would take.
size_t lengthOfUtf8(std::string_view text);

} // namespace vp::utf16
