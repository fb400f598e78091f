// Markdown that makes markdown-it's parse take time in proportion to the square of its
// length, in the real editor page: the source pane stays editable while the rendered pane
// catches up, and the rendered pane shows the text once it has.
#include "common/Utf16.h"
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <gtest/gtest.h>

using nlohmann::json;
using vp::test::PageHost;
using vp::test::runUntil;
using namespace std::chrono_literals;

namespace {

class WorstCases : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.load()); }

    json js(const std::string& script) { return host.eval(script); }
    bool rendered(std::chrono::milliseconds timeout = 60s) {
        return runUntil([&] { return js("!window.__vpDebug.pendingRender()") == true; }, timeout);
    }

    PageHost host;
};

TEST_F(WorstCases, KeysTypedWhileTheRenderedPaneCatchesUpLandInBothPanes) {
    std::string worst;
    for (int i = 0; i < 8000; ++i)
        worst += "    - c\n> q\n> >\n";
    const std::string text = "# Worst case\n\n" + worst + "\nend\n";
    // Keys go in as soon as the text is there, before the rendered pane is done.
    ASSERT_TRUE(host.init(text, json::object(), false));
    host.focus(".cm-content");
    ASSERT_TRUE(host.pressKey("ctrl+End"));
    ASSERT_TRUE(host.typeKeys("abc"));
    ASSERT_TRUE(runUntil([&] { return host.mirror() == text + "abc"; }, 20s));
    ASSERT_TRUE(rendered());
    // It shows what was typed, and found every block of the text.
    EXPECT_EQ(js("window.__vpDebug.rendered.sourceRange(" + std::to_string(text.size()) + ", " +
                 std::to_string(text.size() + 3) + ").toString()"),
              "abc");
    EXPECT_EQ(js("window.__vpDebug.rendered.index.topBlocks().length"), 2 + 2 * 8000);

    // In the rendered pane, in the middle of the worst case.
    const size_t at = text.find("> q\n", text.size() / 2) + 3;
    host.focus("#rendered");
    js("window.__vpDebug.rendered.placeCaret(" + std::to_string(at) + ")");
    ASSERT_TRUE(rendered());
    ASSERT_TRUE(host.typeKeys("z"));
    std::string expected = text + "abc";
    expected.insert(at, "z");
    ASSERT_TRUE(runUntil([&] { return host.mirror() == expected; }, 20s));
    ASSERT_TRUE(rendered());
    EXPECT_NE(js("document.getSelection().focusNode.textContent").get<std::string>().find("qz"),
              std::string::npos);
}

// One line of unclosed links, whose inline parse takes seconds when taken whole: the
// rendered pane shows it, and keys typed into it land where they were typed.
TEST_F(WorstCases, ALineOfUnclosedLinksShowsAndTakesKeys) {
    std::string line;
    for (int i = 0; i < 8000; ++i)
        line += "[x](http://";
    const std::string text = "# Links\n\n" + line + "\n\nafter\n";
    ASSERT_TRUE(host.init(text));
    ASSERT_TRUE(rendered());
    const size_t at = text.size() / 2 - text.size() / 2 % 11 + 1;
    host.focus("#rendered");
    js("window.__vpDebug.rendered.placeCaret(" + std::to_string(at) + ")");
    ASSERT_TRUE(rendered());
    ASSERT_TRUE(host.typeKeys("qq"));
    std::string expected = text;
    expected.insert(at, "qq");
    ASSERT_TRUE(runUntil([&] { return host.mirror() == expected; }, 20s));
    ASSERT_TRUE(rendered());
    EXPECT_EQ(js("window.__vpDebug.rendered.sourceRange(" + std::to_string(at) + ", " +
                 std::to_string(at + 2) + ").toString()"),
              "qq");
}

} // namespace
