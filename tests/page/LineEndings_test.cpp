// A file with "\r\n" line endings, edited with real keys in both panes: every ending
// stays as it was, the caret never stands between "\r" and "\n", and the panes agree.
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <gtest/gtest.h>

using nlohmann::json;
using vp::test::PageHost;
using vp::test::runUntil;
using namespace std::chrono_literals;

namespace {

class LineEndings : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.load()); }
    void start(const std::string& text, json fields = json::object()) {
        ASSERT_TRUE(host.init(text, std::move(fields)));
        host.clearMessages();
    }
    json js(const std::string& script) { return host.eval(script); }
    std::string pageText() { return js("window.__vpDebug.text()").get<std::string>(); }
    long head() { return js("window.__vpDebug.view.state.selection.main.head").get<long>(); }
    void select(size_t at) { host.send({{"type", "setSelection"}, {"from", at}, {"to", at}}); }
    void caretInRendered(size_t offset) {
        host.focus("#rendered");
        js("window.__vpDebug.rendered.placeCaret(" + std::to_string(offset) + ")");
    }
    // The application's copy, the page and a full render of the text all agree.
    void expectInStep() {
        EXPECT_TRUE(runUntil([&] { return js("window.__vpDebug.pendingRender()") == false; }, 5s));
        EXPECT_EQ(js("window.__vpDebug.check()"), json::array());
        auto full = host.fullText();
        ASSERT_TRUE(full);
        EXPECT_TRUE(host.mirrorHealthy());
        EXPECT_EQ(host.mirror(), *full);
        EXPECT_EQ(*full, pageText());
    }

    PageHost host;
};

TEST_F(LineEndings, KeysInTheSourcePaneNeverStopInsideALineEnding) {
    start("first line\r\nsecond line\r\nthird\r\n");
    host.focus(".cm-content");
    select(0);
    ASSERT_TRUE(host.pressKey("End"));
    EXPECT_EQ(head(), 10);
    ASSERT_TRUE(host.typeKeys("XY"));
    EXPECT_EQ(pageText(), "first lineXY\r\nsecond line\r\nthird\r\n");
    // Right at a line's end goes to the next line's start, Left comes back before the "\r".
    ASSERT_TRUE(host.pressKey("Right"));
    ASSERT_TRUE(host.typeKeys("A"));
    ASSERT_TRUE(host.pressKey("Left"));
    ASSERT_TRUE(host.pressKey("Left"));
    EXPECT_EQ(head(), 12);
    ASSERT_TRUE(host.typeKeys("B"));
    EXPECT_EQ(pageText(), "first lineXYB\r\nAsecond line\r\nthird\r\n");
    // Down onto a shorter line, Shift+End, Ctrl+End.
    ASSERT_TRUE(host.pressKey("Down"));
    ASSERT_TRUE(host.typeKeys("C"));
    select(std::string("first lineXYB\r\nAsecond lineC\r\n").size());
    ASSERT_TRUE(host.pressKey("shift+End"));
    EXPECT_EQ(
        js("window.__vpDebug.view.state.sliceDoc(window.__vpDebug.view.state.selection.main.from,"
           " window.__vpDebug.view.state.selection.main.to)"),
        "third");
    ASSERT_TRUE(host.pressKey("ctrl+End"));
    ASSERT_TRUE(host.typeKeys("D"));
    EXPECT_EQ(pageText(), "first lineXYB\r\nAsecond lineC\r\nthird\r\nD");
    // Backspace at a line's start removes the whole ending; Enter in a CRLF line adds one.
    select(std::string("first lineXYB\r\nAsecond lineC\r\n").size());
    ASSERT_TRUE(host.pressKey("BackSpace"));
    EXPECT_EQ(pageText(), "first lineXYB\r\nAsecond lineCthird\r\nD");
    ASSERT_TRUE(host.pressKey("Return"));
    ASSERT_TRUE(host.pressKey("End"));
    ASSERT_TRUE(host.pressKey("Delete"));
    EXPECT_EQ(pageText(), "first lineXYB\r\nAsecond lineC\r\nthirdD");
    expectInStep();
}

TEST_F(LineEndings, TypingInTheRenderedPaneKeepsEveryLineEnding) {
    std::string text = "para one\r\n\r\n- item a\r\n- item b\r\n\r\n";
    for (int i = 0; i < 120; ++i)
        text += "Paragraph " + std::to_string(i) + " of a longer file\r\n\r\n";
    text += "last para\r\n";
    start(text);
    // End of the first line, with the End key of the rendered pane itself.
    caretInRendered(3);
    ASSERT_TRUE(host.pressKey("End"));
    ASSERT_TRUE(host.typeKeys("X"));
    std::string expected = text;
    expected.insert(8, "X");
    EXPECT_EQ(pageText(), expected);
    // Enter at the end of a list item continues the list with the file's line ending.
    caretInRendered(std::string("para oneX\r\n\r\n- item a").size());
    ASSERT_TRUE(host.pressKey("Return"));
    ASSERT_TRUE(host.typeKeys("mid"));
    expected.insert(std::string("para oneX\r\n\r\n- item a").size(), "\r\n- mid");
    EXPECT_EQ(pageText(), expected);
    // Far down the file, at a line's end: the text lands there and nowhere else.
    size_t at = expected.find("Paragraph 97 of a longer file") +
                std::string("Paragraph 97 of a longer file").size();
    caretInRendered(at - 4);
    ASSERT_TRUE(host.pressKey("End"));
    // The selection the rendered pane reports to the source stops before the "\r".
    EXPECT_TRUE(runUntil([&] { return head() == long(at); }, 2s)) << head() << " vs " << at;
    ASSERT_TRUE(host.typeKeys("Z"));
    expected.insert(at, "Z");
    EXPECT_EQ(pageText(), expected);
    expectInStep();
}

} // namespace
