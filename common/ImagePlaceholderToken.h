#pragma once

#include "common/RegexMatches.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vp {

// Stands in for an image element while Markdown is rendered: U+E001 "IMG_" <n> U+E001.
// Private-use characters pass through markdown-it as plain text.
struct ImagePlaceholderToken {
    static constexpr char16_t kMarker = 0xE001;
    static constexpr std::u16string_view kPattern = u"\uE001IMG_\\d+\uE001";

    static std::u16string make(uint64_t counter);
    static const regex::Pattern& pattern();
};

} // namespace vp
