/*
 * Serializes all markdown-it work on one serial queue. Each public render runs synchronously on
 * the queue, where sharedEngine builds the engine on first use and keeps it until the bridge is
 * destroyed. A failed create leaves the slot empty, so the next call on the queue tries again.
 */
#include "common/MarkdownItBridgeCore.h"

namespace vp {

MarkdownItBridgeCore::MarkdownItBridgeCore(Options options, FolderProvider folder)
    : options_(std::move(options)), folder_(std::move(folder)), queue_(options_.queueLabel) {}

MarkdownItBridgeCore::~MarkdownItBridgeCore() {
    // The context must go on the thread that made it.
    queue_.sync([this] { engine_.reset(); });
}

MarkdownItEngine* MarkdownItBridgeCore::sharedEngine() {
    if (engine_)
        return engine_.get();
    MarkdownItEngine::Options options;
    options.variant = options_.variant;
    options.locateScript = MarkdownItEngine::scriptsIn(folder_());
    // These callbacks capture `this`, so the engine must not outlive the bridge; the destructor
    // resets it on the queue before the members go.
    options.logException = [this](const std::string& description) {
        logError("JS exception: " + description);
    };
    options.logScriptMissing = [this] { logError(options_.scriptMissing); };
    options.logInitFailed = [this] { logError(options_.initFailed); };
    engine_ = MarkdownItEngine::create(options);
    return engine_.get();
}

std::optional<std::string> MarkdownItBridgeCore::render(const std::string& markdown) {
    std::optional<std::string> html;
    queue_.sync([&] {
        if (auto* engine = sharedEngine())
            html = engine->render(markdown);
    });
    return html;
}

MarkdownItEngine::Result MarkdownItBridgeCore::renderWithinBudget(const std::string& markdown) {
    MarkdownItEngine::Result result;
    queue_.sync([&] {
        auto* engine = sharedEngine();
        if (!engine)
            return;
        result = engine->renderWithinBudget(markdown);
        // Only the timeout is logged here, because other script exceptions already reach the log
        // through the engine's logException.
        if (result.timedOut)
            logError(MarkdownItEngine::timeLimitMessage(result.budgetSeconds));
    });
    return result;
}

void MarkdownItBridgeCore::logError(const std::string& text) const {
    options_.logger.error(options_.linePrefix + text);
}

} // namespace vp
