/*
 * Names and encodes the two files of an image cache entry: the cache folder under the group
 * container, a key that is the SHA-256 hex of a standardized path, and the ".meta" property list.
 * Encoding turns the microsecond modification time into a property-list date and writes "mime" and
 * "path" only when they are set. Decoding insists on a date under "mtime" and keeps the other two
 * only when they are strings. The two date helpers convert between the epochs, rounding to whole
 * microseconds.
 */
#include "common/ImageCacheEntry.h"

#include "common/BinaryPlist.h"
#include "common/GroupContainer.h"

#include <cmath>
#include <glib.h>

namespace vp {
namespace {

using namespace std::chrono;

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr int64_t kReferenceDateUnixMicros = 978'307'200'000'000;

bplist::Date toListDate(ImageCacheDate date) {
    // Both / and % truncate toward zero, so the two parts share a sign: -1'500'000 gives -1 and
    // -500'000, which is -1.5 seconds.
    const int64_t micros = date.time_since_epoch().count() - kReferenceDateUnixMicros;
    // Whole seconds and the fraction apart, so the fraction keeps its precision.
    return {static_cast<double>(micros / 1'000'000) +
            static_cast<double>(micros % 1'000'000) / 1e6};
}

std::optional<ImageCacheDate> fromListDate(bplist::Date date) {
    const double seconds = date.secondsSinceReference;
    // Beyond this the microseconds since 1970 would not fit in 64 bits.
    constexpr double kLimit = 9.0e12;
    // The test is negated so that NaN, for which every comparison is false, is refused along with
    // infinities. 9e12 seconds is 9e18 microseconds, still under the int64 maximum after the
    // reference offset is added.
    if (!(seconds > -kLimit && seconds < kLimit))
        return std::nullopt;
    // Floor keeps the fraction in [0, 1) for negative times too: -1.5 gives -2 seconds plus
    // 500'000 microseconds.
    const double whole = std::floor(seconds);
    const auto micros = static_cast<int64_t>(whole) * 1'000'000 +
                        static_cast<int64_t>(std::llround((seconds - whole) * 1e6));
    return ImageCacheDate(microseconds(micros + kReferenceDateUnixMicros));
}

} // namespace

std::optional<std::filesystem::path> imageCacheFolderPath() {
    auto container = groupContainerDirectory();
    if (!container)
        return std::nullopt;
    return *container / kImageCacheFolderName;
}

std::string hexDigest(std::span<const unsigned char> digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (unsigned char byte : digest) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 0x0F]);
    }
    return out;
}

std::string imageCacheKey(std::string_view standardizedPath) {
    // GLib writes the digest as lower-case hexadecimal, the same text as hexDigest.
    gchar* hex = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(standardizedPath.data()),
        standardizedPath.size());
    // The GLib string is copied here before g_free releases it.
    std::string out(hex);
    g_free(hex);
    return out;
}

std::optional<std::string> encodeImageCacheMeta(const ImageCacheMeta& meta) {
    std::vector<std::pair<std::string, bplist::Value>> entries;
    if (meta.mime)
        entries.emplace_back("mime", *meta.mime);
    entries.emplace_back("mtime", toListDate(meta.mtime));
    if (meta.path)
        entries.emplace_back("path", *meta.path);
    return bplist::encodeDictionary(entries);
}

std::optional<ImageCacheMeta> decodeImageCacheMeta(std::string_view bytes) {
    auto dict = bplist::decodeDictionary(bytes);
    if (!dict)
        return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = dict->find(key);
        if (it == dict->end())
            return std::nullopt;
        if (const auto* value = std::get_if<std::string>(&it->second))
            return *value;
        return std::nullopt;
    };
    auto date = dict->find("mtime");
    if (date == dict->end() || !std::holds_alternative<bplist::Date>(date->second))
        return std::nullopt;
    auto mtime = fromListDate(std::get<bplist::Date>(date->second));
    if (!mtime)
        return std::nullopt;
    return ImageCacheMeta{text("mime"), *mtime, text("path")};
}

} // namespace vp
