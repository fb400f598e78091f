#include "app/document/EditorWebView.h"

#include "app/document/EditorPagePool.h"
#include "app/document/PageTrace.h"
#include "app/platform/MainQueue.h"
#include "app/platform/Resources.h"
#include "app/platform/WebView.h"
#include "protocol/EditorProtocol.h"

#include <glib.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/eventcontrollerlegacy.h>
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
    // The page's messages and the answer to a script share one ordered channel: once the
    // answer is here, every message posted before it has been handled.
    void afterPostedMessages(std::function<void()> done) override {
        view_.evaluate("0", [done = std::move(done)](const vp::WebView::ScriptResult&) { done(); });
    }
    void keysHandled(uint64_t expected,
                     std::function<void(std::optional<uint64_t>)> done) override {
        view_.evaluate("window.__vpKeysHandled ? window.__vpKeysHandled(" +
                           std::to_string(expected) + ") : null",
                       [done = std::move(done)](const vp::WebView::ScriptResult& r) {
                           std::optional<uint64_t> keys;
                           if (r.value && r.value->is_number() && r.value->get<double>() >= 0)
                               keys = static_cast<uint64_t>(r.value->get<double>());
                           done(keys);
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
    : controller_(std::move(controller)), coordinator_(std::make_shared<Coordinator>(controller_)) {
    // A page loaded ahead of need, when there is one: then only "init" remains.
    std::optional<EditorPagePool::Spare> spare = EditorPagePool::shared().take();
    webView_ = spare ? std::move(spare->view) : std::make_unique<vp::WebView>();
    page_ = std::make_shared<Page>(*webView_);
    trace_ = PageTrace::fromEnvironment(*webView_);
    auto deliver = std::make_shared<std::function<void(const nlohmann::json&)>>(
        [coordinator = coordinator_, controller = controller_,
         trace = trace_](const nlohmann::json& body) {
            coordinator->didReceiveScriptMessage(body);
            if (trace)
                trace->message(body, controller->mirrorLength());
            if (body.is_object() && body.value(protocol::kType, "") == protocol::fromPage::ready)
                EditorPagePool::shared().refillSoon();
        });
    webView_->setMessageHandler("vp", [deliver](const nlohmann::json& body) { (*deliver)(body); });
    vp::WebView* view = webView_.get(); // the handler lives inside the view and dies with it
    webView_->setTerminationHandler(
        [coordinator = coordinator_, view] { coordinator->webContentProcessDidTerminate(*view); });
    pageFile_ = editorPageFile();
    webView_->setNavigationPolicy([this](const vp::WebView::NavigationRequest& request) {
        return !request.newWindow && isPageNavigation(pageFile_, request.uri);
    });
    controller_->setWebView(page_);
    // The page fills whatever place the window gives it.
    widget().set_expand(true);
    // Until the page has its text, keys would reach a page that cannot take them: they
    // are held and handed to it with the text. The same after a click, until the page had it.
    keyHold_ = Gtk::EventControllerKey::create();
    keyHold_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keyHold_->signal_key_pressed().connect(
        [this, weak = std::weak_ptr<EditorController>(controller_)](guint keyval, guint,
                                                                    Gdk::ModifierType state) {
            auto controller = weak.lock();
            if (!controller)
                return false;
            // WebKit hands a key the page did not take (a lone Control, say) back to the
            // widget for GTK's own bindings: the same press again, neither held nor counted.
            const guint32 time = keyHold_->get_current_event_time();
            if (time != 0 && time == lastPress_.time && keyval == lastPress_.keyval)
                return false;
            lastPress_ = {time, keyval};
            auto has = [state](Gdk::ModifierType m) { return (state & m) == m; };
            auto key =
                heldKeyFor(keyval, has(Gdk::ModifierType::CONTROL_MASK),
                           has(Gdk::ModifierType::SHIFT_MASK), has(Gdk::ModifierType::ALT_MASK),
                           has(Gdk::ModifierType::SUPER_MASK) || has(Gdk::ModifierType::META_MASK));
            if (key && controller->holdKey(std::move(*key)))
                return true;
            controller->keyPassedToPage();
            return false;
        },
        false);
    widget().add_controller(keyHold_);
    // A click goes to the page in a queue of its own: keys pressed after it wait until the
    // page has had it, or a busy page would put them where the caret was before the click.
    pressWatch_ = Gtk::EventControllerLegacy::create();
    pressWatch_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    pressWatch_->signal_event().connect(
        [weak = std::weak_ptr<EditorController>(controller_)](
            const std::shared_ptr<const Gdk::Event>& event) {
            if (event->get_event_type() == Gdk::Event::Type::BUTTON_PRESS)
                if (auto controller = weak.lock())
                    controller->pointerPressed();
            return false;
        },
        false);
    widget().add_controller(pressWatch_);

    if (spare && spare->ready) {
        // The page said "ready" before it was ours; say it again once the root view has
        // wired the controller (right after this constructor).
        std::weak_ptr<std::function<void(const nlohmann::json&)>> weak = deliver;
        mainqueue::async([weak] {
            if (auto d = weak.lock())
                (*d)(nlohmann::json{{protocol::kType, protocol::fromPage::ready}});
        });
    } else if (!spare && pageFile_) {
        webView_->loadFile(*pageFile_);
    }
}

std::optional<std::filesystem::path> EditorWebView::editorPageFile() {
    auto file = vp::resources::url("editor", "html");
    if (!file)
        return std::nullopt;
    // Absolute and normalised, so the page's own URIs compare equal to it.
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(*file), ec);
    return ec ? std::filesystem::absolute(*file) : canonical;
}

EditorWebView::~EditorWebView() {
    widget().remove_controller(keyHold_);
    widget().remove_controller(pressWatch_);
    webView_->removeMessageHandler();
    webView_->setNavigationPolicy(nullptr);
    webView_->setTerminationHandler(nullptr);
}

Gtk::Widget& EditorWebView::widget() {
    return webView_->widget();
}

bool EditorWebView::isPageNavigation(const std::optional<std::filesystem::path>& page,
                                     const std::string& uri) {
    if (!page)
        return false;
    std::string withoutFragment = uri.substr(0, uri.find('#'));
    char* path = g_filename_from_uri(withoutFragment.c_str(), nullptr, nullptr);
    if (!path)
        return false;
    bool same = std::filesystem::path(path) == *page;
    g_free(path);
    return same;
}

} // namespace vp::document
