#pragma once

#include <string>
#include <string_view>

namespace vp::quicklook {

// [[target]] and [[target|label]] outside code become labels styled as internal links:
// <a class="internal-link">label</a>, with no link target (the preview cannot follow them).
struct WikiLinksQL {
    // [[target]] or [[target|label]]: group 1 is the target, group 2 the label.
    static constexpr std::u16string_view kWikiLinkPattern =
        uR"re(\[\[([^\]\|\n]+?)(?:\|([^\]\n]+?))?\]\])re";

    static std::string rewrite(const std::string& text);
    // & first, then <, > and ".
    static std::string escapeHTML(std::string_view text);
};

} // namespace vp::quicklook
