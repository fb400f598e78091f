#pragma once

#include "common/MarkdownItInitScript.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vp {

// markdown-it in one JavaScriptCore context. A context belongs to the thread that made it:
// make, use and destroy an engine on one thread only (the bridges keep it on their serial queue).
// A render has a time budget that grows with the text; past it, markdown-it is stopped and the
// render fails, and the engine stays usable for the next one.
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
        // Seconds of processor time a render of so many bytes may take; none: `timeBudget`.
        std::function<double(size_t bytes)> budget;
    };

    struct Result {
        std::optional<std::string> html; // none when the render failed or ran out of time
        bool timedOut = false;           // stopped at the budget (no exception line logged)
        double budgetSeconds = 0;        // the budget it had
    };

    // The engine, or nothing when markdown-it cannot be loaded (the reason is logged).
    static std::unique_ptr<MarkdownItEngine> create(const Options& options);
    // A `locateScript` that finds "NAME.js" as a regular file in the folder.
    static std::function<std::optional<std::filesystem::path>(std::string_view name)>
    scriptsIn(std::filesystem::path folder);
    // A few seconds, and more for a large text than markdown-it needs for a plain document
    // of its size (about a second per megabyte).
    static double timeBudget(size_t bytes);
    // The log line of a render stopped at its budget.
    static std::string timeLimitMessage(double budgetSeconds);

    ~MarkdownItEngine();
    MarkdownItEngine(const MarkdownItEngine&) = delete;
    MarkdownItEngine& operator=(const MarkdownItEngine&) = delete;

    // The HTML, or the Markdown itself when the render fails or returns no string.
    std::string render(std::string_view markdown);
    // The HTML, or nothing when the render fails or returns no string.
    std::optional<std::string> tryRender(std::string_view markdown);
    // The same, telling a render stopped at its budget from one that failed.
    Result renderWithinBudget(std::string_view markdown);

    struct Context; // the script context and its values

private:
    explicit MarkdownItEngine(std::unique_ptr<Context> context);

    std::unique_ptr<Context> context_;
};

} // namespace vp
