/*
 * Builds the searchable key of a text and maps positions in that key back to the text's UTF-16
 * offsets. forEachCharacter cuts the text into pieces, each a base character with its following
 * combining marks. KeyBuilder turns each piece into its NFD form, case-folded unless the search is
 * case-sensitive. The constructor joins these pieces, recording the key positions inside
 * multi-unit pieces (inside_) and the places where key and original lengths part (shifts_).
 * findAll scans the key with plain substring search, rejects hits that start or end inside a
 * piece, and converts the ends through shifts_; both lists are ascending, so the lookups walk them
 * with hints that only move forward.
 */
#include "app/document/FindKeyText.h"

#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unordered_map>

namespace vp::document {
namespace {

const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    // Fetched once on first use and shared by every later call.
    static const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
    return *instance;
}

// The comparable form of one character with its combining marks, through ICU.
std::u16string keyThroughIcu(std::u16string_view piece, bool caseSensitive) {
    const icu::Normalizer2& normalizer = nfd();
    UErrorCode status = U_ZERO_ERROR;
    // A read-only alias of the piece's units, so the units are not copied.
    const icu::UnicodeString source(false, piece.data(), static_cast<int32_t>(piece.size()));
    icu::UnicodeString key = normalizer.normalize(source, status);
    if (!caseSensitive) {
        key.foldCase(U_FOLD_CASE_DEFAULT);
        // Case folding can give a result that is not in NFD, so it is normalized again when
        // needed.
        if (!normalizer.isNormalized(key, status))
            key = normalizer.normalize(key, status);
    }
    // On any ICU error the piece goes into the key unchanged.
    if (U_FAILURE(status))
        return std::u16string(piece);
    return std::u16string(reinterpret_cast<const char16_t*>(key.getBuffer()), key.length());
}

// Appends the comparable form of one character with its combining marks. A text
// repeats its few accented letters, so short ones are worked out once per text.
class KeyBuilder {
public:
    explicit KeyBuilder(bool caseSensitive) : caseSensitive_(caseSensitive) {}

    void append(std::u16string_view piece, std::u16string& out) {
        // A lone ASCII unit only needs A–Z lowered, e.g. 'G' (0x47) becomes 'g' (0x67).
        if (piece.size() == 1 && piece[0] < 0x80) {
            char16_t c = piece[0];
            if (!caseSensitive_ && c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c + (u'a' - u'A'));
            out.push_back(c);
            return;
        }
        // Longer pieces do not fit the 64-bit cache key, so they go through ICU each time.
        if (piece.size() > 3) {
            out += keyThroughIcu(piece, caseSensitive_);
            return;
        }
        // Packs the length and up to three units into one integer; the length in front tells apart
        // pieces such as "a" and "\0a". E.g. {0x65, 0x301} gives (2 << 32) | (0x65 << 16) | 0x301.
        uint64_t packed = piece.size();
        for (char16_t unit : piece)
            packed = (packed << 16) | unit;
        auto it = cache_.find(packed);
        if (it == cache_.end())
            it = cache_.emplace(packed, keyOf(piece)).first;
        out += it->second;
    }

private:
    std::u16string keyOf(std::u16string_view piece) const {
        UChar32 first;
        size_t i = 0;
        U16_NEXT(piece.data(), i, piece.size(), first);
        // A single code point that NFD leaves as it is, and that folding would not change, is its
        // own key, and ICU is skipped.
        if (i == piece.size() && nfd().isInert(first) &&
            (caseSensitive_ || !u_hasBinaryProperty(first, UCHAR_CHANGES_WHEN_CASEFOLDED)))
            return std::u16string(piece);
        return keyThroughIcu(piece, caseSensitive_);
    }

    bool caseSensitive_;
    std::unordered_map<uint64_t, std::u16string> cache_;
};

// Calls `each(start, end)` for every character with its combining marks.
template <typename Each> void forEachCharacter(std::u16string_view text, Each each) {
    const icu::Normalizer2& normalizer = nfd();
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        const size_t start = i;
        // Below U+0300 nothing combines with what precedes it.
        if (text[i] < 0x80 && (i + 1 == length || text[i + 1] < 0x300)) {
            each(start, ++i);
            continue;
        }
        UChar32 c;
        // U16_NEXT moves past a surrogate pair as one code point.
        U16_NEXT(text.data(), i, length, c);
        while (i < length) {
            size_t after = i;
            UChar32 next;
            U16_NEXT(text.data(), after, length, next);
            // A code point with a boundary before it starts the next piece; any other, such as a
            // combining mark, joins this one.
            if (normalizer.hasBoundaryBefore(next))
                break;
            i = after;
        }
        each(start, i);
    }
}

} // namespace

