#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vp::document {

// The application's copy of the editor page's text, in UTF-16 code units as the
// page counts them. The text is kept in chunks of a few thousand units, each with
// its hash and UTF-8 form cached, so one keystroke in a large document rewrites a
// single chunk and the checksum and the UTF-8 text reuse everything else.
// No surrogate pair ever straddles two chunks, so per-chunk UTF-8 is exact.
class MirrorText {
public:
    MirrorText() = default;
    explicit MirrorText(std::u16string_view text) { assign(text); }

    void assign(std::u16string_view text);

    size_t length() const { return length_; }
    bool empty() const { return length_ == 0; }

    // Replaces the code units [from, to). Callers check from <= to <= length().
    void replace(size_t from, size_t to, std::u16string_view text);
    // Whether the code units from `from` on are `units` (false past the end).
    bool matches(size_t from, std::u16string_view units) const;

    // djb2 over the code units: h = 5381, then h = h * 33 + u for each unit (mod 2^32).
    uint32_t hash() const;

    std::u16string utf16() const;
    // The text as UTF-8; lone surrogates become U+FFFD. Valid until the next change.
    const std::string& utf8() const;
    // The same, handed over: no whole copy stays here (the next utf8() assembles again).
    std::string takeUtf8();

    // djb2 continued from `seed` over `units`.
    static uint32_t hashUnits(std::u16string_view units, uint32_t seed);

private:
    struct Chunk {
        std::u16string units;
        mutable std::optional<uint32_t> hash0; // djb2 from seed 0
        mutable std::optional<uint32_t> pow33; // 33^size mod 2^32
        mutable std::optional<std::string> utf8;

        explicit Chunk(std::u16string_view u) : units(u) {}
        void changed() {
            hash0.reset();
            pow33.reset();
            utf8.reset();
        }
    };

    // The chunk holding `position` and the offset in it; the end of the text
    // belongs to the last chunk.
    std::pair<size_t, size_t> locate(size_t position) const;
    void normalise(size_t index);
    bool straddlesPair(size_t left) const;
    void mergeWithNext(size_t index);
    void split(size_t index);

    std::vector<Chunk> chunks_;
    size_t length_ = 0;
    mutable std::string utf8_; // reused, so a large text is not reallocated per edit
    mutable bool utf8Valid_ = true;
};

} // namespace vp::document
