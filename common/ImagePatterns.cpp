#include "common/ImagePatterns.h"

#include <limits>

namespace vp {

namespace {

// The offset of the first of `units` at or after an offset, or npos. Asked with offsets that
// never decrease, it reads each unit of the text at most once.
class NextOf {
public:
    NextOf(std::u16string_view text, std::u16string_view units) : text_(text), units_(units) {}

    size_t operator()(size_t from) {
        if (from < scannedFrom_ || (found_ != std::u16string_view::npos && from > found_)) {
            found_ = text_.find_first_of(units_, from);
            scannedFrom_ = from;
        }
        return found_;
    }

private:
    std::u16string_view text_;
    std::u16string_view units_;
    size_t scannedFrom_ = std::u16string_view::npos; // nothing scanned yet
    size_t found_ = std::u16string_view::npos;
};

} // namespace

regex::StartFilter wikiPatternStarts(std::u16string_view opening) {
    // The target runs to the first "]", "|" or line break and must not be empty; "]]" closes
    // it there, or after "|" a label that runs to the first "]" or line break and must not
    // be empty either.
    return {opening.front(), [opening](std::u16string_view text) {
                return [text, opening, targetEnd = NextOf(text, u"]|\n"),
                        labelEnd = NextOf(text, u"]\n")](size_t at) mutable {
                    auto closesAt = [&](size_t i) {
                        return i + 1 < text.size() && text[i] == u']' && text[i + 1] == u']';
                    };
                    if (text.substr(at, opening.size()) != opening)
                        return false;
                    const size_t start = at + opening.size();
                    const size_t end = targetEnd(start);
                    if (end == text.npos || end == start || text[end] == u'\n')
                        return false;
                    if (text[end] == u']')
                        return closesAt(end);
                    const size_t label = labelEnd(end + 1);
                    return label != text.npos && label > end + 1 && closesAt(label);
                };
            }};
}

const regex::Pattern& wikiEmbedPattern() {
    static const regex::Pattern pattern(kWikiEmbedPattern, wikiPatternStarts(u"![["));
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
