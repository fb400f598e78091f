#pragma once

#include "common/MarkdownItBridgeCore.h"

#include <optional>
#include <string>

namespace vp::render {

// markdown-it for export and printing: one engine per process, made on first use on the
// bridge's own serial queue and only ever touched there. A failed load is not remembered,
// so every render tries again (and logs again).
class MarkdownItBridge {
public:
    // Where the scripts are looked up: "name.js" in the folder.
    using FolderProvider = MarkdownItBridgeCore::FolderProvider;

    // The process-wide bridge over the program's resource folder.
    static MarkdownItBridge& shared();

    explicit MarkdownItBridge(FolderProvider folder);
    MarkdownItBridge(const MarkdownItBridge&) = delete;
    MarkdownItBridge& operator=(const MarkdownItBridge&) = delete;

    SerialQueue& queue() { return core_.queue(); }
    // On the queue only: the engine, made now when the slot is empty.
    MarkdownItEngine* sharedEngine();
    // From any thread but the queue's: sharedEngine and its render, synchronously on the
    // queue. Nothing when there is no engine.
    std::optional<std::string> render(const std::string& markdown);
    // The same, but nothing also when the render fails (a script exception, or no string
    // back) instead of the Markdown itself.
    std::optional<std::string> tryRender(const std::string& markdown);
    // The same within the render's time budget: a render stopped there gives no HTML, says
    // so in the result and writes one log line.
    MarkdownItEngine::Result renderWithinBudget(const std::string& markdown);

private:
    MarkdownItBridgeCore core_;
};

} // namespace vp::render
