#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vp {

// A location-and-length pair over a text in UTF-16 code units.
struct TextRange {
    size_t location = 0;
    size_t length = 0;

    size_t end() const { return location + length; }
    // Whether the two share at least one code unit.
    bool intersects(const TextRange& other) const {
        return length > 0 && other.length > 0 && location < other.end() && other.location < end();
    }
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// Fenced code blocks: from a line whose text, after leading white space, starts with ```
// or ~~~ to the end of the next such line (its terminator included); either kind closes
// either. A block left open runs to the end of the text.
std::vector<TextRange> fencedCodeRanges(std::u16string_view text);

// Inline code spans outside the fenced blocks: a backtick run up to the next run of exactly
// the same length. A run with no partner protects nothing.
std::vector<TextRange> inlineCodeRanges(std::u16string_view text,
                                        const std::vector<TextRange>& fenced);

// Ranges inside which image and link syntax is left alone, with a quick overlap test.
class SkipRanges {
public:
    SkipRanges() = default;
    explicit SkipRanges(std::vector<TextRange> ranges);

    // Fenced blocks and inline spans of the text.
    static SkipRanges forMarkdown(std::u16string_view text);

    bool overlaps(const TextRange& range) const;

private:
    std::vector<TextRange> ranges_; // by location
    std::vector<size_t> maxEnd_;    // largest end among ranges_[0...i]
};

} // namespace vp
