#include "common/ImagePatterns.h"

#include <limits>
#include <unicode/uchar.h>

namespace vp {

namespace {

// The offset of the first unit at or after an offset that `is` accepts, or npos. Asked with
// offsets that never decrease, it reads each unit of the text at most once.
template <typename Predicate> class NextWhere {
public:
    NextWhere(std::u16string_view text, Predicate is) : text_(text), is_(is) {}

    size_t operator()(size_t from) {
        if (from < scannedFrom_ || (found_ != std::u16string_view::npos && from > found_)) {
            found_ = std::u16string_view::npos;
            for (size_t i = from; i < text_.size(); ++i) {
                if (is_(text_[i])) {
                    found_ = i;
                    break;
                }
            }
            scannedFrom_ = from;
        }
        return found_;
    }

private:
    std::u16string_view text_;
    Predicate is_;
    size_t scannedFrom_ = std::u16string_view::npos; // nothing scanned yet
    size_t found_ = std::u16string_view::npos;
};

auto NextOf(std::u16string_view text, std::u16string_view units) {
    return NextWhere(text, [units](char16_t c) { return units.find(c) != units.npos; });
}

// What \s means to ICU: the White_Space property, whose characters all lie in the BMP.
bool isIcuSpace(char16_t c) {
    return u_isUWhiteSpace(c);
}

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

regex::StartFilter markdownImageStarts() {
    // The alt text runs to the first "]", which "(" must follow; the source runs from the first
    // non-space to the first space or ")" and must not be empty; then ")" closes, or spaces, an
    // optional quoted title, spaces and ")". What follows the alt text depends only on where it
    // ends, and what follows the source only on where that ends: each is worked out once, so a
    // run of openings costs its length, not the rest of the text for each.
    return {u'!', [](std::u16string_view text) {
                auto unit = [text](size_t i) { return i < text.size() ? text[i] : u'\0'; };
                auto skipSpaces = [text](size_t i) {
                    while (i < text.size() && isIcuSpace(text[i]))
                        ++i;
                    return i;
                };
                return [text, unit, skipSpaces, altEnd = NextOf(text, u"]"),
                        sourceEnd =
                            NextWhere(text, [](char16_t c) { return c == u')' || isIcuSpace(c); }),
                        quote = NextOf(text, u"\""), lastAlt = std::u16string_view::npos,
                        lastSource = std::u16string_view::npos, altResult = false,
                        sourceResult = false](size_t at) mutable {
                    if (unit(at + 1) != u'[')
                        return false;
                    const size_t alt = altEnd(at + 2);
                    if (alt == text.npos || unit(alt + 1) != u'(')
                        return false;
                    if (alt == lastAlt)
                        return altResult;
                    lastAlt = alt;
                    altResult = false;
                    const size_t source = skipSpaces(alt + 2);
                    if (source >= text.size() || text[source] == u')')
                        return false;
                    const size_t end = sourceEnd(source);
                    if (end == text.npos)
                        return false;
                    if (end != lastSource) {
                        lastSource = end;
                        sourceResult = [&] {
                            if (text[end] == u')')
                                return true;
                            const size_t next = skipSpaces(end);
                            if (unit(next) == u')')
                                return true;
                            if (unit(next) != u'"')
                                return false;
                            const size_t close = quote(next + 1);
                            return close != text.npos && unit(skipSpaces(close + 1)) == u')';
                        }();
                    }
                    altResult = sourceResult;
                    return altResult;
                };
            }};
}

const regex::Pattern& markdownImagePattern() {
    static const regex::Pattern pattern(kMarkdownImagePattern, markdownImageStarts());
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
