#include "app/document/EditorWebView.h"

#include "app/document/PageTrace.h"
#include "app/platform/Resources.h"
#include "app/platform/WebView.h"

#include <glib.h>
#include <gtkmm/widget.h>

namespace vp::document {

class EditorWebView::Page : public EditorPage {
public:
    explicit Page(vp::WebView& view) : view_(view) {}
    void evaluateScript(const std::string& script, ErrorHandler onError) override {
        view_.evaluate(script, [onError = std::move(onError)](const vp::WebView::ScriptResult& r) {
            if (!r.value && onError)
                onError(r.error);
        });
    }

private:
    vp::WebView& view_;
};

void EditorWebView::Coordinator::didReceiveScriptMessage(const nlohmann::json& body) {
    controller_->handleMessage(body);
}

void EditorWebView::Coordinator::webContentProcessDidTerminate(vp::WebView& webView) {
    // The controller stays ready: the reloaded page's "ready" brings a fresh "init".
    webView.reload();
}

EditorWebView::EditorWebView(std::shared_ptr<EditorController> controller)
    : controller_(std::move(controller)), coordinator_(std::make_shared<Coordinator>(controller_)),
      webView_(std::make_unique<vp::WebView>()), page_(std::make_shared<Page>(*webView_)) {
    trace_ = PageTrace::fromEnvironment(*webView_);
    webView_->setMessageHandler("vp", [coordinator = coordinator_, controller = controller_,
                                       trace = trace_](const nlohmann::json& body) {
        coordinator->didReceiveScriptMessage(body);
        if (trace)
            trace->message(body, controller->mirrorLength());
    });
    vp::WebView* view = webView_.get(); // the handler lives inside the view and dies with it
    webView_->setTerminationHandler(
        [coordinator = coordinator_, view] { coordinator->webContentProcessDidTerminate(*view); });
    webView_->setNavigationPolicy([this](const vp::WebView::NavigationRequest& request) {
        return !request.newWindow && isPageNavigation(request.uri);
    });
    controller_->setWebView(page_);
    // The page fills whatever place the window gives it.
    widget().set_expand(true);

    if (auto file = vp::resources::url("editor", "html")) {
        // Absolute and normalised, so the page's own URIs compare equal to it.
        std::error_code ec;
        pageFile_ = std::filesystem::weakly_canonical(std::filesystem::absolute(*file), ec);
        if (ec)
            pageFile_ = std::filesystem::absolute(*file);
    }
    if (pageFile_)
        webView_->loadFile(*pageFile_);
}

EditorWebView::~EditorWebView() {
    webView_->removeMessageHandler();
    webView_->setNavigationPolicy(nullptr);
    webView_->setTerminationHandler(nullptr);
}

Gtk::Widget& EditorWebView::widget() {
    return webView_->widget();
}

// Only the editor page itself (its first load, reloads and jumps to its own
// anchors) may be shown in the view.
bool EditorWebView::isPageNavigation(const std::string& uri) const {
    if (!pageFile_)
        return false;
    std::string withoutFragment = uri.substr(0, uri.find('#'));
    char* path = g_filename_from_uri(withoutFragment.c_str(), nullptr, nullptr);
    if (!path)
        return false;
    bool same = std::filesystem::path(path) == *pageFile_;
    g_free(path);
    return same;
}

} // namespace vp::document
