/*
 * Converts between UTF-8 and UTF-16 with ICU, turning invalid sequences into U+FFFD. ICU takes
 * int32_t lengths, so each public function walks its input in pieces of at most kPiece units and
 * cuts only at character boundaries, so that no sequence is split across pieces. Each piece is
 * converted with a measuring call, and then a second call writes into space appended to the
 * output.
 */
#include "common/Utf16.h"

#include <unicode/ustring.h>

namespace vp::utf16 {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;
// ICU counts in int32_t: longer texts go through in pieces of at most this many units.
constexpr size_t kPiece = size_t{1} << 28;

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

// Appends the converted piece; ICU measures first, so the buffer is filled once.
void appendUtf16(std::u16string& out, std::string_view piece) {
    const auto size = static_cast<int32_t>(piece.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // With no buffer, ICU reports U_BUFFER_OVERFLOW_ERROR together with the needed length. Any
    // other failure leaves out unchanged.
    u_strFromUTF8WithSub(nullptr, 0, &length, piece.data(), size, kReplacement, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data() + at, length, &length, piece.data(), size, kReplacement,
                         nullptr, &status);
    // On failure the appended space is removed again, so out holds only whole converted pieces.
    if (U_FAILURE(status))
        out.resize(at);
}

void appendUtf8(std::string& out, std::u16string_view piece) {
    const auto size = static_cast<int32_t>(piece.size());
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(nullptr, 0, &length, piece.data(), size, kReplacement, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
        return;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(length));
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data() + at, length, &length, piece.data(), size, kReplacement, nullptr,
                       &status);
    if (U_FAILURE(status))
        out.resize(at);
}

// A cut at or before `limit` that splits no UTF-8 sequence (invalid bytes may be cut anywhere).
size_t utf8Cut(std::string_view text, size_t limit) {
    if (limit >= text.size())
        return text.size();
    size_t n = limit;
    // The cut steps back over at most three continuation bytes, the most a sequence can have after
    // its lead byte. With limit 10, where text[10] and text[9] are continuation bytes and text[8]
    // is a lead byte, the cut is 8.
    for (int k = 0; k < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80; ++k)
        --n;
    // Falling back to limit rather than 0 means every piece is non-empty, so the callers' loops
    // always advance.
    return n > 0 ? n : limit;
}

} // namespace

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    // A UTF-16 result never has more units than the UTF-8 input has bytes.
    out.reserve(text.size());
    while (!text.empty()) {
        size_t cut = utf8Cut(text, kPiece);
        appendUtf16(out, text.substr(0, cut));
        text.remove_prefix(cut);
    }
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    while (!text.empty()) {
        size_t cut = text.size() <= kPiece ? text.size() : kPiece;
        // If a piece would end on a high surrogate, it is cut one unit earlier, so the pair is
        // converted together instead of becoming two U+FFFD.
        if (cut < text.size() && isHighSurrogate(text[cut - 1]))
            --cut; // keep the pair together
        appendUtf8(out, text.substr(0, cut));
        text.remove_prefix(cut);
    }
    return out;
}

size_t lengthOfUtf8(std::string_view text) {
    size_t units = 0;
    while (!text.empty()) {
        size_t cut = utf8Cut(text, kPiece);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        // This only measures, and an invalid byte counts as its one U+FFFD unit, as fromUtf8 would
        // produce it.
        u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(cut),
                             kReplacement, nullptr, &status);
        units += static_cast<size_t>(length);
        text.remove_prefix(cut);
    }
    return units;
}

} // namespace vp::utf16
