/*
 * Keeps the editor page's text as a vector of UTF-16 chunks, with normalise restoring chunk sizes
 * and surrogate edges after each replace. Each chunk caches its djb2 hash from seed 0, 33 to the
 * power of its size, and its UTF-8 form. replace resets only the caches of the chunk it rewrote,
 * and hash and utf8 combine the cached pieces. length_ follows every change, and utf8_ holds the
 * joined UTF-8 text until a change clears utf8Valid_.
 */
#include "app/document/MirrorText.h"

#include "common/Utf16.h"

#include <utility>

namespace vp::document {
namespace {

// Chunks are split above kMaxChunk into pieces of kChunk and merged below kMinChunk:
// small enough that rewriting one is cheap, large enough that walking them is too.
constexpr size_t kChunk = 8192;
// With kChunk at 8192, chunks are split above 16384 units and merged below 2048.
constexpr size_t kMaxChunk = 2 * kChunk;
constexpr size_t kMinChunk = kChunk / 4;

bool isHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Square-and-multiply: exponent 5 (binary 101) multiplies result by 33 and by 33^4, giving 33^5,
// wrapping mod 2^32 like the arithmetic of hashUnits.
uint32_t pow33(size_t exponent) {
    uint32_t result = 1;
    uint32_t base = 33;
    while (exponent) {
        if (exponent & 1)
            result *= base;
        base *= base;
        exponent >>= 1;
    }
    return result;
}

// A cut at `at` that does not separate a surrogate pair.
size_t pairSafeCut(std::u16string_view units, size_t at) {
    // A cut between a high and a low surrogate moves one unit right, so the piece before keeps the
    // whole pair; at 0 or at the end there is nothing to separate.
    if (at > 0 && at < units.size() && isHigh(units[at - 1]) && isLow(units[at]))
        return at + 1;
    return at;
}

} // namespace

uint32_t MirrorText::hashUnits(std::u16string_view units, uint32_t seed) {
    // Blocks of eight: h' = h * 33^8 + sum(u[j] * 33^(7-j)). The products are
    // independent, so the loop is not bound by one long chain of multiplications.
    constexpr uint32_t p1 = 33, p2 = p1 * 33, p3 = p2 * 33, p4 = p3 * 33, p5 = p4 * 33,
                       p6 = p5 * 33, p7 = p6 * 33, p8 = p7 * 33;
    uint32_t h = seed;
    const char16_t* u = units.data();
    size_t n = units.size();
    size_t i = 0;
    // Expanding eight steps of h = h * 33 + u gives exactly this sum, and all arithmetic wraps mod
    // 2^32, so the result equals the unit-by-unit loop.
    for (; i + 8 <= n; i += 8) {
        uint32_t block = u[i] * p7 + u[i + 1] * p6 + u[i + 2] * p5 + u[i + 3] * p4 + u[i + 4] * p3 +
                         u[i + 5] * p2 + u[i + 6] * p1 + u[i + 7];
        h = h * p8 + block;
    }
    // The remaining n mod 8 units, one at a time.
    for (; i < n; ++i)
        h = h * 33 + u[i];
    return h;
}

void MirrorText::assign(std::u16string_view text) {
    chunks_.clear();
    // utf8_ still holds the old text; clearing the flag makes the next utf8() rebuild it.
    utf8Valid_ = false;
    length_ = text.size();
    size_t at = 0;
    while (at < text.size()) {
        // Pieces of kChunk units, one more where a pair would be cut: 20000 units without pairs
        // give 8192, 8192 and 3616. An empty text leaves no chunks.
        size_t end = pairSafeCut(text, std::min(text.size(), at + kChunk));
        chunks_.emplace_back(text.substr(at, end - at));
        at = end;
    }
}

std::pair<size_t, size_t> MirrorText::locate(size_t position) const {
    size_t start = 0;
    for (size_t i = 0; i < chunks_.size(); ++i) {
        size_t size = chunks_[i].units.size();
        // A position on a chunk boundary belongs to the next chunk, and the end of the text to the
        // last one. With chunks of 8192 and 100 units, position 8192 gives {1, 0} and 8292 gives
        // {1, 100}.
        if (position < start + size || i + 1 == chunks_.size())
            return {i, position - start};
        start += size;
    }
    // Reached only when there are no chunks.
    return {0, 0};
}

void MirrorText::replace(size_t from, size_t to, std::u16string_view text) {
    // An empty replacement of an empty range changes nothing, and returning keeps every cache.
    if (from == to && text.empty())
        return;
    utf8Valid_ = false;
    length_ = length_ - (to - from) + text.size();
    // With no chunks the text is empty, so from and to are 0 and the new text becomes the whole
    // content.
    if (chunks_.empty()) {
        assign(text);
        return;
    }
    auto [first, fromOffset] = locate(from);
    auto [last, toOffset] = locate(to);
    Chunk& head = chunks_[first];
    if (first == last) {
        head.units.replace(fromOffset, toOffset - fromOffset, text);
    } else {
        // The range spans chunks: keep the head's prefix and the tail's suffix in one chunk.
        const std::u16string& tail = chunks_[last].units;
        // joined is the head before fromOffset, then the new text, then the tail after toOffset;
        // the chunks after head up to last are then erased.
        std::u16string joined;
        joined.reserve(fromOffset + text.size() + (tail.size() - toOffset));
        joined.append(head.units, 0, fromOffset).append(text).append(tail, toOffset);
        head.units = std::move(joined);
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                      chunks_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    }
    // head was rewritten, so its caches go. normalise then repairs sizes and surrogate edges
    // around it.
    head.changed();
    normalise(first);
}

bool MirrorText::matches(size_t from, std::u16string_view units) const {
    // This bound check keeps the walk below inside the text; empty units at from == length_ match.
    if (from + units.size() > length_)
        return false;
    if (units.empty())
        return true;
    auto [index, offset] = locate(from);
    size_t done = 0;
    // Compares piece by piece from the offset, so a match can span chunks without joining them.
    while (done < units.size() && index < chunks_.size()) {
        std::u16string_view chunk = std::u16string_view(chunks_[index].units).substr(offset);
        size_t n = std::min(chunk.size(), units.size() - done);
        if (chunk.substr(0, n) != units.substr(done, n))
            return false;
        done += n;
        ++index;
        offset = 0;
    }
    return done == units.size();
}

// Needs left + 1 < chunks_.size().
bool MirrorText::straddlesPair(size_t left) const {
    const auto& a = chunks_[left].units;
    const auto& b = chunks_[left + 1].units;
    return !a.empty() && !b.empty() && isHigh(a.back()) && isLow(b.front());
}

void MirrorText::mergeWithNext(size_t index) {
    chunks_[index].units.append(chunks_[index + 1].units);
    chunks_[index].changed();
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}

void MirrorText::split(size_t index) {
    // Pieces take kChunk units (one more across a pair) until at most kMaxChunk remain, which form
    // the last piece. A 20000-unit chunk gives 8192 and 11808.
    std::u16string units = std::move(chunks_[index].units);
    std::vector<Chunk> pieces;
    size_t at = 0;
    while (at < units.size()) {
        size_t end =
            units.size() - at <= kMaxChunk ? units.size() : pairSafeCut(units, at + kChunk);
        pieces.emplace_back(std::u16string_view(units).substr(at, end - at));
        at = end;
    }
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(index));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(index),
                   std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
}

