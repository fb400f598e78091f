// The real editor page in WebKitGTK, driven as the application drives it: real key
// presses in each pane, every application-to-page message, and untrusted documents.
#include "common/Utf16.h"
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <cmath>
#include <gtest/gtest.h>

using nlohmann::json;
using vp::test::PageHost;
using vp::test::runFor;
using vp::test::runUntil;
using namespace std::chrono_literals;

namespace {

uint32_t djb2(const std::u16string& s) {
    uint32_t h = 5381;
    for (char16_t u : s)
        h = h * 33u + u;
    return h;
}

// The "heldKeys" message the application sends for keys it held: (key, with Ctrl) each.
json heldKeysMessage(const std::vector<std::pair<std::string, bool>>& keys) {
    json list = json::array();
    for (const auto& [key, ctrl] : keys)
        list.push_back({{"key", key},
                        {"ctrlKey", ctrl},
                        {"shiftKey", false},
                        {"altKey", false},
                        {"metaKey", false}});
    return json{{"type", "heldKeys"}, {"keys", list}};
}

class EditorPage : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.load()); }

    void start(const std::string& text, json fields = json::object()) {
        ASSERT_TRUE(host.init(text, std::move(fields)));
        host.clearMessages();
    }

    json js(const std::string& script) { return host.eval(script); }
    std::string pageText() { return js("window.__vpDebug.text()").get<std::string>(); }
    bool rendered() {
        return runUntil([&] { return js("!window.__vpDebug.pendingRender()") == true; }, 10s);
    }
    // Waits until the page has gone quiet and its checksum agrees with the host's copy.
    // The page sends a checksum once typing pauses (and none while nothing changes).
    bool checksumAfterLastEdit() {
        long lastDelta = -1, lastSum = -1;
        const auto& all = host.messages();
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].value("type", "") == "docDelta")
                lastDelta = long(i);
            if (all[i].value("type", "") == "docChecksum")
                lastSum = long(i);
        }
        return lastSum > lastDelta && (lastDelta >= 0 || lastSum >= 0);
    }
    void expectInStep() {
        if (host.messagesOfType("docDelta").empty())
            host.fullText();
        ASSERT_TRUE(runUntil([&] { return checksumAfterLastEdit(); }, 8s));
        auto sum = host.messagesOfType("docChecksum").back();
        auto full = host.fullText();
        ASSERT_TRUE(full);
        EXPECT_TRUE(host.mirrorHealthy());
        EXPECT_EQ(host.mirror(), *full);
        EXPECT_EQ(*full, pageText());
        auto mirror = host.mirror16();
        EXPECT_EQ(sum["length"].get<size_t>(), mirror.size());
        EXPECT_EQ(sum["hash"].get<uint32_t>(), djb2(mirror));
    }
    // Split view of `text`, on a page as slow as a loaded machine makes it: the rendered pane
    // finds no blocks past the view until something needs them. Ctrl+End there and "END"
    // typed: the keys wait for the end of the text.
    void typeAtAnEndNotFoundYet(const std::string& text) {
        ASSERT_TRUE(host.load());
        js("(() => { const r = window.__vpDebug.rendered; r.work = () => { r.working = false; }; "
           "})()");
        ASSERT_TRUE(host.init(text, {{"viewMode", "split"}}, false));
        ASSERT_TRUE(runUntil([&] { return js("window.__vpDebug.screenReady()") == true; }, 20s));
        host.focus("#rendered");
        ASSERT_TRUE(host.pressKey("ctrl+End"));
        ASSERT_TRUE(host.typeKeys("END"));
        ASSERT_EQ(js("!!window.__vpDebug.rendered.waitingFor"), true);
    }
    // Puts the caret of the rendered pane at a source offset and focuses it.
    void caretInRendered(size_t offset) {
        host.focus("#rendered");
        js("window.__vpDebug.rendered.placeCaret(" + std::to_string(offset) + ")");
    }

    PageHost host;
};

TEST_F(EditorPage, KeysTypedInSourcePaneArriveAsDeltasThatKeepTheHostCopyEqual) {
    start("Hello\nworld\n");
    host.focus(".cm-content");
    host.send({{"type", "setSelection"}, {"from", 5}, {"to", 5}});
    ASSERT_TRUE(host.typeKeys(", dear"));
    ASSERT_TRUE(host.pressKey("Return"));
    ASSERT_TRUE(host.typeKeys("new line"));
    ASSERT_TRUE(host.pressKey("BackSpace"));
    host.send({{"type", "setSelection"}, {"from", 26}, {"to", 26}});
    ASSERT_TRUE(host.typeKeys("end"));
    EXPECT_EQ(pageText(), "Hello, dear\nnew lin\nworld\nend");
    EXPECT_GE(host.messagesOfType("docDelta").size(), 10u);
    expectInStep();
    // Every delta is ascending and non-overlapping in offsets of the text before it.
    for (auto& d : host.messagesOfType("docDelta")) {
        long last = -1;
        for (auto& c : d["changes"]) {
            EXPECT_GE(c[0].get<long>(), last);
            last = c[1].get<long>();
        }
    }
    // Undo through the bridge, then redo: both arrive as deltas too.
    host.send({{"type", "undo"}});
    runUntil([&] { return pageText() != "Hello, dear\nnew lin\nworld\nend"; }, 2s);
    host.send({{"type", "redo"}});
    runUntil([&] { return pageText() == "Hello, dear\nnew lin\nworld\nend"; }, 2s);
    EXPECT_EQ(pageText(), "Hello, dear\nnew lin\nworld\nend");
    expectInStep();
}

TEST_F(EditorPage, NonAsciiTextCountsUtf16Units) {
    start("a😀b\n");
    host.focus(".cm-content");
    host.send({{"type", "setSelection"}, {"from", 3}, {"to", 3}});
    // Characters outside the X keymap go through the editing layer instead of xdotool.
    js("document.execCommand('insertText', false, 'é')");
    runUntil([&] { return pageText() == "a😀éb\n"; }, 2s);
    auto deltas = host.messagesOfType("docDelta");
    ASSERT_FALSE(deltas.empty());
    EXPECT_EQ(deltas.back()["changes"], json::parse(R"([[3,3,"é"]])"));
    expectInStep();
}

