// Find, the menu shortcuts and New Tab on the real program, with real key presses.
// What the find bar did is read back from the file: after Escape the editor selects
// the current match (or the selection from before), and typing replaces it.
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

#if defined(__SANITIZE_ADDRESS__)
constexpr auto kPageLoad = 12s;
#else
constexpr auto kPageLoad = 8s;
#endif
// Find wants the page settled further than typing does: twice the usual wait in release.
constexpr int kPageLoads = kPageLoad / vp::e2e::kPageLoad;

class FindAndMenusE2E : public testing::Test {
protected:
    // The caret at the start of the source pane, the first five letters (a word) selected.
    void selectFirstWord(const std::string& window) {
        desktop.clickPane(window, Pane::source);
        desktop.key(window, "ctrl+Home");
        for (int i = 0; i < 5; ++i)
            desktop.key(window, "shift+Right");
        std::this_thread::sleep_for(kSettle);
    }
    // A picture of the window for a person to look at, when VP_SCREENSHOT_DIR is set.
    void screenshot(const std::string& window, const std::string& name) {
        const char* dir = std::getenv("VP_SCREENSHOT_DIR");
        if (!dir || !*dir)
            return;
        const std::string command = "DISPLAY=" + desktop.display() + " import -window " + window +
                                    " '" + std::string(dir) + "/" + name + ".png'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string windowPicture(const std::string& window) {
        auto file = dir / ("shot-" + window + "-" + std::to_string(shots_++) + ".rgb");
        const std::string command = "DISPLAY=" + desktop.display() + " import -window " + window +
                                    " -depth 8 'rgb:" + file.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return vp::test::readFile(file);
    }

    Desktop desktop;
    vp::test::TempDir dir;
    int shots_ = 0;
};

const std::string kText = "alpha beta alpha gamma alpha\n";

} // namespace

TEST_F(FindAndMenusE2E, FindIsSeededFromTheSelectionStepsWrapsAndRestoresOnEscape) {
    auto path = dir / "find.md";
    vp::test::writeFile(path, kText);
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "find.md", kPageLoads);
    ASSERT_FALSE(window.empty());

    // Seeded with "alpha": three matches, the first current; Ctrl+G to the second.
    selectFirstWord(window);
    desktop.keyAndSettle(window, "ctrl+f");
    screenshot(window, "find-bar-light");
    desktop.keyAndSettle(window, "ctrl+g");
    desktop.keyAndSettle(window, "Escape");
    desktop.type(window, "TWO");
    EXPECT_TRUE(waitForFile(path, "alpha beta TWO gamma alpha\n")) << vp::test::readFile(path);

    // The closed bar left "alpha" behind: Ctrl+F without a selection starts from it.
    // Shift+Ctrl+G from the first match wraps to the last.
    desktop.keyAndSettle(window, "ctrl+f");
    desktop.keyAndSettle(window, "BackSpace");
    desktop.type(window, "a");
    std::this_thread::sleep_for(kSettle);
    desktop.keyAndSettle(window, "shift+ctrl+g");
    desktop.keyAndSettle(window, "Escape");
    desktop.type(window, "_");
    // "a" matches in alpha, beta, gamma and alpha: the last is the last a of the text.
    EXPECT_TRUE(waitForFile(path, "alpha beta TWO gamma alph_\n")) << vp::test::readFile(path);

    // Typing in the field searches; Return steps; a query without matches closes onto
    // the selection made before opening.
    desktop.keyAndSettle(window, "ctrl+f");
    desktop.type(window, "beta");
    desktop.keyAndSettle(window, "Return"); // one match: stays on it
    desktop.keyAndSettle(window, "Escape");
    desktop.type(window, "B");
    EXPECT_TRUE(waitForFile(path, "alpha B TWO gamma alph_\n")) << vp::test::readFile(path);
    selectFirstWord(window);
    desktop.keyAndSettle(window, "ctrl+f");
    desktop.type(window, "zzz");
    std::this_thread::sleep_for(kSettle);
    desktop.keyAndSettle(window, "Escape");
    desktop.type(window, "first");
    EXPECT_TRUE(waitForFile(path, "first B TWO gamma alph_\n")) << vp::test::readFile(path);
}

