// The web view's caret stops blinking after GTK's blink timeout, in the source pane (whose
// caret the page draws) and in the rendered pane (where the page then draws a still one),
// and blinks again at the next key, which is typed where the caret was.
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

size_t count(const std::string& log, const std::string& what) {
    size_t n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
        ++n;
    return n;
}

bool waitForCount(const App& app, const std::string& what, size_t n) {
    return vp::e2e::waitUntil([&] { return count(app.log(), what) >= n; }, 10s);
}

TEST(CaretRestE2E, TheCaretRestsInBothPanesAndTheNextKeyWakesIt) {
    Desktop desktop;
    // GTK's own setting, shortened so the run does not wait ten seconds each time.
    std::filesystem::create_directories(desktop.home() / "config" / "gtk-4.0");
    vp::test::writeFile(desktop.home() / "config" / "gtk-4.0" / "settings.ini",
                        "[Settings]\ngtk-cursor-blink-timeout=1\n");
    desktop.setVariable("VELLAPANE_TRACE", "1");
    vp::test::TempDir dir;
    auto path = dir / "caret.md";
    vp::test::writeFile(path, "alpha\n\nbeta\n");
    App app(desktop, {path.string()});
    const std::string window = desktop.openWindow(app, "^caret.md$", 2);
    ASSERT_FALSE(window.empty());

    desktop.clickPane(window, Pane::source);
    desktop.key(window, "ctrl+End");
    ASSERT_TRUE(waitForCount(app, "caret rest", 1)) << app.log();

    // The next key wakes it before the page sees the key, and the key is typed.
    desktop.type(window, "x");
    EXPECT_TRUE(waitForCount(app, "caret wake", 1)) << app.log();
    EXPECT_TRUE(waitForFile(path, "alpha\n\nbeta\nx")) << vp::test::readFile(path);

    // In the rendered pane WebKit's caret is the one a person sees: the page draws a
    // still one in its place, and the next key wakes it and is typed where the caret is.
    desktop.clickPane(window, Pane::rendered);
    desktop.key(window, "ctrl+End");
    std::this_thread::sleep_for(300ms);
    const size_t rests = count(app.log(), "caret rest");
    const size_t wakes = count(app.log(), "caret wake");
    ASSERT_TRUE(waitForCount(app, "caret rest", rests + 1)) << app.log();
    desktop.type(window, "y");
    EXPECT_TRUE(waitForCount(app, "caret wake", wakes + 1)) << app.log();
    EXPECT_TRUE(waitForFile(path, "alpha\n\nbeta\nxy")) << vp::test::readFile(path);
}

} // namespace
