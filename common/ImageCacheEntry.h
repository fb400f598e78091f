#pragma once

#include "common/RegularFile.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vp {

// One cached image is two files in the cache folder: "<key>.blob" with the image's bytes and
// "<key>.meta", a binary property list {"mime", "mtime", "path"}. The editor writes them; the
// preview tool only reads them.
inline constexpr std::string_view kImageCacheFolderName = "image-cache";
inline constexpr std::string_view kImageCacheBlobSuffix = ".blob";
inline constexpr std::string_view kImageCacheMetaSuffix = ".meta";

// Microseconds, so that every date from year 1 to 9999 fits.
using ImageCacheDate = FileTime;

struct ImageCacheMeta {
    std::optional<std::string> mime;
    ImageCacheDate mtime;
    std::optional<std::string> path;
};

// The cache folder inside the group container, whether or not it exists yet.
std::optional<std::filesystem::path> imageCacheFolderPath();

// Each byte as two lower-case hexadecimal digits, no separator.
std::string hexDigest(std::span<const unsigned char> digest);

// Lower-case hexadecimal SHA-256 of the standardized path's UTF-8 bytes (64 characters).
std::string imageCacheKey(std::string_view standardizedPath);

// The ".meta" bytes (binary property list); none when the list cannot be made.
std::optional<std::string> encodeImageCacheMeta(const ImageCacheMeta& meta);

// Parses ".meta" bytes. None unless they hold a dictionary whose "mtime" is a date; "mime"
// and "path" are filled only when they are strings.
std::optional<ImageCacheMeta> decodeImageCacheMeta(std::string_view bytes);

} // namespace vp