TEST_F(EditorPage, TypingInRenderedPaneChangesOnlyTheSourceOfItsBlock) {
    const std::string first = "# Title *one*\n\n";
    const std::string second = "Some **bold** and `code`   \nnext_line here\n\n";
    const std::string third = "- item\\* with &amp; entity\n- [ ] task\n";
    start(first + second + third);
    // Inside the bold text of the second block: "Some **bo|ld**".
    caretInRendered(first.size() + 9);
    ASSERT_TRUE(host.typeKeys("X*_"));
    rendered();
    std::string expect2 = "Some **boX\\*\\_ld** and `code`   \nnext_line here\n\n";
    EXPECT_EQ(pageText(), first + expect2 + third);
    // Delete backwards over what was typed and one more letter.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(host.pressKey("BackSpace"));
    rendered();
    EXPECT_EQ(pageText(), first + "Some **bld** and `code`   \nnext_line here\n\n" + third);
    EXPECT_EQ(js("document.querySelector('#rendered strong').textContent"), "bld");
    // Inside inline code nothing is escaped.
    caretInRendered(first.size() + std::string("Some **bld** and `co").size());
    ASSERT_TRUE(host.typeKeys("*"));
    rendered();
    EXPECT_EQ(pageText(), first + "Some **bld** and `co*de`   \nnext_line here\n\n" + third);
    expectInStep();
}

// Backspace at the start of a block, item or paragraph, or Delete at the end of one, joins the
// two texts and keeps the marks around them: the closing `**` or link target of the one, the
// opening marks of the other (they were deleted with the blank line, leaving broken
// Markdown; within a list nothing happened).
TEST_F(EditorPage, JoiningTwoBlocksInRenderedPaneKeepsTheirMarks) {
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    } cases[] = {
        {"a [link](http://x.example)\n\nWord two\n", "BackSpace",
         "a [link](http://x.example)Word two\n"},
        {"a **bold**\n\nWord two\n", "BackSpace", "a **bold**Word two\n"},
        {"a b\n\n**Word** two\n", "BackSpace", "a b**Word** two\n"},
        {"a *b*\n\n- Word two\n", "BackSpace", "a *b*Word two\n"},
        {"a `code`\n\n# Word two\n", "Delete", "a `code`Word two\n"},
        // Within one list or quote: an item or paragraph joins the one before it.
        {"- item *one*\n- Word two\n", "BackSpace", "- item *one*Word two\n"},
        {"> a **b**\n>\n> Word two\n", "BackSpace", "> a **b**Word two\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(host.load());
        start(c.text);
        ASSERT_TRUE(rendered());
        const std::string text = c.text;
        caretInRendered(std::string(c.key) == "Delete" ? text.find('\n') : text.find("Word"));
        ASSERT_TRUE(host.pressKey(c.key));
        const std::string expected = c.expected;
        EXPECT_TRUE(runUntil([&] { return pageText() == expected; }, 3s))
            << "[" << pageText() << "]";
        expectInStep();
    }
}

// Joining a paragraph with a code block or a table would pull the fence or pipes into its
// text (an unclosed fence then takes in the rest of the document): the caret moves across
// instead, and the next key lands there. A rule goes whole.
TEST_F(EditorPage, BackspaceOrDeleteNextToCodeOrTableMovesTheCaretAndRemovesARuleWhole) {
    const std::string fence = "Para\n\n```\ncode\n```\n\nAfter\n";
    const std::string indented = "Para\n\n    code\n\nAfter\n";
    const std::string table = "Para\n\n| a | b |\n|---|---|\n| c | d |\n\nAfter\n";
    const std::string rule = "Para\n\n---\n\nAfter\n";
    struct Case {
        std::string text;
        const char* key;
        size_t at;
        std::string expected;
        size_t caret;
    } cases[] = {
        {fence, "Delete", 4, fence, 10},
        {fence, "BackSpace", fence.find("After"), fence, 14},
        {indented, "BackSpace", indented.find("After"), indented, 14},
        {table, "Delete", 4, table, 8},
        {table, "BackSpace", table.find("After"), table, 33},
        {rule, "Delete", 4, "Para\n\nAfter\n", 6},
        {rule, "BackSpace", rule.find("After"), "Para\n\nAfter\n", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + c.key);
        ASSERT_TRUE(host.load());
        start(c.text);
        ASSERT_TRUE(rendered());
        caretInRendered(c.at);
        ASSERT_TRUE(host.pressKey(c.key));
        ASSERT_TRUE(host.typeKeys("Z"));
        const std::string expected =
            c.expected.substr(0, c.caret) + "Z" + c.expected.substr(c.caret);
        EXPECT_TRUE(runUntil([&] { return pageText() == expected; }, 3s))
            << "[" << pageText() << "]";
        expectInStep();
    }
}

TEST_F(EditorPage, EnterInRenderedListContinuesTheListAndCheckboxTogglesTheTask) {
    start("Intro\n\n- one\n- [ ] two\n");
    caretInRendered(std::string("Intro\n\n- one").size());
    ASSERT_TRUE(host.pressKey("Return"));
    ASSERT_TRUE(host.typeKeys("mid"));
    rendered();
    EXPECT_EQ(pageText(), "Intro\n\n- one\n- mid\n- [ ] two\n");
    js("document.querySelector('#rendered input.task-list-item-checkbox').click()");
    rendered();
    EXPECT_EQ(pageText(), "Intro\n\n- one\n- mid\n- [x] two\n");
    expectInStep();
}

TEST_F(EditorPage, OpeningAndAskingForTheTextGivesBackTheSameBytes) {
    const std::string text =
        "Title\r\n=====\r\n\r\ntabs\there  \r\n* odd  *list*\n\n\n\n```\n unclosed fence\n";
    start(text);
    auto full = host.fullText();
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, text);
    EXPECT_TRUE(host.messagesOfType("docDelta").empty());
}

TEST_F(EditorPage, TextFromTheApplicationIsNeverEchoedBack) {
    start("one\ntwo\nthree\n");
    host.focus(".cm-content");
    host.send({{"type", "setSelection"}, {"from", 9}, {"to", 9}});
    host.send({{"type", "setText"}, {"text", "one\ntwo\nthree\nfour\n"}});
    host.send({{"type", "patchText"}, {"text", "zero\none\ntwo\nthree\nfour\n"}});
    runUntil([&] { return pageText() == "zero\none\ntwo\nthree\nfour\n"; }, 3s);
    EXPECT_EQ(pageText(), "zero\none\ntwo\nthree\nfour\n");
    runFor(400ms);
    EXPECT_TRUE(host.messagesOfType("docDelta").empty());
    // The caret stayed on the same word ("th|ree"), now five units later.
    EXPECT_EQ(js("window.__vpDebug.view.state.selection.main.head"), 14);
    // A fresh init replaces the history too: undo has nothing to undo.
    ASSERT_TRUE(host.init("fresh"));
    host.send({{"type", "undo"}});
    runFor(200ms);
    EXPECT_EQ(pageText(), "fresh");
}

