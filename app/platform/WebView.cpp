/*
 * Wraps one WebKitWebView and its own user content manager, turning WebKit's C signals into calls
 * to the std::function handlers this object stores. Each static callback receives this object as
 * user data, so the destructor disconnects every handler bound to it before dropping its
 * references. Script messages arrive as JSC values and are turned into JSON text. Lone surrogate
 * escapes are then replaced, and the text is parsed without exceptions. evaluate runs a script
 * asynchronously and gives the result to a completion held in its own heap allocation.
 */
#include "app/platform/WebView.h"

#include "app/platform/SoftwareRendering.h"
#include "app/platform/TraceMarks.h"

#include <gtkmm/widget.h>
#include <memory>
#include <string>
#include <string_view>
#include <webkit/webkit.h>

namespace vp {
namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escapedUnit(std::string_view json, size_t at) {
    // Needs all six characters in range: a backslash, a 'u' and four hex digits; a shorter tail at
    // the end of the text gives -1.
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u')
        return -1;
    for (size_t i = at + 2; i < at + 6; ++i)
        if (!isHexDigit(json[i]))
            return -1;
    // Four hex digits give a value from 0 to 0xFFFF.
    return std::stol(std::string(json.substr(at + 2, 4)), nullptr, 16);
}

// The page's JSON writes a lone UTF-16 surrogate as an escape ("\ud800") that no UTF-8
// reader takes, so the whole message would be lost. It stands for U+FFFD, one unit as
// the surrogate was, so offsets stay right; the page makes the same replacement.
std::string withWholeSurrogates(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\\') {
            out += json[i];
            continue;
        }
        long unit = escapedUnit(json, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            out.append(json.substr(i, 2)); // any other escape, "\\" included
            ++i;
            continue;
        }
        // Only a high surrogate (D800 to DBFF) may begin a pair, and only when a low-surrogate
        // escape follows at once.
        long next = unit <= 0xDBFF ? escapedUnit(json, i + 6) : -1;
        if (next >= 0xDC00 && next <= 0xDFFF) {
            out.append(json.substr(i, 12));
            i += 11;
        } else {
            // A lone or out-of-order surrogate becomes one six-character escape, the same length
            // as the one it replaces.
            out += "\\ufffd";
            i += 5;
        }
    }
    return out;
}

void traceLoad(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // event & 3 keeps the index inside the four names.
    static const char* const names[] = {"started", "redirected", "committed", "finished"};
    // The view's address tells apart the loads of several views in one trace.
    trace::mark("launch load-" + std::string(names[event & 3]) + " " +
                std::to_string(reinterpret_cast<uintptr_t>(view)));
}

} // namespace

WebView::WebView() {
    contentManager_ = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contentManager_, nullptr));
    // A new GTK widget starts with a floating reference; sinking it makes view_ a strong reference
    // that this object drops itself, whatever a container does.
    g_object_ref_sink(view_);
    // Compositing in software GL redraws the page's layers at great cost on every
    // caret blink; painting without it costs a fraction.
    if (rendering::softwareOnly())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // Each signal carries this as its data, so the destructor can disconnect them all by data.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onTerminated), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(onLoadFailed), this);
    if (trace::enabled()) {
        // The default web context is shared by every view, so its hook is connected once per
        // process.
        static const bool watched = [] {
            g_signal_connect(webkit_web_context_get_default(), "initialize-web-process-extensions",
                             G_CALLBACK(+[](WebKitWebContext*, gpointer) {
                                 trace::mark("launch web-process-spawn");
                             }),
                             nullptr);
            return true;
        }();
        (void)watched;
        // Connected with no data, so the destructor's disconnect by data leaves it in place; it
        // uses no member.
        g_signal_connect(view_, "load-changed", G_CALLBACK(traceLoad), nullptr);
    }
}

WebView::~WebView() {
    // Disconnects the script-message signal and unregisters the name while the manager is still
    // held.
    removeMessageHandler();
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(contentManager_, this);
    g_object_unref(view_);
    g_object_unref(contentManager_);
}

Gtk::Widget& WebView::widget() {
    return *Glib::wrap(GTK_WIDGET(view_));
}

bool WebView::setMessageHandler(const std::string& name, MessageHandler handler) {
    if (!handlerName_.empty() && name == handlerName_) {
        // The page keeps the handler object it already has: only who receives changes.
        handler_ = std::move(handler);
        return true;
    }
    // Any earlier name is dropped first, so at most one handler is registered; if registering the
    // new name fails, none remains.
    removeMessageHandler();
    if (!webkit_user_content_manager_register_script_message_handler(contentManager_, name.c_str(),
                                                                     nullptr))
        return false;
    handlerName_ = name;
    handler_ = std::move(handler);
    std::string signal = "script-message-received::" + name;
    // The detailed signal name limits delivery to messages posted to this name.
    g_signal_connect(contentManager_, signal.c_str(), G_CALLBACK(onScriptMessage), this);
    return true;
}

void WebView::removeMessageHandler() {
    if (handlerName_.empty())
        return;
    // Matched by both callback and data.
    g_signal_handlers_disconnect_by_func(contentManager_,
                                         reinterpret_cast<gpointer>(onScriptMessage), this);
    webkit_user_content_manager_unregister_script_message_handler(contentManager_,
                                                                  handlerName_.c_str(), nullptr);
    handlerName_.clear();
    handler_ = nullptr;
}

