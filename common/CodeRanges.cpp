/*
 * Finds the Markdown code regions of a UTF-16 text and answers whether a range touches any of
 * them. fencedCodeRanges walks the text line by line and switches between open and closed on each
 * fence line. inlineCodeRanges then scans backtick runs, drops those that touch a fenced block,
 * and pairs each remaining run with the next run of the same length. forMarkdown puts both lists
 * into SkipRanges, which sorts them and keeps a running maximum of ends so that overlaps needs
 * only one binary search.
 */
#include "common/CodeRanges.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unordered_map>

namespace vp {
namespace {

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// White space and line breaks, as the trim before the fence test counts them.
bool isWhitespaceOrNewline(char16_t c) {
    // Tab through carriage return, space and NEL are settled without a property lookup, and any
    // other ASCII character is never white space.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85)
        return true;
    if (c < 0x80)
        return false;
    // Beyond ASCII only the Unicode separator categories count, so U+00A0, a space separator, is
    // trimmed.
    int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// End of the line that starts at `start`, its terminator included (CR LF counts as one).
size_t lineEnd(std::u16string_view text, size_t start) {
    size_t i = start;
    while (i < text.size() && !isLineBreak(text[i]))
        ++i;
    // A last line with no terminator ends at the end of the text.
    if (i == text.size())
        return i;
    // For "a\r\nb" from 0, i stops at 1 and the result is 3, so the next line starts at b.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
        return i + 2;
    return i + 1;
}

// Only the start of the line is tested, so "```js" and "  ~~~~" are both fences; nothing after the
// marker is checked.
bool isFenceLine(std::u16string_view line) {
    size_t i = 0;
    while (i < line.size() && isWhitespaceOrNewline(line[i]))
        ++i;
    std::u16string_view rest = line.substr(i);
    return rest.starts_with(u"```") || rest.starts_with(u"~~~");
}

} // namespace

std::vector<TextRange> fencedCodeRanges(std::u16string_view text) {
    std::vector<TextRange> ranges;
    bool open = false;
    size_t openStart = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = lineEnd(text, start);
        // Any fence line flips the state, so the closing fence's marker kind and length are never
        // matched against the opening one.
        if (isFenceLine(text.substr(start, end - start))) {
            if (open) {
                // The closing fence line, its terminator included, belongs to the block.
                ranges.push_back({openStart, end - openStart});
                open = false;
            } else {
                open = true;
                openStart = start;
            }
        }
        start = end;
    }
    // An unclosed fence protects the rest of the text.
    if (open)
        ranges.push_back({openStart, text.size() - openStart});
    return ranges;
}

std::vector<TextRange> inlineCodeRanges(std::u16string_view text,
                                        const std::vector<TextRange>& fenced) {
    std::vector<TextRange> runs;
    size_t nextFence = 0; // fenced ranges come in text order and do not overlap
    for (size_t i = 0; i < text.size();) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        size_t j = i;
        // j stops only after the whole run, so "``" is one run of length 2, never two runs of 1.
        while (j < text.size() && text[j] == u'`')
            ++j;
        TextRange run{i, j - i};
        // A fence that ends at or before this run cannot touch it or any later run, so the cursor
        // only moves forward.
        while (nextFence < fenced.size() && fenced[nextFence].end() <= run.location)
            ++nextFence;
        bool inFence = false;
        // Only fences that start before the run ends can intersect it.
        for (size_t f = nextFence; f < fenced.size() && fenced[f].location < run.end(); ++f) {
            if (fenced[f].intersects(run)) {
                inFence = true;
                break;
            }
        }
        // A run that touches a fenced block takes no part in pairing.
        if (!inFence)
            runs.push_back(run);
        i = j;
    }

    // For each run, the index of the next run of the same length, so pairing stays linear.
    constexpr size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> nextSame(runs.size(), kNone);
    std::unordered_map<size_t, size_t> lastSeen;
    // Walking backwards, lastSeen holds the nearest later run for each length; for runs of lengths
    // 1,2,1,1 at indexes 0 to 3, nextSame becomes 2,none,3,none.
    for (size_t k = runs.size(); k-- > 0;) {
        auto [it, inserted] = lastSeen.try_emplace(runs[k].length, k);
        if (!inserted) {
            nextSame[k] = it->second;
            it->second = k;
        }
    }

    std::vector<TextRange> ranges;
    for (size_t k = 0; k < runs.size();) {
        size_t partner = nextSame[k];
        if (partner == kNone) {
            ++k;
            continue;
        }
        ranges.push_back({runs[k].location, runs[partner].end() - runs[k].location});
        // Jumping past the partner puts the runs between them inside the span, so they never open
        // one; in the example above, runs 0 and 2 form one span and run 3, with no partner, is
        // left alone.
        k = partner + 1;
    }
    return ranges;
}

SkipRanges::SkipRanges(std::vector<TextRange> ranges) : ranges_(std::move(ranges)) {
    // Empty ranges are dropped because, as with TextRange::intersects, they can never overlap
    // anything.
    std::erase_if(ranges_, [](const TextRange& r) { return r.length == 0; });
    std::sort(ranges_.begin(), ranges_.end(),
              [](const TextRange& a, const TextRange& b) { return a.location < b.location; });
    maxEnd_.reserve(ranges_.size());
    size_t maxEnd = 0;
    // maxEnd_[i] is the furthest point the first i+1 ranges reach; {0,10},{2,3} give 10,10, so a
    // short range nested in a long one does not hide the long one.
    for (const auto& r : ranges_) {
        maxEnd = std::max(maxEnd, r.end());
        maxEnd_.push_back(maxEnd);
    }
}

SkipRanges SkipRanges::forMarkdown(std::u16string_view text) {
    std::vector<TextRange> ranges = fencedCodeRanges(text);
    // The fenced ranges go in first so that inline runs inside them are skipped; the constructor
    // sorts the merged list.
    std::vector<TextRange> inlineRanges = inlineCodeRanges(text, ranges);
    ranges.insert(ranges.end(), inlineRanges.begin(), inlineRanges.end());
    return SkipRanges(std::move(ranges));
}

bool SkipRanges::overlaps(const TextRange& range) const {
    if (range.length == 0 || ranges_.empty())
        return false;
    // Ranges that start before the range ends; one of them must reach past its start.
    auto it = std::lower_bound(ranges_.begin(), ranges_.end(), range.end(),
                               [](const TextRange& r, size_t end) { return r.location < end; });
    // No range starts before the query ends, so none can overlap it.
    if (it == ranges_.begin())
        return false;
    size_t last = static_cast<size_t>(it - ranges_.begin()) - 1;
    // With ranges {0,10},{20,5} and query {12,3}, the search stops at index 1 because 20 is not
    // below 15; maxEnd_[0] is 10, which is not past 12, so there is no overlap.
    return maxEnd_[last] > range.location;
}

} // namespace vp