TEST_F(EditorPage, SettingsMessagesChangeThePage) {
    start("# A\n\ntext\n",
          {{"lineNumbers", false}, {"scrollSync", false}, {"viewMode", "editorOnly"}});
    EXPECT_EQ(js("document.getElementById('app').dataset.mode"), "editorOnly");
    EXPECT_EQ(js("!!document.querySelector('.cm-lineNumbers')"), false);
    EXPECT_EQ(js("document.getElementById('sync-toggle').getAttribute('aria-pressed')"), "false");
    EXPECT_EQ(js("getComputedStyle(document.getElementById('rendered-pane')).display"), "none");

    host.send({{"type", "setViewMode"}, {"mode", "previewOnly"}});
    host.send({{"type", "setLineNumbers"}, {"enabled", true}});
    host.send({{"type", "setScrollSync"}, {"enabled", true}});
    host.send({{"type", "setAppearance"}, {"appearance", "dark"}});
    EXPECT_EQ(js("document.getElementById('app').dataset.mode"), "previewOnly");
    EXPECT_EQ(js("getComputedStyle(document.getElementById('source-pane')).display"), "none");
    EXPECT_EQ(js("!!document.querySelector('.cm-lineNumbers')"), true);
    EXPECT_EQ(js("document.getElementById('sync-toggle').getAttribute('aria-pressed')"), "true");
    EXPECT_EQ(js("getComputedStyle(document.body).backgroundColor"), "rgb(30, 30, 30)");
    host.send({{"type", "setAppearance"}, {"appearance", "light"}});
    EXPECT_EQ(js("getComputedStyle(document.body).backgroundColor"), "rgb(255, 255, 255)");
    host.send({{"type", "setViewMode"}, {"mode", "bogus"}});
    EXPECT_EQ(js("document.getElementById('app').dataset.mode"), "previewOnly");

    host.send({{"type", "setViewMode"}, {"mode", "split"}});
    host.send({{"type", "init"},
               {"text", "x"},
               {"viewMode", "split"},
               {"appearance", "system"},
               {"splitFraction", 0.3},
               {"scrollSync", true},
               {"lineNumbers", true}});
    runUntil([&] { return pageText() == "x"; }, 2s);
    double width =
        js("document.getElementById('source-pane').getBoundingClientRect().width").get<double>();
    double all = js("document.getElementById('app').getBoundingClientRect().width").get<double>();
    EXPECT_NEAR(width / all, 0.3, 0.01);
}

TEST_F(EditorPage, PageControlsReportToTheApplication) {
    start("text\n");
    // The divider, dragged with pointer events.
    auto box = js("(() => { const r = document.getElementById('divider').getBoundingClientRect();"
                  " return [r.left, r.top + 200]; })()");
    int x = box[0].get<int>(), y = box[1].get<int>();
    host.focus("#rendered");
    ASSERT_TRUE(host.pressKey("Escape"));
    EXPECT_EQ(host.messagesOfType("escapePressed").size(), 1u);
    js("(() => { const d = document.getElementById('divider'); const o = {pointerId: 1, bubbles: "
       "true, clientX: " +
       std::to_string(x) + ", clientY: " + std::to_string(y) +
       "}; d.dispatchEvent(new PointerEvent('pointerdown', o)); o.clientX -= 240;"
       " d.dispatchEvent(new PointerEvent('pointermove', o)); d.dispatchEvent(new "
       "PointerEvent('pointerup', o)); })()");
    auto fractions = host.messagesOfType("splitFractionChanged");
    ASSERT_EQ(fractions.size(), 1u);
    EXPECT_NEAR(fractions[0]["fraction"].get<double>(), (x - 240.0) / 1200.0, 0.02);
    js("document.getElementById('sync-toggle').click()");
    EXPECT_EQ(host.messagesOfType("scrollSyncToggled").size(), 1u);
    // The page waits for the application's answer before it changes.
    EXPECT_EQ(js("document.getElementById('sync-toggle').getAttribute('aria-pressed')"), "true");
}

TEST_F(EditorPage, FindHighlightsRevealsAndSelects) {
    std::string text = "alpha beta\n\n";
    for (int i = 0; i < 200; ++i)
        text += "filler line " + std::to_string(i) + "\n\n";
    text += "the beta end\n";
    start(text);
    size_t last = text.rfind("beta");
    host.send({{"type", "find"},
               {"ranges", {{{"from", 6}, {"to", 10}}, {{"from", last}, {"to", last + 4}}}},
               {"currentIndex", 1}});
    host.send({{"type", "findReveal"}, {"index", 1}});
    runFor(200ms);
    EXPECT_EQ(js("document.querySelectorAll('.cm-content .vp-find:not(.vp-find-current)').length"),
              1);
    EXPECT_EQ(js("CSS.highlights.get('vp-find-current').size"), 1);
    EXPECT_EQ(js("CSS.highlights.get('vp-find-current').values().next().value.toString()"), "beta");
    // Both panes scrolled to the last match.
    EXPECT_GT(js("window.__vpDebug.view.scrollDOM.scrollTop").get<double>(), 1000);
    EXPECT_GT(js("document.getElementById('rendered-pane').scrollTop").get<double>(), 1000);
    EXPECT_EQ(js("document.querySelector('.cm-content .vp-find-current').textContent"), "beta");
    // The rendered pane holds only the blocks near the view: the first match is marked
    // when it comes into view again.
    host.send({{"type", "setScrollSync"}, {"enabled", false}});
    js("document.getElementById('rendered-pane').scrollTop = 0");
    ASSERT_TRUE(runUntil([&] { return js("CSS.highlights.get('vp-find').size") == 1; }, 2s));
    EXPECT_EQ(js("CSS.highlights.get('vp-find').values().next().value.toString()"), "beta");
    host.send({{"type", "findClear"}});
    host.send({{"type", "setSelection"}, {"from", 6}, {"to", 10}});
    runFor(100ms);
    EXPECT_EQ(js("document.querySelectorAll('.cm-content .vp-find').length"), 0);
    EXPECT_EQ(js("CSS.highlights.get('vp-find-current').size"), 0);
    EXPECT_EQ(js("[window.__vpDebug.view.state.selection.main.from, "
                 "window.__vpDebug.view.state.selection.main.to]"),
              json::parse("[6,10]"));
    auto sel = host.messagesOfType("selectionChanged");
    ASSERT_FALSE(sel.empty());
    EXPECT_EQ(sel.back()["from"], 6);
    EXPECT_EQ(sel.back()["to"], 10);
}

