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
    // element where markdown-it left it as text outside code. Inside a tag (an attribute value
    // such as a link's title) or inside code, an element would break the markup or show as an
    // image where the text is code: there the token becomes the reference as it was written
    // (`originals`, token -> Markdown text), escaped, or stays when that is not known. Other
    // tokens and anything that only looks like one stay as they are.
    static std::string restore(std::string_view html,
                               const std::unordered_map<std::string, std::string>& elements,
                               const std::unordered_map<std::string, std::string>& originals = {});
};

} // namespace vp
