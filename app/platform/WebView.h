#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _GCancellable GCancellable;

namespace Gtk {
class Widget;
}

namespace vp {

// One WebKitWebView with its own user content manager, owned for the life of
// this object. The page's script messages, navigation decisions and the end of
// its web process come back through the handlers below; the destructor
// disconnects them all, so nothing reaches an owner that is gone even when the
// widget itself lives on in a container. Main thread only.
class WebView {
public:
    struct NavigationRequest {
        std::string uri;
        bool newWindow = false; // a request to open another window (target=_blank, window.open)
        // Not a link, a form, a reload or the history: the program's own load.
        bool programmatic = false;
    };
    enum class LoadEvent { started, redirected, committed, finished };

    using MessageHandler = std::function<void(const nlohmann::json& body)>;
    // True lets the navigation go ahead, false ignores it.
    using NavigationPolicy = std::function<bool(const NavigationRequest&)>;
    using TerminationHandler = std::function<void()>;
    using LoadHandler = std::function<void(LoadEvent)>;
    using LoadFailedHandler = std::function<void(const std::string& message)>;
    // The script's value as JSON (null for undefined), or the error's description.
    struct ScriptResult {
        std::optional<nlohmann::json> value;
        std::string error;
    };
    using ScriptCompletion = std::function<void(const ScriptResult&)>;

    WebView();
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    Gtk::Widget& widget();
    WebKitWebView* gobj() const { return view_; }

    // Installs the one script-message handler: the page posts with
    // window.webkit.messageHandlers.<name>.postMessage(object). Installing the same
    // name again only changes who receives the messages.
    bool setMessageHandler(const std::string& name, MessageHandler handler);
    void removeMessageHandler();

    void setNavigationPolicy(NavigationPolicy policy) { policy_ = std::move(policy); }
    void setTerminationHandler(TerminationHandler handler) { terminated_ = std::move(handler); }
    void setLoadHandler(LoadHandler handler) { loaded_ = std::move(handler); }
    // With a handler a failed load is handled: WebKit shows no error page.
    void setLoadFailedHandler(LoadFailedHandler handler) { loadFailed_ = std::move(handler); }

    // Composites the page in every case: the software-only rule spares a caret's blinks, and a
    // page without one (print, preview) lays out no slower with it.
    void allowCompositing();

    // User style sheets and scripts (the latter run when the document has been parsed) for
    // every page this view loads from now on.
    void addStyleSheet(const std::string& css);
    void addScript(const std::string& source);

    void loadFile(const std::filesystem::path& file);
    // Relative addresses in the page resolve against `baseURI` (none when empty).
    void loadHTML(const std::string& html, const std::string& baseURI);
    void reload();
    // Evaluates in the page's main world; `done` (optional) runs when it finishes, with an
    // error when `cancellable` was cancelled first.
    void evaluate(const std::string& script, ScriptCompletion done = {},
                  GCancellable* cancellable = nullptr);
    void terminateWebProcess();

private:
    static void onScriptMessage(WebKitUserContentManager*, void* value, void* self);
    static int onDecidePolicy(WebKitWebView*, void* decision, int type, void* self);
    static void onTerminated(WebKitWebView*, int reason, void* self);
    static void onLoadChanged(WebKitWebView*, int event, void* self);
    static int onLoadFailed(WebKitWebView*, int event, char* uri, void* error, void* self);

    WebKitWebView* view_ = nullptr;                      // strong reference
    WebKitUserContentManager* contentManager_ = nullptr; // strong reference
    std::string handlerName_;
    MessageHandler handler_;
    NavigationPolicy policy_;
    TerminationHandler terminated_;
    LoadHandler loaded_;
    LoadFailedHandler loadFailed_;
};

} // namespace vp