TEST_F(EditorPage, FormattingActionsApplyToTheFocusedPaneAndToggle) {
    start("make this bold\n\nsecond para\n");
    host.focus(".cm-content");
    host.send({{"type", "setSelection"}, {"from", 5}, {"to", 9}});
    host.send({{"type", "format"}, {"action", "bold"}});
    runFor(100ms);
    EXPECT_EQ(pageText(), "make **this** bold\n\nsecond para\n");
    host.send({{"type", "format"}, {"action", "bold"}});
    runFor(100ms);
    EXPECT_EQ(pageText(), "make this bold\n\nsecond para\n");
    host.send({{"type", "format"}, {"action", "link"}});
    runFor(100ms);
    EXPECT_EQ(pageText(), "make [this](url) bold\n\nsecond para\n");
    EXPECT_EQ(
        js("window.__vpDebug.view.state.sliceDoc(window.__vpDebug.view.state.selection.main.from,"
           " window.__vpDebug.view.state.selection.main.to)"),
        "url");
    host.send({{"type", "format"}, {"action", "bulletList"}});
    host.send({{"type", "format"}, {"action", "indent"}});
    runFor(100ms);
    EXPECT_EQ(pageText(), "  - make [this](url) bold\n\nsecond para\n");
    host.send({{"type", "format"}, {"action", "outdent"}});
    host.send({{"type", "format"}, {"action", "bulletList"}});
    runFor(100ms);
    EXPECT_EQ(pageText(), "make [this](url) bold\n\nsecond para\n");

    // In the rendered pane: select "second" there and make it italic, then code.
    host.focus("#rendered");
    size_t p = std::string("make [this](url) bold\n\n").size();
    js("window.__vpDebug.rendered.selectSource(" + std::to_string(p) + ", " +
       std::to_string(p + 6) + ")");
    runFor(100ms);
    host.send({{"type", "format"}, {"action", "italic"}});
    runFor(100ms);
    EXPECT_EQ(pageText(), "make [this](url) bold\n\n*second* para\n");
    EXPECT_EQ(js("document.querySelector('#rendered em').textContent"), "second");
    host.send({{"type", "format"}, {"action", "strikethrough"}});
    runFor(100ms);
    EXPECT_EQ(pageText(), "make [this](url) bold\n\n*~~second~~* para\n");
    expectInStep();
}

TEST_F(EditorPage, ImagesAreAskedForAndShownOrMarkedMissing) {
    const std::string png =
        "data:image/"
        "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
        "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
    ASSERT_TRUE(host.init(
        "![local](pics/a.png) ![gone](b.png) ![web](https://example.org/x.png) ![inline](" + png +
        ")\n"));
    auto requests = host.messagesOfType("requestImage");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["src"], "pics/a.png");
    EXPECT_EQ(requests[1]["src"], "b.png");
    host.send({{"type", "resolveImage"}, {"id", requests[0]["id"]}, {"dataURL", png}});
    host.send({{"type", "resolveImage"}, {"id", requests[1]["id"]}, {"dataURL", ""}});
    runFor(100ms);
    EXPECT_EQ(js("[...document.querySelectorAll('.vp-image')].map(b => b.dataset.state)"),
              json::parse(R"(["loaded","missing","remote"])"));
    EXPECT_EQ(js("document.querySelectorAll('#rendered img[src^=\"data:\"]').length"), 2);
    // Retrying asks again only for the missing one.
    host.clearMessages();
    host.send({{"type", "retryImages"}});
    runFor(100ms);
    requests = host.messagesOfType("requestImage");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["src"], "b.png");
}

TEST_F(EditorPage, DocumentContentRunsNoScriptAndNavigatesNowhere) {
    start("<script>window.__pwned = 1</script>\n\n"
          "<img src=x onerror=\"window.__pwned = 2\">\n\n"
          "Inline <b onmouseover=\"window.__pwned = 3\">x</b> "
          "[js](javascript:window.__pwned=4) [vb](vbscript:msgbox) "
          "[data](data:text/html,<script>1</script>) "
          "<javascript:alert(5)> [web](https://example.org/page)\n\n"
          "![img](javascript:window.__pwned=6)\n");
    runFor(300ms);
    EXPECT_EQ(js("typeof window.__pwned"), "undefined");
    EXPECT_EQ(js("document.querySelectorAll('#rendered script, #rendered b, #rendered [onerror], "
                 "#rendered [onmouseover]').length"),
              0);
    EXPECT_NE(
        js("document.getElementById('rendered').textContent").get<std::string>().find("<script>"),
        std::string::npos);
    EXPECT_EQ(js("[...document.querySelectorAll('#rendered a')].map(a => a.getAttribute('href'))"),
              json::parse(R"(["https://example.org/page"])"));
    std::string before = js("location.href").get<std::string>();
    js("document.querySelectorAll('#rendered a').forEach(a => a.dispatchEvent(new "
       "MouseEvent('click', "
       "{bubbles: true, cancelable: true, ctrlKey: true})))");
    js("document.querySelectorAll('#rendered a').forEach(a => a.dispatchEvent(new "
       "MouseEvent('click', "
       "{bubbles: true, cancelable: true})))");
    runFor(300ms);
    EXPECT_EQ(js("location.href"), before);
    EXPECT_EQ(js("typeof window.__pwned"), "undefined");
    auto opened = host.messagesOfType("openURL");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["url"], "https://example.org/page");
    EXPECT_TRUE(host.messagesOfType("incident").empty());
}

} // namespace

namespace {

// Edits typed anywhere keep the rendered blocks equal to a full render of the text,
// although only the blocks around each edit are parsed again.
TEST_F(EditorPage, IncrementalRenderingMatchesAFullRender) {
    start("# Doc\n\npara *one*\n\n- a\n- b\n\n```\ncode\n```\n\n> quote\n\n[ref]: "
          "https://r.example\n\nend [x][ref]\n");
    const char* script = R"JS((() => {
      const v = window.__vpDebug.view;
      const inserts = ['x', '\n', '\n\n', '- ', '```', '# ', '*', '**b**', '> ', '1. ', '|a|b|\n|-|-|\n', '[ref]: u\n', ''];
      const problems = [];
      for (const start of [7, 42, 1234]) {
      let seed = start;
      const rnd = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n; };
      for (let i = 0; i < 300 && problems.length === 0; i++) {
        const len = v.state.doc.length;
        const from = rnd(len + 1);
        const to = Math.min(len, from + (rnd(4) === 0 ? rnd(12) : 0));
        v.dispatch({ changes: { from, to, insert: inserts[rnd(inserts.length)] } });
        if (i % 3 === 0) problems.push(...window.__vpDebug.check().map((p) => `seed ${start} step ${i}: ${p}`));
      }
      }
      return problems;
    })())JS";
    EXPECT_EQ(js(script), json::array());
    expectInStep();
}

} // namespace

