#include "app/document/EditorController.h"

#include "app/document/WebLink.h"
#include "app/platform/FreedMemory.h"
#include "app/platform/MainQueue.h"
#include "app/platform/TextEquivalence.h"
#include "app/platform/TraceMarks.h"
#include "app/services/IncidentLog.h"
#include "common/Log.h"
#include "common/StringFormat.h"
#include "common/Utf16.h"
#include "protocol/EditorProtocol.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <glib.h>
#include <limits>
#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>
#include <sigc++/functors/slot.h>

namespace vp::document {
namespace {

namespace msg = vp::protocol;
namespace field = vp::protocol::field;

const log::Logger& logger() {
    static const log::Logger instance(log::kAppSubsystem, "EditorBridge");
    return instance;
}

// A JSON number that converts to an integer exactly (3 and 3.0, not 1.5).
std::optional<int64_t> integer(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return std::nullopt;
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 itself is out of range, so compare against it with <.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::optional<int64_t> integerField(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it == body.end() ? std::nullopt : integer(*it);
}

const std::string* stringField(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// Texts from this size on leave enough behind to give back.
constexpr size_t kLargeText = 1 << 20;
constexpr std::chrono::milliseconds kReleaseDelay{1500};

} // namespace

EditorController::EditorController() : onIncident(&services::IncidentLog::record) {}

namespace {

// Commands that act where the person's keys and clicks act: at the caret, on the selection,
// in the focused pane.
bool actsWithKeys(const EditorMessage& message) {
    static constexpr const char* kTypes[] = {msg::toPage::format,     msg::toPage::undo,
                                             msg::toPage::redo,       msg::toPage::setSelection,
                                             msg::toPage::findReveal, msg::toPage::setViewMode};
    const std::string* type = stringField(message, msg::kType);
    return type && std::any_of(std::begin(kTypes), std::end(kTypes),
                               [&](const char* t) { return *type == t; });
}

// One wait for the page to catch up with the keys let through to it.
struct Settling {
    std::function<void()> done;
    std::weak_ptr<EditorPage> page;
    uint64_t target = 0;
    std::optional<uint64_t> seen; // the page's last answer
    mainqueue::Timer stall;       // no further key for kSettleLimit
    mainqueue::Timer cap;         // kSettleMax in all
    mainqueue::Timer poll;
};

void finish(const std::shared_ptr<Settling>& s) {
    s->stall.cancel();
    s->cap.cancel();
    s->poll.cancel();
    if (auto done = std::exchange(s->done, nullptr))
        done();
}

void giveUp(const std::shared_ptr<Settling>& s) {
    if (s->done && s->seen)
        logger().error(strprintf("the editor page had %llu of the %llu keys let through to it",
                                 static_cast<unsigned long long>(*s->seen),
                                 static_cast<unsigned long long>(s->target)));
    finish(s);
}

void askPage(const std::shared_ptr<Settling>& s) {
    auto page = s->page.lock();
    if (!page) {
        finish(s);
        return;
    }
    page->keysHandled(s->target, [s](std::optional<uint64_t> keys) {
        if (!s->done)
            return;
        if (!keys || *keys >= s->target) {
            finish(s);
            return;
        }
        if (!s->seen || *keys > *s->seen)
            s->stall = mainqueue::after(EditorController::kSettleLimit, [s] { giveUp(s); });
        s->seen = keys;
        s->poll = mainqueue::after(EditorController::kSettlePoll, [s] { askPage(s); });
    });
}

} // namespace

void EditorController::settle(std::function<void()> done) {
    auto page = webView_.lock();
    if (!page || !isReady_) {
        done();
        return;
    }
    // Whichever comes first: the page having had the keys, or a limit (a page that hangs,
    // went away, or never got a key).
    auto settling = std::make_shared<Settling>();
    settling->done = std::move(done);
    settling->page = webView_;
    settling->target = keysToPage_;
    settling->stall = mainqueue::after(kSettleLimit, [settling] { giveUp(settling); });
    settling->cap = mainqueue::after(kSettleMax, [settling] { giveUp(settling); });
    askPage(settling);
}

void EditorController::keyPassedToPage() {
    if (isReady_)
        ++keysToPage_;
}

void EditorController::post(EditorMessage message) {
    // After a click the page has not had yet, a command waits with the keys held for it.
    if (isReady_ && unseenPresses_ > 0 && actsWithKeys(message))
        heldCommands_.push_back({heldKeys_.size(), std::move(message)});
    else if (isReady_)
        send(message);
    else
        pendingMessages_.push_back(std::move(message));
}

std::optional<std::string> EditorController::scriptFor(const EditorMessage& message) {
    std::string json;
    try {
        json = message.dump(); // compact; throws on text that is not UTF-8
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return "window.__vpReceive(" + json + ")";
}

void EditorController::postJSON(const std::string& json) {
    if (!isReady_) {
        pendingMessages_.push_back(nlohmann::json::parse(json));
        return;
    }
    if (auto page = webView_.lock())
        page->evaluateScript(
            "window.__vpReceive(" + json + ")", [](const std::string& description) {
                logger().error(strprintf("evaluateJavaScript failed: %s", description.c_str()));
            });
}

void EditorController::send(const EditorMessage& message) {
    auto page = webView_.lock();
    if (!page)
        return;
    auto script = scriptFor(inStepWithKeys(message));
    if (!script)
        return;
    // The completion only logs, so it needs nothing of this controller.
    page->evaluateScript(*script, [](const std::string& description) {
        logger().error(strprintf("evaluateJavaScript failed: %s", description.c_str()));
    });
}

// A command given after keys (with a key or a click) acts where they have acted: the page
// applies it once it has had the keys let through to it before now.
EditorMessage EditorController::inStepWithKeys(const EditorMessage& message) const {
    if (!isReady_ || keysToPage_ == 0 || !actsWithKeys(message))
        return message;
    EditorMessage inStep = message;
    inStep[field::afterKeys] = keysToPage_;
    return inStep;
}

void EditorController::handleMessage(const nlohmann::json& body) {
    if (!body.is_object() || body.empty())
        return;
    const std::string* type = stringField(body, msg::kType);
    if (!type)
        return;

    if (*type == msg::fromPage::ready) {
        handleReady();
    } else if (*type == msg::fromPage::docDelta) {
        applyDelta(body);
    } else if (*type == msg::fromPage::docChecksum) {
        verifyChecksum(body);
    } else if (*type == msg::fromPage::docFull) {
        if (const std::string* text = stringField(body, field::text)) {
            // A full text comes only to heal drift: the rare case that compares it whole.
            bool changed = !vp::canonicallyEqual(mirror_.utf8(), *text);
            mirror_.assign(utf16::fromUtf8(*text));
            docChanged(changed);
        }
    } else if (*type == msg::fromPage::selectionChanged) {
        auto from = integerField(body, field::from);
        if (!from)
            return;
        auto to = integerField(body, field::to);
        if (!to)
            return;
        // A negative start is no selection at all; keep the last one.
        if (*to >= *from && *from >= 0)
            lastSelection_ = {static_cast<size_t>(*from), static_cast<size_t>(*to - *from)};
    } else if (*type == msg::fromPage::pointerDown) {
        pointerSeen();
    } else if (*type == msg::fromPage::focusChanged) {
        // Known, so it is not logged as unknown; which pane has the focus matters to no one here.
    } else if (*type == msg::fromPage::openURL) {
        const std::string* url = stringField(body, field::url);
        if (url && isOpenableWebLink(*url) && onOpenURL)
            onOpenURL(*url);
    } else if (*type == msg::fromPage::requestImage) {
        auto id = integerField(body, field::id);
        if (!id)
            return;
        const std::string* src = stringField(body, field::src);
        if (src && onImageRequest)
            onImageRequest(*id, *src);
    } else if (*type == msg::fromPage::splitFractionChanged) {
        auto it = body.find(field::fraction);
        if (it != body.end() && it->is_number() && onSplitFractionChange)
            onSplitFractionChange(it->get<double>());
    } else if (*type == msg::fromPage::scrollSyncToggled) {
        if (onScrollSyncToggle)
            onScrollSyncToggle();
    } else if (*type == msg::fromPage::escapePressed) {
        if (onEscape)
            onEscape();
    } else if (*type == msg::fromPage::incident) {
        const std::string* kind = stringField(body, field::kind);
        nlohmann::json payload = body;
        payload.erase(msg::kType);
        if (onIncident)
            onIncident(kind ? *kind : "unknown", payload);
    } else if (*type == msg::fromPage::log) {
        const std::string* level = stringField(body, field::level);
        const std::string* message = stringField(body, field::message);
        const char* text = message ? message->c_str() : "";
        if (level && *level == "error")
            logger().error(strprintf("JS error: %s", text));
        else
            logger().info(strprintf("JS: %s", text));
    } else {
        logger().error(strprintf("Unknown bridge message type: %s", type->c_str()));
    }
}

void EditorController::handleReady() {
    isReady_ = true;
    // A page loaded anew counts its keys from none.
    keysToPage_ = 0;
    if (initProvider) {
        EditorMessage init = initProvider();
        if (!init.is_object())
            init = EditorMessage::object();
        init[msg::kType] = msg::toPage::init;
        send(init);
        trace::mark("launch init-sent");
        if (const std::string* text = stringField(init, field::text)) {
            mirror_.assign(utf16::fromUtf8(*text));
            // The text was read, converted and written into a script: once the web view
            // has sent it on, those copies are garbage the size of the text, several times.
            if (text->size() >= kLargeText)
                releaseTimer_ =
                    mainqueue::after(kReleaseDelay, [] { memory::releaseFreedMemory(); });
        }
    }
    auto pending = std::move(pendingMessages_);
    pendingMessages_.clear();
    for (const auto& message : pending)
        send(message);
    // Pressed after the window opened, so after what the application posted meanwhile.
    if (unseenPresses_ == 0)
        releaseHeldKeys();
}

bool EditorController::holdKey(HeldKey key) {
    if (isReady_ && unseenPresses_ == 0)
        return false;
    heldKeys_.push_back(std::move(key));
    return true;
}

void EditorController::pointerPressed() {
    if (unseenPresses_++ == 0)
        unseenSince_ = clock();
    schedulePressCheck();
}

void EditorController::pointerSeen() {
    if (unseenPresses_ > 0)
        --unseenPresses_;
    if (unseenPresses_ == 0 && isReady_)
        releaseHeldKeys();
}

void EditorController::schedulePressCheck() {
    if (unseenPresses_ > 0 && !pressCheck_.isScheduled())
        pressCheck_ = mainqueue::after(kPressRetry, [this] { pressCheck(); });
}

// While a press is unseen the page is asked, again and again, whether it still answers; a
// question asked before it was ready may go unanswered when the page loads over it.
void EditorController::pressCheck() {
    if (unseenPresses_ == 0)
        return;
    if (!pressRoundTripRunning_ || !pressRoundTripWhenReady_) {
        auto page = webView_.lock();
        if (!page) {
            unseenPresses_ = 0;
            if (isReady_)
                releaseHeldKeys();
            return;
        }
        pressRoundTripRunning_ = true;
        pressRoundTripWhenReady_ = isReady_;
        // Goes quiet when the controller does (the page may answer after the window closed).
        sigc::slot<void()> done =
            sigc::bind(sigc::mem_fun(*this, &EditorController::pressRoundTripDone), isReady_);
        page->afterPostedMessages([done]() mutable { done(); });
    }
    schedulePressCheck();
}

void EditorController::pressRoundTripDone(bool askedWhenReady) {
    if (askedWhenReady == pressRoundTripWhenReady_)
        pressRoundTripRunning_ = false;
    // A ready page that answers, yet has left some press unreported for a while, never got
    // one (it came before the page loaded): the keys go on rather than wait for ever. A page
    // that does not answer may still have the press queued, and keeps the keys.
    if (unseenPresses_ > 0 && askedWhenReady && isReady_ && clock() - unseenSince_ >= kPressLimit) {
        unseenPresses_ = 0;
        releaseHeldKeys();
    }
}

void EditorController::releaseHeldKeys() {
    // Keys and commands go in the order they were given.
    size_t sent = 0;
    auto sendKeys = [&](size_t upTo) {
        if (upTo > sent)
            send(heldKeysMessage({heldKeys_.begin() + sent, heldKeys_.begin() + upTo}));
        sent = upTo;
    };
    for (auto& [keysBefore, command] : std::exchange(heldCommands_, {})) {
        sendKeys(std::min(keysBefore, heldKeys_.size()));
        send(command);
    }
    sendKeys(heldKeys_.size());
    heldKeys_.clear();
}

void EditorController::applyDelta(const nlohmann::json& body) {
    auto it = body.find(field::changes);
    if (it == body.end() || !it->is_array())
        return;
    const nlohmann::json& changes = *it;
    for (const auto& change : changes)
        if (!change.is_array())
            return;

    // Check every change against the length the text has when it is applied
    // (last first) before touching the mirror: a message applies whole or not at all.
    struct Edit {
        size_t from;
        size_t to;
        std::u16string text;
    };
    std::vector<Edit> edits(changes.size());
    size_t length = mirror_.length();
    for (size_t i = changes.size(); i-- > 0;) {
        const nlohmann::json& change = changes[i];
        std::optional<int64_t> from, to;
        bool valid = change.size() == 3 && (from = integer(change[0])) &&
                     (to = integer(change[1])) && change[2].is_string() && *from >= 0 &&
                     *to >= *from && static_cast<uint64_t>(*to) <= length;
        if (!valid) {
            logger().error("Malformed delta \u2014 requesting full text");
            requestFullText();
            return;
        }
        Edit& edit = edits[i];
        edit.from = static_cast<size_t>(*from);
        edit.to = static_cast<size_t>(*to);
        edit.text = utf16::fromUtf8(change[2].get_ref<const std::string&>());
        length = length - (edit.to - edit.from) + edit.text.size();
    }
    // A change that puts back the units it replaces leaves the text as it was.
    bool changed = false;
    for (size_t i = edits.size(); i-- > 0;) {
        Edit& edit = edits[i];
        if (edit.to - edit.from == edit.text.size() && mirror_.matches(edit.from, edit.text))
            continue;
        mirror_.replace(edit.from, edit.to, edit.text);
        changed = true;
    }
    docChanged(changed);
}

void EditorController::verifyChecksum(const nlohmann::json& body) {
    auto length = integerField(body, field::length);
    if (!length)
        return;
    auto hash = integerField(body, field::hash);
    if (!hash)
        return;
    // The low 32 bits take the page's hash in its signed or unsigned form alike.
    if (static_cast<int64_t>(mirror_.length()) == *length &&
        mirror_.hash() == static_cast<uint32_t>(static_cast<uint64_t>(*hash))) {
        healOutstanding_ = false;
        healFailures_ = 0;
        return;
    }
    healAfterMismatch(*length);
}

// A full text that does not bring the copies together (or never arrives) must not be
// asked for again at once: the page answers every request with a checksum, and the two
// would ping-pong for ever. Retries wait 0.5 s, then twice as long each time, up to 30 s.
void EditorController::healAfterMismatch(int64_t pageLength) {
    using namespace std::chrono_literals;
    auto now = clock();
    if (healOutstanding_) {
        if (now < nextHealAllowed_)
            return;
        if (++healFailures_ == 1)
            logger().error(
                "Doc checksum still differs after the full text \u2014 retrying with back-off");
    } else {
        logger().error(
            strprintf("Doc checksum mismatch (len %ld vs %ld) \u2014 self-healing via full text",
                      static_cast<long>(mirror_.length()), static_cast<long>(pageLength)));
    }
    healOutstanding_ = true;
    auto delay = 500ms * (1 << std::min(healFailures_, 6));
    nextHealAllowed_ = now + std::min<std::chrono::steady_clock::duration>(delay, 30s);
    requestFullText();
}

uint32_t EditorController::textHash(std::u16string_view text) {
    return MirrorText::hashUnits(text, 5381);
}

void EditorController::setText(const std::string& text) {
    sendText(text, msg::toPage::setText);
}

void EditorController::patchText(const std::string& text) {
    sendText(text, msg::toPage::patchText);
}

void EditorController::sendText(const std::string& text, std::string_view type) {
    mirror_.assign(utf16::fromUtf8(text));
    post({{msg::kType, type}, {field::text, text}});
}

void EditorController::showFindMatches(const std::vector<std::pair<size_t, size_t>>& utf16Ranges,
                                       int64_t currentIndex) {
    // Thousands of matches: the message is written as text, not built as a JSON tree first.
    // The names are plain identifiers: none needs escaping.
    std::string json;
    auto key = [&json](const char* name) {
        json += '"';
        json += name;
        json += "\":";
    };
    json += '{';
    key(msg::kType);
    json += '"';
    json += msg::toPage::find;
    json += "\",";
    key(field::ranges);
    json += '[';
    json.reserve(json.size() + utf16Ranges.size() * 28 + 32);
    char number[24];
    auto append = [&](auto value) {
        auto end = std::to_chars(number, number + sizeof number, value).ptr;
        json.append(number, end);
    };
    bool first = true;
    for (const auto& [location, length] : utf16Ranges) {
        json += first ? "{" : ",{";
        first = false;
        key(field::from);
        append(location);
        json += ',';
        key(field::to);
        append(location + length);
        json += '}';
    }
    json += "],";
    key(field::currentIndex);
    append(currentIndex);
    json += '}';
    postJSON(json);
}

void EditorController::setSelection(size_t location, size_t length) {
    post({{msg::kType, msg::toPage::setSelection},
          {field::from, location},
          {field::to, location + length}});
}

void EditorController::resolveImage(int64_t id, const std::string& dataURL) {
    post({{msg::kType, msg::toPage::resolveImage}, {field::id, id}, {field::dataURL, dataURL}});
}

void EditorController::requestFullText() {
    post({{msg::kType, msg::toPage::requestFullText}});
}

void EditorController::docChanged(bool changed) {
    if (onDocChange)
        onDocChange(mirror_, changed);
}

} // namespace vp::document