std::u16string FindKeyText::keyOf(std::u16string_view text, bool caseSensitive) {
    std::u16string key;
    key.reserve(text.size());
    KeyBuilder builder(caseSensitive);
    forEachCharacter(text, [&](size_t start, size_t end) {
        builder.append(text.substr(start, end - start), key);
    });
    return key;
}

FindKeyText::FindKeyText(std::u16string_view text, bool caseSensitive)
    : caseSensitive_(caseSensitive) {
    // Decomposition makes some characters longer; a little room saves a copy of the whole.
    key_.reserve(text.size() + text.size() / 16 + 16);
    KeyBuilder builder(caseSensitive);
    forEachCharacter(text, [&](size_t start, size_t end) {
        const size_t keyStart = key_.size();
        builder.append(text.substr(start, end - start), key_);
        const size_t keyEnd = key_.size();
        // A one-unit piece with a one-unit key changes neither list; this is the common case.
        if (keyEnd - keyStart == end - start && keyEnd - keyStart == 1)
            return;
        // Each key unit after the first of a piece is a position where no match may start or end;
        // e.g. "é" keyed at 1–3 as "e" + U+0301 adds 2.
        for (size_t k = keyStart + 1; k < keyEnd; ++k)
            inside_.push_back(static_cast<uint32_t>(k));
        // When the lengths differ, the pair (key end, original end) restarts the mapping after
        // this piece; e.g. "é" as original unit 1–2, keyed at 1–3, records (3, 2).
        if (keyEnd - keyStart != end - start)
            shifts_.push_back({static_cast<uint32_t>(keyEnd), static_cast<uint32_t>(end)});
    });
}

bool FindKeyText::isCut(size_t keyPosition, size_t& hint) const {
    // Positions asked for only grow during one search, so the hint only moves forward.
    while (hint < inside_.size() && inside_[hint] < keyPosition)
        ++hint;
    // A position is a cut unless inside_ lists it; the end of the key is always a cut.
    return hint == inside_.size() || inside_[hint] != keyPosition;
}

size_t FindKeyText::originalOffset(size_t keyPosition, size_t& hint) const {
    // Finds the last shift at or before the position; e.g. with (3, 2), key position 5 maps to 2 +
    // (5 - 3) = 4.
    while (hint < shifts_.size() && shifts_[hint].first <= keyPosition)
        ++hint;
    // Before the first shift, key and original positions are the same.
    if (hint == 0)
        return keyPosition;
    const auto [key, original] = shifts_[hint - 1];
    return original + (keyPosition - key);
}

std::vector<EditorMatch> FindKeyText::findAll(std::u16string_view queryKey) const {
    std::vector<EditorMatch> matches;
    if (queryKey.empty())
        return matches;
    const std::u16string_view key = key_;
    size_t from = 0;
    size_t startHint = 0, endHint = 0, startShift = 0, endShift = 0;
    while (from < key.size()) {
        // Plain search over units; the cut checks below reject hits that split a piece.
        const size_t start = key.find(queryKey, from);
        if (start == std::u16string_view::npos)
            break;
        const size_t end = start + queryKey.size();
        // isCut needs positions that never decrease: start grows, and end grows with it, each with
        // its own hint.
        if (!isCut(start, startHint) || !isCut(end, endHint)) {
            // Retries one unit further on, so a later hit that overlaps the rejected one and lies
            // on cuts is still found.
            from = start + 1;
            continue;
        }
        const size_t location = originalOffset(start, startShift);
        // The length comes from mapping both ends, so it counts original units: key 1–3 for "é"
        // gives location 1, length 1.
        matches.push_back({location, originalOffset(end, endShift) - location});
        // Continuing from the end keeps the matches from overlapping.
        from = end;
    }
    return matches;
}

} // namespace vp::document