namespace {

TEST_F(EditorPage, ScrollSyncFollowsTheSourcePositionOnlyWhileSwitchedOn) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += (i % 10 == 0 ? "## Heading " : "Paragraph ") + std::to_string(i) + "\n\n";
    start(text);
    // Line 400 (0-based) holds "Paragraph 200".
    js("(() => { const v = window.__vpDebug.view; v.scrollDOM.scrollTop = "
       "v.lineBlockAt(v.state.doc.line(401).from).top; })()");
    runFor(300ms);
    auto topLine = [&] { return int(js("window.__vpDebug.rendered.topLine()").get<double>()); };
    EXPECT_NEAR(topLine(), 400, 4);
    host.send({{"type", "setScrollSync"}, {"enabled", false}});
    js("window.__vpDebug.view.scrollDOM.scrollTop = 0");
    runFor(300ms);
    EXPECT_NEAR(topLine(), 400, 4);
    // Switching it on again brings the rendered pane to the source position.
    host.send({{"type", "setScrollSync"}, {"enabled", true}});
    runFor(300ms);
    EXPECT_LE(topLine(), 2);

    // A busy page: the rendered pane's scroll from following the source comes late, and its
    // keeping the view in place as heights become real later still. Neither is the person's
    // scroll: the source keeps the lead, and its next scroll is followed too.
    js("(() => { const r = window.__vpDebug.rendered.scroller; const late = (e) => { if (e.target "
       "!== r) return; document.removeEventListener('scroll', late, true); const t = "
       "performance.now(); while (performance.now() - t < 300); }; "
       "document.addEventListener('scroll', late, true); })()");
    js("(() => { const v = window.__vpDebug.view; v.scrollDOM.scrollTop = "
       "v.lineBlockAt(v.state.doc.line(201).from).top; })()");
    ASSERT_TRUE(runUntil([&] { return std::abs(topLine() - 200) <= 4; }, 3s)) << topLine();
    runFor(30ms);
    js("(() => { const v = window.__vpDebug.view; v.scrollDOM.scrollTop = "
       "v.lineBlockAt(v.state.doc.line(501).from).top; })()");
    runFor(300ms);
    EXPECT_NEAR(topLine(), 500, 4);
}

} // namespace

