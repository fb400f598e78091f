// Ctrl+Z and Shift+Ctrl+Z with real key presses, in each view mode and each visible pane:
// the text on disk goes back and forth with them.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::kPageLoad;
using vp::e2e::waitForFile;

namespace {

// Waits until the file's text differs from `text`; the new text.
std::string waitForChange(const std::filesystem::path& path, const std::string& text) {
    std::string bytes = text;
    for (int i = 0; i < 150 && bytes == text; ++i) {
        std::this_thread::sleep_for(100ms);
        bytes = vp::test::readFile(path);
    }
    return bytes;
}

TEST(UndoRedoE2E, UndoAndRedoKeysWorkInEveryViewModeAndPane) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto path = dir / "history.md";
    const std::string original = "alpha\n\nbeta\n";
    vp::test::writeFile(path, original);
    App app(desktop, {path.string()});
    auto found = desktop.waitForWindow("^history.md$");
    ASSERT_TRUE(found) << app.log();
    const std::string window = *found;
    std::this_thread::sleep_for(kPageLoad);

    struct Step {
        const char* mode; // the View menu's key
        const char* pane;
        int x;
    } steps[] = {
        {"ctrl+1", "rendered only", 250},
        {"ctrl+2", "code only", 250},
        {"ctrl+3", "split, source pane", 250},
        {"ctrl+3", "split, rendered pane", 1100},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pane);
        desktop.key(window, step.mode);
        std::this_thread::sleep_for(500ms);
        desktop.click(window, step.x, 300);
        desktop.key(window, "ctrl+End");
        desktop.type(window, "Z");
        std::string typed = waitForChange(path, original);
        ASSERT_NE(typed.find('Z'), std::string::npos) << typed;
        desktop.key(window, "ctrl+z");
        EXPECT_TRUE(waitForFile(path, original)) << vp::test::readFile(path);
        desktop.key(window, "ctrl+shift+z");
        EXPECT_TRUE(waitForFile(path, typed)) << vp::test::readFile(path);
        desktop.key(window, "ctrl+z");
        ASSERT_TRUE(waitForFile(path, original)) << vp::test::readFile(path);
    }
}

// Typing in the rendered pane groups as typing in the source pane does: one Ctrl+Z takes the
// whole typed run back, and redo brings it back whole.
TEST(UndoRedoE2E, OneUndoTakesBackARunTypedInTheRenderedPane) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto path = dir / "run.md";
    const std::string original = "alpha\n\nbeta\n";
    vp::test::writeFile(path, original);
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "run.md");
    ASSERT_FALSE(window.empty());
    desktop.key(window, "ctrl+1"); // Rendered Only
    std::this_thread::sleep_for(500ms);
    desktop.caretToEnd(window);
    desktop.type(window, " typed here");
    const std::string typed = "alpha\n\nbeta typed here\n";
    ASSERT_TRUE(waitForFile(path, typed)) << vp::test::readFile(path);
    desktop.key(window, "ctrl+z");
    EXPECT_TRUE(waitForFile(path, original)) << vp::test::readFile(path);
    desktop.key(window, "ctrl+shift+z");
    EXPECT_TRUE(waitForFile(path, typed)) << vp::test::readFile(path);
}

} // namespace
