// Ctrl+Z and Shift+Ctrl+Z with real key presses, in each view mode and each visible pane:
// the text on disk goes back and forth with them.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::Pane;
using vp::e2e::waitForFile;

namespace {

// Waits until the file's text differs from `text`; the new text.
std::string waitForChange(const std::filesystem::path& path, const std::string& text) {
    std::string bytes = text;
    vp::e2e::waitUntil(
        [&] {
            bytes = vp::test::readFile(path);
            return bytes != text;
        },
        15s);
    return bytes;
}

TEST(UndoRedoE2E, UndoAndRedoKeysWorkInEveryViewModeAndPane) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto path = dir / "history.md";
    const std::string original = "alpha\n\nbeta\n";
    vp::test::writeFile(path, original);
    App app(desktop, {path.string()});
    const std::string window = desktop.openWindow(app, "history.md");
    ASSERT_FALSE(window.empty());

    struct Step {
        const char* mode; // the View menu's key
        const char* pane;
        Pane click; // named for the pane of split view at that point
    } steps[] = {
        {"ctrl+1", "rendered only", Pane::source},
        {"ctrl+2", "code only", Pane::source},
        {"ctrl+3", "split, source pane", Pane::source},
        {"ctrl+3", "split, rendered pane", Pane::rendered},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pane);
        desktop.key(window, step.mode);
        std::this_thread::sleep_for(500ms);
        desktop.clickPane(window, step.click);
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
