#include "app/render/PrintPreviewWebView.h"

#include "app/platform/Resources.h"
#include "app/render/PrintPreviewFrame.h"
#include "app/render/PrintPreviewTrim.h"

#include <nlohmann/json.hpp>
#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>
#include <sigc++/functors/slot.h>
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
    webView_.addStyleSheet(printpreviewframe::styleSheet());
    webView_.addScript(printpreviewframe::installScript());
    webView_.addScript(printpreviewtrim::installScript());
    GdkRGBA transparent = {0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_.gobj(), &transparent);
    webView_.allowCompositing();
    webView_.setLoadHandler([this](WebView::LoadEvent event) {
        if (event != WebView::LoadEvent::finished)
            return;
        loaded_ = true;
        runScript(printpreviewtrim::fitScript(), false);
    });
    // A page whose process ended takes no script: the next change loads the text again.
    webView_.setTerminationHandler([this] {
        loaded_ = false;
        lastHTML_.clear();
    });
    // The preview shows the page; it never follows a link.
    webView_.setNavigationPolicy(
        [](const WebView::NavigationRequest& request) { return request.programmatic; });
}

PrintPreviewWebView::~PrintPreviewWebView() = default;

void PrintPreviewWebView::update(const std::string& html) {
    if (html == lastHTML_)
        return;
    // Until the loaded page is there, a script has nothing to change: load.
    if (loaded_ && !webkit_web_view_is_loading(webView_.gobj())) {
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
    webView_.loadHTML(html, resources::folderURI());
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
    // Answers still on their way when the view goes find no one.
    sigc::slot<void(const WebView::ScriptResult&)> done =
        sigc::bind(sigc::mem_fun(*this, &PrintPreviewWebView::scriptDone), loadOnFailure);
    webView_.evaluate(script, [done](const WebView::ScriptResult& result) { done(result); });
}

void PrintPreviewWebView::scriptDone(const WebView::ScriptResult& result, bool loadOnFailure) {
    if (result.value) {
        if (result.value->is_number())
            shownBlocks_ = static_cast<int>(result.value->get<double>());
        shown();
    } else if (loadOnFailure) {
        // A page that took no script (it failed to load) gets the text itself.
        load(lastHTML_);
    } else {
        shown();
    }
}

void PrintPreviewWebView::shown() {
    if (onShown)
        onShown();
}

} // namespace vp::render
