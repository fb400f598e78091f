#include "app/render/MarkdownItBridge.h"

#include "app/platform/Resources.h"
#include "common/Log.h"

#include <system_error>

namespace vp::render {
namespace {

// The bridge writes plain lines: the prefix names it.
const log::Logger& bridgeLog() {
    static const log::Logger logger(log::kAppSubsystem, "MarkdownItBridge");
    return logger;
}

} // namespace

MarkdownItBridge& MarkdownItBridge::shared() {
    static MarkdownItBridge bridge([] { return resources::folder(); });
    return bridge;
}

MarkdownItBridge::MarkdownItBridge(FolderProvider folder) : folder_(std::move(folder)) {}

MarkdownItBridge::~MarkdownItBridge() {
    // The context must go on the thread that made it.
    queue_.sync([this] { engine_.reset(); });
}

MarkdownItEngine* MarkdownItBridge::sharedEngine() {
    if (engine_)
        return engine_.get();
    MarkdownItEngine::Options options;
    options.variant = MarkdownItVariant::application;
    options.locateScript = MarkdownItEngine::scriptsIn(folder_());
    options.logException = [](const std::string& description) {
        bridgeLog().error("[MarkdownItBridge] JS exception: " + description);
    };
    options.logScriptMissing = [] {
        bridgeLog().error("[MarkdownItBridge] markdown-it.min.js missing from bundle");
    };
    options.logInitFailed = [] {
        bridgeLog().error("[MarkdownItBridge] markdown-it failed to initialize");
    };
    engine_ = MarkdownItEngine::create(options);
    return engine_.get();
}

std::optional<std::string> MarkdownItBridge::render(const std::string& markdown) {
    std::optional<std::string> html;
    queue_.sync([&] {
        if (auto* engine = sharedEngine())
            html = engine->render(markdown);
    });
    return html;
}

std::optional<std::string> MarkdownItBridge::tryRender(const std::string& markdown) {
    return renderWithinBudget(markdown).html;
}

MarkdownItEngine::Result MarkdownItBridge::renderWithinBudget(const std::string& markdown) {
    MarkdownItEngine::Result result;
    queue_.sync([&] {
        auto* engine = sharedEngine();
        if (!engine)
            return;
        result = engine->renderWithinBudget(markdown);
        if (result.timedOut)
            bridgeLog().error("[MarkdownItBridge] " +
                              MarkdownItEngine::timeLimitMessage(result.budgetSeconds));
    });
    return result;
}

} // namespace vp::render
