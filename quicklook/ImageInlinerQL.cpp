#include "quicklook/ImageInlinerQL.h"

#include "common/DataURI.h"
#include "common/FilePaths.h"
#include "common/HtmlEscape.h"
#include "common/ImagePatterns.h"
#include "common/ImagePlaceholderToken.h"
#include "common/ImageReferencePass.h"
#include "common/ImageSource.h"
#include "common/Log.h"
#include "common/Utf16.h"

namespace vp::quicklook {
namespace {

namespace fs = std::filesystem;

const log::Logger& logger() {
    static const log::Logger instance(log::kQuickLookSubsystem, "imageinliner");
    return instance;
}

std::string groupUtf8(std::u16string_view text, const std::optional<TextRange>& group) {
    if (!group)
        return {};
    return utf16::toUtf8(text.substr(group->location, group->length));
}

} // namespace

ImageInlinerQL::ImageInlinerQL(SharedImageCacheQL cache) : cache_(std::move(cache)) {}

ImageInlinerQL::Prepared ImageInlinerQL::inlineImages(const std::string& markdown,
                                                      const std::optional<fs::path>& documentPath,
                                                      const FailureCallback& onFailure) {
    // Both kinds of reference start with "![": without one there is nothing to look for.
    if (!documentPath || markdown.find("![") == std::string::npos)
        return {markdown, {}};
    const fs::path base = imageBaseFolder(*documentPath);
    uint64_t counter = 0;
    TokenMap tokens;
    TokenMap originals;
    std::u16string text = utf16::fromUtf8(markdown);

    // ![[target]] or ![[target|size]]: <img src alt [width]>.
    auto wikiEmbed = [&](std::u16string_view input,
                         const regex::Match& m) -> std::optional<std::string> {
        const std::string target = utf16::toUtf8(
            trimSpacesAndTabs(input.substr(m.groups[1]->location, m.groups[1]->length)));
        auto uri = dataURI(target, base, onFailure);
        if (!uri)
            return std::nullopt;
        std::string element =
            "<img src=\"" + *uri + "\" alt=\"" + escapeAttribute(lastPathComponent(target)) + "\"";
        if (m.groups[2]) {
            if (auto width =
                    wikiEmbedWidth(input.substr(m.groups[2]->location, m.groups[2]->length)))
                element += " width=\"" + std::to_string(*width) + "\"";
        }
        return element + ">";
    };
    // ![alt](source "title"): <img src alt>; the title is dropped.
    auto markdownImage = [&](std::u16string_view input,
                             const regex::Match& m) -> std::optional<std::string> {
        auto uri = dataURI(groupUtf8(input, m.groups[2]), base, onFailure);
        if (!uri)
            return std::nullopt;
        return "<img src=\"" + *uri + "\" alt=\"" + escapeAttribute(groupUtf8(input, m.groups[1])) +
               "\">";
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

std::string ImageInlinerQL::restore(const std::string& html, const Prepared& prepared) {
    return ImagePlaceholderToken::restore(html, prepared.tokens, prepared.originals);
}

std::optional<std::string> ImageInlinerQL::dataURI(std::string_view source,
                                                   const fs::path& baseFolder,
                                                   const FailureCallback& onFailure) {
    auto image = resolveImageSource(source, baseFolder);
    if (!image)
        return std::nullopt;
    {
        std::lock_guard lock(mutex_);
        if (auto it = dataURIs_.find(image->path); it != dataURIs_.end())
            return it->second;
    }
    auto record = cache_.read(image->path);
    if (!record) {
        logger().error("cache miss: " + image->path);
        if (onFailure)
            onFailure(fs::path(image->path));
        return std::nullopt;
    }
    // The entry's own type: the extension only decided that the source is an image.
    std::string uri = base64DataURI(record->mime, record->data);
    std::lock_guard lock(mutex_);
    dataURIs_[image->path] = uri;
    return uri;
}

} // namespace vp::quicklook
