#pragma once

// A window with the real editor page in WebKitGTK that records every message the page
// posts, keeps a copy of the text from the page's deltas, and evaluates scripts in it.
// Tests and benchmarks use it to drive the page the way the application does.

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>
#include <webkit/webkit.h>

namespace vp::test {

class PageHost {
public:
    PageHost(int width = 1200, int height = 800);
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Loads the editor page and waits for its "ready".
    bool load(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Sends {"type": "init", ...} with the text and the usual settings overridden by `fields`,
    // then waits until the page shows it (unless `wait` is false). The host's copy of the text
    // starts as `text`.
    bool init(const std::string& text, nlohmann::json fields = nlohmann::json::object(),
              bool wait = true);

    // Evaluates window.__vpReceive(message) as the application does.
    void send(const nlohmann::json& message);

    // Evaluates a script and returns its value as JSON (null on error or undefined).
    nlohmann::json eval(const std::string& script);

    // Every message the page posted, oldest first.
    const std::vector<nlohmann::json>& messages() const { return messages_; }
    std::vector<nlohmann::json> messagesOfType(const std::string& type) const;
    void clearMessages() { messages_.clear(); }
    bool waitForMessage(const std::string& type,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The text as rebuilt from the page's deltas (UTF-8), and whether every delta applied.
    std::string mirror() const;
    bool mirrorHealthy() const { return mirrorHealthy_; }
    std::u16string mirror16() const { return mirror_; }

    // The page's text as the page reports it ("requestFullText" answered by "docFull").
    std::optional<std::string> fullText();

    // Gives the page keyboard focus and types with real X key events (xdotool).
    bool typeKeys(const std::string& text);
    bool pressKey(const std::string& keysym);
    // Types without waiting for the page to handle the keys, as a person types ahead of a
    // busy page.
    bool typeAhead(const std::string& text);
    // Clicks at a point of the page (CSS pixels) with a real X pointer event; does not wait.
    bool clickAt(double x, double y);
    // Waits until the page has handled `expected` key presses in all.
    bool waitForKeys(long expected);
    long keyCount();
    // Focuses an element of the page (a CSS selector) and the web view itself.
    void focus(const std::string& selector);

    // Saves a PNG of the visible page.
    bool snapshot(const std::filesystem::path& file);

    WebKitWebView* view() const { return view_; }
    GtkWindow* window() const { return window_; }
    std::string windowTitle() const { return title_; }

    // Called for each message as it arrives (after recording it).
    std::function<void(const nlohmann::json&)> onMessage;

private:
    static void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer self);
    void applyDelta(const nlohmann::json& message);
    bool xdotool(const std::vector<std::string>& args);

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* manager_ = nullptr;
    std::string title_;
    std::vector<nlohmann::json> messages_;
    std::u16string mirror_;
    bool mirrorHealthy_ = true;
};

} // namespace vp::test
