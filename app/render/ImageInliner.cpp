#include "app/render/ImageInliner.h"

#include "app/render/SharedImageCache.h"
#include "common/DataURI.h"
#include "common/FilePaths.h"
#include "common/ImageBytes.h"
#include "common/ImageFile.h"
#include "common/ImagePatterns.h"
#include "common/ImagePlaceholderToken.h"
#include "common/ImageReferencePass.h"
#include "common/ImageSource.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "common/Utf16.h"

#include <mutex>

namespace vp::render {
namespace {

namespace fs = std::filesystem;

// Every use of the cache is a short synchronous critical section, so it is guarded by a lock
// on the caller's thread rather than handed to a thread of its own: a hop to another thread
// for each image reference would cost more than the lookup.
struct MemoryCache {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> dataURIs; // standardized path -> data: URI
};

MemoryCache& memoryCache() {
    static MemoryCache cache;
    return cache;
}

const log::Logger& logger() {
    static const log::Logger instance(log::kAppSubsystem, "ImageInliner");
    return instance;
}

std::string groupUtf8(std::u16string_view text, const std::optional<TextRange>& group) {
    if (!group)
        return {};
    return utf16::toUtf8(text.substr(group->location, group->length));
}

// Element for a wiki embed: ![[target]] or ![[target|size]].
std::optional<std::string> wikiEmbedElement(std::u16string_view text, const regex::Match& m,
                                            const fs::path& base,
                                            const ImageInliner::FailureCallback& onFailure) {
    const std::u16string_view target16 =
        trimSpacesAndTabs(text.substr(m.groups[1]->location, m.groups[1]->length));
    const std::string target = utf16::toUtf8(target16);
    auto uri = ImageInliner::dataURI(target, base, onFailure);
    if (!uri)
        return std::nullopt;
    std::string element;
    element.reserve(uri->size() + 2 * target.size() + 64);
    element += "<img src=\"" + *uri + "\" alt=\"";
    element += escapeAttribute(lastPathComponent(target));
    element += "\" data-original-src=\"";
    element += escapeAttribute("![[" + target + "]]");
    element += "\"";
    if (m.groups[2]) {
        auto size = text.substr(m.groups[2]->location, m.groups[2]->length);
        if (auto width = wikiEmbedWidth(size))
            element += " width=\"" + std::to_string(*width) + "\"";
    }
    element += ">";
    return element;
}

// Element for a Markdown image: ![alt](source "title"); the title is dropped.
std::optional<std::string> markdownImageElement(std::u16string_view text, const regex::Match& m,
                                                const fs::path& base,
                                                const ImageInliner::FailureCallback& onFailure) {
    const std::string source = groupUtf8(text, m.groups[2]);
    auto uri = ImageInliner::dataURI(source, base, onFailure);
    if (!uri)
        return std::nullopt;
    std::string element;
    element.reserve(uri->size() + 2 * source.size() + 64);
    element += "<img src=\"" + *uri + "\" alt=\"";
    element += escapeAttribute(groupUtf8(text, m.groups[1]));
    element += "\" data-original-src=\"";
    element += escapeAttribute(source);
    element += "\">";
    return element;
}

} // namespace

ImageInliner::Prepared ImageInliner::prepare(const std::string& markdown,
                                             const std::optional<fs::path>& documentPath,
                                             const FailureCallback& onFailure) {
    if (!documentPath)
        return {markdown, {}};
    const fs::path base = imageBaseFolder(*documentPath);
    uint64_t counter = 0;
    TokenMap tokens;
    TokenMap originals;
    std::u16string text = utf16::fromUtf8(markdown);

    auto wikiEmbed = [&](std::u16string_view input, const regex::Match& m) {
        return wikiEmbedElement(input, m, base, onFailure);
    };
    auto markdownImage = [&](std::u16string_view input, const regex::Match& m) {
        return markdownImageElement(input, m, base, onFailure);
    };
    const bool complete =
        replaceWithImageTokens(text, wikiEmbedPattern(), "wiki embeds", counter, tokens, originals,
                               wikiEmbed, logger()) &&
        replaceWithImageTokens(text, markdownImagePattern(), "markdown images", counter, tokens,
                               originals, markdownImage, logger());

    if (!complete || tokens.empty())
        return {markdown, {}};
    return {utf16::toUtf8(text), std::move(tokens), std::move(originals)};
}

std::string ImageInliner::restore(const std::string& html, const Prepared& prepared) {
    return ImagePlaceholderToken::restore(html, prepared.tokens, prepared.originals);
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
    auto image = resolveImageSource(source, baseFolder);
    if (!image)
        return std::nullopt;

    MemoryCache& cache = memoryCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.dataURIs.find(image->path); it != cache.dataURIs.end())
            return it->second;
    }

    auto contents = readImageFile(image->path);
    if (!contents) {
        if (onFailure)
            onFailure(fs::path(image->path));
        return std::nullopt;
    }
    // A file named like an image may hold anything (a private text): only an image of its
    // type goes into a page or the shared cache.
    if (!isImageOfType(contents->bytes, image->mime)) {
        logger().info("Left as written, not an image of type " + std::string(image->mime) + ": " +
                      image->path);
        return std::nullopt;
    }
    std::string uri = base64DataURI(image->mime, contents->bytes);
    {
        std::lock_guard lock(cache.mutex);
        cache.dataURIs[image->path] = uri;
    }
    SharedImageCache::shared().storeAsync(image->path, std::move(contents->bytes),
                                          std::string(image->mime), contents->modified);
    return uri;
}

void ImageInliner::clearCache() {
    MemoryCache& cache = memoryCache();
    std::lock_guard lock(cache.mutex);
    cache.dataURIs.clear();
}

} // namespace vp::render
