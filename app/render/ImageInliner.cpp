#include "app/render/ImageInliner.h"

#include "app/render/SharedImageCache.h"
#include "common/ImageFile.h"
#include "common/ImageSource.h"
#include "common/Log.h"

namespace vp::render {
namespace {

namespace fs = std::filesystem;

// The program reads the image files themselves, keeps only real images, and copies every one
// it read into the shared cache for the preview tool. One for the process, like the data:
// URIs it keeps.
ImageInlinerCore& core() {
    static ImageInlinerCore instance({
        .read = [](const ResolvedImage& image) -> std::optional<ImageInlinerCore::Image> {
            auto contents = readImageFile(image.path);
            if (!contents)
                return std::nullopt;
            return ImageInlinerCore::Image{std::move(contents->bytes), std::string(image.mime),
                                           contents->modified};
        },
        // A file named like an image may hold anything (a private text): only an image of its
        // type goes into a page or the shared cache.
        .requireImageOfType = true,
        .keepOriginalSource = true,
        .onInlined =
            [](const ResolvedImage& image, ImageInlinerCore::Image&& bytes) {
                SharedImageCache::shared().storeAsync(image.path, std::move(bytes.bytes),
                                                      std::move(bytes.mime), bytes.modified);
            },
        .logger = log::Logger(log::kAppSubsystem, "ImageInliner"),
        .missing = {},
        .notAnImage = {log::Level::Info,
                       [](const ResolvedImage& image) {
                           return "Left as written, not an image of type " +
                                  std::string(image.mime) + ": " + image.path;
                       }},
    });
    return instance;
}

} // namespace

ImageInliner::Prepared ImageInliner::prepare(const std::string& markdown,
                                             const std::optional<fs::path>& documentPath,
                                             const FailureCallback& onFailure) {
    return core().prepare(markdown, documentPath, onFailure);
}

std::string ImageInliner::restore(const std::string& html, const Prepared& prepared) {
    return ImageInlinerCore::restore(html, prepared);
}

std::optional<std::string>
ImageInliner::dataURIForDocument(const std::string& src,
                                 const std::optional<fs::path>& documentPath) {
    if (!documentPath)
        return std::nullopt;
    return dataURI(src, imageBaseFolder(*documentPath));
}

std::optional<std::string> ImageInliner::dataURI(std::string_view source,
                                                 const fs::path& baseFolder,
                                                 const FailureCallback& onFailure) {
    return core().dataURI(source, baseFolder, onFailure);
}

void ImageInliner::clearCache() {
    core().clear();
}

} // namespace vp::render
