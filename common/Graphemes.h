#pragma once

#include <cstddef>
#include <string_view>

namespace vp {

// The leading part of UTF-8 text that holds at most `count` user-perceived characters
// (grapheme clusters), so a cut never separates a letter from its accents or splits an
// emoji sequence.
std::string_view firstGraphemes(std::string_view utf8, size_t count);

} // namespace vp
