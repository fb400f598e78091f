#pragma once

#include "app/platform/WebView.h"

#include <functional>
#include <optional>
#include <sigc++/trackable.h>
#include <string>
#include <string_view>

namespace vp::render {

// The preview's web view: draws no background of its own (only the page's white shows) and
// changes only when the page text changes. A new text that differs from the shown one only in
// the head's last style sheet (a print setting moved) is put in place by a script that swaps
// that sheet's text, which lays the loaded page out again without parsing, highlighting and
// loading the document anew; any other change loads the text. Only the blocks that reach the
// page are laid out (see PrintPreviewTrim.h). Main thread only.
class PrintPreviewWebView : public sigc::trackable {
public:
    PrintPreviewWebView();
    ~PrintPreviewWebView();
    PrintPreviewWebView(const PrintPreviewWebView&) = delete;
    PrintPreviewWebView& operator=(const PrintPreviewWebView&) = delete;

    // Shows the text unless it is the one shown last.
    void update(const std::string& html);

    Gtk::Widget& widget() { return webView_.widget(); }
    WebKitWebView* gobj() const { return webView_.gobj(); }
    // The text the page shows (loaded, or reached by swapping style sheets).
    const std::string& lastHTML() const { return lastHTML_; }
    int loadCount() const { return loadCount_; }
    int restyleCount() const { return restyleCount_; }
    // How many of the document's top-level blocks the page lays out (the rest lie past it).
    int shownBlocks() const { return shownBlocks_; }
    // Told when the page shows a new text: a load has finished, or a swapped style sheet has
    // been laid out (tests and benchmarks wait on it).
    std::function<void()> onShown;

    // The text of the head's last style element when the two pages differ only there.
    static std::optional<std::string_view> styleOnlyChange(std::string_view from,
                                                           std::string_view to);

private:
    void load(const std::string& html);
    void restyle(std::string_view css);
    // Tells `onShown` when the script has run; a failed script loads the text when asked to.
    void runScript(const std::string& script, bool loadOnFailure);
    void scriptDone(const WebView::ScriptResult& result, bool loadOnFailure);
    void shown();

    WebView webView_;
    std::string lastHTML_;
    bool loaded_ = false; // the last load finished and its page is still there
    int loadCount_ = 0;
    int restyleCount_ = 0;
    int shownBlocks_ = -1;
};

} // namespace vp::render