// After two steps with Ctrl+G, which wrap, Escape leaves the match selected, so typing
// replaces it instead of inserting at its end.
TEST_F(FindAndMenusE2E, CtrlGWrapsAndEscapeSelectsTheMatch) {
    auto path = dir / "wrap.md";
    vp::test::writeFile(path, "alpha beta TWO gamma alpha\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "wrap.md", kPageLoads);
    ASSERT_FALSE(window.empty());
    selectFirstWord(window);
    desktop.keyAndSettle(window, "ctrl+f");
    desktop.keyAndSettle(window, "Escape");
    // Two steps from the first of two matches wrap back to the first.
    desktop.keyAndSettle(window, "ctrl+Home");
    desktop.keyAndSettle(window, "ctrl+f");
    desktop.keyAndSettle(window, "ctrl+g");
    desktop.keyAndSettle(window, "ctrl+g");
    desktop.keyAndSettle(window, "Escape");
    desktop.type(window, "3");
    EXPECT_TRUE(waitForFile(path, "3 beta TWO gamma alpha\n")) << vp::test::readFile(path);
}

TEST_F(FindAndMenusE2E, FindBarInDark) {
    const char* shots = std::getenv("VP_SCREENSHOT_DIR");
    if (!shots || !*shots)
        GTEST_SKIP() << "VP_SCREENSHOT_DIR not set";
    std::filesystem::create_directories(desktop.settingsFile().parent_path());
    vp::test::writeFile(desktop.settingsFile(), "[defaults]\nappearanceMode=dark\n");
    auto path = dir / "dark.md";
    vp::test::writeFile(path, kText);
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "dark.md", kPageLoads);
    ASSERT_FALSE(window.empty());
    selectFirstWord(window);
    desktop.keyAndSettle(window, "ctrl+f");
    desktop.keyAndSettle(window, "ctrl+g");
    screenshot(window, "find-bar-dark");
    desktop.type(window, "x");
    std::this_thread::sleep_for(kSettle);
    screenshot(window, "find-bar-dark-no-matches");
}

TEST_F(FindAndMenusE2E, FormatGoesToTheActiveWindowAndViewModeToEveryWindow) {
    auto path = dir / "bold.md";
    vp::test::writeFile(path, kText);
    App app(desktop, {path.string()});
    auto first = desktop.openWindow(app, "bold.md", kPageLoads);
    ASSERT_FALSE(first.empty());
    desktop.keyAndSettle(first, "ctrl+n");
    auto second = desktop.openWindow(app, "Untitled", kPageLoads);
    ASSERT_FALSE(second.empty());
    // Side by side, so clicks and pictures reach the window meant.
    for (const auto& [w, x] : {std::pair{first, 0}, std::pair{second, 960}}) {
        desktop.xdotool({"windowsize", "--sync", w, "900", "700"});
        desktop.xdotool({"windowmove", "--sync", w, std::to_string(x), "0"});
    }
    std::this_thread::sleep_for(1s);

    // Ctrl+B in the untitled window leaves the file alone.
    desktop.clickPane(second, Pane::source);
    desktop.keyAndSettle(second, "ctrl+Home");
    for (int i = 0; i < 3; ++i)
        desktop.key(second, "shift+Right");
    desktop.keyAndSettle(second, "ctrl+b");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(vp::test::readFile(path), kText);

    // In the file's window it changes the file: with the caret alone, the page puts
    // both markers at the caret.
    desktop.clickPane(first, Pane::source);
    desktop.keyAndSettle(first, "ctrl+Home");
    desktop.keyAndSettle(first, "ctrl+b");
    EXPECT_TRUE(waitForFile(path, "****alpha beta alpha gamma alpha\n"))
        << vp::test::readFile(path);

    // Ctrl+1 in one window switches both.
    const std::string firstBefore = windowPicture(first), secondBefore = windowPicture(second);
    desktop.keyAndSettle(second, "ctrl+1");
    std::this_thread::sleep_for(1s);
    EXPECT_NE(windowPicture(first), firstBefore) << "the other window did not change";
    EXPECT_NE(windowPicture(second), secondBefore);
    EXPECT_NE(vp::test::readFile(desktop.settingsFile()).find("viewMode=previewOnly"),
              std::string::npos);
}

TEST_F(FindAndMenusE2E, NewTabOpensTheWelcomeTextAsATabAfterTheCurrentOne) {
    auto path = dir / "tabs.md";
    vp::test::writeFile(path, kText);
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "tabs.md", kPageLoads);
    ASSERT_FALSE(window.empty());
    desktop.keyAndSettle(window, "ctrl+t");
    // The same window now shows the new, untitled page.
    EXPECT_TRUE(desktop.waitForWindow("^Untitled$", 30s));
    EXPECT_FALSE(desktop.hasWindow("^tabs.md$"));
    auto ids = desktop.xdotool({"search", "--onlyvisible", "--name", "^(Untitled|tabs.md)$"});
    EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 0) << "one window: " << ids;
    // Closing the unedited tab goes back to the file's page.
    std::this_thread::sleep_for(kPageLoad);
    desktop.keyAndSettle(window, "ctrl+w");
    EXPECT_TRUE(desktop.waitForWindow("^tabs.md$", 30s));
}
