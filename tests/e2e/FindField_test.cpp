// The find field and the find highlights on the real program, with real key presses: the
// field's text is selected whenever the bar opens or is asked for again, so typing replaces
// it, and the highlights in the window always show the current matches, none when there are
// none.
#include "AppSession.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::kSettle;
using vp::e2e::Pane;
using vp::e2e::waitForFile;

namespace {

class FindFieldE2E : public testing::Test {
protected:
    // Pixels of the window painted in the find highlight's colours (a match, the current
    // match), light appearance.
    int highlightedPixels(const std::string& window) {
        auto file = dir / ("shot-" + std::to_string(shots_++) + ".rgb");
        const std::string command = "DISPLAY=" + desktop.display() + " import -window " + window +
                                    " -depth 8 'rgb:" + file.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::string bytes = vp::test::readFile(file);
        auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
        int count = 0;
        for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
            int r = static_cast<unsigned char>(bytes[i]);
            int g = static_cast<unsigned char>(bytes[i + 1]);
            int b = static_cast<unsigned char>(bytes[i + 2]);
            // #f6d32d, and rgba(246, 211, 45, 0.45) over the white page.
            if ((near(r, 246) && near(g, 211) && near(b, 45)) ||
                (near(r, 251) && near(g, 235) && near(b, 160)))
                ++count;
        }
        return count;
    }

    // The first word of the source pane's first line (split view).
    static constexpr int kFirstWordX = 80;
    static constexpr int kFirstLineY = 104;

    Desktop desktop;
    vp::test::TempDir dir;
    int shots_ = 0;
};

} // namespace

// Ctrl+F seeded from a double-clicked word selects the field's text: typing replaces it.
// Ctrl+F again with the bar open selects it again.
TEST_F(FindFieldE2E, TheSeededFieldIsSelectedSoTypingReplacesIt) {
    auto path = dir / "seed.md";
    std::string text = "hello world. zq zq zq zq zq zq\n";
    vp::test::writeFile(path, text);
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "seed.md", 2);
    ASSERT_FALSE(window.empty());
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
        desktop.doubleClick(window, kFirstWordX, kFirstLineY);
        std::this_thread::sleep_for(kSettle);
        desktop.keyAndSettle(window, "ctrl+f");
        // "zq" alone finds the zq, the first current; Escape selects it and "X" replaces it.
        // "zqhello" would find nothing, and "X" would replace the double-clicked word.
        desktop.type(window, "zq");
        std::this_thread::sleep_for(kSettle);
        if (attempt % 2 == 1) {
            // Asked for again while open: selected again, typing replaces it.
            desktop.keyAndSettle(window, "ctrl+f");
            desktop.type(window, "zq");
            std::this_thread::sleep_for(kSettle);
        }
        desktop.keyAndSettle(window, "Escape");
        desktop.type(window, "X");
        text.replace(text.find("zq"), 2, "X");
        ASSERT_TRUE(waitForFile(path, text)) << vp::test::readFile(path);
    }
}

// With Rendered Only, the highlight follows the query: none once nothing matches, none once
// the field is empty.
TEST_F(FindFieldE2E, HighlightsInTheRenderedPaneFollowTheQueryToNoMatches) {
    auto path = dir / "find.md";
    vp::test::writeFile(path, "Vellapane finds Vella twice.\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "find.md", 2);
    ASSERT_FALSE(window.empty());
    desktop.keyAndSettle(window, "ctrl+1");
    desktop.clickPane(window, Pane::source);
    desktop.keyAndSettle(window, "ctrl+f");
    desktop.type(window, "Vella");
    std::this_thread::sleep_for(kSettle);
    ASSERT_GT(highlightedPixels(window), 100) << "two matches should show";
    desktop.type(window, "z");
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(highlightedPixels(window), 0) << "no matches, yet something is highlighted";
    desktop.keyAndSettle(window, "BackSpace");
    ASSERT_GT(highlightedPixels(window), 100);
    desktop.keyAndSettle(window, "ctrl+a");
    desktop.keyAndSettle(window, "BackSpace");
    EXPECT_EQ(highlightedPixels(window), 0) << "an empty field, yet something is highlighted";
}
