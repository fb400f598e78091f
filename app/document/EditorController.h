#pragma once

#include "app/document/HeldKey.h"
#include "app/document/MirrorText.h"
#include "app/platform/MainQueue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sigc++/trackable.h>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vp::document {

// One message of the editor page protocol: an object with a string "type".
using EditorMessage = nlohmann::json;

// What the controller needs of the page: somewhere to evaluate a script.
// The web view implements it; tests stand in for it without one.
class EditorPage {
public:
    using ErrorHandler = std::function<void(const std::string& description)>;

    virtual ~EditorPage() = default;
    // Evaluates asynchronously; `onError` runs later only when the evaluation failed.
    virtual void evaluateScript(const std::string& script, ErrorHandler onError) = 0;
    // Runs `done` once every message the page posted before now has been delivered.
    virtual void afterPostedMessages(std::function<void()> done) { done(); }
    // The same, handing over how many key presses the page has had since it loaded
    // (nothing when it cannot tell), and telling it that `expected` have gone to it.
    virtual void keysHandled(uint64_t expected,
                             std::function<void(std::optional<uint64_t> keys)> done) {
        (void)expected;
        afterPostedMessages([done = std::move(done)] { done(std::nullopt); });
    }
};

// The application's side of the editor page: keeps a copy of the page's text in
// step through the page's deltas and checksums, queues messages until the page is
// ready, and hands what the page reports to the root view. Main thread only.
class EditorController : public sigc::trackable {
public:
    EditorController();
    EditorController(const EditorController&) = delete;
    EditorController& operator=(const EditorController&) = delete;

    // The page changed the text. Handed the controller's own copy, so a keystroke copies
    // nothing (`text.utf8()` is assembled only when asked for); `changed` is false when the
    // message left the text as it was (up to canonical equivalence for a full text).
    std::function<void(const MirrorText& text, bool changed)> onDocChange;
    std::function<void()> onEscape;
    std::function<void(double)> onSplitFractionChange;
    std::function<void()> onScrollSyncToggle;
    std::function<void(const std::string& url)> onOpenURL;
    std::function<void(int64_t id, const std::string& src)> onImageRequest;
    std::function<EditorMessage()> initProvider;
    // Where the page's incidents go: the incident log (tests may look in between).
    std::function<void(const std::string& title, const nlohmann::json& payload)> onIncident;

    // Time for the back-off of a heal that does not bring the copies together (tests set it).
    std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;

    // The page is held weakly: messages go nowhere once it is gone.
    void setWebView(std::weak_ptr<EditorPage> page) { webView_ = std::move(page); }

    // Sends at once when the page is ready, otherwise queues.
    void post(EditorMessage message);
    // Runs `done` once the page has had the keys let through to it before now and their
    // changes have reached the mirror, or at once when there is no ready page. WebKit queues
    // keys behind a busy page, where a question from here would overtake them. Gives up
    // when the page has had no further key for kSettleLimit (the page then counts the keys
    // that never came as had), or after kSettleMax in all.
    void settle(std::function<void()> done);
    static constexpr std::chrono::milliseconds kSettleLimit{1000};
    static constexpr std::chrono::milliseconds kSettlePoll{20};
    static constexpr std::chrono::milliseconds kSettleMax{20000};
    // A key press went on to the page rather than being held.
    void keyPassedToPage();
    // Keeps a key pressed before the page is ready; it goes to the page after "init" (and
    // after what was posted before it). False once the page is ready: the key goes to it.
    bool holdKey(HeldKey key);
    size_t heldKeyCount() const { return heldKeys_.size(); }
    // A pointer press went to the page. WebKit hands presses and keys to the page in separate
    // queues, and holds a press back while the page loads, so a busy page could take a key
    // pressed after a click before the click: keys pressed from now on are held until the
    // page reports the press ("pointerDown"), then sent in order.
    void pointerPressed();
    // How long a page that answers, yet never reports a press, keeps the keys held.
    static constexpr std::chrono::milliseconds kPressLimit{3000};
    static constexpr std::chrono::milliseconds kPressRetry{100};
    // Evaluates the message in the page now; dropped when the page is gone.
    void send(const EditorMessage& message);
    // A message already written as JSON text (one object with a "type").
    void postJSON(const std::string& json);
    // One script message of the page, as delivered.
    void handleMessage(const nlohmann::json& body);

    void applyDelta(const nlohmann::json& body);
    void verifyChecksum(const nlohmann::json& body);

    void setText(const std::string& text);
    void patchText(const std::string& text);
    void showFindMatches(const std::vector<std::pair<size_t, size_t>>& utf16Ranges,
                         int64_t currentIndex);
    void setSelection(size_t location, size_t length);
    void resolveImage(int64_t id, const std::string& dataURL);

    static uint32_t textHash(std::u16string_view text);

    bool isReady() const { return isReady_; }
    // The mirror text as UTF-8; the reference stays valid until the next change.
    const std::string& mirrorText() const { return mirror_.utf8(); }
    // The same, handed over to a caller that keeps it (the document): no second whole copy
    // stays here.
    std::string takeMirrorText() { return mirror_.takeUtf8(); }
    const MirrorText& mirror() const { return mirror_; }
    // Its length in UTF-16 code units, as the page counts.
    size_t mirrorLength() const { return mirror_.length(); }
    std::pair<size_t, size_t> lastSelection() const { return lastSelection_; }
    size_t pendingCount() const { return pendingMessages_.size(); }

    // The script that delivers a message to the page, or nothing when it cannot be serialised.
    static std::optional<std::string> scriptFor(const EditorMessage& message);

private:
    void sendText(const std::string& text, std::string_view type);
    EditorMessage inStepWithKeys(const EditorMessage& message) const;
    void handleReady();
    void requestFullText();
    void healAfterMismatch(int64_t pageLength);
    void docChanged(bool changed);
    void pointerSeen();
    void schedulePressCheck();
    void pressCheck();
    void pressRoundTripDone(bool askedWhenReady);
    void releaseHeldKeys();

    std::weak_ptr<EditorPage> webView_;
    MirrorText mirror_;
    std::pair<size_t, size_t> lastSelection_{0, 0};
    bool isReady_ = false;
    std::vector<EditorMessage> pendingMessages_;
    std::vector<HeldKey> heldKeys_;
    // Commands given while keys are held, each after as many of them as came before it.
    std::vector<std::pair<size_t, EditorMessage>> heldCommands_;
    int unseenPresses_ = 0; // pressed in the web view, not yet reported by the page
    // Key presses let through to the page since it was last ready.
    uint64_t keysToPage_ = 0;
    // Since when some press has been unseen: a press the page never had (it came before the
    // page loaded) must not hold keys for ever while the person goes on clicking.
    std::chrono::steady_clock::time_point unseenSince_{};
    bool pressRoundTripRunning_ = false;
    bool pressRoundTripWhenReady_ = false;
    mainqueue::Timer pressCheck_;
    mainqueue::Timer releaseTimer_; // gives back the copies of a large "init" once they are gone
    // A full text was asked for after a checksum mismatch and no checksum has agreed since.
    bool healOutstanding_ = false;
    int healFailures_ = 0;
    std::chrono::steady_clock::time_point nextHealAllowed_{};
};

} // namespace vp::document
