/*
 * Checks that isImageOfType accepts bytes only when their leading bytes fit the given MIME type,
 * and refuses text, truncated headers, near-misses and samples of other types. The first test
 * pairs each MIME type with samples that must and must not pass. The second walks each extension
 * the MIME table maps and requires that the resulting type accepts its sample and refuses plain
 * words, so a table entry with no known signature fails here.
 */
#include "common/ImageBytes.h"
#include "common/MimeTypes.h"

#include <gtest/gtest.h>
#include <string>

using namespace std::string_literals;
using vp::isImageOfType;

namespace {

// These are the shortest leading bytes each format is recognized by, and both tests share them.
// The s suffix makes each a std::string, so embedded NUL bytes are kept instead of ending the
// literal.
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;
const std::string kJpeg = "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s;
const std::string kGif = "GIF89a\1\0\1\0"s;
const std::string kWebp = "RIFF\x24\0\0\0WEBPVP8 "s;
const std::string kBmp = "BM\x3A\0\0\0\0\0"s;
// kAvifCompatible places "avif" after the first brand rather than right after "ftyp", and the avif
// cases still expect it to be accepted. kHeic, which never names avif, is expected to be refused
// as avif.
const std::string kHeic = "\0\0\0\x18"
                          "ftypheic\0\0\0\0mif1heic"s;
const std::string kAvif = "\0\0\0\x1C"
                          "ftypavif\0\0\0\0avifmif1miaf"s;
const std::string kAvifCompatible = "\0\0\0\x18"
                                    "ftypmif1\0\0\0\0avifmiaf"s;
const std::string kTiffLittle = "II*\0\x08\0\0\0"s;
const std::string kTiffBig = "MM\0*\0\0\0\x08"s;
const std::string kIco = "\0\0\1\0\1\0\x10\x10"s;

} // namespace

TEST(ImageBytes, EachTypeIsKnownByItsFirstBytes) {
    struct Case {
        const char* mime;
        std::string bytes;
        bool image;
    } cases[] = {
        {"image/png", kPng, true},
        {"image/png", "password=hunter2\n", false},
        {"image/png", kJpeg, false},
        {"image/png", "", false},
        {"image/png", "\x89PNG", false},
        {"image/jpeg", kJpeg, true},
        {"image/jpeg", kPng, false},
        {"image/gif", kGif, true},
        {"image/gif", "GIF90a", false},
        {"image/webp", kWebp, true},
        {"image/webp", "RIFF\x24\0\0\0WAVEfmt "s, false},
        {"image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", true},
        {"image/svg+xml", "<?xml version=\"1.0\"?>\n<svg/>", true},
        {"image/svg+xml", "\xEF\xBB\xBF  \n<svg>", true},
        {"image/svg+xml", "<!-- made by hand -->\n<svg width=\"1\"/>", true},
        {"image/svg+xml", "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\">", true},
        {"image/svg+xml", "<svgx>", false},
        {"image/svg+xml", "<html><body>secret</body></html>", false},
        {"image/svg+xml", "<!-- secret, never closed", false},
        {"image/svg+xml", "token: abc\n<svg/>", false},
        {"image/svg+xml", "<svg>\xFF\xFE</svg>", false},
        {"image/svg+xml", kPng, false},
        {"image/bmp", kBmp, true},
        {"image/bmp", "BZ", false},
        {"image/heic", kHeic, true},
        {"image/heic", kAvif, true}, // an AVIF image is a HEIF file too
        {"image/heic",
         "\0\0\0\x18"
         "ftypisom\0\0\0\0mp41"s,
         false},
        {"image/avif", kAvif, true},
        {"image/avif", kAvifCompatible, true},
        {"image/avif", kHeic, false},
        {"image/avif",
         "\0\0\0\x18"
         "ftypisom\0\0\0\0mp41"s,
         false},
        {"image/tiff", kTiffLittle, true},
        {"image/tiff", kTiffBig, true},
        {"image/tiff", "II+\0"s, false},
        {"image/x-icon", kIco, true},
        {"image/x-icon", "\0\0\2\0"s, false},
        {"text/plain", "hello", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isImageOfType(c.bytes, c.mime), c.image)
            << c.mime << " " << testing::PrintToString(c.bytes);
}

// Every type the MIME table names has a test of its own.
TEST(ImageBytes, EveryTypeOfTheTableIsKnown) {
    // Each pair names an extension and a sample for it. jpg/jpeg, heic/heif and tiff/tif share
    // samples because the table maps each pair to one type.
    const std::pair<const char*, std::string> samples[] = {
        {"png", kPng},         {"jpg", kJpeg},    {"jpeg", kJpeg}, {"gif", kGif},   {"webp", kWebp},
        {"svg", "<svg/>"},     {"bmp", kBmp},     {"heic", kHeic}, {"heif", kHeic}, {"avif", kAvif},
        {"tiff", kTiffLittle}, {"tif", kTiffBig}, {"ico", kIco}};
    for (const auto& [extension, bytes] : samples) {
        auto mime = vp::mimeTypeForExtension(extension);
        // ASSERT ends the test at the first extension the table does not map, since the next two
        // lines dereference the optional.
        ASSERT_TRUE(mime) << extension;
        EXPECT_TRUE(isImageOfType(bytes, *mime)) << extension;
        EXPECT_FALSE(isImageOfType("plain words", *mime)) << extension;
    }
}
