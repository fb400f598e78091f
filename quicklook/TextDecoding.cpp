/*
 * Converts a file's bytes to UTF-8 by trying each encoding in a fixed order: valid UTF-8 as it
 * stands, then UTF-32 or UTF-16 chosen by byte-order mark, then ISO Latin 1, which cannot fail.
 * The wide decoders read code units through unit and write each code point out through appendUtf8.
 */
#include "quicklook/TextDecoding.h"

#include "common/Utf8.h"

#include <cstdint>

namespace vp::quicklook {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Writes one code point as one to four UTF-8 bytes chosen by its range; for example, U+00E9 gives
// 0xC3 0xA9. Callers pass only values up to U+10FFFF.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Reads a unit of width bytes at the offset, in either byte order; little-endian bytes 41 00 give
// 0x0041. The caller keeps at + width within the bytes.
uint32_t unit(std::string_view bytes, size_t at, size_t width, bool bigEndian) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : width - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// The units after the mark; none for a cut unit, a lone surrogate or a value past U+10FFFF.
std::optional<std::string> decodeUtf32(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size(); at += 4) {
        const uint32_t c = unit(bytes, at, 4, bigEndian);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        appendUtf8(out, c);
    }
    return out;
}

std::optional<std::string> decodeUtf16(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (size_t at = 0; at < bytes.size(); at += 2) {
        const uint32_t c = unit(bytes, at, 2, bigEndian);
        if (c >= 0xDC00 && c <= 0xDFFF)
            return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (at + 4 > bytes.size())
                return std::nullopt;
            const uint32_t low = unit(bytes, at + 2, 2, bigEndian);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = U+1F600, and at then moves past both units.
            appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
            at += 2;
            continue;
        }
        appendUtf8(out, c);
    }
    return out;
}

} // namespace

std::optional<std::string> decodeUtf8(std::string_view bytes) {
    if (!utf8::isValid(bytes))
        return std::nullopt;
    // The mark is removed only after the whole input has validated, so a mark never makes invalid
    // bytes pass.
    if (bytes.starts_with(kUtf8Mark))
        bytes.remove_prefix(kUtf8Mark.size());
    return std::string(bytes);
}

// Bytes that start FF FE 00 00 but are not valid UTF-32 fall through to the UTF-16 little-endian
// branch, which reads the 00 00 as a NUL character.
std::optional<std::string> decodeByByteOrderMark(std::string_view bytes) {
    // UTF-32 first: its little-endian mark begins with UTF-16's.
    if (bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        if (auto text = decodeUtf32(bytes.substr(4), false))
            return text;
    // A failed big-endian UTF-32 decode gives none at once, because those bytes match no UTF-16
    // mark; decodeText then goes on to Latin 1.
    if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return decodeUtf32(bytes.substr(4), true);
    if (bytes.starts_with("\xFF\xFE"))
        return decodeUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return decodeUtf16(bytes.substr(2), true);
    return std::nullopt;
}

std::string decodeLatin1(std::string_view bytes) {
    std::string out;
    // Bytes 0x80 to 0xFF take two UTF-8 bytes each, so twice the input length is always enough.
    out.reserve(bytes.size() * 2);
    for (char byte : bytes)
        appendUtf8(out, static_cast<unsigned char>(byte));
    return out;
}

std::string decodeText(std::string_view bytes) {
    if (auto text = decodeUtf8(bytes))
        return std::move(*text);
    if (auto text = decodeByByteOrderMark(bytes))
        return std::move(*text);
    return decodeLatin1(bytes);
}

} // namespace vp::quicklook
