#include "common/ImageCacheEntry.h"

#include "common/GroupContainer.h"

#include <cmath>
#include <glib.h>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace vp {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr int64_t kReferenceDateUnixSeconds = 978307200;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHolder = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

std::optional<std::string> stringValue(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    if (!value)
        return std::nullopt;
    std::string out(value);
    free(value);
    return out;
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
    std::string out(hex);
    g_free(hex);
    return out;
}

std::optional<std::string> encodeImageCacheMeta(const ImageCacheMeta& meta) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(meta.mtime.time_since_epoch()).count() -
                        kReferenceDateUnixSeconds * 1'000'000;
    auto seconds = micros / 1'000'000;
    auto usec = micros % 1'000'000;
    if (usec < 0) {
        usec += 1'000'000;
        seconds -= 1;
    }
    if (seconds < std::numeric_limits<int32_t>::min() ||
        seconds > std::numeric_limits<int32_t>::max())
        return std::nullopt;

    PlistHolder dict(plist_new_dict());
    if (meta.mime)
        plist_dict_set_item(dict.get(), "mime", plist_new_string(meta.mime->c_str()));
    plist_dict_set_item(dict.get(), "mtime",
                        plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(usec)));
    if (meta.path)
        plist_dict_set_item(dict.get(), "path", plist_new_string(meta.path->c_str()));

    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict.get(), &bytes, &length);
    if (!bytes || length == 0)
        return std::nullopt;
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    return out;
}

std::optional<ImageCacheMeta> decodeImageCacheMeta(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistHolder holder(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    plist_t date = plist_dict_get_item(root, "mtime");
    if (!date || plist_get_node_type(date) != PLIST_DATE)
        return std::nullopt;
    int32_t sec = 0;
    int32_t usec = 0;
    plist_get_date_val(date, &sec, &usec);
    using namespace std::chrono;
    ImageCacheMeta meta;
    meta.mtime = ImageCacheDate(duration_cast<ImageCacheDate::duration>(
        seconds(int64_t{sec} + kReferenceDateUnixSeconds) + microseconds(usec)));
    meta.mime = stringValue(root, "mime");
    meta.path = stringValue(root, "path");
    return meta;
}

} // namespace vp