namespace {

TEST_F(EditorPage, KeysPressedBeforeTheTextArrivesAreAppliedOnceItIsInPlace) {
    host.focus(".cm-content");
    ASSERT_TRUE(host.pressKey("ctrl+End"));
    ASSERT_TRUE(host.typeKeys("xyz"));
    EXPECT_EQ(pageText(), "");
    EXPECT_TRUE(host.messagesOfType("docDelta").empty());
    ASSERT_TRUE(host.init("hello\nworld\n"));
    ASSERT_TRUE(runUntil([&] { return pageText() == "hello\nworld\nxyz"; }, 3s)) << pageText();
    expectInStep();
}

// Keys the application held while the page loaded land where the caret is once the text is
// in place: sent right after "init" as the application does, and, should keys the page held
// itself be waiting, before those (they were pressed first).
TEST_F(EditorPage, KeysHeldByTheApplicationLandWhereTheCaretIs) {
    struct Case {
        const char* name;
        const char* viewMode;
        bool pageHeldKey; // a key the page held itself, and the message before "init"
        const char* expected;
    } cases[] = {
        {"after init, source pane", "split", false, "hello\n\nworldA\nB"},
        {"after init, rendered pane alone", "previewOnly", false, "hello\n\nworldA\n\nB"},
        {"before init and the page's own key", "split", true, "hello\n\nworldA\nBC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.load());
        const bool rendered = std::string(c.viewMode) == "previewOnly";
        host.focus(rendered ? "#rendered" : ".cm-content");
        auto keys = heldKeysMessage({{"End", true}, {"A", false}, {"Enter", false}, {"B", false}});
        if (c.pageHeldKey) {
            ASSERT_TRUE(host.typeKeys("C"));
            host.send(keys);
        }
        ASSERT_TRUE(host.init("hello\n\nworld", {{"viewMode", c.viewMode}}));
        if (!c.pageHeldKey)
            host.send(keys);
        const std::string expected = c.expected;
        ASSERT_TRUE(runUntil([&] { return pageText() == expected; }, 3s))
            << "[" << pageText() << "] " << json(host.messages()).dump();
        expectInStep();
    }
}

// Keys typed just before a click, while the page is busy with the first of them, reach the
// page after the click (WebKit queues clicks and keys apart): they still land where the caret
// was when they were pressed, in the pane that had it, and the keys after the click at the
// click.
TEST_F(EditorPage, KeysPressedBeforeAClickLandBeforeItWhenTheClickOvertakesThem) {
    struct Case {
        const char* name;
        bool typeInRendered;
        bool clickInRendered;
    } cases[] = {
        {"source pane", false, false},
        {"rendered pane", true, true},
        {"typed in the source pane, clicked in the rendered pane", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host.load());
        start("one two\n\nthree four\n");
        ASSERT_TRUE(rendered());
        if (c.typeInRendered) {
            caretInRendered(7);
        } else {
            host.focus(".cm-content");
            host.send({{"type", "setSelection"}, {"from", 7}, {"to", 7}});
        }
        // The next key keeps the page busy for a while.
        js("(() => { let busy = true; addEventListener('keydown', () => { if (!busy) return; busy "
           "= "
           "false; const t = performance.now(); while (performance.now() - t < 600); }, true); "
           "})()");
        auto at = js(std::string("(() => { const e = [...document.querySelectorAll('") +
                     (c.clickInRendered ? "#rendered p" : ".cm-line") +
                     "')].find((e) => e.textContent.startsWith('three')); const r = "
                     "e.getBoundingClientRect(); return [r.left + 2, r.top + r.height / 2]; })()");
        ASSERT_TRUE(at.is_array()) << at.dump();
        const long keys = host.keyCount();
        ASSERT_TRUE(host.typeAhead("XYZ"));
        ASSERT_TRUE(host.clickAt(at[0].get<double>(), at[1].get<double>()));
        ASSERT_TRUE(host.typeAhead("QQ"));
        ASSERT_TRUE(host.waitForKeys(keys + 5));
        const std::string expected = "one twoXYZ\n\nQQthree four\n";
        ASSERT_TRUE(runUntil([&] { return pageText() == expected; }, 3s))
            << "[" << pageText() << "]";
        expectInStep();
    }
}

// A command sent after keys that WebKit still queues for a busy page (the application sends
// it at once, as it does for a key or click that came after them) acts after those keys.
TEST_F(EditorPage, ACommandSentAfterQueuedKeysActsAfterThem) {
    for (bool inRendered : {false, true}) {
        SCOPED_TRACE(inRendered ? "rendered pane" : "source pane");
        ASSERT_TRUE(host.load());
        start("one two\n\nthree\n");
        ASSERT_TRUE(rendered());
        if (inRendered) {
            caretInRendered(7);
        } else {
            host.focus(".cm-content");
            host.send({{"type", "setSelection"}, {"from", 7}, {"to", 7}});
        }
        js("(() => { let busy = true; addEventListener('keydown', () => { if (!busy) return; busy "
           "= false; const t = performance.now(); while (performance.now() - t < 600); }, true); "
           "})()");
        const long keys = host.keyCount();
        const long handled = js("window.__vpKeysHandled()").get<long>();
        ASSERT_TRUE(host.typeAhead("ab"));
        host.send({{"type", "format"}, {"action", "bold"}, {"afterKeys", handled + 2}});
        ASSERT_TRUE(host.typeAhead("c"));
        ASSERT_TRUE(host.waitForKeys(keys + 3));
        ASSERT_TRUE(runUntil([&] { return pageText() == "one twoab**c**\n\nthree\n"; }, 3s))
            << "[" << pageText() << "]";
        expectInStep();
    }
}

// Held keys that move by a shown line (Home, End, Up) go where those keys go in either pane,
// instead of being dropped while the rest of the keys are typed at the old caret.
TEST_F(EditorPage, HeldLineMovesGoWhereTheKeysGoInEitherPane) {
    const json message = heldKeysMessage({{"End", true},
                                          {"Home", false},
                                          {"X", false},
                                          {"End", false},
                                          {"Y", false},
                                          {"ArrowUp", false},
                                          {"Z", false}});
    for (const char* viewMode : {"split", "previewOnly"}) {
        SCOPED_TRACE(viewMode);
        ASSERT_TRUE(host.load());
        host.focus(std::string(viewMode) == "previewOnly" ? "#rendered" : ".cm-content");
        ASSERT_TRUE(host.init("alpha beta\ngamma delta", {{"viewMode", viewMode}}));
        host.send(message);
        ASSERT_TRUE(runUntil([&] { return pageText() == "alpha betaZ\nXgamma deltaY"; }, 3s))
            << "[" << pageText() << "]";
        expectInStep();
    }
}

// Switching to the rendered pane alone gives it the source pane's caret: keys typed then land
// there, after the caret was moved in the source pane and after a round through split view.
TEST_F(EditorPage, TheRenderedPaneTakesTheSourceCaretWhenShownAlone) {
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "Paragraph " + std::to_string(i) + " of the text.\n\n";
    text += "last words";
    for (bool throughSplit : {false, true}) {
        SCOPED_TRACE(throughSplit ? "previewOnly, split, previewOnly" : "previewOnly");
        ASSERT_TRUE(host.load());
        ASSERT_TRUE(host.init(text, {{"viewMode", "split"}}));
        host.focus(".cm-content");
        ASSERT_TRUE(host.pressKey("ctrl+End"));
        host.send({{"type", "setViewMode"}, {"mode", "previewOnly"}});
        if (throughSplit) {
            host.send({{"type", "setViewMode"}, {"mode", "split"}});
            host.send({{"type", "setViewMode"}, {"mode", "previewOnly"}});
        }
        runFor(300ms);
        ASSERT_TRUE(host.typeKeys("QZ"));
        ASSERT_TRUE(runUntil([&] { return pageText().find("QZ") != std::string::npos; }, 3s))
            << "the keys went nowhere";
        EXPECT_EQ(pageText().substr(pageText().size() - 12), "last wordsQZ");
        expectInStep();
    }
}

// Held Page Down and Page Up move the rendered pane's caret by about a page, as the keys do,
// instead of being dropped while the keys after them are typed at the old caret.
TEST_F(EditorPage, HeldPageMovesGoAPageInTheRenderedPane) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "para" + std::to_string(i) + "\n\n";
    // The paragraph the marker landed in, or -1.
    auto paragraphOf = [&](const std::string& marker) {
        const std::string t = pageText();
        auto at = t.find(marker);
        if (at == std::string::npos)
            return -1;
        auto start = t.rfind("para", at);
        return start == std::string::npos ? -1 : std::atoi(t.c_str() + start + 4);
    };
    ASSERT_TRUE(host.load());
    host.focus("#rendered");
    ASSERT_TRUE(host.init(text, {{"viewMode", "previewOnly"}}));
    host.send(heldKeysMessage({{"Home", true}, {"PageDown", false}, {"X", false}}));
    ASSERT_TRUE(runUntil([&] { return pageText().find('X') != std::string::npos; }, 3s));
    const int down = paragraphOf("X");
    // A page of the pane holds more than a few paragraphs and far fewer than all.
    EXPECT_GT(down, 4) << pageText().substr(0, 200);
    EXPECT_LT(down, 100);
    host.send(heldKeysMessage(
        {{"PageDown", false}, {"Y", false}, {"PageUp", false}, {"PageUp", false}, {"Z", false}}));
    ASSERT_TRUE(runUntil([&] { return pageText().find('Z') != std::string::npos; }, 3s));
    EXPECT_GT(paragraphOf("Y"), down);
    EXPECT_LT(paragraphOf("Z"), down);
    expectInStep();
}

// The rendered pane finds the blocks of a large text in the background; the end of the
// document is its end all the same, and keys typed meanwhile wait for it.
TEST_F(EditorPage, CtrlEndInRenderedPaneWhileBlocksAreStillFoundTypesAtTheEnd) {
    std::string text;
    while (text.size() < 3'000'000)
        text += "## Heading\n\nSome paragraph text that goes on.\n\n- a\n- b\n\n";
    text += "last words";
    ASSERT_TRUE(host.init(text, {{"viewMode", "previewOnly"}}, false));
    host.focus("#rendered");
    ASSERT_TRUE(host.pressKey("ctrl+End"));
    ASSERT_TRUE(host.typeKeys("END"));
    ASSERT_TRUE(runUntil([&] { return js("!window.__vpDebug.pendingRender()") == true; }, 60s));
    ASSERT_TRUE(runUntil(
        [&] { return host.mirror16().size() == vp::utf16::fromUtf8(text).size() + 3; }, 5s));
    EXPECT_EQ(host.mirror().substr(text.size() - 10), "last wordsEND");
    EXPECT_EQ(js("document.getSelection().focusNode.textContent"), "last wordsEND");
    // The pane shows the end, where the caret is.
    const char* caretShown = R"JS((() => {
      const box = document.querySelector('#rendered-pane').getBoundingClientRect();
      const r = document.getSelection().getRangeAt(0).getBoundingClientRect();
      return r.height > 0 && r.top >= box.top && r.bottom <= box.bottom;
    })())JS";
    EXPECT_EQ(js(caretShown), true);
    expectInStep();
}

