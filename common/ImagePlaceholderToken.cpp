#include "common/ImagePlaceholderToken.h"

#include <vector>

namespace vp {
namespace {

constexpr std::string_view kMarkerUtf8 = "\xEE\x80\x81"; // U+E001
constexpr std::string_view kPrefix = "\xEE\x80\x81IMG_";

// Length of the token (marker, "IMG_", digits, marker) at the start of the text, or 0.
size_t tokenLength(std::string_view text) {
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
                               const std::unordered_map<std::string, std::string>& elements) {
    // Tokens are plain UTF-8 bytes: finding them needs no conversion of the whole page.
    if (elements.empty() || html.find(kPrefix) == std::string_view::npos)
        return std::string(html);
    struct Found {
        size_t at;
        size_t length;
        const std::string* element;
    };
    std::vector<Found> found;
    size_t size = html.size();
    for (size_t at = html.find(kPrefix); at != std::string_view::npos;
         at = html.find(kPrefix, at)) {
        size_t length = tokenLength(html.substr(at));
        if (length == 0) {
            at += kMarkerUtf8.size();
            continue;
        }
        auto it = elements.find(std::string(html.substr(at, length)));
        if (it != elements.end()) {
            found.push_back({at, length, &it->second});
            size = size - length + it->second.size();
        }
        at += length;
    }
    std::string out;
    out.reserve(size);
    size_t copied = 0;
    for (const Found& f : found) {
        out.append(html, copied, f.at - copied);
        out += *f.element;
        copied = f.at + f.length;
    }
    out.append(html, copied);
    return out;
}

} // namespace vp
