/*
 * Tests the image cache's parts: a cache key that is the hex SHA-256 of a path, purely textual
 * path standardizing, the extension-to-MIME table, the binary property-list codec for cache
 * metadata, where the group container lies, and how markdown image sources are skipped, decoded
 * and resolved. The metadata tests check three things: lists from another writer decode, encoding
 * reproduces those exact bytes, and cut or altered input is refused rather than misread. The
 * expected digests and lists were made outside the code, so they pin the format independently of
 * the implementation.
 */
#include "common/FilePaths.h"
#include "common/GroupContainer.h"
#include "common/ImageCacheEntry.h"
#include "common/ImageSource.h"
#include "common/MimeTypes.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace std::chrono;

TEST(ImageCacheKey, IsTheHexSha256OfTheStandardizedPath) {
    // Made outside the code: printf '%s' /tmp/a/b.png | sha256sum
    constexpr auto kExpected = "ff403b524816c9cd48ab420541b8daefde8073b5ea29cb24dd34ad0482c0ecd0";
    EXPECT_EQ(vp::imageCacheKey("/tmp/a/b.png"), kExpected);
    // Different spellings of one path reach the same key once passed through standardizedPath,
    // including "." and ".." segments, a doubled slash and a trailing slash.
    EXPECT_EQ(vp::imageCacheKey(vp::standardizedPath("/tmp/a/../a/./b.png")), kExpected);
    EXPECT_EQ(vp::imageCacheKey(vp::standardizedPath("/tmp//a/b.png/")), kExpected);
    // printf '%s' '/tmp/caf€/my pic.png' | sha256sum: the UTF-8 bytes, not an escaped form.
    EXPECT_EQ(vp::imageCacheKey("/tmp/caf\u20ac/my pic.png"),
              "f634eccd4d10026fdbbd809cadf6423a5bec7f9a533a00bf0bfbec5ec69bfae7");

    // hexDigest writes two lowercase digits per byte and keeps leading zeros, so 0x00 gives "00"
    // and 0xab gives "ab".
    const unsigned char bytes[] = {0x00, 0x01, 0xab, 0xff};
    EXPECT_EQ(vp::hexDigest(bytes), "0001abff");
}

TEST(ImageCacheKey, PathsAreStandardizedByTheirText) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/a/b/c.png", "/a/b/c.png"},    {"/a/./b/../c.png", "/a/c.png"},
        {"/a//b///c.png", "/a/b/c.png"}, {"/a/b/", "/a/b"},
        {"/../x.png", "/x.png"},         {"/", "/"},
        {"a/../../x.png", "../x.png"},   {"./", "."},
    };
    // Standardizing works on the text alone. A ".." at the root is dropped (/../x.png gives
    // /x.png), but a surplus ".." in a relative path is kept (a/../../x.png gives ../x.png). A
    // trailing slash goes everywhere except on "/" itself.
    for (const auto& c : cases)
        EXPECT_EQ(vp::standardizedPath(c.path), c.expected) << c.path;

    EXPECT_EQ(vp::lastPathComponent("images/pic.png"), "pic.png");
    EXPECT_EQ(vp::lastPathComponent("a/b/"), "b");
    EXPECT_EQ(vp::lastPathComponent("pic.png"), "pic.png");
    // pathExtension keeps the case as written and looks only at the last component. The dot in
    // "a.b" is ignored, and a name that is only a leading dot, like ".png", has no extension.
    EXPECT_EQ(vp::pathExtension("/a.b/c.PNG"), "PNG");
    EXPECT_EQ(vp::pathExtension("/a.b/c"), "");
    EXPECT_EQ(vp::pathExtension("/a/.png"), "");
}

