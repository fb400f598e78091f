/*
 * Drives EditorController through the BridgeHarness and small page doubles, feeding JSON bodies to
 * handleMessage and checking what comes out: the mirror text, log lines, scripts sent to the page
 * and calls to installed callbacks. Incoming deltas and full texts keep a UTF-16 mirror in step
 * with the page, and checksums detect drift and trigger a requestFullText that backs off when it
 * does not converge. Outgoing messages queue until the page reports ready, then follow an init
 * built from initProvider. Keys pressed before ready, or after a pointer press the page has not
 * yet reported, are held and released as heldKeys in the order given, within a time limit read
 * from the controller's clock.
 */
#include "app/document/EditorController.h"
#include "app/services/IncidentLog.h"
#include "common/Utf16.h"
#include "document/BridgeTestSupport.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using nlohmann::json;
using vp::document::EditorController;
using vp::test::BridgeHarness;

namespace {

// Compared as the whole log line, so the controller's wording, including the dash character, must
// match exactly wherever a delta is rejected.
const std::string kMalformed = "error: Malformed delta \u2014 requesting full text";

} // namespace

// Offsets are UTF-16 units of the text as it stands when each change is applied, applying from the
// last entry back to the first. In "last first", deleting 5..7 from "hello world" gives
// "helloorld", then inserting "a" at 0 gives "ahelloorld". In "lengths as applied last first",
// inserting "y" at 11 makes the text 12 long, so 12 is then in range. In the last case, deleting
// 5..11 leaves 5 units, so the first change's end of 11 is past the end.
TEST(EditorControllerDelta, AppliesOrRejectsWholeMessages) {
    // A malformed case expects the starting text unchanged, because one bad change rejects the
    // whole message, as the mixed valid and malformed cases show.
    struct Case {
        const char* name;
        std::string text;
        json changes;
        std::string expected; // the mirror afterwards
        bool malformed;
    } cases[] = {
        {"empty list", "hello world", json::array(), "hello world", false},
        {"last first", "hello world", {{0, 0, "a"}, {5, 7, ""}}, "ahelloorld", false},
        {"insert at end", "hello world", {{0, 0, "abc"}, {11, 11, "!"}}, "abchello world!", false},
        {"lengths as applied last first",
         "hello world",
         {{12, 12, "x"}, {11, 11, "y"}},
         "hello worldyx",
         false},
        {"integral float", "hello world", {{0, 1.0, "j"}}, "jello world", false},
        {"delete emoji", "x\xF0\x9F\x98\x80y", {{1, 3, ""}}, "xy", false},
        {"insert emoji",
         "x\xF0\x9F\x98\x80y",
         {{3, 3, "\xF0\x9F\x98\x80"}},
         "x\xF0\x9F\x98\x80\xF0\x9F\x98\x80y",
         false},
        {"crlf to lf", "a\r\nb", {{1, 3, "\n"}}, "a\nb", false},
        {"to before from", "hello world", {{3, 2, "x"}}, "hello world", true},
        {"negative from", "hello world", {{-1, 0, "x"}}, "hello world", true},
        {"past the end", "hello world", {{0, 99, "x"}}, "hello world", true},
        {"two items", "hello world", {{0, 1}}, "hello world", true},
        {"number as text", "hello world", {{0, 1, 5}}, "hello world", true},
        {"fractional offset", "hello world", {{0, 1.5, "x"}}, "hello world", true},
        {"four items", "hello world", {{0, 1, "x", 2}}, "hello world", true},
        {"valid then malformed", "hello world", {{0, 0, "a"}, {3, 2, "x"}}, "hello world", true},
        {"malformed then valid", "hello world", {{0, 99, "x"}, {6, 6, "b"}}, "hello world", true},
        {"too long once the later change shrank it",
         "hello world",
         {{0, 11, "x"}, {5, 11, ""}},
         "hello world",
         true},
    };
    // A fresh harness per case, so a rejected delta or its full-text request cannot show up in the
    // next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeHarness h;
        h.ready(c.text);
        h.controller->handleMessage({{"type", "docDelta"}, {"changes", c.changes}});
        EXPECT_EQ(h.controller->mirrorText(), c.expected);
        // A rejection leaves three traces: the log line, one requestFullText sent to the page, and
        // no document-change notification.
        if (c.malformed) {
            EXPECT_EQ(h.logLines(), std::vector<std::string>{kMalformed});
            EXPECT_EQ(h.page->types(), std::vector<std::string>{"requestFullText"});
            EXPECT_TRUE(h.docChanges.empty());
        } else {
            EXPECT_TRUE(h.logLines().empty());
            EXPECT_TRUE(h.page->scripts.empty());
            // Even the empty list reports the document once, with its unchanged text; whether it
            // changed is a separate flag tested below.
            EXPECT_EQ(h.docChanges, std::vector<std::string>{c.expected});
        }
    }
}

