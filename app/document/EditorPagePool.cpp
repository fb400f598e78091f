#include "app/document/EditorPagePool.h"

#include "app/document/EditorWebView.h"
#include "app/platform/WebView.h"
#include "protocol/EditorProtocol.h"

namespace vp::document {
namespace {

// Long enough for the page that was just taken to get its text first.
constexpr std::chrono::milliseconds kRefillDelay{300};

} // namespace

EditorPagePool& EditorPagePool::shared() {
    // Never destroyed: a web view must not outlive GTK in a static destructor (disable() drops it).
    static auto* pool = new EditorPagePool();
    return *pool;
}

void EditorPagePool::enable() {
    enabled_ = true;
    refill();
}

void EditorPagePool::disable() {
    enabled_ = false;
    refillTimer_.cancel();
    spare_.reset();
    spareReady_ = false;
}

std::optional<EditorPagePool::Spare> EditorPagePool::take() {
    if (!spare_)
        return std::nullopt;
    Spare spare{std::move(spare_), spareReady_};
    spareReady_ = false;
    spare.view->setMessageHandler("vp",
                                  [](const nlohmann::json&) {}); // until the taker installs its own
    spare.view->setNavigationPolicy(nullptr);
    spare.view->setTerminationHandler(nullptr);
    return spare; // the next is loaded once this page is ready (refillSoon)
}

void EditorPagePool::refillSoon() {
    if (!enabled_ || spare_ || refillTimer_.isScheduled())
        return;
    refillTimer_ = mainqueue::after(kRefillDelay, [this] { refill(); });
}

void EditorPagePool::refill() {
    refillTimer_.cancel();
    if (!enabled_ || spare_)
        return;
    auto page = EditorWebView::editorPageFile();
    if (!page)
        return;
    spare_ = std::make_unique<vp::WebView>();
    spareReady_ = false;
    vp::WebView* view = spare_.get(); // the handlers live inside the view and go with it
    view->setMessageHandler("vp", [this, view](const nlohmann::json& body) {
        if (spare_.get() == view && body.is_object() &&
            body.value(protocol::kType, "") == protocol::fromPage::ready)
            spareReady_ = true;
    });
    view->setNavigationPolicy([page](const vp::WebView::NavigationRequest& request) {
        return !request.newWindow && EditorWebView::isPageNavigation(page, request.uri);
    });
    view->setTerminationHandler([this, view] {
        // Its web process ended while it waited: load another later.
        if (spare_.get() != view)
            return;
        mainqueue::async([this, view] {
            if (spare_.get() != view)
                return;
            spare_.reset();
            spareReady_ = false;
            refillSoon();
        });
    });
    view->loadFile(*page);
}

} // namespace vp::document
