// A file with "\r\n" line endings, typed into at the ends of its lines with real clicks
// and keys in both panes: on disk it stays CRLF, byte for byte apart from the typed text.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::Pane;

namespace {

// Waits until the file holds `count` typed capitals (all the key presses were saved).
std::string waitForLetters(const std::filesystem::path& path, size_t count) {
    std::string bytes;
    vp::e2e::waitUntil(
        [&] {
            bytes = vp::test::readFile(path);
            return size_t(std::count_if(bytes.begin(), bytes.end(),
                                        [](char c) { return c >= 'A' && c <= 'Z'; })) >= count;
        },
        15s);
    return bytes;
}

TEST(LineEndingsE2E, TypingAtLineEndsKeepsTheFileCrlfInBothPanes) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto path = dir / "crlf.md";
    std::string original;
    for (int i = 0; i < 40; ++i)
        original += "line " + std::to_string(i) + "\r\n";
    vp::test::writeFile(path, original);
    App app(desktop, {path.string()});
    const std::string window = desktop.openWindow(app, "crlf.md");
    ASSERT_FALSE(window.empty());

    // Code only (the source pane takes the keys): End on the first line, then on the next.
    desktop.key(window, "ctrl+2");
    std::this_thread::sleep_for(500ms);
    desktop.key(window, "ctrl+Home");
    desktop.key(window, "End");
    desktop.type(window, "B");
    desktop.key(window, "Down");
    desktop.key(window, "End");
    desktop.type(window, "C");
    // Right at a line's end goes on to the next line; Left comes back.
    desktop.key(window, "Right");
    desktop.key(window, "Right");
    desktop.key(window, "Left");
    desktop.key(window, "Left");
    desktop.type(window, "D");
    desktop.key(window, "ctrl+End");
    desktop.key(window, "Up");
    desktop.key(window, "End");
    desktop.type(window, "G");
    // Split view, rendered pane: a click right of a line of its paragraph, then End further down.
    desktop.key(window, "ctrl+Home"); // both panes show the top
    desktop.key(window, "ctrl+3");
    std::this_thread::sleep_for(1s);
    desktop.clickPane(window, Pane::rendered); // the first click may only bring the pane the focus
    std::this_thread::sleep_for(300ms);
    desktop.clickPane(window, Pane::rendered);
    std::this_thread::sleep_for(300ms);
    desktop.type(window, "E");
    desktop.key(window, "Down");
    desktop.key(window, "Down");
    desktop.key(window, "End");
    desktop.type(window, "F");
    std::string bytes = waitForLetters(path, 6);
    std::string withoutTyped;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c < 'A' || c > 'Z') {
            withoutTyped += c;
            continue;
        }
        // Every typed letter sits at a line's end: only other typed letters, then "\r\n", follow.
        size_t next = bytes.find_first_not_of("BCDEFG", i);
        ASSERT_NE(next, std::string::npos);
        EXPECT_EQ(bytes.compare(next, 2, "\r\n"), 0) << c << " at " << i << ": " << bytes;
    }
    EXPECT_EQ(withoutTyped, original) << bytes;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 40);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 40);
    EXPECT_EQ(bytes.find("line 0B\r\n"), 0u) << bytes;
    // Which line the others went to depends on how many arrow presses a loaded X server
    // repeats; that each sits at a line's end does not.
}

} // namespace
