// One undo history for both panes: Ctrl+Z and Shift+Ctrl+Z (and Ctrl+Y) work in either
// pane in every view mode, and the application's "undo" and "redo" reach the same history.
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <gtest/gtest.h>

using nlohmann::json;
using vp::test::PageHost;
using vp::test::runUntil;
using namespace std::chrono_literals;

namespace {

class History : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.load()); }
    json js(const std::string& script) { return host.eval(script); }
    std::string pageText() { return js("window.__vpDebug.text()").get<std::string>(); }
    bool textBecomes(const std::string& text) {
        return runUntil([&] { return pageText() == text; }, 2s);
    }
    void caretInRendered(size_t offset) {
        host.focus("#rendered");
        js("window.__vpDebug.rendered.placeCaret(" + std::to_string(offset) + ")");
    }
    void caretInSource(size_t offset) {
        host.focus(".cm-content");
        host.send({{"type", "setSelection"}, {"from", offset}, {"to", offset}});
    }
    PageHost host;
};

TEST_F(History, UndoAndRedoKeysWorkInEachPaneInEveryViewMode) {
    const std::string base = "alpha\n\nbeta\n";
    for (const char* mode : {"previewOnly", "split", "editorOnly"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(host.init(base, {{"viewMode", mode}}));
        std::vector<bool> panes; // true: rendered
        if (std::string(mode) != "editorOnly")
            panes.push_back(true);
        if (std::string(mode) != "previewOnly")
            panes.push_back(false);
        for (bool rendered : panes) {
            SCOPED_TRACE(rendered ? "rendered pane" : "source pane");
            if (rendered)
                caretInRendered(5);
            else
                caretInSource(5);
            ASSERT_TRUE(host.typeKeys("X"));
            ASSERT_EQ(pageText(), "alphaX\n\nbeta\n");
            ASSERT_TRUE(host.pressKey("ctrl+z"));
            EXPECT_TRUE(textBecomes(base)) << pageText();
            ASSERT_TRUE(host.pressKey("ctrl+shift+z"));
            EXPECT_TRUE(textBecomes("alphaX\n\nbeta\n")) << pageText();
            ASSERT_TRUE(host.pressKey("ctrl+z"));
            EXPECT_TRUE(textBecomes(base)) << pageText();
            ASSERT_TRUE(host.pressKey("ctrl+y"));
            EXPECT_TRUE(textBecomes("alphaX\n\nbeta\n")) << pageText();
            ASSERT_TRUE(host.pressKey("ctrl+z"));
            ASSERT_TRUE(textBecomes(base));
        }
        // The application's Undo and Redo reach the same history.
        if (panes.front())
            caretInRendered(0);
        else
            caretInSource(0);
        ASSERT_TRUE(host.typeKeys("Q"));
        host.send({{"type", "undo"}});
        EXPECT_TRUE(textBecomes(base)) << pageText();
        host.send({{"type", "redo"}});
        EXPECT_TRUE(textBecomes("Q" + base)) << pageText();
        // What the application holds follows every step.
        auto full = host.fullText();
        ASSERT_TRUE(full);
        EXPECT_TRUE(host.mirrorHealthy());
        EXPECT_EQ(host.mirror(), *full);
        EXPECT_EQ(*full, "Q" + base);
    }
}

TEST_F(History, BothPanesShareOneHistory) {
    ASSERT_TRUE(host.init("one\n\ntwo\n", {{"viewMode", "split"}}));
    caretInSource(3);
    ASSERT_TRUE(host.typeKeys("S"));
    caretInRendered(std::string("oneS\n\ntwo").size());
    ASSERT_TRUE(host.typeKeys("R"));
    ASSERT_EQ(pageText(), "oneS\n\ntwoR\n");
    // Undone from the source pane: the rendered pane's edit goes first.
    caretInSource(0);
    ASSERT_TRUE(host.pressKey("ctrl+z"));
    EXPECT_TRUE(textBecomes("oneS\n\ntwo\n")) << pageText();
    // Then from the rendered pane: the source pane's edit.
    caretInRendered(0);
    ASSERT_TRUE(host.pressKey("ctrl+z"));
    EXPECT_TRUE(textBecomes("one\n\ntwo\n")) << pageText();
    EXPECT_TRUE(runUntil(
        [&] {
            return js("document.getElementById('rendered').textContent.includes('S')") == false;
        },
        2s));
    ASSERT_TRUE(host.pressKey("ctrl+shift+z"));
    EXPECT_TRUE(textBecomes("oneS\n\ntwo\n")) << pageText();
}

// Typing groups into the undo steps CodeMirror makes for typing in the source pane, in
// either pane: one Ctrl+Z takes back a typed run, redo brings it back whole.
TEST_F(History, ATypedRunIsOneUndoStepInEitherPane) {
    const std::string base = "alpha\n\nbeta\n";
    const std::string typed = "alpha typed here\n\nbeta\n";
    for (bool rendered : {true, false}) {
        SCOPED_TRACE(rendered ? "rendered pane" : "source pane");
        ASSERT_TRUE(host.init(base, {{"viewMode", rendered ? "previewOnly" : "editorOnly"}}));
        rendered ? caretInRendered(5) : caretInSource(5);
        ASSERT_TRUE(host.typeKeys(" typed here"));
        ASSERT_EQ(pageText(), typed);
        ASSERT_TRUE(host.pressKey("ctrl+z"));
        EXPECT_TRUE(textBecomes(base)) << pageText();
        ASSERT_TRUE(host.pressKey("ctrl+shift+z"));
        EXPECT_TRUE(textBecomes(typed)) << pageText();
        // Deleting groups the same way.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(host.pressKey("BackSpace"));
        ASSERT_TRUE(textBecomes("alpha typed h\n\nbeta\n")) << pageText();
        ASSERT_TRUE(host.pressKey("ctrl+z"));
        EXPECT_TRUE(textBecomes(typed)) << pageText();
    }
}

// A paste and a formatting command are one step each, even with typing right before and after.
TEST_F(History, APasteAndAFormatAreStepsOfTheirOwnInTheRenderedPane) {
    const std::string base = "alpha\n";
    ASSERT_TRUE(host.init(base, {{"viewMode", "previewOnly"}}));
    caretInRendered(5);
    ASSERT_TRUE(host.typeKeys(" ab"));
    // What a paste from the clipboard gives the pane.
    js("document.getElementById('rendered').dispatchEvent(new InputEvent('beforeinput', "
       "{inputType: 'insertFromPaste', data: ' pasted', bubbles: true, cancelable: true}))");
    ASSERT_TRUE(host.typeKeys(" cd"));
    ASSERT_EQ(pageText(), "alpha ab pasted cd\n");
    host.send({{"type", "setSelection"}, {"from", 16}, {"to", 18}});
    host.send({{"type", "format"}, {"action", "bold"}});
    ASSERT_TRUE(textBecomes("alpha ab pasted **cd**\n")) << pageText();
    ASSERT_TRUE(host.typeKeys("ef"));
    ASSERT_EQ(pageText(), "alpha ab pasted **ef**\n");
    for (const char* step : {"alpha ab pasted **cd**\n", "alpha ab pasted cd\n",
                             "alpha ab pasted\n", "alpha ab\n", "alpha\n"}) {
        ASSERT_TRUE(host.pressKey("ctrl+z"));
        EXPECT_TRUE(textBecomes(step)) << pageText();
    }
}

} // namespace
