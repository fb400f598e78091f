#pragma once

#include "common/MarkdownItInitScript.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace vp {

// markdown-it in one JavaScriptCore context. A context belongs to the thread that made it:
// make, use and destroy an engine on one thread only (the bridges keep it on their serial queue).
class MarkdownItEngine {
public:
    struct Options {
        MarkdownItVariant variant = MarkdownItVariant::application;
        // The script "name.js", when it exists.
        std::function<std::optional<std::filesystem::path>(std::string_view name)> locateScript;
        // The bridge's log lines; each gets the exception text or nothing.
        std::function<void(const std::string& description)> logException;
        std::function<void()> logScriptMissing;
        std::function<void()> logInitFailed;
    };

    // The engine, or nothing when markdown-it cannot be loaded (the reason is logged).
    static std::unique_ptr<MarkdownItEngine> create(const Options& options);
    // A `locateScript` that finds "NAME.js" as a regular file in the folder.
    static std::function<std::optional<std::filesystem::path>(std::string_view name)>
    scriptsIn(std::filesystem::path folder);
    ~MarkdownItEngine();
    MarkdownItEngine(const MarkdownItEngine&) = delete;
    MarkdownItEngine& operator=(const MarkdownItEngine&) = delete;

    // The HTML, or the Markdown itself when the render fails or returns no string.
    std::string render(std::string_view markdown);
    // The HTML, or nothing when the render fails or returns no string.
    std::optional<std::string> tryRender(std::string_view markdown);

private:
    MarkdownItEngine(JSCContext* context, JSCValue* md, std::shared_ptr<Options> options);

    JSCContext* context_;              // strong reference
    JSCValue* md_;                     // strong reference
    std::shared_ptr<Options> options_; // the exception handler's data
};

} // namespace vp
