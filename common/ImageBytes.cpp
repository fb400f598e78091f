/*
 * Checks whether bytes begin like an image of a given MIME type: most types by a fixed leading
 * signature, HEIF and AVIF by the brands in their ftyp box, and SVG by its leading text. A MIME
 * type not listed never matches.
 */
#include "common/ImageBytes.h"

#include "common/Utf8.h"

#include <array>
#include <cstdint>

namespace vp {
namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

// Reads four bytes without a bounds check; hasBrand calls it only after making sure there are at
// least 16 bytes.
uint32_t bigEndian32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// An ISO media file (HEIF, AVIF) whose "ftyp" box names one of the brands, as its major
// brand or among its compatible ones.
template <size_t N>
bool hasBrand(std::string_view bytes, const std::array<std::string_view, N>& brands) {
    // The box size is at 0, its type at 4, the major brand at 8 and the minor version at 12;
    // compatible brands start at 16.
    if (bytes.size() < 16 || bytes.substr(4, 4) != "ftyp")
        return false;
    // The declared box size is clamped to the data, so a box size of 24 checks brands at 16 and 20
    // and never reads past the bytes given.
    const size_t boxEnd = std::min<size_t>(bigEndian32(bytes, 0), bytes.size());
    auto known = [&](std::string_view brand) {
        for (auto b : brands)
            if (b == brand)
                return true;
        return false;
    };
    if (known(bytes.substr(8, 4)))
        return true;
    for (size_t at = 16; at + 4 <= boxEnd; at += 4)
        if (known(bytes.substr(at, 4)))
            return true;
    return false;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isSvgText(std::string_view bytes) {
    // Only valid UTF-8 text can count as SVG.
    if (!utf8::isValid(bytes))
        return false;
    std::string_view text = bytes;
    // A UTF-8 byte order mark is skipped.
    if (startsWith(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // White space and comments may alternate any number of times; a comment with no end means the
    // bytes are not SVG.
    for (;;) {
        while (!text.empty() && isSpace(text.front()))
            text.remove_prefix(1);
        if (!startsWith(text, "<!--"))
            break;
        const size_t end = text.find("-->", 4);
        if (end == std::string_view::npos)
            return false;
        text.remove_prefix(end + 3);
    }
    // An XML declaration is enough: the root element is then not looked at.
    if (startsWith(text, "<?xml") || startsWith(text, "<!DOCTYPE svg"))
        return true;
    // The tag name must end after "<svg", so "<svg>" and "<svg/>" match while "<svgx" does not.
    return startsWith(text, "<svg") &&
           (text.size() == 4 || isSpace(text[4]) || text[4] == '>' || text[4] == '/');
}

} // namespace

bool isImageOfType(std::string_view bytes, std::string_view mime) {
    using namespace std::string_view_literals;
    if (mime == "image/png")
        return startsWith(bytes, "\x89PNG\r\n\x1A\n"sv);
    if (mime == "image/jpeg")
        return startsWith(bytes, "\xFF\xD8\xFF"sv);
    if (mime == "image/gif")
        return startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a");
    // The layout is "RIFF", a 4-byte size, then "WEBP" at offset 8.
    if (mime == "image/webp")
        return bytes.size() >= 12 && startsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP";
    if (mime == "image/svg+xml")
        return isSvgText(bytes);
    if (mime == "image/bmp")
        return startsWith(bytes, "BM");
    if (mime == "image/heic")
        return hasBrand(bytes, std::array<std::string_view, 8>{"heic", "heix", "hevc", "hevx",
                                                               "heim", "heis", "mif1", "msf1"});
    if (mime == "image/avif")
        return hasBrand(bytes, std::array<std::string_view, 2>{"avif", "avis"});
    // The sv suffix keeps the zero bytes inside the signature, which a plain literal would end at.
    if (mime == "image/tiff")
        return startsWith(bytes, "II*\0"sv) || startsWith(bytes, "MM\0*"sv);
    if (mime == "image/x-icon")
        return startsWith(bytes, "\0\0\1\0"sv);
    return false;
}

} // namespace vp