// The changed flag compares the resulting text with the one before, not whether any change was
// sent: replacing 0..5 with "hello" reports false, while the same replacement next to a real
// insertion reports true.
TEST(EditorControllerDelta, SaysWhetherTheTextChanged) {
    struct Case {
        const char* name;
        json message;
        bool changed;
    } cases[] = {
        {"empty list", {{"type", "docDelta"}, {"changes", json::array()}}, false},
        {"same units put back", {{"type", "docDelta"}, {"changes", {{0, 5, "hello"}}}}, false},
        {"same units, one change real",
         {{"type", "docDelta"}, {"changes", {{0, 5, "hello"}, {6, 6, "x"}}}},
         true},
        {"same length, other units", {{"type", "docDelta"}, {"changes", {{0, 5, "jello"}}}}, true},
        {"insertion", {{"type", "docDelta"}, {"changes", {{11, 11, "!"}}}}, true},
        {"full text as it was", {{"type", "docFull"}, {"text", "hello world"}}, false},
        {"full text changed", {{"type", "docFull"}, {"text", "hello, world"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeHarness h;
        h.ready("hello world");
        h.controller->handleMessage(c.message);
        // Exactly one notification per message, each carrying its flag.
        EXPECT_EQ(h.docChangedFlags, std::vector<bool>{c.changed});
    }
    // A decomposed letter from the page equals the precomposed one of the document.
    BridgeHarness h;
    // The document holds the precomposed letter and the page sends the letter followed by a
    // combining accent, so the bytes differ; the flag stays false, so equality here is judged by
    // canonical equivalence rather than by raw units.
    h.ready("caf\xc3\xa9");
    h.controller->handleMessage({{"type", "docFull"}, {"text", "cafe\xcc\x81"}});
    EXPECT_EQ(h.docChangedFlags, std::vector<bool>{false});
    EXPECT_EQ(h.controller->mirrorText(), "cafe\xcc\x81") << "the mirror holds the page's units";
}

// Bodies whose changes are missing, not an array, or hold a non-array entry are dropped with no
// log, no full-text request and no notification. Contrast "four items" above, where an array entry
// of the wrong length counts as malformed and does trigger a request.
TEST(EditorControllerDelta, IgnoresChangesOfTheWrongShapeSilently) {
    for (const json& body :
         {json{{"type", "docDelta"}}, json{{"type", "docDelta"}, {"changes", "0,0,a"}},
          json{{"type", "docDelta"}, {"changes", nullptr}},
          json{{"type", "docDelta"}, {"changes", {{0, 0, "a"}, "x"}}},
          json{{"type", "docDelta"}, {"changes", {{{"from", 0}}}}}}) {
        SCOPED_TRACE(body.dump());
        BridgeHarness h;
        h.ready("hello");
        h.controller->handleMessage(body);
        EXPECT_EQ(h.controller->mirrorText(), "hello");
        EXPECT_TRUE(h.logLines().empty());
        EXPECT_TRUE(h.page->scripts.empty());
        EXPECT_TRUE(h.docChanges.empty());
    }
}

// Length and hash must be integers, an integral float included; the hash is reduced to its low 32
// bits before comparing, so a signed or wider value with the same bits matches. Example:
// -1010042741 + 2^32 = 3284924555, and 4294967296 + 3284924555 has the same low 32 bits. The
// mismatch line prints the mirror's length first, then the page's. The emoji text counts 4 because
// the emoji takes two UTF-16 units.
TEST(EditorControllerChecksum, ComparesLengthAndLow32BitsOfTheHash) {
    struct Case {
        std::string text;
        json length;
        json hash;
        bool requestsFullText;
        std::vector<std::string> logs;
    } cases[] = {
        {"", 0, 5381, false, {}},
        {"",
         0,
         5382,
         true,
         {"error: Doc checksum mismatch (len 0 vs 0) \u2014 self-healing via full text"}},
        {"ahelloorld", 10, 3284924555u, false, {}}, // above 2^31, unsigned
        {"ahelloorld", 10, -1010042741, false, {}}, // the same hash, signed
        {"ahelloorld", 10, 3284924555.0, false, {}},
        {"ahelloorld", 10, 4294967296ll + 3284924555ll, false, {}}, // only the low 32 bits count
        {"ahelloorld",
         9,
         3284924555u,
         true,
         {"error: Doc checksum mismatch (len 10 vs 9) \u2014 self-healing via full text"}},
        {"x\xF0\x9F\x98\x80y", 4, 2152945395u, false, {}}, // UTF-16 length and units
        {"x\xF0\x9F\x98\x80y",
         3,
         2152945395u,
         true,
         {"error: Doc checksum mismatch (len 4 vs 3) \u2014 self-healing via full text"}},
        // Required integers: anything else ends the handling silently.
        {"ahelloorld", 10, 1.5, false, {}},
        {"ahelloorld", "10", 1, false, {}},
        {"ahelloorld", nullptr, 1, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " " + c.length.dump() + " " + c.hash.dump());
        BridgeHarness h;
        h.ready(c.text);
        json body = {{"type", "docChecksum"}, {"hash", c.hash}};
        // For the null case the body gets no length member at all, so a missing length is what is
        // checked.
        if (!c.length.is_null())
            body["length"] = c.length;
        h.controller->handleMessage(body);
        // One requestFullText per mismatch; a match sends nothing.
        EXPECT_EQ(h.page->types(), c.requestsFullText ? std::vector<std::string>{"requestFullText"}
                                                      : std::vector<std::string>{});
        EXPECT_EQ(h.logLines(), c.logs);
    }
}

// A mismatch asks the page for its full text; the docFull that answers replaces the mirror and
// notifies once, after which the same page checksum matches and nothing more is sent.
TEST(EditorControllerChecksum, DriftHealsThroughTheFullText) {
    BridgeHarness h;
    h.ready("abc");
    const std::string pageText = "abcd";
    // Builds the checksum the page would send for pageText, using the controller's own textHash
    // over UTF-16 units.
    auto pageChecksum = [&] {
        auto units = vp::utf16::fromUtf8(pageText);
        return json{{"type", "docChecksum"},
                    {"length", units.size()},
                    {"hash", EditorController::textHash(units)}};
    };
    h.controller->handleMessage(pageChecksum());
    ASSERT_EQ(h.page->types(), std::vector<std::string>{"requestFullText"});
    h.controller->handleMessage({{"type", "docFull"}, {"text", pageText}});
    EXPECT_EQ(h.controller->mirrorText(), pageText);
    EXPECT_EQ(h.docChanges, std::vector<std::string>{pageText});
    // The test then expects no scripts, so only traffic from here on is checked.
    h.forget();
    h.controller->handleMessage(pageChecksum());
    EXPECT_TRUE(h.page->scripts.empty());
    // A docFull whose text is not a string is ignored and leaves the mirror as it was.
    h.controller->handleMessage({{"type", "docFull"}, {"text", 42}});
    EXPECT_EQ(h.controller->mirrorText(), pageText);
}

// textHash starts at 5381 and for each UTF-16 code unit multiplies by 33 and adds the unit,
// wrapping at 2^32. Worked: for "a", 5381 × 33 = 177573, plus 97 gives 177670. A character outside
// the basic plane is hashed as its two surrogate units, which is why the page's charCodeAt loop
// and this one agree.
TEST(EditorControllerHash, MatchesThePageFunction) {
    // Expected values computed with Node.js, the same function the page runs:
    //   h = 5381; for each s.charCodeAt(i): h = (Math.imul(h, 33) + unit) >>> 0
    struct Case {
        std::u16string text;
        uint32_t hash;
    } cases[] = {
        {u"", 5381u},
        {u"a", 177670u},
        {u"hello world", 894552257u},
        {u"ahelloorld", 3284924555u},
        {u"caf\u00e9\r\n", 4125414255u},
        {u"x\U0001F600y", 2152945395u},
        {u"\U0001F600", 7743522u},
        {u"Das Leben ist sch\u00f6n \U0001F600\n\tline 2", 2163208639u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorController::textHash(c.text), c.hash) << vp::utf16::toUtf8(c.text);

    // 100,000 printable characters with an emoji after every thousandth, as built by
    //   for (i = 0; i < 100000; i++) s += String.fromCharCode(32 + (i * 7919) % 95)
    //                                     + (i % 1000 == 0 ? "\u{1F600}" : "")
    std::u16string longText;
    for (int i = 0; i < 100000; ++i) {
        // i * 7919 stays below 2^31 for every i under 100000, so int arithmetic builds the same
        // characters as the page's loop.
        longText.push_back(static_cast<char16_t>(32 + (i * 7919) % 95));
        if (i % 1000 == 0)
            longText += u"\U0001F600";
    }
    // 100 emojis (at i = 0, 1000, ..., 99000) of two units each add 200 units to the 100,000.
    ASSERT_EQ(longText.size(), 100200u);
    EXPECT_EQ(EditorController::textHash(longText), 520463046u);
}

// lastSelection holds (from, length). The first message sets a known (1, 1); a second whose from
// is after to, or with a fractional, string or negative offset, is ignored and leaves (1, 1),
// while 3.0 counts as the integer 3, giving (3, 4).
TEST(EditorControllerMessages, SelectionNeedsAnOrderedRange) {
    struct Case {
        json from, to;
        std::pair<size_t, size_t> expected;
    } cases[] = {
        {2, 5, {2, 3}},   {4, 4, {4, 0}},   {8, 3, {1, 1}},   {1.5, 3, {1, 1}},
        {2, "5", {1, 1}}, {-2, -1, {1, 1}}, {3.0, 7, {3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.dump() + " " + c.to.dump());
        BridgeHarness h;
        h.controller->handleMessage({{"type", "selectionChanged"}, {"from", 1}, {"to", 2}});
        h.controller->handleMessage({{"type", "selectionChanged"}, {"from", c.from}, {"to", c.to}});
        EXPECT_EQ(h.controller->lastSelection(), c.expected);
    }
}

// Only http and https, in any letter case, with a host, pass. The string must also be a
// well-formed URL exactly as given, so spaces, quotes, angle brackets, braces, a backslash, raw
// non-ASCII, bad percent escapes, leading whitespace or a trailing newline reject it. A bracketed
// IPv6 host with a port is accepted.
TEST(EditorControllerMessages, OpensOnlyWebLinks) {
    struct Case {
        json url;
        bool opened;
    } cases[] = {
        {"https://example.com/a?b=c", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"http://example.com", true},
        {"mailto:someone@example.com", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/x", false},
        {"//example.com/no-scheme", false},
        {"not a url at all", false},
        // Not well-formed: spaces, quotes, angle brackets, raw non-ASCII, bad escapes.
        {"https://example.com/a b", false},
        {"https://exa mple.com/", false},
        {"https://example.com/\"onmouseover=x", false},
        {"https://example.com/<script>", false},
        {"https://example.com/{x}|y", false},
        {"https://example.com/a\\b", false},
        {"https://example.com/\u00e4", false},
        {"https://example.com/a%zz", false},
        {"https://example.com/100%", false},
        {" https://example.com/", false},
        {"https://example.com/\n", false},
        {"https://", false},
        {"https:///path-only", false},
        {"http://example.com/a%20b?q='x'&r=(1)#frag", true},
        {"https://[2001:db8::1]:8443/x", true},
        {"", false},
        {42, false},
    };
    for (const auto& c : cases) {
        BridgeHarness h;
        std::vector<std::string> opened;
        // onOpenURL receives the string unchanged, as the expectation compares it with the input
        // itself.
        h.controller->onOpenURL = [&](const std::string& url) { opened.push_back(url); };
        h.controller->handleMessage({{"type", "openURL"}, {"url", c.url}});
        // get<std::string> is evaluated only for cases expected to open, so the number 42 is never
        // converted, which would throw.
        EXPECT_EQ(opened, c.opened ? std::vector<std::string>{c.url.get<std::string>()}
                                   : std::vector<std::string>{})
            << c.url.dump();
    }
}

// The incident's title is its kind when kind is a string, otherwise "unknown". The payload is the
// body without "type", so kind stays in it whether it became the title or not.
TEST(EditorControllerMessages, IncidentsCarryTheKindAndEveryOtherMember) {
    struct Case {
        json body;
        std::string title;
        json payload;
    } cases[] = {
        {{{"type", "incident"}, {"detail", "d"}}, "unknown", {{"detail", "d"}}},
        {{{"type", "incident"}, {"kind", "render"}, {"n", 2}},
         "render",
         {{"kind", "render"}, {"n", 2}}},
        {{{"type", "incident"}, {"kind", 7}}, "unknown", {{"kind", 7}}},
        {{{"type", "incident"}}, "unknown", json::object()},
    };
    for (const auto& c : cases) {
        BridgeHarness h;
        h.controller->handleMessage(c.body);
        // Each body, even one with nothing but its type, yields exactly one incident.
        ASSERT_EQ(h.incidents.size(), 1u) << c.body.dump();
        EXPECT_EQ(h.incidents[0].first, c.title);
        EXPECT_EQ(h.incidents[0].second, c.payload);
    }
}

// A level of exactly "error" logs at error level with the "JS error: " prefix; any other level,
// including "ERROR" or a number, logs info with "JS: ". A non-string message contributes empty
// text. Type names match case-sensitively, so "Ready" is unknown and logged by name; focusChanged
// is known and logs nothing.
TEST(EditorControllerMessages, LogsWhatThePageLogsAndUnknownTypes) {
    struct Case {
        json body;
        std::vector<std::string> logs;
    } cases[] = {
        {{{"type", "log"}}, {"info: JS: "}},
        {{{"type", "log"}, {"level", "error"}, {"message", "boom"}}, {"error: JS error: boom"}},
        {{{"type", "log"}, {"level", "ERROR"}, {"message", "boom"}}, {"info: JS: boom"}},
        {{{"type", "log"}, {"level", 3}, {"message", 4}}, {"info: JS: "}},
        {{{"type", "frobnicate"}}, {"error: Unknown bridge message type: frobnicate"}},
        {{{"type", "Ready"}}, {"error: Unknown bridge message type: Ready"}},
        {{{"type", "focusChanged"}, {"focused", true}}, {}},
    };
    for (const auto& c : cases) {
        BridgeHarness h;
        h.controller->handleMessage(c.body);
        EXPECT_EQ(h.logLines(), c.logs) << c.body.dump();
        // Every record, whatever its level, carries the controller's fixed subsystem and the
        // EditorBridge category.
        for (const auto& r : h.logs) {
            EXPECT_EQ(r.subsystem, "com.orrinvale.vellapane");
            EXPECT_EQ(r.category, "EditorBridge");
        }
    }
}

// Only an object with a string type counts as a message; anything else is dropped before any log,
// send or incident. The bodies that mention "ready" in another shape check that none of them makes
// the controller ready.
TEST(EditorControllerMessages, IgnoresBodiesThatAreNotMessagesSilently) {
    for (const json& body : {json(nullptr), json::array({"ready"}), json("ready"), json(5),
                             json::object(), json{{"type", 5}}, json{{"kind", "ready"}}}) {
        BridgeHarness h;
        h.controller->handleMessage(body);
        EXPECT_FALSE(h.controller->isReady()) << body.dump();
        EXPECT_TRUE(h.logs.empty());
        EXPECT_TRUE(h.page->scripts.empty());
        EXPECT_TRUE(h.incidents.empty());
    }
}

// Fields are checked before a callback runs: the image id must be integral (8.0 passes as 8, while
// 1.5 and "9" are dropped) and src must be present; the fraction may be any JSON number (1 arrives
// as 1.0) but not a string.
TEST(EditorControllerMessages, CallsTheInstalledCallbacksWithCheckedFields) {
    BridgeHarness h;
    std::vector<std::pair<int64_t, std::string>> images;
    std::vector<double> fractions;
    int toggles = 0, escapes = 0;
    h.controller->onImageRequest = [&](int64_t id, const std::string& src) {
        images.emplace_back(id, src);
    };
    h.controller->onSplitFractionChange = [&](double f) { fractions.push_back(f); };
    h.controller->onScrollSyncToggle = [&] { ++toggles; };
    h.controller->onEscape = [&] { ++escapes; };
    for (const json& body : {
             json{{"type", "requestImage"}, {"id", 7}, {"src", "img/a.png"}},
             json{{"type", "requestImage"}, {"id", 8.0}, {"src", "b.png"}},
             json{{"type", "requestImage"}, {"id", 1.5}, {"src", "c.png"}},
             json{{"type", "requestImage"}, {"id", "9"}, {"src", "d.png"}},
             json{{"type", "requestImage"}, {"id", 10}},
             json{{"type", "splitFractionChanged"}, {"fraction", 0.25}},
             json{{"type", "splitFractionChanged"}, {"fraction", 1}},
             json{{"type", "splitFractionChanged"}, {"fraction", "0.5"}},
             json{{"type", "scrollSyncToggled"}},
             json{{"type", "escapePressed"}},
         })
        h.controller->handleMessage(body);
    EXPECT_EQ(images,
              (std::vector<std::pair<int64_t, std::string>>{{7, "img/a.png"}, {8, "b.png"}}));
    EXPECT_EQ(fractions, (std::vector<double>{0.25, 1.0}));
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(escapes, 1);

    // Without callbacks installed nothing happens.
    BridgeHarness bare;
    // With onDocChange cleared, an escape and a valid delta must both run without producing any
    // log line.
    bare.controller->onDocChange = nullptr;
    bare.controller->handleMessage({{"type", "escapePressed"}});
    bare.controller->handleMessage({{"type", "docDelta"}, {"changes", json::array()}});
    EXPECT_TRUE(bare.logs.empty());
}

// Before ready, posts and setText only queue and nothing is evaluated; setText still updates the
// mirror at once.
TEST(EditorControllerQueue, InitComesFirstThenTheQueueInOrder) {
    BridgeHarness h;
    h.controller->setText("queued text");
    h.controller->post({{"type", "retryImages"}});
    EXPECT_EQ(h.controller->mirrorText(), "queued text");
    EXPECT_TRUE(h.page->scripts.empty());

    h.controller->initProvider = [] {
        return json{{"text", "from init"},  {"viewMode", "split"}, {"appearance", "dark"},
                    {"splitFraction", 0.5}, {"scrollSync", true},  {"lineNumbers", false}};
    };
    // On ready the init body from initProvider goes first with its type added, then the queued
    // messages in the order posted.
    h.controller->handleMessage({{"type", "ready"}});
    EXPECT_TRUE(h.controller->isReady());
    auto sent = h.page->messages();
    ASSERT_EQ(h.page->types(), (std::vector<std::string>{"init", "setText", "retryImages"}));
    EXPECT_EQ(sent[0], (json{{"type", "init"},
                             {"text", "from init"},
                             {"viewMode", "split"},
                             {"appearance", "dark"},
                             {"splitFraction", 0.5},
                             {"scrollSync", true},
                             {"lineNumbers", false}}));
    EXPECT_EQ(sent[1], (json{{"type", "setText"}, {"text", "queued text"}}));
    // The mirror ends with init's text, although the queued setText was sent to the page after
    // init.
    EXPECT_EQ(h.controller->mirrorText(), "from init");
    EXPECT_EQ(h.controller->pendingCount(), 0u);

    // Once ready, posts go out at once; a second "ready" sends "init" only.
    h.forget();
    h.controller->patchText("patched");
    EXPECT_EQ(h.page->types(), std::vector<std::string>{"patchText"});
    h.forget();
    h.controller->handleMessage({{"type", "ready"}});
    // The first ready drained the queue, so a reload gets init alone.
    EXPECT_EQ(h.page->types(), std::vector<std::string>{"init"});
}

// Keys pressed while the page loads come after what the application posted meanwhile,
// in the order pressed, once; after "ready" the page takes keys itself.
TEST(EditorControllerQueue, KeysHeldBeforeReadyFollowInitAndTheQueueOnce) {
    BridgeHarness h;
    h.controller->initProvider = [] { return json{{"text", "abc"}}; };
    h.controller->post({{"type", "setSelection"}, {"from", 0}, {"to", 0}});
    // holdKey returns true when it keeps the key; the second field sets ctrlKey on the key as
    // later sent.
    EXPECT_TRUE(h.controller->holdKey({"End", true}));
    for (const char* k : {"x", "y"})
        EXPECT_TRUE(h.controller->holdKey({k}));
    EXPECT_TRUE(h.page->scripts.empty());

    h.controller->handleMessage({{"type", "ready"}});
    // Held keys go as one heldKeys message after init and the queued setSelection, in press order.
    ASSERT_EQ(h.page->types(), (std::vector<std::string>{"init", "setSelection", "heldKeys"}));
    auto keys = h.page->messages()[2]["keys"];
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0]["key"], "End");
    EXPECT_EQ(keys[0]["ctrlKey"], true);
    EXPECT_EQ(keys[1]["key"], "x");
    EXPECT_EQ(keys[2]["key"], "y");
    // The held list is emptied once sent, so a later ready cannot repeat it.
    EXPECT_EQ(h.controller->heldKeyCount(), 0u);

    h.forget();
    // After ready with no press outstanding, holdKey returns false and the caller lets the page
    // take the key itself.
    EXPECT_FALSE(h.controller->holdKey({"z"}));
    h.controller->handleMessage({{"type", "ready"}}); // a reloaded page
    EXPECT_EQ(h.page->types(), std::vector<std::string>{"init"});
}

// A page whose answers to round trips come only when the test says.
class SlowPage : public vp::test::RecordingPage {
public:
    // Stores the continuation instead of running it, so the controller's round trip to the page
    // completes only when the test calls answer.
    void afterPostedMessages(std::function<void()> done) override {
        waiting.push_back(std::move(done));
    }
    // Answers the oldest round trip; false when none is waiting.
    bool answer() {
        if (waiting.empty())
            return false;
        // The callback is moved out and erased before it runs, because running it may ask again
        // and append to waiting.
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        done();
        return true;
    }
    // Oldest first; a test clears it to make answers that never come.
    std::vector<std::function<void()>> waiting;
};

// A controller on a slow page, with a clock the test moves by hand.
struct ClockedQueue {
    ClockedQueue() {
        // The lambda reads now at each call, so a test moves the controller's time by adding to
        // now instead of waiting.
        controller.clock = [this] { return now; };
        controller.setWebView(page);
        controller.initProvider = [] { return json{{"text", "abc"}}; };
    }
    std::shared_ptr<SlowPage> page = std::make_shared<SlowPage>();
    EditorController controller;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

// A click reaches the page in a queue of its own: keys pressed after it wait until the page
// reports the click, then go on in order, once.
TEST(EditorControllerQueue, KeysPressedAfterAClickWaitUntilThePageReportsIt) {
    auto page = std::make_shared<SlowPage>();
    // A shared_ptr, so the controller can be destroyed while the page still holds its round-trip
    // callbacks.
    auto controller = std::make_shared<EditorController>();
    controller->setWebView(page);
    controller->initProvider = [] { return json{{"text", "abc"}}; };
    controller->handleMessage({{"type", "ready"}});
    // Drops init so only later sends are checked.
    page->scripts.clear();
    EXPECT_FALSE(controller->holdKey({"a"})) << "no click: keys go to the page";

    // A double click: two presses.
    controller->pointerPressed();
    controller->pointerPressed();
    EXPECT_TRUE(controller->holdKey({"End", true}));
    EXPECT_TRUE(controller->holdKey({"Q"}));
    // The page answers, busy with other things: still held.
    ASSERT_TRUE(vp::test::runUntil([&] { return page->answer(); }, std::chrono::seconds(2)));
    controller->handleMessage({{"type", "pointerDown"}});
    EXPECT_TRUE(page->scripts.empty());
    EXPECT_TRUE(controller->holdKey({"R"}));
    controller->handleMessage({{"type", "pointerDown"}});
    ASSERT_EQ(page->types(), std::vector<std::string>{"heldKeys"});
    auto keys = page->messages()[0]["keys"];
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0]["key"], "End");
    EXPECT_EQ(keys[1]["key"], "Q");
    EXPECT_EQ(keys[2]["key"], "R");
    EXPECT_FALSE(controller->holdKey({"S"}));
    // A press the page reports twice (or one from before the count) holds nothing later.
    controller->handleMessage({{"type", "pointerDown"}});
    EXPECT_FALSE(controller->holdKey({"S"}));

    // A page that answers after its window went away finds nobody to tell.
    controller->pointerPressed();
    EXPECT_TRUE(controller->holdKey({"T"}));
    controller.reset();
    // Runs every pending callback after the controller is gone; the test only requires that this
    // finishes.
    while (page->answer()) {
    }
}

// Clicked before the page was ready: the held keys wait for the click too, after "init".
TEST(EditorControllerQueue, AClickBeforeReadyKeepsTheKeysUntilThePageReportsIt) {
    auto page = std::make_shared<SlowPage>();
    EditorController controller;
    controller.setWebView(page);
    controller.initProvider = [] { return json{{"text", "abc"}}; };
    // A press recorded before ready holds keys as one after it would; ready sends init but keeps x
    // held until the page reports the press.
    controller.pointerPressed();
    EXPECT_TRUE(controller.holdKey({"x"}));
    controller.handleMessage({{"type", "ready"}});
    EXPECT_EQ(page->types(), std::vector<std::string>{"init"});
    controller.handleMessage({{"type", "pointerDown"}});
    EXPECT_EQ(page->types(), (std::vector<std::string>{"init", "heldKeys"}));
}

// A ready page that keeps answering but never reports the press (it never had it) gets the
// keys after the limit; a page that does not answer keeps them held, and one that never
// answers what it was asked while loading is asked again once ready.
TEST(EditorControllerQueue, APressThePageNeverReportsHoldsKeysOnlyUntilTheLimit) {
    // The answer to the question asked while loading is lost; once ready the controller asks
    // again, and that answer, 10 s on, releases x. The second round shows the limit is inclusive:
    // one millisecond short keeps x held, while exactly kPressLimit releases it on the next
    // answer.
    ClockedQueue q;
    auto& page = q.page;
    auto& controller = q.controller;
    auto& now = q.now;
    auto answered = [&] {
        return vp::test::runUntil([&] { return page->answer(); }, std::chrono::seconds(2));
    };

    controller.pointerPressed();
    EXPECT_TRUE(controller.holdKey({"x"}));
    // Asked while loading; the answer never comes.
    ASSERT_TRUE(
        vp::test::runUntil([&] { return !page->waiting.empty(); }, std::chrono::seconds(2)));
    // Dropping the stored callback means the answer to the loading-time question never arrives.
    page->waiting.clear();
    controller.handleMessage({{"type", "ready"}});
    page->scripts.clear();
    // The test expects 10 s to exceed kPressLimit, so the next answer finds the press overdue.
    now += std::chrono::seconds(10);
    ASSERT_TRUE(answered());
    EXPECT_EQ(page->types(), std::vector<std::string>{"heldKeys"});
    EXPECT_FALSE(controller.holdKey({"y"}));

    page->scripts.clear();
    controller.pointerPressed();
    EXPECT_TRUE(controller.holdKey({"x"}));
    now += EditorController::kPressLimit - std::chrono::milliseconds(1);
    ASSERT_TRUE(answered());
    EXPECT_TRUE(page->scripts.empty());
    // Asked again a moment later.
    now += std::chrono::milliseconds(1);
    ASSERT_TRUE(answered());
    EXPECT_EQ(page->types(), std::vector<std::string>{"heldKeys"});
    EXPECT_FALSE(controller.holdKey({"y"}));
}

// A press lost before the page loaded, then a person clicking again and again (each click
// reported): the count never falls to zero, yet the keys go on once the limit has passed
// since presses began to go unseen, not since the last click.
TEST(EditorControllerQueue, ALostPressHoldsNoKeysForEverWhileThePersonGoesOnClicking) {
    // The lost press keeps the count at one or more, since each later click adds one and its
    // report removes one. The keys still go once kPressLimit has passed since the count first rose
    // above zero, so within 700 ms past the limit from the start.
    ClockedQueue q;
    auto& page = q.page;
    auto& controller = q.controller;
    auto& now = q.now;
    controller.pointerPressed(); // never reaches the page
    controller.handleMessage({{"type", "ready"}});
    page->scripts.clear();
    EXPECT_TRUE(controller.holdKey({"x"}));
    const auto start = now;
    bool released = false;
    for (int click = 0; click < 10 && !released; ++click) {
        now += std::chrono::milliseconds(700);
        controller.pointerPressed();
        controller.handleMessage({{"type", "pointerDown"}});
        // Each click's answer is where the controller may release; the loop stops at the first
        // heldKeys.
        ASSERT_TRUE(vp::test::runUntil([&] { return page->answer(); }, std::chrono::seconds(2)));
        released = page->types() == std::vector<std::string>{"heldKeys"};
    }
    EXPECT_TRUE(released);
    EXPECT_LE(now - start, EditorController::kPressLimit + std::chrono::milliseconds(700));
}

// A page that says how many keys it has had, as the test sets it.
class CountingPage : public vp::test::RecordingPage {
public:
    // Answers at once with keys; nullopt stands for a page that cannot say how many it has had.
    void keysHandled(uint64_t, std::function<void(std::optional<uint64_t>)> done) override {
        done(keys);
    }
    std::optional<uint64_t> keys = 0;
};

// Saving and closing wait until the page has had the keys let through to it: WebKit queues
// them behind a busy page, and the question overtakes them. A page that stops taking keys
// holds the wait back only for the limit; one loaded anew counts from none.
TEST(EditorControllerQueue, SettlingWaitsForTheKeysLetThroughToThePage) {
    // settle runs its callback once the page reports at least as many keys as keyPassedToPage
    // counted, asking again while it reports fewer; reporting 1 or 2 of 3 holds it back for the
    // 100 ms the loop runs.
    auto page = std::make_shared<CountingPage>();
    EditorController controller;
    controller.setWebView(page);
    controller.handleMessage({{"type", "ready"}});
    for (int i = 0; i < 3; ++i)
        controller.keyPassedToPage();
    bool settled = false;
    controller.settle([&] { settled = true; });
    for (uint64_t had : {1u, 2u}) {
        page->keys = had;
        vp::test::runFor(std::chrono::milliseconds(100));
        EXPECT_FALSE(settled) << "the page has had " << had << " of 3 keys";
    }
    page->keys = 3;
    ASSERT_TRUE(vp::test::runUntil([&] { return settled; }, std::chrono::seconds(2)));

    // A key that never arrives.
    controller.keyPassedToPage();
    settled = false;
    const auto start = std::chrono::steady_clock::now();
    controller.settle([&] { settled = true; });
    ASSERT_TRUE(vp::test::runUntil([&] { return settled; }, std::chrono::seconds(5)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, EditorController::kSettleLimit);

    // The page loaded again (its process ended): no key has gone to it yet.
    page->keys = 0;
    // A new ready resets the count of keys passed, so a page reporting 0 settles well within the
    // limit.
    controller.handleMessage({{"type", "ready"}});
    settled = false;
    controller.settle([&] { settled = true; });
    ASSERT_TRUE(vp::test::runUntil([&] { return settled; }, EditorController::kSettleLimit / 2));

    // A page that cannot tell holds nothing back.
    controller.keyPassedToPage();
    // With nullopt the settle completes without waiting out the limit.
    page->keys.reset();
    settled = false;
    controller.settle([&] { settled = true; });
    ASSERT_TRUE(vp::test::runUntil([&] { return settled; }, EditorController::kSettleLimit / 2));
}

// Commands given after keys say how many keys went to the page before them, so the page
// applies them after those keys; other messages, and commands before any key, do not.
TEST(EditorControllerQueue, CommandsCarryTheKeysLetThroughBeforeThem) {
    // afterKeys is the number of keyPassedToPage calls so far, added to commands only once at
    // least one key has passed: undo before any key has none, format and setSelection carry 2, and
    // patchText is not a command.
    BridgeHarness h;
    h.controller->handleMessage({{"type", "ready"}});
    h.forget();
    h.controller->post({{"type", "undo"}});
    h.controller->keyPassedToPage();
    h.controller->keyPassedToPage();
    h.controller->post({{"type", "format"}, {"action", "bold"}});
    h.controller->setSelection(1, 0);
    h.controller->patchText("x");
    auto sent = h.page->messages();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_FALSE(sent[0].contains("afterKeys")) << sent[0].dump();
    EXPECT_EQ(sent[1].value("afterKeys", -1), 2) << sent[1].dump();
    EXPECT_EQ(sent[2].value("afterKeys", -1), 2) << sent[2].dump();
    EXPECT_FALSE(sent[3].contains("afterKeys")) << sent[3].dump();
}

// After a click the page has not had yet, commands wait with the held keys, and everything
// goes on in the order given.
TEST(EditorControllerQueue, CommandsAfterAClickWaitWithTheKeysInTheOrderGiven) {
    // With a press unreported, commands queue among the held keys while other messages such as
    // setAppearance go at once. On the report the queue flushes in order, each run of keys between
    // commands becoming its own heldKeys message: a and b after format, c after undo.
    BridgeHarness h;
    h.controller->handleMessage({{"type", "ready"}});
    h.forget();
    h.controller->pointerPressed();
    h.controller->post({{"type", "format"}, {"action", "bold"}});
    EXPECT_TRUE(h.controller->holdKey({"a"}));
    EXPECT_TRUE(h.controller->holdKey({"b"}));
    h.controller->post({{"type", "undo"}});
    EXPECT_TRUE(h.controller->holdKey({"c"}));
    h.controller->post({{"type", "setAppearance"}, {"appearance", "dark"}});
    EXPECT_EQ(h.page->types(), std::vector<std::string>{"setAppearance"}) << "not a command";
    h.controller->handleMessage({{"type", "pointerDown"}});
    auto sent = h.page->messages();
    ASSERT_EQ(h.page->types(), (std::vector<std::string>{"setAppearance", "format", "heldKeys",
                                                         "undo", "heldKeys"}));
    EXPECT_EQ(sent[2]["keys"].size(), 2u);
    EXPECT_EQ(sent[4]["keys"].size(), 1u);
    EXPECT_EQ(sent[4]["keys"][0]["key"], "c");
}

TEST(EditorControllerQueue, ReadyWithoutInitProviderSendsOnlyTheQueue) {
    // Without initProvider no init is sent; each message becomes a call to window.__vpReceive with
    // compact JSON.
    BridgeHarness h;
    h.controller->post({{"type", "undo"}});
    h.controller->handleMessage({{"type", "ready"}});
    EXPECT_EQ(h.page->scripts, std::vector<std::string>{R"(window.__vpReceive({"type":"undo"}))"});
}

TEST(EditorControllerQueue, FindMatchesPostedBeforeReadyWaitForIt) {
    BridgeHarness h;
    // Matches are given as (start, length) and sent as from/to ranges; before ready they wait in
    // the queue.
    h.controller->showFindMatches({{0, 1}}, 0);
    EXPECT_TRUE(h.page->scripts.empty());
    h.controller->handleMessage({{"type", "ready"}});
    EXPECT_EQ(
        h.page->scripts,
        std::vector<std::string>{
            R"(window.__vpReceive({"currentIndex":0,"ranges":[{"from":0,"to":1}],"type":"find"}))"});
}

TEST(EditorControllerSend, ScriptsAreCompactAndFailuresQuiet) {
    // Scripts are compared as exact strings, so member order is part of what is checked: the find
    // message keeps type first, the others come out sorted. setSelection(3, 4) and the pair (10,
    // 1) show that the second number is a length added to the first.
    BridgeHarness h;
    h.ready("");
    h.controller->post({{"type", "undo"}});
    h.controller->showFindMatches({{2, 3}, {10, 1}}, -1);
    h.controller->setSelection(3, 4);
    h.controller->resolveImage(5, "");
    EXPECT_EQ(
        h.page->scripts,
        (std::vector<std::string>{
            R"(window.__vpReceive({"type":"undo"}))",
            R"(window.__vpReceive({"type":"find","ranges":[{"from":2,"to":5},{"from":10,"to":11}],"currentIndex":-1}))",
            R"(window.__vpReceive({"from":3,"to":7,"type":"setSelection"}))",
            R"(window.__vpReceive({"dataURL":"","id":5,"type":"resolveImage"}))",
        }));

    // A message that cannot be serialised is dropped without a word.
    h.forget();
    // A lone byte 0xE9 is not valid UTF-8; the JSON library's serialiser rejects it, and the
    // controller drops the message with no script and no log.
    h.controller->post({{"type", "setText"}, {"text", "caf\xE9"}});
    EXPECT_TRUE(h.page->scripts.empty());
    EXPECT_TRUE(h.logs.empty());

    // An evaluation error is logged.
    h.page->failWith = "ReferenceError: __vpReceive is not defined";
    h.controller->post({{"type", "redo"}});
    EXPECT_EQ(h.logLines(),
              std::vector<std::string>{
                  "error: evaluateJavaScript failed: ReferenceError: __vpReceive is not defined"});

    // With the page gone, messages go nowhere.
    h.forget();
    // With the harness's page released, neither the post nor the full-text request after the
    // mismatch is sent or logged.
    h.page.reset();
    h.controller->post({{"type", "redo"}});
    h.controller->handleMessage({{"type", "docChecksum"}, {"length", 1}, {"hash", 1}});
    EXPECT_TRUE(h.logs.size() == 1); // the mismatch line, nothing about sending
}

TEST(EditorControllerMessages, IncidentsReachTheIncidentLog) {
    // Without the harness's hook the incident goes to the real IncidentLog; flush writes it out
    // before the file is read. The title sits between the log's separators, and the payload's
    // member appears as "n" : 2.
    EditorController controller; // no hook: the real incident log
    controller.handleMessage({{"type", "incident"}, {"kind", "render"}, {"n", 2}});
    vp::services::IncidentLog::flush();
    std::string log = vp::test::readFile(vp::services::IncidentLog::logFile());
    EXPECT_NE(log.find(" \xC2\xB7 render \xC2\xB7 "), std::string::npos) << log;
    EXPECT_NE(log.find("\"n\" : 2"), std::string::npos) << log;
}

// The clock starts at zero and moves 1 ms per step, so the loop covers 200 s. After the first
// request, each heal that does not bring the checksums together doubles the wait, 0.5, 1, 2, 4, 8,
// 16 s, then holds at 30 s: 31.5 s for the first seven requests, leaving room for about six more.
// Only the first mismatch and the first failed heal are logged.
TEST(EditorControllerChecksum, AHealThatDoesNotConvergeBacksOffAndLogsOnce) {
    BridgeHarness h;
    auto now = std::chrono::steady_clock::time_point{};
    h.controller->clock = [&] { return now; };
    h.ready("abc");
    // A page whose full text never brings the copies together: it answers every request
    // with a full text and a checksum that still differs, as fast as it can.
    const json stale = {{"type", "docChecksum"}, {"length", 3}, {"hash", 1}};
    std::vector<double> requestTimes;
    for (int step = 0; step < 200000; ++step) {
        size_t before = h.page->scripts.size();
        h.controller->handleMessage(stale);
        // A stale checksum is answered with a full text only when it produced a request, as a page
        // that replies at once would.
        if (h.page->scripts.size() > before) {
            requestTimes.push_back(std::chrono::duration<double>(now.time_since_epoch()).count());
            h.controller->handleMessage({{"type", "docFull"}, {"text", "abc"}});
        }
        now += std::chrono::milliseconds(1);
    }
    // 200 s of chatter: asked at 0, then after 0.5, 1, 2, 4 ... and at most every 30 s.
    ASSERT_GE(requestTimes.size(), 6u);
    EXPECT_LE(requestTimes.size(), 14u);
    for (size_t i = 1; i < requestTimes.size(); ++i) {
        double gap = requestTimes[i] - requestTimes[i - 1];
        // Gap i must be at least 0.5 × 2^(i−1) s for i from 1 to 6 (0.5 to 16 s), and 30 s from
        // then on.
        EXPECT_GE(gap, i < 7 ? 0.5 * (1 << (i - 1)) : 30.0) << i;
        EXPECT_LE(gap, 30.01) << i;
    }
    EXPECT_EQ(h.logLines(),
              (std::vector<std::string>{
                  "error: Doc checksum mismatch (len 3 vs 3) \u2014 self-healing via full text",
                  "error: Doc checksum still differs after the full text \u2014 retrying with "
                  "back-off"}));

    // Once a checksum agrees, the next drift is healed at once and logged again.
    h.forget();
    auto units = vp::utf16::fromUtf8("abc");
    // A matching checksum ends the back-off, so the next stale one requests at once and logs the
    // first line again.
    h.controller->handleMessage(
        {{"type", "docChecksum"}, {"length", 3}, {"hash", EditorController::textHash(units)}});
    h.controller->handleMessage(stale);
    EXPECT_EQ(h.page->types(), std::vector<std::string>{"requestFullText"});
    EXPECT_EQ(h.logLines().size(), 1u);
}
