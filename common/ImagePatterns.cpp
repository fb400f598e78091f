#include "common/ImagePatterns.h"

#include <limits>

namespace vp {

const regex::Pattern& wikiEmbedPattern() {
    static const regex::Pattern pattern(kWikiEmbedPattern);
    return pattern;
}

const regex::Pattern& markdownImagePattern() {
    static const regex::Pattern pattern(kMarkdownImagePattern);
    return pattern;
}

std::u16string_view trimSpacesAndTabs(std::u16string_view text) {
    auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<int64_t> wikiEmbedWidth(std::u16string_view size) {
    std::u16string_view number = trimSpacesAndTabs(size.substr(0, size.find(u'x')));
    bool negative = false;
    if (!number.empty() && (number.front() == u'+' || number.front() == u'-')) {
        negative = number.front() == u'-';
        number.remove_prefix(1);
    }
    if (number.empty())
        return std::nullopt;
    // Accumulate as a negative number so that the most negative value still fits.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (char16_t c : number) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        int digit = c - u'0';
        if (value < (kMin + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin)
            return std::nullopt;
        value = -value;
    }
    if (value <= 0)
        return std::nullopt;
    return value;
}

} // namespace vp
