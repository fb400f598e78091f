#pragma once

#include <string>
#include <string_view>

namespace vp {

// For a double-quoted HTML attribute value: & first, then ", < and >. The apostrophe stays.
std::string escapeAttribute(std::string_view text);

} // namespace vp
