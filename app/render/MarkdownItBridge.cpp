/*
 * Passes each call straight to a MarkdownItBridgeCore built with this program's queue label,
 * logger and line prefix; the bridge keeps no state of its own beyond that core, so every engine,
 * queue and render decision lives there.
 */
#include "app/render/MarkdownItBridge.h"

#include "app/platform/Resources.h"
#include "common/Log.h"

namespace vp::render {
namespace {

// The program's set-up script and the core's own texts; the bridge writes plain lines, so
// the prefix names it.
MarkdownItBridgeCore::Options bridgeOptions() {
    return {.queueLabel = "com.vellapane.markdownit-bridge",
            .logger = log::Logger(log::kAppSubsystem, "MarkdownItBridge"),
            .linePrefix = "[MarkdownItBridge] "};
}

} // namespace

MarkdownItBridge& MarkdownItBridge::shared() {
    // A function-local static, so it is made once per process on the first call, and the provider
    // lambda looks up the resource folder each time it is called.
    static MarkdownItBridge bridge([] { return resources::folder(); });
    return bridge;
}

MarkdownItBridge::MarkdownItBridge(FolderProvider folder)
    : core_(bridgeOptions(), std::move(folder)) {}

MarkdownItEngine* MarkdownItBridge::sharedEngine() {
    return core_.sharedEngine();
}

std::optional<std::string> MarkdownItBridge::render(const std::string& markdown) {
    return core_.render(markdown);
}

std::optional<std::string> MarkdownItBridge::tryRender(const std::string& markdown) {
    // Keeps only the HTML of the budgeted result, so a stopped or failed render comes back as
    // nothing.
    return renderWithinBudget(markdown).html;
}

MarkdownItEngine::Result MarkdownItBridge::renderWithinBudget(const std::string& markdown) {
    return core_.renderWithinBudget(markdown);
}

} // namespace vp::render
