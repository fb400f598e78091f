#pragma once

#include "app/document/EditorController.h"

#include <filesystem>
#include <functional>
#include <glibmm/refptr.h>
#include <memory>
#include <optional>

namespace Gtk {
class Widget;
class EventControllerKey;
class EventControllerLegacy;
} // namespace Gtk

namespace vp {
class WebView;
}

namespace vp::document {

// The web view that shows the editor page for one controller. It loads the
// resource "editor.html", routes the page's messages to the controller, reloads
// the page when its web process ends, and keeps the view on the page: links go
// through the page's "openURL" message, never through navigation.
class PageTrace;

class EditorWebView {
public:
    // Receives the page's messages and the end of its web process.
    class Coordinator {
    public:
        explicit Coordinator(std::shared_ptr<EditorController> controller)
            : controller_(std::move(controller)) {}
        void didReceiveScriptMessage(const nlohmann::json& body);
        void webContentProcessDidTerminate(vp::WebView& webView);

    private:
        std::shared_ptr<EditorController> controller_;
    };

    explicit EditorWebView(std::shared_ptr<EditorController> controller);
    // Removes the "vp" handler and disconnects the view: nothing reaches the controller after.
    ~EditorWebView();
    EditorWebView(const EditorWebView&) = delete;
    EditorWebView& operator=(const EditorWebView&) = delete;

    Gtk::Widget& widget();
    vp::WebView& webView() { return *webView_; }
    const std::shared_ptr<EditorController>& controller() const { return controller_; }
    // The page that was loaded, when the resource exists.
    const std::optional<std::filesystem::path>& pageFile() const { return pageFile_; }

    // The editor page's file, absolute and normalised, when the resource exists.
    static std::optional<std::filesystem::path> editorPageFile();
    // Only the editor page itself (its first load, reloads and jumps to its own
    // anchors) may be shown in the view.
    static bool isPageNavigation(const std::optional<std::filesystem::path>& page,
                                 const std::string& uri);

private:
    class Page;

    std::shared_ptr<EditorController> controller_;
    std::shared_ptr<Coordinator> coordinator_;
    std::unique_ptr<vp::WebView> webView_;
    std::shared_ptr<Page> page_;       // the controller holds it weakly; goes before webView_
    std::shared_ptr<PageTrace> trace_; // only while benchmarks trace
    std::optional<std::filesystem::path> pageFile_;
    // Holds keys until the page is ready, and after a click until the page has had it.
    Glib::RefPtr<Gtk::EventControllerKey> keyHold_;
    struct Press {
        guint32 time = 0;
        guint keyval = 0;
    };
    Press lastPress_; // the last key press seen, to know it when WebKit hands it back
    Glib::RefPtr<Gtk::EventControllerLegacy> pressWatch_; // sees the clicks
};

} // namespace vp::document
