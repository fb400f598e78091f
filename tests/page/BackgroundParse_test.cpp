// The source pane's background parse in the real editor page: it runs while the pane is
// shown, and a pane hidden by the view mode does not parse until it shows again.
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <gtest/gtest.h>

using nlohmann::json;
using vp::test::PageHost;
using vp::test::runFor;
using vp::test::runUntil;
using namespace std::chrono_literals;

namespace {

class BackgroundParse : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.load()); }

    json js(const std::string& script) { return host.eval(script); }
    double parsedTo() { return js("window.__vpDebug.source.parsedTo()").get<double>(); }

    PageHost host;
};

// Opened at its end and shown rendered only, a large text is not parsed for the hidden source
// pane; shown again, the pane parses on and highlights its view.
TEST_F(BackgroundParse, AHiddenSourcePaneWaitsAndHighlightsItsViewOnceShown) {
    std::string text;
    for (int i = 0; text.size() < (8u << 20); ++i)
        text += "## Section " + std::to_string(i) +
                "\n\nSome *words* with [a link](http://a.example) and `code` in them.\n\n"
                "- an item\n- another item\n\n";
    text += "# The last heading\n";
    ASSERT_TRUE(host.init(text, json::object(), false));
    host.focus(".cm-content");
    ASSERT_TRUE(host.pressKey("ctrl+End"));
    ASSERT_TRUE(runUntil(
        [&] {
            return js("window.__vpDebug.view.state.selection.main.head") == double(text.size());
        },
        30s));
    host.send({{"type", "setViewMode"}, {"mode", "previewOnly"}});
    runFor(500ms); // the pane's next measure finds it hidden
    double hiddenAt = parsedTo();
    // The caret moved in the rendered pane moves the source pane's selection too.
    host.focus("#rendered");
    js("window.__vpDebug.rendered.placeCaret(" + std::to_string(text.size() - 3) + ")");
    runFor(5s);
    EXPECT_EQ(parsedTo(), hiddenAt);
    EXPECT_LT(hiddenAt, double(text.size()));

    host.send({{"type", "setViewMode"}, {"mode", "split"}});
    ASSERT_TRUE(runUntil([&] { return parsedTo() >= double(text.size()); }, 120s)) << parsedTo();
    const std::string lastLine =
        "[...document.querySelectorAll('.cm-line')].find(l => l.textContent === '# The last "
        "heading')";
    ASSERT_TRUE(runUntil(
        [&] { return js("!!(" + lastLine + ")?.querySelector('.tok-heading')") == true; }, 10s))
        << js("window.__vpDebug.view.scrollDOM.scrollTop").dump();
}

} // namespace
