#pragma once

#include "common/Log.h"
#include "common/MarkdownItEngine.h"
#include "common/SerialQueue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vp {

// markdown-it on a serial queue of its own, for the program's exports and the preview tool
// alike: one engine, made on first use on the queue and only ever touched there. A failed load
// is not remembered, so every render tries again (and logs again). Which set-up script it runs
// and the texts of its log lines are the owner's options.
class MarkdownItBridgeCore {
public:
    // Where the scripts are looked up: "name.js" in the folder.
    using FolderProvider = std::function<std::filesystem::path()>;

    struct Options {
        MarkdownItVariant variant = MarkdownItVariant::application;
        std::string queueLabel;
        log::Logger logger;
        std::string linePrefix; // before the text of every line
        std::string scriptMissing = "markdown-it.min.js missing from bundle";
        std::string initFailed = "markdown-it failed to initialize";
    };

    MarkdownItBridgeCore(Options options, FolderProvider folder);
    ~MarkdownItBridgeCore();
    MarkdownItBridgeCore(const MarkdownItBridgeCore&) = delete;
    MarkdownItBridgeCore& operator=(const MarkdownItBridgeCore&) = delete;

    SerialQueue& queue() { return queue_; }
    // On the queue only: the engine, made now when the slot is empty.
    MarkdownItEngine* sharedEngine();
    // From any thread but the queue's: the engine's render (the Markdown itself when the
    // render fails), synchronously on the queue. Nothing when there is no engine.
    std::optional<std::string> render(const std::string& markdown);
    // The same within the render's time budget: a render stopped there gives no HTML, says
    // so in the result and writes one log line.
    MarkdownItEngine::Result renderWithinBudget(const std::string& markdown);

private:
    void logError(const std::string& text) const;

    Options options_;
    FolderProvider folder_;
    std::unique_ptr<MarkdownItEngine> engine_;
    SerialQueue queue_; // last: joined before the engine goes
};

} // namespace vp
