/*
 * Maps a file extension to an image MIME type through one fixed table, ignoring ASCII case, and
 * tells whether a MIME string appears in that table.
 */
#include "common/MimeTypes.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace vp {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTable{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"bmp", "image/bmp"},
    {"heic", "image/heic"},
    {"heif", "image/heic"},
    {"avif", "image/avif"},
    {"tiff", "image/tiff"},
    {"tif", "image/tiff"},
    {"ico", "image/x-icon"},
}};

} // namespace

std::optional<std::string_view> mimeTypeForExtension(std::string_view extension) {
    // No extension in the table is longer than four characters, so empty or longer input is
    // refused before copying; "JPEG" lowercases to "jpeg" and yields image/jpeg.
    if (extension.empty() || extension.size() > 4)
        return std::nullopt;
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    for (const auto& [ext, mime] : kTable) {
        if (ext == lower)
            return mime;
    }
    return std::nullopt;
}

// The match is exact and case-sensitive on the MIME text, so "image/PNG" is not recognised.
bool isImageMimeType(std::string_view mime) {
    return std::any_of(kTable.begin(), kTable.end(),
                       [&](const auto& row) { return row.second == mime; });
}

} // namespace vp
