/*
 * Loads markdown-it into a JavaScriptCore context and calls its render function under a
 * processor-time limit. create evaluates, in order, the library script, an optional task-list
 * plug-in and the variant's set-up script, then fetches and protects the global __md object. A
 * missing library or an unusable __md makes create return nothing. Each render looks up
 * __md.render afresh and passes the Markdown as a script string. It arms the group's time limit
 * only around that call and reports the outcome in a Result.
 */
#include "common/MarkdownItEngine.h"

#include "common/JavaScriptCoreC.h"
#include "common/StringFormat.h"
#include "common/Utf16.h"

#include <fstream>
#include <glib.h>
#include <sstream>

namespace vp {
namespace {

// The script's text when it exists and is UTF-8.
std::optional<std::string> readScript(const MarkdownItEngine::Options& options,
                                      std::string_view name) {
    // No locator or no file gives nothing, and bytes that are not valid UTF-8 are refused, so
    // later conversions see only UTF-8.
    if (!options.locateScript)
        return std::nullopt;
    auto path = options.locateScript(name);
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = std::move(text).str();
    if (!g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
        return std::nullopt;
    return bytes;
}

// A script string, released when it goes. Made from UTF-16: the text may hold NUL.
class ScriptString {
public:
    // Converting through UTF-16 with an explicit length keeps embedded NULs that a C-string
    // constructor would stop at.
    explicit ScriptString(std::string_view utf8) {
        const std::u16string text = utf16::fromUtf8(utf8);
        string_ =
            JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(text.data()), text.size());
    }
    ~ScriptString() { JSStringRelease(string_); }
    ScriptString(const ScriptString&) = delete;
    ScriptString& operator=(const ScriptString&) = delete;
    JSStringRef get() const { return string_; }

private:
    JSStringRef string_;
};

std::string toUtf8(JSStringRef string) {
    // The characters are read with the string's own length, so no terminator is needed; the caller
    // still owns `string`.
    const auto* characters = reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(string));
    return utf16::toUtf8(std::u16string_view(characters, JSStringGetLength(string)));
}

} // namespace

struct MarkdownItEngine::Context {
    Options options;
    JSContextGroupRef group = nullptr;
    JSGlobalContextRef context = nullptr;
    JSObjectRef md = nullptr; // protected while it is held
    bool timedOut = false;    // set by the time limit's callback during a render

