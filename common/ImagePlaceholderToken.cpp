/*
 * Makes placeholder tokens and later puts elements back in their place. make writes a marker,
 * "IMG_", the decimal counter and a second marker, in UTF-16. restore scans the rendered UTF-8
 * once, stopping only at "<", ">" and the marker's lead byte. It tracks whether it is inside a tag
 * and how deeply inside code or pre, and records each replacement with its offset and the
 * resulting size. It then copies the page in one pass.
 */
#include "common/ImagePlaceholderToken.h"

#include "common/HtmlEscape.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vp {
namespace {

constexpr std::string_view kMarkerUtf8 = "\xEE\x80\x81"; // U+E001
constexpr std::string_view kPrefix = "\xEE\x80\x81IMG_";

// Length of the token (marker, "IMG_", digits, marker) at the start of the text, or 0.
size_t tokenLength(std::string_view text) {
    // The prefix is 7 bytes, so a token with the number 12 is 7 + 2 digits + 3 marker bytes = 12
    // long; no digits, or no closing marker, gives 0.
    if (!text.starts_with(kPrefix))
        return 0;
    size_t i = kPrefix.size();
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    if (i == kPrefix.size() || !text.substr(i).starts_with(kMarkerUtf8))
        return 0;
    return i + kMarkerUtf8.size();
}

} // namespace

std::u16string ImagePlaceholderToken::make(uint64_t counter) {
    std::u16string token;
    token.push_back(kMarker);
    token += u"IMG_";
    for (char c : std::to_string(counter))
        token.push_back(static_cast<char16_t>(c));
    token.push_back(kMarker);
    return token;
}

std::string
ImagePlaceholderToken::restore(std::string_view html,
                               const std::unordered_map<std::string, std::string>& elements,
                               const std::unordered_map<std::string, std::string>& originals) {
    // Tokens are plain UTF-8 bytes: finding them needs no conversion of the whole page.
    if (elements.empty() || html.find(kPrefix) == std::string_view::npos)
        return std::string(html);
    struct Found {
        size_t at;
        size_t length;
        std::string replacement;
    };
    std::vector<Found> found;
    size_t size = html.size();
    // markdown-it writes every tag (raw HTML is off) and escapes "<" and ">" everywhere else, so
    // the angle brackets tell tags from text; code is what stands inside code or pre elements.
    bool inTag = false;
    int codeDepth = 0;
    size_t at = 0;
    // Any other character whose UTF-8 form starts with that byte fails tokenLength and moves on by
    // one byte.
    while ((at = html.find_first_of("<>\xEE", at)) != std::string_view::npos) {
        if (html[at] == '<') {
            inTag = true;
            size_t name = at + 1;
            const bool closing = name < html.size() && html[name] == '/';
            name += closing;
            size_t end = name;
            while (end < html.size() && std::isalnum(static_cast<unsigned char>(html[end])))
                ++end;
            const std::string_view tag = html.substr(name, end - name);
            // "<pre><code>" counts 2. Clamping at 0 stops a stray closing tag from making a later
            // code element count as depth 0.
            if (tag == "code" || tag == "pre")
                codeDepth = std::max(0, codeDepth + (closing ? -1 : 1));
            // The ">" that ends the tag is found by the next search and clears inTag.
            at = end;
            continue;
        }
        if (html[at] == '>') {
            inTag = false;
            ++at;
            continue;
        }
        const size_t length = tokenLength(html.substr(at));
        if (length == 0) {
            ++at;
            continue;
        }
        const std::string token(html.substr(at, length));
        // Tokens absent from the map stay as text. In a tag or in code with no known original, the
        // token also stays.
        if (auto it = elements.find(token); it != elements.end()) {
            if (!inTag && codeDepth == 0) {
                found.push_back({at, length, it->second});
            } else if (auto original = originals.find(token); original != originals.end()) {
                found.push_back({at, length, escapeAttribute(original->second)});
            }
            // The expected size changes only when this iteration pushed an entry.
            if (!found.empty() && found.back().at == at)
                size = size - length + found.back().replacement.size();
        }
        at += length;
    }
    std::string out;
    out.reserve(size);
    size_t copied = 0;
    // Entries are in increasing, non-overlapping order because at only moves forward past each
    // token.
    for (const Found& f : found) {
        out.append(html, copied, f.at - copied);
        out += f.replacement;
        copied = f.at + f.length;
    }
    out.append(html, copied);
    return out;
}

} // namespace vp
