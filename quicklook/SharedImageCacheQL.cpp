#include "quicklook/SharedImageCacheQL.h"

#include "common/MimeTypes.h"
#include "common/RegularFile.h"

namespace vp::quicklook {

namespace fs = std::filesystem;

SharedImageCacheQL::SharedImageCacheQL(std::optional<fs::path> folder)
    : folder_(std::move(folder)) {}

std::optional<fs::path> SharedImageCacheQL::directory() const {
    return folder_ ? folder_ : imageCacheFolderPath();
}

std::string SharedImageCacheQL::key(std::string_view standardizedPath) {
    return imageCacheKey(standardizedPath);
}

std::optional<SharedImageCacheQL::Record>
SharedImageCacheQL::read(std::string_view standardizedPath) const {
    auto folder = directory();
    if (!folder)
        return std::nullopt;
    const std::string name = key(standardizedPath);
    // Entries are plain files the editor wrote: a link in their place is not one of them.
    auto blob =
        readRegularFile(*folder / (name + std::string(kImageCacheBlobSuffix)), FollowSymlinks::no);
    if (!blob)
        return std::nullopt;
    auto metaFile =
        readRegularFile(*folder / (name + std::string(kImageCacheMetaSuffix)), FollowSymlinks::no);
    if (!metaFile)
        return std::nullopt;
    auto meta = decodeImageCacheMeta(metaFile->bytes);
    // Only a type of the table goes into a data: URI, so an entry cannot make the page
    // show anything but an image.
    if (!meta || !meta->mime || !isImageMimeType(*meta->mime))
        return std::nullopt;
    return Record{std::move(blob->bytes), std::move(*meta->mime), meta->mtime};
}

} // namespace vp::quicklook
