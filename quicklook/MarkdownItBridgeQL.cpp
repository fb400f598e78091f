#include "quicklook/MarkdownItBridgeQL.h"

#include "common/HtmlEscape.h"
#include "common/Log.h"
#include "quicklook/WikiLinksQL.h"

#include <system_error>

namespace vp::quicklook {
namespace {

const log::Logger& logger() {
    static const log::Logger instance(log::kQuickLookSubsystem, "markdownit-bridge");
    return instance;
}

} // namespace

MarkdownItBridgeQL::MarkdownItBridgeQL(ImageInlinerQL& images, FolderProvider scripts)
    : images_(images), scripts_(std::move(scripts)) {}

MarkdownItBridgeQL::~MarkdownItBridgeQL() {
    // The context must go on the thread that made it.
    queue_.sync([this] { engine_.reset(); });
}

MarkdownItEngine* MarkdownItBridgeQL::sharedEngine() {
    if (engine_)
        return engine_.get();
    MarkdownItEngine::Options options;
    options.variant = MarkdownItVariant::quickLook;
    options.locateScript = MarkdownItEngine::scriptsIn(scripts_());
    options.logException = [](const std::string& description) {
        logger().error("JS exception: " + description);
    };
    options.logScriptMissing = [] { logger().error("markdown-it.min.js missing from QL bundle"); };
    options.logInitFailed = [] { logger().error("markdown-it failed to initialize in QL bridge"); };
    engine_ = MarkdownItEngine::create(options);
    return engine_.get();
}

std::optional<std::string> MarkdownItBridgeQL::render(const std::string& markdown) {
    std::optional<std::string> html;
    queue_.sync([&] {
        auto* engine = sharedEngine();
        if (!engine)
            return;
        auto result = engine->renderWithinBudget(markdown);
        if (result.timedOut)
            logger().error(MarkdownItEngine::timeLimitMessage(result.budgetSeconds));
        html = std::move(result.html);
    });
    return html;
}

std::string MarkdownItBridgeQL::renderHTML(const std::string& markdown,
                                           const std::optional<std::filesystem::path>& fileURL,
                                           const ImageInlinerQL::FailureCallback& onImageFailure) {
    auto prepared = images_.inlineImages(markdown, fileURL, onImageFailure);
    std::string html;
    if (auto rendered = render(WikiLinksQL::rewrite(prepared.text)))
        html = std::move(*rendered);
    else
        // The document's own text, not the labels made for markdown-it: nothing rendered it.
        html = "<pre>" + escapeAttribute(prepared.text) + "</pre>";
    return ImageInlinerQL::restore(html, prepared);
}

} // namespace vp::quicklook
