/*
 * Cuts UTF-8 text after a number of grapheme clusters with an ICU character break iterator over a
 * UTF-8 UText, and falls back to whole code points when ICU cannot be set up. Both paths return a
 * view of the input's prefix, never a copy.
 */
#include "common/Graphemes.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace vp {
namespace {

// Without the break rules, at least never cut inside a code point.
std::string_view firstCodePoints(std::string_view utf8, size_t count) {
    size_t i = 0;
    for (size_t n = 0; i < utf8.size() && n < count; ++n) {
        ++i;
        // Continuation bytes, 10xxxxxx, are skipped, so "é" as C3 A9 counts as one code point.
        while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80)
            ++i;
    }
    return utf8.substr(0, i);
}

} // namespace

std::string_view firstGraphemes(std::string_view utf8, size_t count) {
    if (count == 0)
        return utf8.substr(0, 0);
    UErrorCode status = U_ZERO_ERROR;
    // Over UTF-8 the iterator's positions are byte offsets.
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    // The holder closes the UText on every return below.
    std::unique_ptr<UText, decltype(&utext_close)> holder(text, &utext_close);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // A setup failure falls back to code points instead of returning nothing.
    if (U_FAILURE(status) || !breaks)
        return firstCodePoints(utf8, count);
    breaks->setText(text, status);
    if (U_FAILURE(status))
        return firstCodePoints(utf8, count);
    int32_t end = 0;
    for (size_t i = 0; i < count; ++i) {
        const int32_t next = breaks->next();
        // Text with fewer clusters than count comes back whole.
        if (next == icu::BreakIterator::DONE)
            return utf8;
        end = next;
    }
    // For "e", U+0301 and "x" with a count of 1, the first break is at byte 3, so the accent stays
    // with its e.
    return utf8.substr(0, static_cast<size_t>(end));
}

} // namespace vp
