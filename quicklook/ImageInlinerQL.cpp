#include "quicklook/ImageInlinerQL.h"

#include "common/ImageSource.h"
#include "common/Log.h"

namespace vp::quicklook {
namespace {

// The tool never opens the image files: every image comes from the cache the editor fills,
// with the entry's own type (the extension only decided that the source is an image).
ImageInlinerCore::Options options(SharedImageCacheQL cache) {
    return {
        .read = [cache = std::move(cache)](
                    const ResolvedImage& image) -> std::optional<ImageInlinerCore::Image> {
            auto record = cache.read(image.path);
            if (!record)
                return std::nullopt;
            return ImageInlinerCore::Image{std::move(record->data), std::move(record->mime),
                                           record->mtime};
        },
        .requireImageOfType = false,
        .keepOriginalSource = false,
        .onInlined = {},
        .logger = log::Logger(log::kQuickLookSubsystem, "imageinliner"),
        .missing = {log::Level::Error,
                    [](const ResolvedImage& image) { return "cache miss: " + image.path; }},
        .notAnImage = {},
    };
}

} // namespace

ImageInlinerQL::ImageInlinerQL(SharedImageCacheQL cache)
    : ImageInlinerCore(options(std::move(cache))) {}

} // namespace vp::quicklook