TEST(MimeTypes, TableInLowerCaseAndNothingElse) {
    struct Case {
        const char* extension;
        const char* mime; // nullptr: none
    } cases[] = {
        {"png", "image/png"},     {"PNG", "image/png"},    {"jpg", "image/jpeg"},
        {"JpEg", "image/jpeg"},   {"gif", "image/gif"},    {"webp", "image/webp"},
        {"svg", "image/svg+xml"}, {"bmp", "image/bmp"},    {"heic", "image/heic"},
        {"heif", "image/heic"},   {"avif", "image/avif"},  {"tiff", "image/tiff"},
        {"tif", "image/tiff"},    {"ico", "image/x-icon"}, {"jpe", nullptr},
        {"svgz", nullptr},        {"txt", nullptr},        {"", nullptr},
        {"png ", nullptr},        {"pngpng", nullptr},
    };
    // Lookups ignore case (PNG, JpEg) but otherwise need an exact entry, so jpe, svgz, a trailing
    // space and a doubled extension give nullopt. heif and tif map to the same types as heic and
    // tiff.
    for (const auto& c : cases) {
        auto mime = vp::mimeTypeForExtension(c.extension);
        if (c.mime)
            EXPECT_EQ(mime, c.mime) << c.extension;
        else
            EXPECT_EQ(mime, std::nullopt) << c.extension;
    }
    EXPECT_TRUE(vp::isImageMimeType("image/x-icon"));
    EXPECT_FALSE(vp::isImageMimeType("text/html"));
    EXPECT_FALSE(vp::isImageMimeType(""));
}

TEST(ImageCacheMeta, ReadsAListWrittenElsewhereAndRoundTrips) {
    // Made outside the code with Python's plistlib (binary format):
    // {"mime": "image/png", "mtime": 2024-01-02T03:04:05Z, "path": "/tmp/a/b.png"}
    const std::string written(
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x06\x54\x6d\x69\x6d\x65\x55"
        "\x6d\x74\x69\x6d\x65\x54\x70\x61\x74\x68\x59\x69\x6d\x61\x67\x65\x2f\x70\x6e\x67\x33"
        "\x41\xc5\xa1\xda\x52\x80\x00\x00\x5c\x2f\x74\x6d\x70\x2f\x61\x2f\x62\x2e\x70\x6e\x67"
        "\x08\x0f\x14\x1a\x1f\x29\x32\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00"
        "\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x3f",
        102);
    // 1704164645 s is 1704067200 (2024-01-01) plus one day (86400) plus 3h4m5s (11045). It is the
    // date in the comment above, so the reader must shift the list's own reference date onto the
    // Unix epoch.
    const auto when = vp::ImageCacheDate(seconds(1704164645));
    auto meta = vp::decodeImageCacheMeta(written);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->mime, "image/png");
    EXPECT_EQ(meta->path, "/tmp/a/b.png");
    EXPECT_EQ(meta->mtime, when);

    // A quarter second past the whole second checks sub-second precision. The exact equality on
    // read-back means microseconds survive for a date this close to the reference date.
    const auto precise = when + microseconds(250'000);
    auto encoded = vp::encodeImageCacheMeta({"image/gif", precise, "/x/\u00e9.gif"});
    ASSERT_TRUE(encoded);
    // Binary lists begin with an 8-byte magic, so the first eight bytes show the encoder chose the
    // binary format.
    EXPECT_EQ(encoded->substr(0, 8), "bplist00");
    auto back = vp::decodeImageCacheMeta(*encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->mime, "image/gif");
    EXPECT_EQ(back->path, "/x/\u00e9.gif");
    EXPECT_EQ(back->mtime, precise);

    // Dates before the list's reference date (2001) survive too.
    auto old = vp::decodeImageCacheMeta(
        *vp::encodeImageCacheMeta({"image/png", vp::ImageCacheDate(seconds(86400)), {}}));
    // A missing path comes back as nullopt, not as an empty string.
    ASSERT_TRUE(old);
    EXPECT_EQ(old->mtime, vp::ImageCacheDate(seconds(86400)));
    EXPECT_EQ(old->path, std::nullopt);
}

