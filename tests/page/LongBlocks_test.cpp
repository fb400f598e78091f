// One block of many thousand lines (a notes file with no blank line, a long list, table,
// quote or code block) in the real editor page: the rendered pane shows it with a bounded
// DOM, keys typed inside it land where they were typed, and what it shows equals a full
// render of the text.
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <functional>
#include <gtest/gtest.h>

using nlohmann::json;
using vp::test::PageHost;
using vp::test::runUntil;
using namespace std::chrono_literals;

namespace {

class LongBlocks : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.load()); }

    json js(const std::string& script) { return host.eval(script); }
    std::string pageText() { return js("window.__vpDebug.text()").get<std::string>(); }
    bool rendered(std::chrono::milliseconds timeout = 60s) {
        return runUntil([&] { return js("!window.__vpDebug.pendingRender()") == true; }, timeout);
    }
    // The page's text against a long expected one: where they first differ, not both whole.
    void expectText(const std::string& want) {
        const std::string got = pageText();
        size_t d = 0;
        while (d < got.size() && d < want.size() && got[d] == want[d])
            ++d;
        EXPECT_TRUE(got == want) << "lengths " << got.size() << " and " << want.size()
                                 << ", first difference at " << d << ": ["
                                 << got.substr(d > 20 ? d - 20 : 0, 40) << "] against ["
                                 << want.substr(d > 20 ? d - 20 : 0, 40) << "]";
    }
    void caretInRendered(size_t offset) {
        host.focus("#rendered");
        js("window.__vpDebug.rendered.placeCaret(" + std::to_string(offset) + ")");
    }

    PageHost host;
};

struct Shape {
    const char* name;
    std::string head;
    std::function<std::string(int)> line;
    std::string tail;
};

TEST_F(LongBlocks, ABlockOfManyLinesShowsInPiecesAndTypedKeysLandWhereTheCaretIs) {
    const std::string words =
        " of the long block, with *some* words and a [link](http://a.example)";
    const Shape shapes[] = {
        {"paragraph", "", [&](int i) { return "Line " + std::to_string(i) + words; }, ""},
        {"list", "", [&](int i) { return "- Line " + std::to_string(i) + words; }, ""},
        {"ordered list", "",
         [&](int i) { return std::to_string(i + 1) + ". Line " + std::to_string(i) + words; }, ""},
        {"table", "| a | b |\n|---|---|\n",
         [&](int i) { return "| Line " + std::to_string(i) + " | b" + words + " |"; }, ""},
        {"quote", "", [&](int i) { return "> Line " + std::to_string(i) + words; }, ""},
        {"code", "```\n", [&](int i) { return "Line " + std::to_string(i) + " = code();"; },
         "\n```"},
    };
    const int lines = 8000;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string block = shape.head;
        for (int i = 0; i < lines; ++i)
            block += shape.line(i) + (i + 1 < lines ? "\n" : "");
        block += shape.tail;
        const std::string text = "# Long\n\n" + block + "\n\nAfter the block.\n";
        ASSERT_TRUE(host.init(text));
        host.clearMessages();
        ASSERT_TRUE(rendered());
        // The pane holds a few pieces of the block, not its thousands of lines.
        EXPECT_LT(js("document.querySelectorAll('#rendered *').length").get<int>(), 2500);
        EXPECT_GE(js("document.querySelectorAll('#rendered .vp-piece').length").get<int>(), 1);

        // In the middle of the block, then at the end of its last line.
        std::string expected = text;
        const std::string middle = "Line 4000 ";
        size_t at = expected.find(middle) + 4;
        caretInRendered(at);
        ASSERT_TRUE(rendered());
        ASSERT_TRUE(host.typeKeys("xy"));
        expected.insert(at, "xy");
        ASSERT_TRUE(runUntil([&] { return pageText() == expected; }, 10s));
        const std::string last = "Line " + std::to_string(lines - 1);
        at = expected.find(last) + last.size();
        caretInRendered(at);
        ASSERT_TRUE(rendered());
        ASSERT_TRUE(host.typeKeys("zw"));
        expected.insert(at, "zw");
        ASSERT_TRUE(runUntil([&] { return pageText() == expected; }, 10s));
        ASSERT_TRUE(rendered());
        EXPECT_NE(js("document.getSelection().focusNode.textContent")
                      .get<std::string>()
                      .find(last + "zw"),
                  std::string::npos);
        EXPECT_LT(js("document.querySelectorAll('#rendered *').length").get<int>(), 2500);
        EXPECT_EQ(js("window.__vpDebug.check()"), json::array());
        ASSERT_TRUE(runUntil([&] { return host.mirror() == expected; }, 10s));

        // Enter in the middle of the block splits it or adds an item, a row or a line: the
        // pieces are found again and still equal a full render, and the next key follows.
        at = expected.find("Line 2000 ") + 4;
        caretInRendered(at);
        ASSERT_TRUE(rendered());
        ASSERT_TRUE(host.pressKey("Return"));
        ASSERT_TRUE(host.typeKeys("n"));
        ASSERT_TRUE(runUntil([&] { return pageText().size() > expected.size() + 1; }, 10s));
        ASSERT_TRUE(rendered());
        const std::string now = pageText();
        EXPECT_EQ(now.substr(0, at), expected.substr(0, at));
        EXPECT_EQ(now.substr(now.size() - (expected.size() - at)), expected.substr(at));
        EXPECT_EQ(now[now.size() - (expected.size() - at) - 1], 'n');
        EXPECT_EQ(js("window.__vpDebug.check()"), json::array());
        ASSERT_TRUE(runUntil([&] { return host.mirror() == now; }, 10s));
    }
}

