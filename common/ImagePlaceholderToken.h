#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vp {

// Stands in for an image element while Markdown is rendered: U+E001 "IMG_" <n> U+E001.
// Private-use characters pass through markdown-it as plain text, so the element can be put
// back afterwards without the renderer ever seeing raw HTML.
struct ImagePlaceholderToken {
    static constexpr char16_t kMarker = 0xE001;

    static std::u16string make(uint64_t counter);

    // Every token of the HTML that the map holds (token in UTF-8 -> element), replaced by its
    // element; other tokens and anything that only looks like one stay as they are.
    static std::string restore(std::string_view html,
                               const std::unordered_map<std::string, std::string>& elements);
};

} // namespace vp