namespace {

// Builds a date from a civil day plus an optional time and fraction. sys_days counts from the Unix
// epoch, so any day before 1970 gives a negative value.
vp::ImageCacheDate at(year_month_day day, hours h = {}, minutes m = {}, seconds s = {},
                      microseconds fraction = {}) {
    return vp::ImageCacheDate(sys_days(day)) + h + m + s + fraction;
}

// Orders the two dates before subtracting, so the gap is never negative and can be compared
// against 1ms directly.
microseconds distance(vp::ImageCacheDate a, vp::ImageCacheDate b) {
    return a > b ? a - b : b - a;
}

} // namespace

TEST(ImageCacheMeta, EveryDateFromYearOneToNineThousandNineHundredNinetyNineRoundTrips) {
    // The dates run from year 1 to 9999. They straddle the Unix epoch and the 2001 reference date,
    // lie outside the range of 32-bit seconds, and mostly carry fractions, which are hardest to
    // keep on negative offsets.
    const vp::ImageCacheDate dates[] = {
        at(year{1} / January / 1),
        at(year{1} / January / 1, 0h, 0min, 0s, 250'000us),
        at(year{1000} / July / 4, 13h, 14min, 15s, 999'999us),
        at(year{1900} / June / 15, 12h, 30min, 45s, 500'000us),
        at(year{1932} / December / 31, 23h, 59min, 59s, 700'000us), // before the 32-bit range
        at(year{1969} / December / 31, 23h, 59min, 59s, 100'000us),
        at(year{1990} / May / 5, 12h, 0min, 0s, 700'000us), // before 2001, with a fraction
        at(year{2000} / December / 31, 23h, 59min, 59s, 999'000us),
        at(year{2001} / January / 1),
        at(year{2024} / January / 2, 3h, 4min, 5s, 123'456us),
        at(year{2069} / January / 20), // after the 32-bit range
        at(year{2100} / March / 1, 8h, 0min, 0s, 1'000us),
        at(year{9999} / December / 31, 23h, 59min, 59s, 999'000us),
    };
    for (auto date : dates) {
        auto encoded = vp::encodeImageCacheMeta({"image/png", date, "/p.png"});
        ASSERT_TRUE(encoded) << date.time_since_epoch().count();
        auto decoded = vp::decodeImageCacheMeta(*encoded);
        ASSERT_TRUE(decoded) << date.time_since_epoch().count();
        // Up to a millisecond of drift is allowed because the stored date is a double of seconds.
        // Near year 9999 that double is about 2.5e11 s from the reference date, and its precision
        // falls short of a microsecond.
        EXPECT_LT(distance(decoded->mtime, date), 1ms)
            << date.time_since_epoch().count() << " came back as "
            << decoded->mtime.time_since_epoch().count();
    }
}

TEST(ImageCacheMeta, FarDatesWrittenElsewhereReadBackAndAreWrittenTheSameWay) {
    // Made outside the code with Python's plistlib (binary format), each
    // {"mime": "image/png", "mtime": DATE, "path": "/tmp/café.png"}; the path is UTF-16.
    const auto list = [](const char* date8) {
        // Each list shares the same 42 leading and 66 trailing bytes, and only the 8-byte date
        // between them changes, so every case totals 116 bytes.
        std::string bytes(
            "\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x06\x54\x6d\x69\x6d\x65\x55"
            "\x6d\x74\x69\x6d\x65\x54\x70\x61\x74\x68\x59\x69\x6d\x61\x67\x65\x2f\x70\x6e\x67\x33",
            42);
        bytes.append(date8, 8);
        bytes.append(
            "\x6d\x00\x2f\x00\x74\x00\x6d\x00\x70\x00\x2f\x00\x63\x00\x61\x00\x66\x00\xe9\x00\x2e"
            "\x00\x70\x00\x6e\x00\x67\x08\x0f\x14\x1a\x1f\x29\x32\x00\x00\x00\x00\x00\x00\x01\x01"
            "\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
            "\x00\x00\x4d",
            66);
        return bytes;
    };
    struct Case {
        const char* date8;
        // The expected instant in microseconds since the Unix epoch. It is negative for dates
        // before 1970.
        int64_t unixMicros;
    } cases[] = {
        {"\xc2\x2d\x63\xc3\x7e\xff\x80\x00", -62135596799750000}, // 0001-01-01 00:00:00.25
        {"\xc1\xe7\xa4\x01\xf1\x50\x00\x00", -2194687754500000},  // 1900-06-15 12:30:45.5
        {"\x42\x4d\x62\xd2\x3c\x7f\xff\xdf", 253402300799999000}, // 9999-12-31 23:59:59.999
    };
    for (const auto& c : cases) {
        const std::string written = list(c.date8);
        // Guards the literal lengths, so a miscounted piece fails here rather than showing up as a
        // decoding failure.
        ASSERT_EQ(written.size(), 116u);
        const vp::ImageCacheDate expected{microseconds(c.unixMicros)};
        auto meta = vp::decodeImageCacheMeta(written);
        ASSERT_TRUE(meta) << c.unixMicros;
        EXPECT_LT(distance(meta->mtime, expected), 1ms) << c.unixMicros;
        EXPECT_EQ(meta->mime, "image/png");
        EXPECT_EQ(meta->path, "/tmp/caf\u00e9.png");
        // Encoding must reproduce the other writer's bytes exactly, including the date's bits and
        // the UTF-16 form of a non-ASCII path. Any change in how the encoder picks string types or
        // rounds dates fails here.
        EXPECT_EQ(vp::encodeImageCacheMeta({"image/png", expected, "/tmp/caf\u00e9.png"}), written)
            << c.unixMicros;
    }
}

TEST(ImageCacheMeta, DamagedListsAreRefusedWithoutReadingOutside) {
    const std::string good =
        *vp::encodeImageCacheMeta({"image/png", at(year{2024} / May / 1), "/a/b.png"});
    // Decoding the untouched list first shows that the refusals below come from the damage, not
    // from the encoder.
    ASSERT_TRUE(vp::decodeImageCacheMeta(good));
    // Every cut and every single-byte change: a clean answer, never a read past the end.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(vp::decodeImageCacheMeta(good.substr(0, n))) << n;
    // The result is discarded, because a changed byte can still leave a valid list. This loop only
    // requires decoding to return without reading outside the buffer.
    for (size_t i = 0; i < good.size(); ++i)
        for (unsigned char value : {0x00, 0x0F, 0x7F, 0xD5, 0xFF}) {
            std::string damaged = good;
            damaged[i] = static_cast<char>(value);
            (void)vp::decodeImageCacheMeta(damaged);
        }
    // A date that is not a number, and a key that is not a string.
    std::string nan = good;
    // The first 0x33 byte is taken as the date's marker, with its 8-byte value right after it. No
    // 0x33 byte occurs in the mime or path text before it.
    const size_t date = nan.find('\x33');
    ASSERT_NE(date, std::string::npos);
    // Overwrites the date's value with an IEEE double quiet NaN, which the decoder must refuse as
    // a date.
    nan.replace(date + 1, 8, "\x7f\xf8\x00\x00\x00\x00\x00\x00", 8);
    EXPECT_FALSE(vp::decodeImageCacheMeta(nan));
    std::string badKey = good;
    // The byte before the "mime" text is that key's marker. Making it the date marker turns the
    // key into a non-string, and the whole decode must then fail.
    badKey[badKey.find("mime") - 1] = '\x33';
    EXPECT_FALSE(vp::decodeImageCacheMeta(badKey));
}

TEST(ImageCacheMeta, RefusesWhatIsNotADictionaryWithADate) {
    EXPECT_FALSE(vp::decodeImageCacheMeta(""));
    // Empty input, text without the binary magic, and the magic followed by garbage all fail to
    // decode.
    EXPECT_FALSE(vp::decodeImageCacheMeta("not a property list"));
    EXPECT_FALSE(vp::decodeImageCacheMeta("bplist00\xff\xff"));
    // A dictionary whose "mtime" is a string.
    EXPECT_FALSE(vp::decodeImageCacheMeta(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>mime</key><string>image/png"
        "</string><key>mtime</key><string>yesterday</string></dict></plist>"));
}

TEST(GroupContainer, EnvironmentOverridesAndEmptyMeansNone) {
    // The prior value is copied at once because setenv may invalidate the pointer getenv returned.
    const char* saved = std::getenv("VELLAPANE_GROUP_CONTAINER");
    std::string restore = saved ? saved : "";

    setenv("VELLAPANE_GROUP_CONTAINER", "/tmp/vp-container", 1);
    EXPECT_EQ(vp::groupContainerDirectory(), std::filesystem::path("/tmp/vp-container"));
    EXPECT_EQ(vp::imageCacheFolderPath(), std::filesystem::path("/tmp/vp-container/image-cache"));

    // A variable that is set but empty means no container, not the current directory, and the
    // cache folder follows it to nullopt.
    setenv("VELLAPANE_GROUP_CONTAINER", "", 1);
    EXPECT_EQ(vp::groupContainerDirectory(), std::nullopt);
    EXPECT_EQ(vp::imageCacheFolderPath(), std::nullopt);

    // When the variable is unset, the directory falls back to a fixed name under XDG_DATA_HOME,
    // which the test environment has to provide.
    unsetenv("VELLAPANE_GROUP_CONTAINER");
    auto fallback = vp::groupContainerDirectory();
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->filename(), "K3VQ7T9RWN.com.vellapane.shared");
    EXPECT_EQ(fallback->parent_path(), std::filesystem::path(std::getenv("XDG_DATA_HOME")));

    // The original value is restored only if one existed; otherwise the variable stays unset from
    // the step above.
    if (saved)
        setenv("VELLAPANE_GROUP_CONTAINER", restore.c_str(), 1);
}

TEST(ImageSource, SkippedDecodedAndResolved) {
    for (const char* skipped : {"http://a/b.png", "HTTP://a/b.png", "https://a/b.png",
                                "Data:image/png;base64,AA", "file:///a.png", "FILE:///a.png"})
        EXPECT_TRUE(vp::isSkippedImageSource(skipped)) << skipped;
    for (const char* kept : {"http:/a.png", "ftp://a/b.png", "./http://a.png", "pic.png"})
        EXPECT_FALSE(vp::isSkippedImageSource(kept)) << kept;

    EXPECT_EQ(vp::percentDecoded("my%20pic.png"), "my pic.png");
    EXPECT_EQ(vp::percentDecoded("caf%C3%A9"), "caf\u00e9");
    // A "%" without two hex digits after it, or escapes that decode to bytes that are not UTF-8,
    // make the whole decode fail.
    EXPECT_EQ(vp::percentDecoded("100%"), std::nullopt);
    EXPECT_EQ(vp::percentDecoded("%zz"), std::nullopt);
    EXPECT_EQ(vp::percentDecoded("%FF"), std::nullopt); // not UTF-8

    // For a file path the base folder is its parent, but a path ending in a slash is kept whole,
    // slash included.
    EXPECT_EQ(vp::imageBaseFolder("/docs/note.md"), "/docs");
    EXPECT_EQ(vp::imageBaseFolder("/docs/"), "/docs/");

    struct Case {
        const char* source;
        const char* path; // nullptr: none
    } cases[] = {
        {"pic.png", "/docs/pic.png"},   {"my%20pic.PNG", "/docs/my pic.PNG"},
        {"100%.png", "/docs/100%.png"}, // a malformed escape: taken as written
        {"../up/./x.gif", "/up/x.gif"}, {"/abs/x.jpg", "/abs/x.jpg"},
        {"notes.txt", nullptr},         {"https://x/y.png", nullptr},
        {"x.png%00.txt", nullptr},      {"a%00.png", nullptr},
    };
    // Resolving falls back to the raw text when decoding fails (100%.png) and keeps the
    // extension's case. It standardizes the joined path and refuses non-image extensions, skipped
    // schemes, and any decoded form holding a NUL even when it ends in an image extension.
    for (const auto& c : cases) {
        auto resolved = vp::resolveImageSource(c.source, "/docs");
        if (c.path) {
            ASSERT_TRUE(resolved) << c.source;
            EXPECT_EQ(resolved->path, c.path);
        } else {
            EXPECT_FALSE(resolved) << c.source;
        }
    }
}
