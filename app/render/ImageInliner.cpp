#include "app/render/ImageInliner.h"

#include "app/render/ImageCacheWriter.h"
#include "common/CodeRanges.h"
#include "common/FilePaths.h"
#include "common/ImagePatterns.h"
#include "common/ImagePlaceholderToken.h"
#include "common/ImageSource.h"
#include "common/Log.h"
#include "common/RegexMatches.h"
#include "common/RegularFile.h"
#include "common/StringFormat.h"
#include "common/Utf16.h"

#include <algorithm>
#include <glib.h>

namespace vp::render {
namespace {

namespace fs = std::filesystem;

struct MemoryCache {
    SerialQueue queue{"com.vellapane.imageinliner.cache"};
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

std::string base64DataURI(std::string_view mime, std::string_view bytes) {
    std::string out = "data:";
    out.append(mime);
    out.append(";base64,");
    const size_t prefix = out.size();
    // Room for the encoder's worst case without line breaks.
    out.resize(prefix + (bytes.size() / 3 + 1) * 4 + 4);
    gint state = 0;
    gint save = 0;
    char* dest = out.data() + prefix;
    gsize n = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                   FALSE, dest, &state, &save);
    n += g_base64_encode_close(FALSE, dest + n, &state, &save);
    out.resize(prefix + n);
    return out;
}

std::string utf8(std::u16string_view text) {
    return utf16::toUtf8(text);
}

std::u16string_view groupText(std::u16string_view text, const std::optional<TextRange>& group) {
    if (!group)
        return {};
    return text.substr(group->location, group->length);
}

using ElementBuilder =
    std::function<std::optional<std::string>(std::u16string_view text, const regex::Match&)>;

// One pass: every match outside code whose element can be built becomes a token. Matches are
// taken from the last to the first, so the counter numbers them in that order; the text is
// then put together front to back in one go. None: the text stays as it is.
std::optional<std::u16string> replaceMatches(const std::u16string& text,
                                             const regex::Pattern& pattern,
                                             std::string_view passName, const ElementBuilder& build,
                                             uint64_t& counter, ImageInliner::TokenMap& tokens) {
    if (!pattern.isValid())
        return std::nullopt;
    regex::Matches found = pattern.findAll(text);
    if (found.outcome == regex::Outcome::timedOut) {
        logger().error(strprintf("%.*s: search timed out, text left unchanged",
                                 static_cast<int>(passName.size()), passName.data()));
        return std::nullopt;
    }
    if (found.outcome != regex::Outcome::ok) {
        logger().error(strprintf("%.*s: search failed, text left unchanged",
                                 static_cast<int>(passName.size()), passName.data()));
        return std::nullopt;
    }
    if (found.matches.empty())
        return std::nullopt;

    const SkipRanges skip = SkipRanges::forMarkdown(text);
    struct Replacement {
        TextRange range;
        std::u16string token;
    };
    std::vector<Replacement> replacements; // last match first
    for (auto it = found.matches.rbegin(); it != found.matches.rend(); ++it) {
        if (skip.overlaps(it->range))
            continue;
        std::optional<std::string> element = build(text, *it);
        if (!element)
            continue;
        std::u16string token = ImagePlaceholderToken::make(counter++);
        tokens[utf8(token)] = std::move(*element);
        replacements.push_back({it->range, std::move(token)});
    }
    if (replacements.empty())
        return std::nullopt;

    std::u16string out;
    out.reserve(text.size());
    size_t position = 0;
    for (auto it = replacements.rbegin(); it != replacements.rend(); ++it) {
        out.append(text, position, it->range.location - position);
        out.append(it->token);
        position = it->range.end();
    }
    out.append(text, position, std::u16string::npos);
    return out;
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
    std::u16string text = utf16::fromUtf8(markdown);

    auto wikiEmbed = [&](std::u16string_view all,
                         const regex::Match& m) -> std::optional<std::string> {
        const std::string target = utf8(trimSpacesAndTabs(groupText(all, m.groups[1])));
        auto uri = dataURI(target, base, onFailure);
        if (!uri)
            return std::nullopt;
        std::string element =
            "<img src=\"" + *uri + "\" alt=\"" + escapeAttribute(lastPathComponent(target)) +
            "\" data-original-src=\"" + escapeAttribute("![[" + target + "]]") + "\"";
        if (m.groups[2]) {
            if (auto width = wikiEmbedWidth(groupText(all, m.groups[2])))
                element += " width=\"" + std::to_string(*width) + "\"";
        }
        element += ">";
        return element;
    };
    auto markdownImage = [&](std::u16string_view all,
                             const regex::Match& m) -> std::optional<std::string> {
        const std::string alt = utf8(groupText(all, m.groups[1]));
        const std::string source = utf8(groupText(all, m.groups[2]));
        auto uri = dataURI(source, base, onFailure);
        if (!uri)
            return std::nullopt;
        return "<img src=\"" + *uri + "\" alt=\"" + escapeAttribute(alt) +
               "\" data-original-src=\"" + escapeAttribute(source) + "\">";
    };

    if (auto replaced =
            replaceMatches(text, wikiEmbedPattern(), "wiki embeds", wikiEmbed, counter, tokens))
        text = std::move(*replaced);
    if (auto replaced = replaceMatches(text, markdownImagePattern(), "markdown images",
                                       markdownImage, counter, tokens))
        text = std::move(*replaced);

    if (tokens.empty())
        return {markdown, {}};
    return {utf8(text), std::move(tokens)};
}

std::string ImageInliner::restore(const std::string& html, const TokenMap& tokens) {
    // U+E001 in UTF-8: without it there is no token to find.
    if (tokens.empty() || html.find("\xEE\x80\x81") == std::string::npos)
        return html;
    const std::u16string text = utf16::fromUtf8(html);
    regex::Matches found = ImagePlaceholderToken::pattern().findAll(text);
    if (found.outcome == regex::Outcome::timedOut)
        logger().error("placeholder tokens: search timed out, text left unchanged");
    if (found.outcome != regex::Outcome::ok || found.matches.empty())
        return html;

    std::string out;
    out.reserve(html.size());
    size_t position = 0;
    for (const auto& match : found.matches) {
        auto it = tokens.find(
            utf8(std::u16string_view(text).substr(match.range.location, match.range.length)));
        if (it == tokens.end())
            continue;
        out += utf8(std::u16string_view(text).substr(position, match.range.location - position));
        out += it->second;
        position = match.range.end();
    }
    out += utf8(std::u16string_view(text).substr(position));
    return out;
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
    std::optional<std::string> cached;
    cache.queue.sync([&] {
        if (auto it = cache.dataURIs.find(image->path); it != cache.dataURIs.end())
            cached = it->second;
    });
    if (cached)
        return cached;

    auto contents = readRegularFile(image->path);
    if (!contents) {
        if (onFailure)
            onFailure(fs::path(image->path));
        return std::nullopt;
    }
    std::string uri = base64DataURI(image->mime, contents->bytes);
    cache.queue.sync([&] { cache.dataURIs[image->path] = uri; });
    SharedImageCache::shared().storeAsync(image->path, std::move(contents->bytes),
                                          std::string(image->mime), contents->modified);
    return uri;
}

void ImageInliner::clearCache() {
    MemoryCache& cache = memoryCache();
    cache.queue.sync([&] { cache.dataURIs.clear(); });
}

SerialQueue& ImageInliner::cacheQueue() {
    return memoryCache().queue;
}

} // namespace vp::render