// Keys held in the rendered pane for text not found yet were typed before any click that
// comes while they wait: they land where they were typed, and keys after the click at the click.
TEST_F(EditorPage, AClickWhileKeysWaitForTheirTextLeavesThemWhereTheyWereTyped) {
    std::string text;
    while (text.size() < 3'000'000)
        text += "## Heading\n\nSome paragraph text that goes on.\n\n- a\n- b\n\n";
    text += "last words";
    for (const char* pane : {".cm-line", "#rendered p"}) {
        SCOPED_TRACE(pane);
        ASSERT_NO_FATAL_FAILURE(typeAtAnEndNotFoundYet(text));
        // Clicked where the view was before the keys.
        js("window.__vpDebug.view.scrollDOM.scrollTop = 0; "
           "document.querySelector('#rendered-pane').scrollTop = 0");
        const std::string findPoint =
            std::string("(() => { const e = [...document.querySelectorAll('") + pane +
            "')].find((e) => e.textContent.startsWith('Some paragraph')); if (!e) return null; "
            "const r = e.getBoundingClientRect(); return [r.left + 1, r.top + r.height / 2]; })()";
        json at;
        ASSERT_TRUE(runUntil([&] { return (at = js(findPoint)).is_array(); }, 5s));
        ASSERT_TRUE(host.clickAt(at[0].get<double>(), at[1].get<double>()));
        const long keys = host.keyCount();
        ASSERT_TRUE(host.typeAhead("TOP"));
        ASSERT_TRUE(host.waitForKeys(keys + 3));
        js("(() => { const r = window.__vpDebug.rendered; delete r.work; r.kick(); })()");
        const std::string first = "## Heading\n\nTOPSome paragraph";
        ASSERT_TRUE(runUntil([&] { return pageText().rfind(first, 0) == 0; }, 5s))
            << "[" << pageText().substr(0, 40) << "]";
        EXPECT_EQ(pageText().substr(pageText().size() - 13), "last wordsEND");
        expectInStep();
    }
}

// The same for a command the application sends after such keys: it acts after them.
TEST_F(EditorPage, ACommandAfterKeysThatWaitForTheirTextActsAfterThem) {
    std::string text;
    while (text.size() < 3'000'000)
        text += "Some paragraph text that goes on.\n\n";
    text += "last words";
    ASSERT_NO_FATAL_FAILURE(typeAtAnEndNotFoundYet(text));
    const long handled = js("window.__vpKeysHandled()").get<long>();
    host.send({{"type", "format"}, {"action", "bold"}, {"afterKeys", handled}});
    ASSERT_TRUE(runUntil([&] { return pageText().size() == text.size() + 7; }, 5s))
        << pageText().size() - text.size();
    EXPECT_EQ(pageText().substr(text.size() - 10), "last wordsEND****");
    expectInStep();
}

TEST_F(EditorPage, AFailureInsideThePageIsReportedAndNeverMovesTheTypedText) {
    start("first line\n\nsecond *line*\n\nthird line\n");
    caretInRendered(std::string("first line\n\nsecond").size());
    runFor(100ms);
    // A fault in mapping DOM points to the source, as one at an unlucky moment would be.
    js("window.__vpDebug.rendered.domToSource = () => { throw new Error('mapping broke'); }");
    ASSERT_TRUE(host.typeKeys("XY"));
    EXPECT_EQ(pageText(), "first line\n\nsecondXY *line*\n\nthird line\n");
    auto incidents = host.messagesOfType("incident");
    ASSERT_FALSE(incidents.empty());
    EXPECT_NE(incidents[0]["message"].get<std::string>().find("mapping broke"), std::string::npos);
    EXPECT_FALSE(incidents[0]["stack"].get<std::string>().empty());
    expectInStep();
}

TEST_F(EditorPage, CodeHighlightingLoadsOnlyWhenACodeBlockNeedsIt) {
    start("# Plain\n\nNo code here, `inline` only.\n");
    runFor(300ms);
    EXPECT_EQ(js("typeof window.__vpHighlight"), "undefined");
    host.send({{"type", "setText"}, {"text", "# Plain\n\n```js\nconst a = 1;\n```\n"}});
    ASSERT_TRUE(runUntil(
        [&] { return js("!!document.querySelector('#rendered pre code .hljs-keyword')") == true; },
        5s));
    EXPECT_EQ(js("document.querySelector('#rendered pre code .hljs-keyword').textContent"),
              "const");
    EXPECT_TRUE(host.messagesOfType("incident").empty());
}

TEST_F(EditorPage, ListsWithATaskItemKeepTheBulletsOfTheirOtherItems) {
    start("- plain\n- [ ] task\n- [x] done\n\n1. one\n2. [ ] two\n");
    EXPECT_EQ(js("[...document.querySelectorAll('#rendered li')].map(li => "
                 "getComputedStyle(li).listStyleType)"),
              json::parse(R"(["disc","none","none","decimal","none"])"));
}

} // namespace

