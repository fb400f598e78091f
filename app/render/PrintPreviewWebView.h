#pragma once

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace Gtk {
class Widget;
}

namespace vp::render {

// The preview's web view: draws no background of its own (only the page's white shows) and
// reloads only when the page text changes. Main thread only.
class PrintPreviewWebView {
public:
    PrintPreviewWebView();
    ~PrintPreviewWebView();
    PrintPreviewWebView(const PrintPreviewWebView&) = delete;
    PrintPreviewWebView& operator=(const PrintPreviewWebView&) = delete;

    // Loads the text unless it is the one loaded last.
    void update(const std::string& html);
    void setScale(double scale);

    Gtk::Widget& widget();
    WebKitWebView* gobj() const { return webView_; }
    const std::string& lastHTML() const { return lastHTML_; }
    int loadCount() const { return loadCount_; }
    // Told when a load has finished (tests and benchmarks wait on it).
    std::function<void()> onLoaded;

private:
    WebKitWebView* webView_; // strong reference
    std::string lastHTML_;
    int loadCount_ = 0;
};

} // namespace vp::render
