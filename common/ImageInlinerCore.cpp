/*
 * Replaces local image references in Markdown with placeholder tokens, and after rendering with
 * img elements that carry data: URIs. prepare converts the text to UTF-16 and runs the wiki-embed
 * pass, then the markdown-image pass, through replaceWithImageTokens. Both passes share one
 * counter and one pair of maps, and each replacement is built by a lambda that calls dataURI and
 * imageElement. dataURI resolves a source and answers repeats from the mutex-guarded map.
 * Otherwise it reads through the owner's read option, checks the bytes when asked, and stores the
 * URI.
 */
#include "common/ImageInlinerCore.h"

#include "common/DataURI.h"
#include "common/FilePaths.h"
#include "common/HtmlEscape.h"
#include "common/ImageBytes.h"
#include "common/ImagePatterns.h"
#include "common/ImagePlaceholderToken.h"
#include "common/ImageReferencePass.h"
#include "common/Utf16.h"

namespace vp {
namespace {

namespace fs = std::filesystem;

// An unmatched optional group gives an empty string.
std::string groupUtf8(std::u16string_view text, const std::optional<TextRange>& group) {
    if (!group)
        return {};
    return utf16::toUtf8(text.substr(group->location, group->length));
}

// <img src alt [data-original-src] [width]>
std::string imageElement(const std::string& uri, std::string_view alt, const std::string* original,
                         std::optional<int64_t> width) {
    std::string element;
    element.reserve(uri.size() + alt.size() + (original ? original->size() : 0) + 64);
    element += "<img src=\"";
    element += uri;
    element += "\" alt=\"";
    element += escapeAttribute(alt);
    element += "\"";
    if (original) {
        element += " data-original-src=\"";
        element += escapeAttribute(*original);
        element += "\"";
    }
    if (width)
        element += " width=\"" + std::to_string(*width) + "\"";
    element += ">";
    return element;
}

} // namespace

ImageInlinerCore::ImageInlinerCore(Options options) : options_(std::move(options)) {}

ImageInlinerCore::Prepared ImageInlinerCore::prepare(const std::string& markdown,
                                                     const std::optional<fs::path>& documentPath,
                                                     const FailureCallback& onFailure) {
    // Both kinds of reference start with "![": without one there is nothing to look for.
    if (!documentPath || markdown.find("![") == std::string::npos)
        return {markdown, {}};
    const fs::path base = imageBaseFolder(*documentPath);
    uint64_t counter = 0;
    TokenMap tokens;
    TokenMap originals;
    // The patterns work on UTF-16, and the group ranges they report index this text.
    std::u16string text = utf16::fromUtf8(markdown);

    // ![[target]] or ![[target|size]]
    auto wikiEmbed = [&](std::u16string_view input,
                         const regex::Match& m) -> std::optional<std::string> {
        // For "![[img/a.png|200x100]]" the target is "img/a.png", the alt text "a.png" and the
        // width 200; the kept original drops the size.
        const std::string target = utf16::toUtf8(
            trimSpacesAndTabs(input.substr(m.groups[1]->location, m.groups[1]->length)));
        auto uri = dataURI(target, base, onFailure);
        if (!uri)
            return std::nullopt;
        std::optional<int64_t> width;
        if (m.groups[2])
            width = wikiEmbedWidth(input.substr(m.groups[2]->location, m.groups[2]->length));
        std::string original;
        if (options_.keepOriginalSource)
            original = "![[" + target + "]]";
        return imageElement(*uri, lastPathComponent(target),
                            options_.keepOriginalSource ? &original : nullptr, width);
    };
    // ![alt](source "title"): the title is dropped.
    auto markdownImage = [&](std::u16string_view input,
                             const regex::Match& m) -> std::optional<std::string> {
        // Here the kept original is the source alone, not the whole reference; the pointer to it
        // is used only within this call.
        const std::string source = groupUtf8(input, m.groups[2]);
        auto uri = dataURI(source, base, onFailure);
        if (!uri)
            return std::nullopt;
        return imageElement(*uri, groupUtf8(input, m.groups[1]),
                            options_.keepOriginalSource ? &source : nullptr, std::nullopt);
    };

    // If the wiki pass reports that it did not finish, && skips the markdown pass.
    const bool complete =
        replaceWithImageTokens(text, wikiEmbedPattern(), "wiki embeds", counter, tokens, originals,
                               wikiEmbed, options_.logger) &&
        replaceWithImageTokens(text, markdownImagePattern(), "markdown images", counter, tokens,
                               originals, markdownImage, options_.logger);
    // An unfinished pass, or no token at all, returns the Markdown untouched, so a half-replaced
    // text never reaches the renderer.
    if (!complete || tokens.empty())
        return {markdown, {}};
    return {utf16::toUtf8(text), std::move(tokens), std::move(originals)};
}

std::string ImageInlinerCore::restore(const std::string& html, const Prepared& prepared) {
    return ImagePlaceholderToken::restore(html, prepared.tokens, prepared.originals);
}

std::optional<std::string> ImageInlinerCore::dataURI(std::string_view source,
                                                     const fs::path& baseFolder,
                                                     const FailureCallback& onFailure) {
    auto image = resolveImageSource(source, baseFolder);
    if (!image)
        return std::nullopt;
    {
        // The lock guards only the map, not the read, so two threads may read the same image at
        // once; the later store simply overwrites the earlier one.
        std::lock_guard lock(mutex_);
        if (auto it = dataURIs_.find(image->path); it != dataURIs_.end())
            return it->second;
    }
    // Failures are not stored, so an image that could not be had is tried again on the next call.
    auto read = options_.read(*image);
    if (!read) {
        write(options_.missing, *image);
        if (onFailure)
            onFailure(fs::path(image->path));
        return std::nullopt;
    }
    // A type mismatch is logged, but the failure callback is not told.
    if (options_.requireImageOfType && !isImageOfType(read->bytes, read->mime)) {
        write(options_.notAnImage, *image);
        return std::nullopt;
    }
    std::string uri = base64DataURI(read->mime, read->bytes);
    {
        std::lock_guard lock(mutex_);
        dataURIs_[image->path] = uri;
    }
    // This is called only after a fresh read, never for an answer from the map.
    if (options_.onInlined)
        options_.onInlined(*image, std::move(*read));
    return uri;
}

void ImageInlinerCore::clear() {
    std::lock_guard lock(mutex_);
    dataURIs_.clear();
}

void ImageInlinerCore::write(const ImageLine& line, const ResolvedImage& image) const {
    if (line.text)
        options_.logger.write(line.level, line.text(image));
}

} // namespace vp