namespace {

// Typing in a long document leaves the gaps around the view in place (a new gap element made
// the browser lay out and repaint everything after it), and scrolling far away and back still
// keeps every block in order, with the one holding the caret never moved.
TEST_F(EditorPage, TypingInTheRenderedPaneKeepsTheGapsAndScrollingKeepsBlocksInOrder) {
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "Paragraph " + std::to_string(i) + " with a few words of text.\n\n";
    start(text);
    ASSERT_TRUE(rendered());
    const std::string target = "Paragraph 1500 with";
    caretInRendered(text.find(target) + 10);
    ASSERT_TRUE(rendered());
    js("window.__gaps = [...document.querySelectorAll('#rendered > .vp-gap')]");
    EXPECT_EQ(js("window.__gaps.length"), 2);
    ASSERT_TRUE(host.typeKeys("xy"));
    ASSERT_TRUE(rendered());
    EXPECT_EQ(
        js("window.__gaps.every((g) => g.parentNode === document.querySelector('#rendered'))"),
        true);
    const char* order = R"JS((() => {
      const r = window.__vpDebug.rendered;
      const idx = [...r.root.children].filter((c) => c.vpBlock).map((c) => r.index.indexAt(c.vpBlock.from));
      return idx.every((v, i) => i === 0 || v > idx[i - 1]) && idx.length > 0;
    })())JS";
    EXPECT_EQ(js(order), true);
    // Far away, to the start, and back: the block with the caret stays the same node.
    js("window.__caretBlock = "
       "document.getSelection().anchorNode.parentElement.closest('.vp-block')");
    for (const char* top : {"0", "r.scroller.scrollHeight", "r.scroller.scrollHeight / 2", "0"}) {
        js(std::string("(() => { const r = window.__vpDebug.rendered; r.scroller.scrollTop = ") +
           top + "; r.updateWindow(); })()");
        EXPECT_EQ(js(order), true) << top;
        EXPECT_EQ(js("window.__caretBlock.parentNode === document.querySelector('#rendered')"),
                  true)
            << top;
    }
    EXPECT_EQ(js("window.__vpDebug.check()"), json::array());
    ASSERT_TRUE(host.typeKeys("z"));
    ASSERT_TRUE(rendered());
    std::string expected = text;
    expected.insert(text.find(target) + 10, "xyz");
    EXPECT_EQ(pageText(), expected);
    expectInStep();
}

// A heading that opens the document sits closer to the top than the same heading after a
// block, and stops doing so when text is put before it.
TEST_F(EditorPage, OnlyAHeadingThatOpensTheDocumentSitsCloserToTheTop) {
    start("# First\n\nText\n\n# Second\n");
    ASSERT_TRUE(rendered());
    auto margins = [&] {
        return js("[...document.querySelectorAll('#rendered h1')].map((h) => "
                  "getComputedStyle(h).marginTop)");
    };
    const json opening = margins();
    ASSERT_EQ(opening.size(), 2u);
    EXPECT_NE(opening[0], "0px");
    EXPECT_EQ(opening[1], "0px");
    // One edit before it: the heading keeps its element.
    host.send({{"type", "patchText"}, {"text", "Intro\n\n# First\n\nText\n\n# Second\n"}});
    ASSERT_TRUE(runUntil([&] { return pageText().starts_with("Intro"); }, 3s));
    ASSERT_TRUE(rendered());
    EXPECT_EQ(margins(), json::array({"0px", "0px"}));
    host.send({{"type", "patchText"}, {"text", "# First\n\nText\n\n# Second\n"}});
    ASSERT_TRUE(runUntil([&] { return pageText().starts_with("#"); }, 3s));
    ASSERT_TRUE(rendered());
    EXPECT_EQ(margins(), opening);
}

} // namespace

// Once carets may rest, the rendered pane's caret is drawn still by the page where WebKit's
// was (WebKit's own is hidden, so it can stop blinking); it follows a caret moved without a
// key, and the next key gives WebKit its caret back. The source pane's caret is always the
// page's own; a selection is no caret to rest.
TEST_F(EditorPage, TheRenderedPanesCaretRestsAsAStillCaretWhereWebKitsWas) {
    const std::string text = "# Title\n\nSome words in a paragraph.\n\nAnother paragraph here.\n";
    start(text);
    ASSERT_TRUE(rendered());
    const std::string geometry =
        "(() => { const r = getSelection().getRangeAt(0).getClientRects()[0];"
        " const m = document.querySelector('.vp-resting-caret');"
        " const b = m && m.style.display !== 'none' ? m.getBoundingClientRect() : null;"
        " return { caret: [r.left, r.top, r.height], mark: b && [b.left, b.top, b.height],"
        " color: getComputedStyle(document.getElementById('rendered')).caretColor }; })()";
    auto expectMarkOnCaret = [&] {
        auto g = js(geometry);
        ASSERT_TRUE(g["mark"].is_array()) << g.dump();
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(g["mark"][i].get<double>(), g["caret"][i].get<double>(), 1.0) << g.dump();
        EXPECT_EQ(g["color"], "rgba(0, 0, 0, 0)");
    };

    caretInRendered(std::string("# Title\n\nSome wo").size());
    EXPECT_EQ(js("window.__vpRestCaret()"), true);
    expectMarkOnCaret();
    js("window.__vpDebug.rendered.placeCaret(" +
       std::to_string(std::string("# Title\n\nSome words in a paragraph.\n\nAnother pa").size()) +
       ")");
    runFor(150ms);
    expectMarkOnCaret();

    ASSERT_TRUE(host.typeKeys("x"));
    EXPECT_EQ(js("document.querySelectorAll('.vp-resting-caret').length"), 0);
    EXPECT_NE(js(geometry)["color"], "rgba(0, 0, 0, 0)");
    EXPECT_EQ(pageText(), "# Title\n\nSome words in a paragraph.\n\nAnother paxragraph here.\n");

    host.focus(".cm-content");
    host.send({{"type", "setSelection"}, {"from", 3}, {"to", 3}});
    EXPECT_EQ(js("window.__vpRestCaret()"), true);
    EXPECT_EQ(js("document.querySelectorAll('.vp-resting-caret').length"), 0);
    host.send({{"type", "setSelection"}, {"from", 3}, {"to", 6}});
    EXPECT_EQ(js("window.__vpRestCaret()"), false);
}

// An empty line gives the engine's caret no box: the still caret stands at the start of the
// line's element, one line high, inside the pane's text column.
TEST_F(EditorPage, TheRenderedPanesCaretRestsOnAnEmptyDocument) {
    start("");
    ASSERT_TRUE(rendered());
    caretInRendered(0);
    EXPECT_EQ(js("window.__vpRestCaret()"), true);
    auto g = js(
        "(() => { const m = document.querySelector('.vp-resting-caret');"
        " if (!m || m.style.display === 'none') return null;"
        " const b = m.getBoundingClientRect(), r = document.getElementById('rendered')"
        ".getBoundingClientRect(); return [b.left, b.top, b.height, r.left, r.top, r.right]; })()");
    ASSERT_TRUE(g.is_array()) << g.dump();
    EXPECT_GT(g[2].get<double>(), 10) << g.dump();
    EXPECT_GE(g[0].get<double>(), g[3].get<double>()) << g.dump();
    EXPECT_LT(g[0].get<double>(), g[5].get<double>()) << g.dump();
    EXPECT_GE(g[1].get<double>(), g[4].get<double>()) << g.dump();
}