// A block of megabytes that cannot be cut where a parse could start again (a list of one
// item, a quote holding a list) shows as its source text in pieces. Keys typed in its
// middle, in either pane, land where they were typed and change only the piece they are in:
// the pieces around it keep their elements, the block is not found again.
TEST_F(LongBlocks, KeysInAHugeBlockShownAsSourceChangeOnlyThePieceTheyAreIn) {
    const std::string words =
        " of the long block, with *some* words and a [link](http://a.example)";
    const struct {
        const char* name;
        size_t bytes;
        std::function<std::string(int)> line;
    } shapes[] = {
        {"one item", 5u << 20,
         [&](int i) {
             return (i ? std::string(i % 20 ? "" : "\n") + "  Line " : "- Line ") +
                    std::to_string(i) + words;
         }},
        {"quote holding a list", 1u << 20,
         [&](int i) { return "> - Line " + std::to_string(i) + words; }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::string text = "# Long\n\n";
        int lines = 0;
        while (text.size() < shape.bytes)
            text += shape.line(lines++) + "\n";
        text += "\nAfter the block.\n";
        ASSERT_TRUE(host.init(text));
        ASSERT_TRUE(rendered());
        EXPECT_GE(js("document.querySelectorAll('#rendered pre.vp-source').length").get<int>(), 1);

        std::string expected = text;
        auto typeIn = [&](const char* pane, const std::string& at, const std::string& keys) {
            const size_t pos = expected.find(at) + 4;
            if (std::string(pane) == "#rendered") {
                caretInRendered(pos);
            } else {
                host.focus(pane);
                host.send({{"type", "setSelection"}, {"from", pos}, {"to", pos}});
            }
            ASSERT_TRUE(rendered());
            // The pieces shown, by where they start once the keys are in (the pane may scroll
            // while following the caret, so others can come into view and these leave it).
            js("window.__shown = new Set([...document.querySelectorAll('#rendered .vp-piece')].map("
               "(e) => { e.vpKept = true; const f = e.vpBlock.from; return f > " +
               std::to_string(pos) + " ? f + " + std::to_string(keys.size()) + " : f; }))");
            ASSERT_TRUE(host.typeKeys(keys));
            expected.insert(pos, keys);
            ASSERT_TRUE(runUntil([&] { return pageText() == expected; }, 20s));
            ASSERT_TRUE(rendered());
            // What the pane shows has the keys where they were typed.
            EXPECT_NE(js("document.querySelector('#rendered').textContent")
                          .get<std::string>()
                          .find(at.substr(0, 4) + keys + at.substr(4)),
                      std::string::npos);
            // Of the pieces shown before and after, only the one holding the keys is new.
            const int renderedAgain =
                js("[...document.querySelectorAll('#rendered .vp-piece')].filter((e) => "
                   "!e.vpKept && window.__shown.has(e.vpBlock.from)).length")
                    .get<int>();
            EXPECT_LE(renderedAgain, 1);
            EXPECT_EQ(js("window.__vpDebug.check()"), json::array());
            ASSERT_TRUE(runUntil([&] { return host.mirror() == expected; }, 20s));
        };
        const int middle = lines / 2 + 1;
        typeIn("#rendered", "Line " + std::to_string(middle) + " ", "xy");
        typeIn(".cm-content", "Line " + std::to_string(middle + 7) + " ", "zw");
    }
}

// A paragraph of one line of hundreds of kilobytes (a file with no line break) shows in
// parts. A key typed in it, in either pane, renders again only the part it is in: the other
// parts keep their elements, and the text they show still maps to its place in the source.
TEST_F(LongBlocks, KeysInALongLineChangeOnlyThePartTheyAreIn) {
    std::string line;
    for (int i = 0; line.size() < 300000; ++i)
        line += "Word " + std::to_string(i) +
                " with *emphasis*, `code` and a [link](http://a.example) ";
    std::string expected = "# Line\n\n" + line + "\n\nAfter the line.\n";
    ASSERT_TRUE(host.init(expected));
    ASSERT_TRUE(rendered());
    const std::string parts = "document.querySelectorAll('#rendered .vp-part')";
    ASSERT_GT(js(parts + ".length").get<int>(), 20);
    auto shows = [&](size_t from, size_t to) {
        return js("window.__vpDebug.rendered.sourceRange(" + std::to_string(from) + ", " +
                  std::to_string(to) + ").toString()")
            .get<std::string>();
    };
    auto edit = [&](const std::string& pane, size_t pos, const std::string& keys) {
        SCOPED_TRACE(pane + " " + (keys.empty() ? "BackSpace" : keys));
        if (pane == "#rendered") {
            caretInRendered(pos);
        } else {
            host.focus(pane);
            host.send({{"type", "setSelection"}, {"from", pos}, {"to", pos}});
        }
        ASSERT_TRUE(rendered());
        js(parts + ".forEach((e) => { e.vpKept = true; })");
        const int before = js(parts + ".length").get<int>();
        if (keys.empty()) {
            ASSERT_TRUE(host.pressKey("BackSpace"));
            expected.erase(pos - 1, 1);
        } else {
            ASSERT_TRUE(host.typeKeys(keys));
            expected.insert(pos, keys);
        }
        ASSERT_TRUE(runUntil([&] { return pageText() == expected; }, 20s));
        ASSERT_TRUE(rendered());
        const int kept = js("[..." + parts + "].filter((e) => e.vpKept).length").get<int>();
        EXPECT_GE(kept, before - 3);
        if (!keys.empty())
            EXPECT_EQ(shows(pos, pos + keys.size()), keys);
        // Words before the edit, right after it and far after it show where they are.
        for (const char* word : {"Word 100 ", "Word 1990 ", "Word 2001 ", "Word 3000 "}) {
            const size_t at = expected.find(word);
            ASSERT_NE(at, std::string::npos) << word;
            EXPECT_EQ(shows(at, at + 9), expected.substr(at, 9)) << word;
        }
        ASSERT_TRUE(runUntil([&] { return host.mirror() == expected; }, 20s));
    };
    edit("#rendered", expected.find("Word 2000 ") + 4, "xy");
    edit(".cm-content", expected.find("Word 2000 ") + 4, "zw");
    // Taking away the space a part starts after moves where the parts are cut.
    const int b = js("(() => { const p = " + parts +
                     "; const r = window.__vpDebug.rendered; const e = p[p.length >> 1]; "
                     "return e.closest('.vp-block').vpBlock.from + +e.dataset.b; })()")
                      .get<int>();
    ASSERT_EQ(expected[b - 1], ' ');
    edit("#rendered", b, "");
}

// The parts of a long line far from the view and the selection are folded (kept at their
// height, not laid out): what the view shows and what is selected are laid out, and folding
// moves nothing.
TEST_F(LongBlocks, ALongLineLaysOutOnlyThePartsNearTheViewAndTheSelection) {
    std::string line;
    for (int i = 0; line.size() < 400000; ++i)
        line += "Word " + std::to_string(i) +
                " with *emphasis*, `code` and a [link](http://a.example) ";
    const std::string text = "# Line\n\n" + line + "\n\nAfter the line.\n";
    ASSERT_TRUE(host.init(text));
    ASSERT_TRUE(rendered());
    caretInRendered(text.find("Word 3000 ") + 4);
    ASSERT_TRUE(rendered());
    const std::string parts = "[...document.querySelectorAll('#rendered .vp-part')]";
    // Parts in the view that are folded, and all folded parts.
    const std::string foldedInView =
        "(() => { const s = "
        "document.getElementById('rendered').parentElement.getBoundingClientRect(); "
        "return " +
        parts +
        ".filter((p) => { const r = p.getBoundingClientRect(); "
        "return r.bottom > s.top && r.top < s.bottom && p.classList.contains('vp-folded'); "
        "}).length; })()";
    const std::string folded = parts + ".filter((p) => p.classList.contains('vp-folded'))";
    const int count = js(parts + ".length").get<int>();
    ASSERT_GT(count, 40);
    EXPECT_GT(js(folded + ".length").get<int>(), count / 2);
    EXPECT_EQ(js(folded + ".every((p) => getComputedStyle(p).contentVisibility === 'hidden')"),
              true);
    EXPECT_EQ(js(foldedInView), 0);
    EXPECT_EQ(js("(() => { const s = getSelection(); const p = "
                 "s.focusNode.parentElement.closest('.vp-part'); "
                 "return !!p && !p.classList.contains('vp-folded'); })()"),
              true);

    // Find marks a match only where its part is rendered, and marks it there once revealed.
    const size_t nearMatch = text.find("Word 3001 "), farMatch = text.find("Word 6000 ");
    host.send({{"type", "find"},
               {"ranges",
                {{{"from", nearMatch}, {"to", nearMatch + 9}},
                 {{"from", farMatch}, {"to", farMatch + 9}}}},
               {"currentIndex", 0}});
    const std::string marked = "[...CSS.highlights.get('vp-find'), "
                               "...CSS.highlights.get('vp-find-current')].map((r) => "
                               "r.toString().replace(/\\s+/g, ' '))";
    ASSERT_TRUE(rendered());
    EXPECT_EQ(js(marked), json::parse(R"(["Word 3001"])"));
    host.send({{"type", "findReveal"}, {"index", 1}});
    host.send({{"type", "find"},
               {"ranges",
                {{{"from", nearMatch}, {"to", nearMatch + 9}},
                 {{"from", farMatch}, {"to", farMatch + 9}}}},
               {"currentIndex", 1}});
    ASSERT_TRUE(rendered());
    EXPECT_EQ(js(marked), json::parse(R"(["Word 3001", "Word 6000"])"));
    host.send({{"type", "findClear"}});
    caretInRendered(text.find("Word 3000 ") + 4);
    ASSERT_TRUE(rendered());

    // A caret between two parts (as an edit can leave it) lays out those two, not the line.
    js("(() => { const p = document.querySelector('#rendered .vp-part').parentNode; "
       "getSelection().collapse(p, 20); window.__vpDebug.rendered.requestWindow(); })()");
    ASSERT_TRUE(rendered());
    EXPECT_GT(js(folded + ".length").get<int>(), count / 2);
    EXPECT_EQ(js(parts + ".slice(19, 21).some((p) => p.classList.contains('vp-folded'))"), false);

    // A caret moved (as keys move it) into the last part laid out gets the folded part after
    // it laid out, for the caret to move on to.
    const int edge = js(parts + ".findIndex((p, k, all) => !p.classList.contains('vp-folded') "
                                "&& k + 1 < all.length && all[k + 1].classList.contains("
                                "'vp-folded') && k > 30)")
                         .get<int>();
    ASSERT_GT(edge, 0);
    js("(() => { const p = " + parts + "[" + std::to_string(edge) +
       "]; const w = document.createTreeWalker(p, NodeFilter.SHOW_TEXT); "
       "getSelection().collapse(w.nextNode(), 1); })()");
    vp::test::runFor(100ms);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(js(parts + "[" + std::to_string(edge + 1) + "].classList.contains('vp-folded')"),
              false);

    // A part laid out once keeps its height when folded: with every part laid out and the far
    // ones folded again, unfolding them all moves nothing.
    const std::string heights = "JSON.stringify(" + parts + ".map((p) => p.offsetTop))";
    const std::string unfoldAll = parts + ".forEach((p) => p.classList.remove('vp-folded'))";
    js(unfoldAll);
    js("window.__vpDebug.rendered.requestWindow()");
    ASSERT_TRUE(rendered());
    EXPECT_GT(js(folded + ".length").get<int>(), count / 2);
    const std::string before = js(heights).get<std::string>();
    js(unfoldAll);
    EXPECT_EQ(js(heights).get<std::string>(), before);

    // Scrolled far down the line, the parts then in view are laid out.
    js("window.__vpDebug.rendered.requestWindow()");
    ASSERT_TRUE(rendered());
    js("(() => { const s = document.getElementById('rendered').parentElement; "
       "s.scrollTop = s.scrollHeight * 0.8; })()");
    vp::test::runFor(300ms);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(js(foldedInView), 0);
    EXPECT_GT(js(folded + ".length").get<int>(), count / 2);

    // A selection over many parts is laid out whole: its text as the engine reads it (for
    // copying) is all of it.
    const size_t from = text.find("Word 100 "), to = text.find("Word 1900 ");
    js("window.__vpDebug.rendered.selectSource(" + std::to_string(from) + ", " +
       std::to_string(to) + ")");
    ASSERT_TRUE(rendered());
    const std::string squeeze = ".replace(/\\s+/g, '')";
    EXPECT_EQ(js("getSelection().toString()" + squeeze + ".length"),
              js("getSelection().getRangeAt(0).toString()" + squeeze + ".length"));
    EXPECT_GT(js("getSelection().toString().length").get<int>(), 50000);
    // A selection of the whole pane, as Select All makes, with its ends outside the paragraph.
    js("(() => { const r = document.createRange(); "
       "r.selectNodeContents(document.getElementById('rendered')); "
       "getSelection().removeAllRanges(); getSelection().addRange(r); })()");
    vp::test::runFor(100ms);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(js(folded + ".length"), 0);
    for (const char* words :
         {"Word 10 with", "Word 3500 with", "Word 6000 with", "After the line."})
        EXPECT_EQ(js(std::string("getSelection().toString().includes('") + words + "')"), true)
            << words;
}

// Enter in the middle of a long line, then Backspace joining the halves again: neither pane
// lays out more than the parts near the caret (the source pane drew the half holding the
// caret whole, and the rendered pane rendered a joined half anew, seconds a key at 5 MB).
TEST_F(LongBlocks, SplittingAndJoiningALongLineLaysOutOnlyWhatIsNearTheCaret) {
    std::string line;
    for (int i = 0; line.size() < 300000; ++i)
        line += "Word " + std::to_string(i) +
                " with *emphasis*, `code` and a [link](http://a.example) ";
    const std::string text = "# Line\n\n" + line + "\n";
    ASSERT_TRUE(host.init(text));
    ASSERT_TRUE(rendered());
    const size_t at = text.find("Word 2500 ");
    caretInRendered(at);
    ASSERT_TRUE(rendered());
    // The source pane's drawn text, and the rendered parts of the line that hold nodes.
    const std::string drawn = "document.querySelector('.cm-content').textContent.length";
    const std::string renderedParts =
        "[...document.querySelectorAll('#rendered .vp-part')].filter((p) => "
        "p.childNodes.length).length";
    ASSERT_TRUE(host.pressKey("Return"));
    ASSERT_TRUE(rendered());
    vp::test::runFor(200ms);
    expectText(text.substr(0, at) + "\n\n" + text.substr(at));
    EXPECT_LT(js(drawn).get<int>(), 100000);
    EXPECT_LE(js(renderedParts).get<int>(), 30);
    ASSERT_TRUE(host.pressKey("BackSpace"));
    ASSERT_TRUE(rendered());
    vp::test::runFor(200ms);
    expectText(text);
    EXPECT_LT(js(drawn).get<int>(), 100000);
    EXPECT_LE(js(renderedParts).get<int>(), 30);
    // Typed where the halves met, and the line whole in the selection's text.
    ASSERT_TRUE(host.typeKeys("QZ"));
    expectText(text.substr(0, at) + "QZ" + text.substr(at));
}

} // namespace
