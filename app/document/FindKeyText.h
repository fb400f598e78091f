#pragma once

#include "app/document/EditorMatch.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vp::document {

// A text in the form find compares: canonically decomposed (NFD) and, unless the
// search is case-sensitive, case-folded, with the way back to UTF-16 offsets of
// the original. The text is cut into characters with their combining marks; a
// match must start and end on such a cut, so "e" does not match inside "é"
// while "é" matches "e" + U+0301.
class FindKeyText {
public:
    FindKeyText(std::u16string_view text, bool caseSensitive);

    // The comparable form of a query.
    static std::u16string keyOf(std::u16string_view text, bool caseSensitive);

    bool caseSensitive() const { return caseSensitive_; }
    // Every match of `queryKey`, none overlapping, each search starting where the last match ended.
    std::vector<EditorMatch> findAll(std::u16string_view queryKey) const;

private:
    bool isCut(size_t keyPosition, size_t& hint) const;
    size_t originalOffset(size_t keyPosition, size_t& hint) const;

    bool caseSensitive_;
    std::u16string key_;
    // After each character whose key is longer or shorter than itself: the key
    // and original positions of its end. Between two of them both advance alike.
    std::vector<std::pair<uint32_t, uint32_t>> shifts_;
    // Key positions inside a character (after its first unit), ascending.
    std::vector<uint32_t> inside_;
};

} // namespace vp::document
