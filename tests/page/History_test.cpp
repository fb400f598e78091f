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

} // namespace
