/*
 * Renders a Markdown document to HTML for the preview through a shared markdown-it core.
 * renderHTML first replaces local images with placeholder tokens, then rewrites wiki links and
 * renders within the core's budget, and finally puts the image elements back in place of the
 * tokens. When rendering yields nothing, the text is shown escaped inside a pre element instead.
 */
#include "quicklook/MarkdownItBridgeQL.h"

#include "common/HtmlEscape.h"
#include "common/Log.h"
#include "quicklook/WikiLinksQL.h"

namespace vp::quicklook {
namespace {

// The preview's own set-up script; its lines carry no prefix.
MarkdownItBridgeCore::Options bridgeOptions() {
    return {.variant = MarkdownItVariant::quickLook,
            .queueLabel = "com.vellapane.ql.markdownit-bridge",
            .logger = log::Logger(log::kQuickLookSubsystem, "markdownit-bridge"),
            .scriptMissing = "markdown-it.min.js missing from QL bundle",
            .initFailed = "markdown-it failed to initialize in QL bridge"};
}

} // namespace

// The inliner is held by reference, so it must outlive the bridge.
MarkdownItBridgeQL::MarkdownItBridgeQL(ImageInlinerQL& images, FolderProvider scripts)
    : images_(images), core_(bridgeOptions(), std::move(scripts)) {}

std::string MarkdownItBridgeQL::renderHTML(const std::string& markdown,
                                           const std::optional<std::filesystem::path>& fileURL,
                                           const ImageInlinerQL::FailureCallback& onImageFailure) {
    // Images become tokens before wiki-link rewriting and rendering, and restore runs last on
    // whichever HTML resulted.
    auto prepared = images_.inlineImages(markdown, fileURL, onImageFailure);
    std::string html;
    if (auto rendered = render(WikiLinksQL::rewrite(prepared.text)))
        html = std::move(*rendered);
    else
        // The document's own text, not the labels made for markdown-it: nothing rendered it.
        html = "<pre>" + escapeAttribute(prepared.text) + "</pre>";
    return ImageInlinerQL::restore(html, prepared);
}

MarkdownItEngine* MarkdownItBridgeQL::sharedEngine() {
    return core_.sharedEngine();
}

std::optional<std::string> MarkdownItBridgeQL::render(const std::string& markdown) {
    // Only the HTML of the budgeted render is kept, and it is none when the core produced none.
    return core_.renderWithinBudget(markdown).html;
}

} // namespace vp::quicklook