    explicit Context(Options given) : options(std::move(given)) {
        group = JSContextGroupCreate();
        if (group)
            context = JSGlobalContextCreateInGroup(group, nullptr);
    }
    // Released in reverse order of creation: unprotecting __md needs its context, and the context
    // belongs to the group.
    ~Context() {
        if (md)
            JSValueUnprotect(context, md);
        if (context)
            JSGlobalContextRelease(context);
        if (group)
            JSContextGroupRelease(group);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The exception's text, as the script shows it ("Error: boom").
    std::string describe(JSValueRef exception) const {
        JSStringRef text = JSValueToStringCopy(context, exception, nullptr);
        if (!text)
            return {};
        std::string description = toUtf8(text);
        JSStringRelease(text);
        return description;
    }

    // Every uncaught exception gets one line, but the one that stopped a render at its budget.
    void report(JSValueRef exception) const {
        if (exception && !timedOut && options.logException)
            options.logException(describe(exception));
    }

    void evaluate(std::string_view script) const {
        ScriptString text(script);
        JSValueRef exception = nullptr;
        JSEvaluateScript(context, text.get(), nullptr, nullptr, 1, &exception);
        report(exception);
    }

    JSValueRef property(JSObjectRef object, const char* name) const {
        ScriptString key(name);
        JSValueRef exception = nullptr;
        JSValueRef value = JSObjectGetProperty(context, object, key.get(), &exception);
        report(exception);
        // A lookup that threw yields null instead of whatever value came back, so callers test
        // only for null.
        return exception ? nullptr : value;
    }
};

namespace {

// Answers true at every check, so the script ends the first time the limit is reached; the flag
// lets the render tell this from other exceptions.
bool stopAtLimit(JSContextRef, void* data) {
    static_cast<MarkdownItEngine::Context*>(data)->timedOut = true;
    return true;
}

} // namespace

std::function<std::optional<std::filesystem::path>(std::string_view name)>
MarkdownItEngine::scriptsIn(std::filesystem::path folder) {
    return [folder =
                std::move(folder)](std::string_view name) -> std::optional<std::filesystem::path> {
        auto path = folder / (std::string(name) + ".js");
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return std::nullopt;
        return path;
    };
}

double MarkdownItEngine::timeBudget(size_t bytes) {
    // Three seconds plus two per mebibyte: 512 KiB gives 3 + 2 * 0.5 = 4 s, and 10 MiB gives 23 s.
    return 3.0 + 2.0 * static_cast<double>(bytes) / (1024.0 * 1024.0);
}

std::string MarkdownItEngine::timeLimitMessage(double budgetSeconds) {
    return strprintf("render stopped at its time limit of %.1f s: the document is too complex "
                     "to render, its text is shown unformatted",
                     budgetSeconds);
}

std::unique_ptr<MarkdownItEngine> MarkdownItEngine::create(const Options& given) {
    auto context = std::make_unique<Context>(given);
    if (!context->context)
        return nullptr;
    const Options& options = context->options;
    // Runs the log callback when one is set; returning nothing frees the half-built Context as its
    // unique_ptr goes.
    auto fail = [](const std::function<void()>& log) -> std::unique_ptr<MarkdownItEngine> {
        if (log)
            log();
        return nullptr;
    };

    auto markdownIt = readScript(options, "markdown-it.min");
    if (!markdownIt)
        return fail(options.logScriptMissing);
    // Exceptions thrown while evaluating are only logged; whether set-up worked is judged by __md
    // afterwards.
    context->evaluate(*markdownIt);
    if (auto taskLists = readScript(options, "markdown-it-task-lists.min"))
        context->evaluate(*taskLists);
    context->evaluate(markdownItInitScript(options.variant));

    JSValueRef md = context->property(JSContextGetGlobalObject(context->context), "__md");
    if (!md || JSValueIsUndefined(context->context, md))
        return fail(options.logInitFailed);
    JSObjectRef object = JSValueIsObject(context->context, md)
                             ? JSValueToObject(context->context, md, nullptr)
                             : nullptr;
    if (!object)
        return fail(options.logInitFailed);
    // Protection keeps the object from being collected between renders; ~Context unprotects it.
    JSValueProtect(context->context, object);
    context->md = object;
    return std::unique_ptr<MarkdownItEngine>(new MarkdownItEngine(std::move(context)));
}

MarkdownItEngine::MarkdownItEngine(std::unique_ptr<Context> context)
    : context_(std::move(context)) {}

MarkdownItEngine::~MarkdownItEngine() = default;

std::string MarkdownItEngine::render(std::string_view markdown) {
    if (auto html = tryRender(markdown))
        return std::move(*html);
    return std::string(markdown);
}

std::optional<std::string> MarkdownItEngine::tryRender(std::string_view markdown) {
    return renderWithinBudget(markdown).html;
}

MarkdownItEngine::Result MarkdownItEngine::renderWithinBudget(std::string_view markdown) {
    Context& c = *context_;
    Result result;
    // A budget callback in the options overrides timeBudget; either one gets the Markdown's size
    // in UTF-8 bytes.
    result.budgetSeconds =
        c.options.budget ? c.options.budget(markdown.size()) : timeBudget(markdown.size());

    JSValueRef method = c.property(c.md, "render");
    JSObjectRef render = method && JSValueIsObject(c.context, method)
                             ? JSValueToObject(c.context, method, nullptr)
                             : nullptr;
    if (!render || !JSObjectIsFunction(c.context, render)) {
        if (c.options.logException)
            c.options.logException("TypeError: __md.render is not a function");
        return result;
    }

    JSValueRef argument;
    {
        ScriptString text(markdown);
        argument = JSValueMakeString(c.context, text.get());
    }
    // The flag is cleared before arming the limit so that a stale value cannot mark this render as
    // timed out. It is cleared again after reporting so that later lookups are not silenced.
    c.timedOut = false;
    JSContextGroupSetExecutionTimeLimit(c.group, result.budgetSeconds, stopAtLimit, &c);
    JSValueRef exception = nullptr;
    JSValueRef value = JSObjectCallAsFunction(c.context, render, c.md, 1, &argument, &exception);
    // Clearing the limit straight after the call keeps lookups and evaluations outside a render
    // free of the budget.
    JSContextGroupClearExecutionTimeLimit(c.group);
    result.timedOut = c.timedOut;
    c.report(exception);
    c.timedOut = false;

    // A thrown exception or a non-string return leaves html empty, and timedOut alone tells
    // whether the budget was the cause.
    if (!exception && value && JSValueIsString(c.context, value)) {
        if (JSStringRef text = JSValueToStringCopy(c.context, value, nullptr)) {
            result.html = toUtf8(text);
            JSStringRelease(text);
        }
    }
    return result;
}

} // namespace vp
