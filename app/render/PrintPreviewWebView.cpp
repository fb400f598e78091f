#include "app/render/PrintPreviewWebView.h"

#include "app/platform/Resources.h"
#include "app/render/PrintPreviewFrame.h"
#include "app/render/PrintPreviewTrim.h"

#include <gtkmm/widget.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <webkit/webkit.h>

namespace vp::render {
namespace {

struct StyleSpan {
    size_t begin, end; // the element's text
};

// The last style element of the head. The head is the template's own: the document's HTML
// only comes after it, so the first "</head>" ends it.
std::optional<StyleSpan> lastHeadStyle(std::string_view page) {
    const size_t headEnd = page.find("</head>");
    if (headEnd == std::string_view::npos)
        return std::nullopt;
    const size_t open = page.rfind("<style>", headEnd);
    if (open == std::string_view::npos)
        return std::nullopt;
    const size_t begin = open + std::string_view("<style>").size();
    const size_t end = page.find("</style>", begin);
    if (end == std::string_view::npos || end > headEnd)
        return std::nullopt;
    return StyleSpan{begin, end};
}

} // namespace

std::optional<std::string_view> PrintPreviewWebView::styleOnlyChange(std::string_view from,
                                                                     std::string_view to) {
    const auto a = lastHeadStyle(from);
    const auto b = lastHeadStyle(to);
    if (!a || !b || a->begin != b->begin)
        return std::nullopt;
    if (from.substr(0, a->begin) != to.substr(0, b->begin) ||
        from.substr(a->end) != to.substr(b->end))
        return std::nullopt;
    return to.substr(b->begin, b->end - b->begin);
}

PrintPreviewWebView::PrintPreviewWebView() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        printpreviewframe::styleSheet().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
    WebKitUserScript* frame = webkit_user_script_new(
        printpreviewframe::installScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, frame);
    webkit_user_script_unref(frame);
    WebKitUserScript* script = webkit_user_script_new(
        printpreviewtrim::installScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webView_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_ref_sink(webView_);
    GdkRGBA transparent = {0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &transparent);
    g_signal_connect(webView_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         auto* view = static_cast<PrintPreviewWebView*>(self);
                         if (event != WEBKIT_LOAD_FINISHED)
                             return;
                         view->loaded_ = true;
                         view->runScript(printpreviewtrim::fitScript(), false);
                     }),
                     this);
    // A page whose process ended takes no script: the next change loads the text again.
    g_signal_connect(
        webView_, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
            auto* view = static_cast<PrintPreviewWebView*>(self);
            view->loaded_ = false;
            view->lastHTML_.clear();
        }),
        this);
    // The preview shows the page; it never follows a link.
    g_signal_connect(webView_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
                             return FALSE;
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         if (webkit_navigation_action_get_navigation_type(action) ==
                             WEBKIT_NAVIGATION_TYPE_OTHER)
                             return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     nullptr);
}

PrintPreviewWebView::~PrintPreviewWebView() {
    *self_ = nullptr; // script results still on their way find no view
    g_signal_handlers_disconnect_by_data(webView_, this);
    g_object_unref(webView_);
}

void PrintPreviewWebView::update(const std::string& html) {
    if (html == lastHTML_)
        return;
    // Until the loaded page is there, a script has nothing to change: load.
    if (loaded_ && !webkit_web_view_is_loading(webView_)) {
        if (auto css = styleOnlyChange(lastHTML_, html)) {
            const std::string sheet(*css);
            lastHTML_ = html;
            restyle(sheet);
            return;
        }
    }
    load(html);
}

void PrintPreviewWebView::load(const std::string& html) {
    lastHTML_ = html;
    loaded_ = false;
    ++loadCount_;
    const std::string base = resources::folderURI();
    webkit_web_view_load_html(webView_, html.c_str(), base.empty() ? nullptr : base.c_str());
}

void PrintPreviewWebView::restyle(std::string_view css) {
    ++restyleCount_;
    // The element's text is what the page text holds between its tags: a style element's
    // content is raw text, so setting it gives the page that loading the new text would give.
    // Fitting the shown blocks to the page lays it out before the answer comes back.
    runScript("(function () {\n"
              "    const sheets = document.head.querySelectorAll('style');\n"
              "    sheets[sheets.length - 1].textContent = " +
                  nlohmann::json(std::string(css)).dump() +
                  ";\n"
                  "    return " +
                  printpreviewtrim::fitScript() +
                  ";\n"
                  "})();",
              true);
}

void PrintPreviewWebView::runScript(const std::string& script, bool loadOnFailure) {
    auto* self = new std::pair<std::weak_ptr<PrintPreviewWebView*>, bool>(self_, loadOnFailure);
    webkit_web_view_evaluate_javascript(
        webView_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::pair<std::weak_ptr<PrintPreviewWebView*>, bool>> call(
                static_cast<std::pair<std::weak_ptr<PrintPreviewWebView*>, bool>*>(data));
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            auto strong = call->first.lock();
            if (strong && *strong) {
                auto* self = *strong;
                if (value) {
                    if (jsc_value_is_number(value))
                        self->shownBlocks_ = jsc_value_to_int32(value);
                    self->shown();
                } else if (call->second) {
                    // A page that took no script (it failed to load) gets the text itself.
                    self->load(self->lastHTML_);
                } else {
                    self->shown();
                }
            }
            if (value)
                g_object_unref(value);
        },
        self);
}

void PrintPreviewWebView::shown() {
    if (onShown)
        onShown();
}

Gtk::Widget& PrintPreviewWebView::widget() {
    return *Glib::wrap(GTK_WIDGET(webView_));
}

} // namespace vp::render