// Only the edges of the chunk at `index` changed: restore the invariants there.
void MirrorText::normalise(size_t index) {
    // A chunk below kMinChunk joins its next neighbour, or its previous one when it is last; a
    // lone chunk stays however small. After the merge, index names the merged chunk.
    if (chunks_[index].units.size() < kMinChunk && chunks_.size() > 1) {
        if (index + 1 < chunks_.size()) {
            mergeWithNext(index);
        } else {
            --index;
            mergeWithNext(index);
        }
    }
    // An edit can leave a high surrogate at the end of one chunk and its low surrogate at the
    // start of the next; merging keeps per-chunk UTF-8 exact.
    if (index > 0 && straddlesPair(index - 1)) {
        --index;
        mergeWithNext(index);
    }
    if (index + 1 < chunks_.size() && straddlesPair(index))
        mergeWithNext(index);
    // An empty chunk is removed, so an emptied text has no chunks, as after assigning an empty
    // text.
    if (chunks_[index].units.empty()) {
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(index));
        return;
    }
    // A merge or a long insertion can exceed kMaxChunk, and split breaks the chunk up again.
    if (chunks_[index].units.size() > kMaxChunk)
        split(index);
}

uint32_t MirrorText::hash() const {
    // djb2 is linear: hash(seed, A + B) = hash(seed, A) * 33^|B| + hash(0, B).
    uint32_t h = 5381;
    // Chunks "a" and "b" give (5381 * 33 + 'a') * 33 + 'b', the same as hashing "ab" in one pass.
    for (const Chunk& c : chunks_) {
        // The caches fill lazily inside this const method, which is why they are mutable;
        // Chunk::changed resets them.
        if (!c.hash0) {
            c.hash0 = hashUnits(c.units, 0);
            c.pow33 = pow33(c.units.size());
        }
        h = h * *c.pow33 + *c.hash0;
    }
    return h;
}

std::u16string MirrorText::utf16() const {
    std::u16string out;
    out.reserve(length_);
    for (const Chunk& c : chunks_)
        out.append(c.units);
    return out;
}

const std::string& MirrorText::utf8() const {
    // Only chunks whose cache was reset are converted again, and the rest are appended from cache.
    if (!utf8Valid_) {
        size_t size = 0;
        for (const Chunk& c : chunks_) {
            if (!c.utf8)
                c.utf8 = utf16::toUtf8(c.units);
            size += c.utf8->size();
        }
        utf8_.clear();
        utf8_.reserve(size);
        for (const Chunk& c : chunks_)
            utf8_.append(*c.utf8);
        utf8Valid_ = true;
    }
    return utf8_;
}

std::string MirrorText::takeUtf8() {
    // Builds utf8_ first, then moves it out. Clearing the flag makes the next utf8() join the
    // still-cached chunk forms again.
    utf8();
    utf8Valid_ = false;
    return std::exchange(utf8_, std::string());
}

} // namespace vp::document
