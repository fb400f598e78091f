#include "common/MarkdownItEngine.h"

#include <fstream>
#include <jsc/jsc.h>
#include <sstream>

namespace vp {
namespace {

// The script's text when it exists and is UTF-8.
std::optional<std::string> readScript(const MarkdownItEngine::Options& options,
                                      std::string_view name) {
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

void evaluate(JSCContext* context, std::string_view script) {
    if (JSCValue* result =
            jsc_context_evaluate(context, script.data(), static_cast<gssize>(script.size())))
        g_object_unref(result);
}

void onException(JSCContext*, JSCException* exception, gpointer data) {
    const auto& options = *static_cast<std::shared_ptr<MarkdownItEngine::Options>*>(data);
    if (!exception || !options->logException)
        return;
    char* text = jsc_exception_to_string(exception);
    options->logException(text ? text : "");
    g_free(text);
}

void releaseOptions(gpointer data) {
    delete static_cast<std::shared_ptr<MarkdownItEngine::Options>*>(data);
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

std::unique_ptr<MarkdownItEngine> MarkdownItEngine::create(const Options& given) {
    JSCContext* context = jsc_context_new();
    if (!context)
        return nullptr;
    auto options = std::make_shared<Options>(given);
    jsc_context_push_exception_handler(context, onException, new std::shared_ptr<Options>(options),
                                       releaseOptions);
    auto fail = [&](const std::function<void()>& log) -> std::unique_ptr<MarkdownItEngine> {
        if (log)
            log();
        g_object_unref(context);
        return nullptr;
    };

    auto markdownIt = readScript(*options, "markdown-it.min");
    if (!markdownIt)
        return fail(options->logScriptMissing);
    evaluate(context, *markdownIt);
    if (auto taskLists = readScript(*options, "markdown-it-task-lists.min"))
        evaluate(context, *taskLists);
    evaluate(context, markdownItInitScript(options->variant));

    JSCValue* md = jsc_context_get_value(context, "__md");
    if (!md || jsc_value_is_undefined(md)) {
        if (md)
            g_object_unref(md);
        return fail(options->logInitFailed);
    }
    return std::unique_ptr<MarkdownItEngine>(new MarkdownItEngine(context, md, std::move(options)));
}

MarkdownItEngine::MarkdownItEngine(JSCContext* context, JSCValue* md,
                                   std::shared_ptr<Options> options)
    : context_(context), md_(md), options_(std::move(options)) {}

MarkdownItEngine::~MarkdownItEngine() {
    g_object_unref(md_);
    g_object_unref(context_);
}

std::string MarkdownItEngine::render(std::string_view markdown) {
    if (auto html = tryRender(markdown))
        return std::move(*html);
    return std::string(markdown);
}

std::optional<std::string> MarkdownItEngine::tryRender(std::string_view markdown) {
    // Bytes, not a C string: the text may hold NUL.
    GBytes* bytes = g_bytes_new(markdown.data(), markdown.size());
    JSCValue* argument = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    JSCValue* result =
        jsc_value_object_invoke_method(md_, "render", JSC_TYPE_VALUE, argument, G_TYPE_NONE);
    g_object_unref(argument);
    std::optional<std::string> html;
    if (result && jsc_value_is_string(result)) {
        if (GBytes* out = jsc_value_to_string_as_bytes(result)) {
            gsize size = 0;
            const auto* data = static_cast<const char*>(g_bytes_get_data(out, &size));
            html.emplace(data ? data : "", size);
            g_bytes_unref(out);
        }
    }
    if (result)
        g_object_unref(result);
    return html;
}

} // namespace vp
