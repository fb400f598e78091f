#pragma once

#include "common/MarkdownItBridgeCore.h"
#include "quicklook/ImageInlinerQL.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vp::quicklook {

// The preview's render pipeline: images from the shared cache, wiki links as labels, then
// markdown-it with raw HTML and typographic replacement on. One engine per process, made on
// first use on the bridge's own serial queue and only ever touched there; a failed load is
// retried (and logged) on every render.
class MarkdownItBridgeQL {
public:
    // The folder that holds "markdown-it.min.js" and "markdown-it-task-lists.min.js".
    using FolderProvider = MarkdownItBridgeCore::FolderProvider;

    MarkdownItBridgeQL(ImageInlinerQL& images, FolderProvider scripts);
    MarkdownItBridgeQL(const MarkdownItBridgeQL&) = delete;
    MarkdownItBridgeQL& operator=(const MarkdownItBridgeQL&) = delete;

    // The HTML body of the document. Without markdown-it the text goes in escaped, as
    // preformatted text, so nothing in it becomes markup.
    std::string renderHTML(const std::string& markdown,
                           const std::optional<std::filesystem::path>& fileURL,
                           const ImageInlinerQL::FailureCallback& onImageFailure);

    // On the queue only: the engine, made now when the slot is empty.
    MarkdownItEngine* sharedEngine();
    // markdown-it alone, synchronously on the queue; none without an engine or when the
    // render fails.
    std::optional<std::string> render(const std::string& markdown);

private:
    ImageInlinerQL& images_;
    MarkdownItBridgeCore core_;
};

} // namespace vp::quicklook
