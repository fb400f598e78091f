#pragma once

#include "quicklook/SharedImageCacheQL.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vp::quicklook {

// Turns the previewed document's local images into data: URIs taken from the shared image
// cache. Like the editor's inliner it swaps each reference for a placeholder token before
// rendering and puts the img element back afterwards: an element written straight into the
// Markdown would start a raw HTML block and swallow the next line's Markdown.
class ImageInlinerQL {
public:
    // Told the standardized path of every image the cache does not hold.
    using FailureCallback = std::function<void(const std::filesystem::path&)>;
    // Placeholder token (UTF-8) -> img element.
    using TokenMap = std::unordered_map<std::string, std::string>;

    struct Prepared {
        std::string text;
        TokenMap tokens;
        TokenMap originals; // token -> the reference it took the place of
    };

    explicit ImageInlinerQL(SharedImageCacheQL cache = SharedImageCacheQL());

    // Without a document path the text comes back unchanged with an empty map.
    Prepared inlineImages(const std::string& markdown,
                          const std::optional<std::filesystem::path>& documentPath,
                          const FailureCallback& onFailure);
    // The elements in place of the tokens that stand as text outside code; elsewhere the
    // references as written.
    static std::string restore(const std::string& html, const Prepared& prepared);

    // One source against the folder relative sources start from; none for a skipped source,
    // an extension outside the MIME table or a cache miss (logged, and told to onFailure).
    std::optional<std::string> dataURI(std::string_view source,
                                       const std::filesystem::path& baseFolder,
                                       const FailureCallback& onFailure);

private:
    SharedImageCacheQL cache_;
    // Kept for the life of the process, never cleared; a short lock on the caller's thread.
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> dataURIs_; // standardized path -> data: URI
};

} // namespace vp::quicklook
