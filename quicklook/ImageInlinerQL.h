#pragma once

#include "common/ImageInlinerCore.h"
#include "quicklook/SharedImageCacheQL.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vp::quicklook {

// Turns the previewed document's local images into data: URIs taken from the shared image
// cache. Like the editor's inliner it swaps each reference for a placeholder token before
// rendering and puts the img element back afterwards: an element written straight into the
// Markdown would start a raw HTML block and swallow the next line's Markdown. The data: URIs
// made are kept for the life of the process, never cleared.
class ImageInlinerQL : private ImageInlinerCore {
public:
    // FailureCallback is told the standardized path of every image the cache does not hold.
    using ImageInlinerCore::FailureCallback;
    using ImageInlinerCore::Prepared;
    using ImageInlinerCore::TokenMap;

    explicit ImageInlinerQL(SharedImageCacheQL cache = SharedImageCacheQL());

    // Without a document path the text comes back unchanged with an empty map.
    Prepared inlineImages(const std::string& markdown,
                          const std::optional<std::filesystem::path>& documentPath,
                          const FailureCallback& onFailure) {
        return prepare(markdown, documentPath, onFailure);
    }
    // restore(html, prepared): the elements in place of the tokens that stand as text outside
    // code; elsewhere the references as written.
    using ImageInlinerCore::restore;
    // dataURI(source, baseFolder, onFailure): one source against the folder relative sources
    // start from; none for a skipped source, an extension outside the MIME table or a cache
    // miss (logged, and told to onFailure).
    using ImageInlinerCore::dataURI;
};

} // namespace vp::quicklook
