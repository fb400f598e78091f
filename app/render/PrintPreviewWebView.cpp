#include "app/render/PrintPreviewWebView.h"

#include "app/platform/Resources.h"

#include <gtkmm/widget.h>
#include <system_error>
#include <webkit/webkit.h>

namespace vp::render {

PrintPreviewWebView::PrintPreviewWebView() {
    webView_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(webView_);
    GdkRGBA transparent = {0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &transparent);
    g_signal_connect(webView_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         auto* view = static_cast<PrintPreviewWebView*>(self);
                         if (event == WEBKIT_LOAD_FINISHED && view->onLoaded)
                             view->onLoaded();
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
    g_signal_handlers_disconnect_by_data(webView_, this);
    g_object_unref(webView_);
}

void PrintPreviewWebView::update(const std::string& html) {
    if (html == lastHTML_)
        return;
    lastHTML_ = html;
    ++loadCount_;
    const std::string base = resources::folderURI();
    webkit_web_view_load_html(webView_, html.c_str(), base.empty() ? nullptr : base.c_str());
}

void PrintPreviewWebView::setScale(double scale) {
    webkit_web_view_set_zoom_level(webView_, scale);
}

Gtk::Widget& PrintPreviewWebView::widget() {
    return *Glib::wrap(GTK_WIDGET(webView_));
}

} // namespace vp::render
