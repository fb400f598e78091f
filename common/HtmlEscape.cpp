#include "common/HtmlEscape.h"

namespace vp {

std::string escapeAttribute(std::string_view text) {
    // One pass gives what the four replacements in turn give: none of the replacements
    // brings in a character that a later one would replace, except "&", which goes first.
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

} // namespace vp