void WebView::onScriptMessage(WebKitUserContentManager*, void* value, void* self) {
    auto* webView = static_cast<WebView*>(self);
    if (!webView->handler_)
        return;
    nlohmann::json body; // null when the page posted something JSON cannot hold
    if (char* json = jsc_value_to_json(JSC_VALUE(value), 0)) {
        std::string_view text(json);
        if (text.find("\\u") == std::string_view::npos)
            body = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
        else
            body = nlohmann::json::parse(withWholeSurrogates(text), nullptr, false);
        g_free(json);
        // A parse failure also reaches the handler, as null.
        if (body.is_discarded())
            body = nullptr;
    }
    // Copy: the handler may remove itself.
    auto handler = webView->handler_;
    handler(body);
}

int WebView::onDecidePolicy(WebKitWebView*, void* decision, int type, void* self) {
    auto* webView = static_cast<WebView*>(self);
    // With no policy, returning FALSE leaves the decision to WebKit's default.
    if (!webView->policy_)
        return FALSE;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE; // responses take the default
    // Only navigation and new-window decisions get past the check above, and both are navigation
    // decisions, so this cast holds.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    NavigationRequest info;
    if (const char* uri = webkit_uri_request_get_uri(request))
        info.uri = uri;
    info.newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    // Links, forms, reloads and history moves have their own navigation types; what is left is
    // read as the program's own load.
    info.programmatic =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
    if (webView->policy_(info))
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    else
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    // TRUE tells WebKit that this handler made the decision.
    return TRUE;
}

void WebView::onTerminated(WebKitWebView*, int, void* self) {
    auto* webView = static_cast<WebView*>(self);
    // Copied before the call, so a handler that replaces itself runs from a live copy.
    if (auto handler = webView->terminated_)
        handler();
}

void WebView::onLoadChanged(WebKitWebView*, int event, void* self) {
    auto* webView = static_cast<WebView*>(self);
    static constexpr LoadEvent events[] = {LoadEvent::started, LoadEvent::redirected,
                                           LoadEvent::committed, LoadEvent::finished};
    if (auto handler = webView->loaded_)
        handler(events[event & 3]);
}

int WebView::onLoadFailed(WebKitWebView*, int, char*, void* error, void* self) {
    auto* webView = static_cast<WebView*>(self);
    auto handler = webView->loadFailed_;
    if (!handler)
        return FALSE;
    const auto* failure = static_cast<const GError*>(error);
    // A missing error or message passes an empty text.
    handler(failure && failure->message ? failure->message : "");
    return TRUE;
}

void WebView::allowCompositing() {
    // Overrides the NEVER policy that the constructor sets under software rendering.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

void WebView::addStyleSheet(const std::string& css) {
    WebKitUserStyleSheet* sheet =
        webkit_user_style_sheet_new(css.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(contentManager_, sheet);
    // The manager keeps its own reference, so this one can be released.
    webkit_user_style_sheet_unref(sheet);
}

void WebView::addScript(const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager_, script);
    webkit_user_script_unref(script);
}

void WebView::loadHTML(const std::string& html, const std::string& baseURI) {
    webkit_web_view_load_html(view_, html.c_str(), baseURI.empty() ? nullptr : baseURI.c_str());
}

void WebView::loadFile(const std::filesystem::path& file) {
    // A path that cannot become a file URI, such as a relative one, loads nothing and reports
    // nothing.
    char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (!uri)
        return;
    webkit_web_view_load_uri(view_, uri);
    g_free(uri);
}

void WebView::reload() {
    webkit_web_view_reload(view_);
}

void WebView::terminateWebProcess() {
    webkit_web_view_terminate_web_process(view_);
}

void WebView::evaluate(const std::string& script, ScriptCompletion done,
                       GCancellable* cancellable) {
    // The completion owns its handler and never touches this object, which may be gone by then.
    auto* completion = done ? new ScriptCompletion(std::move(done)) : nullptr;
    // The script is passed with its length, so it need not end at its first NUL.
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Taking ownership here frees the completion on every path, errors and cancellation
            // included; a null pointer means no completion was given.
            std::unique_ptr<ScriptCompletion> done(static_cast<ScriptCompletion*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            ScriptResult outcome;
            if (error) {
                outcome.error = error->message ? error->message : "unknown error";
                g_error_free(error);
            } else {
                // Success with undefined, with a value JSON cannot hold, or with text that will
                // not parse gives null rather than no value.
                outcome.value = nullptr;
                if (value && !jsc_value_is_undefined(value)) {
                    if (char* json = jsc_value_to_json(value, 0)) {
                        auto parsed = nlohmann::json::parse(json, nullptr, false);
                        if (!parsed.is_discarded())
                            outcome.value = std::move(parsed);
                        g_free(json);
                    }
                }
            }
            // The finish call returns a reference that this callback owns.
            if (value)
                g_object_unref(value);
            if (done)
                (*done)(outcome);
        },
        completion);
}

} // namespace vp
