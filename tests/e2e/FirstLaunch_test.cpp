// The first launch opens the tutorial by itself: a person who is already typing in the
// document keeps typing into it, and the tutorial still shows.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::Pane;
using vp::e2e::waitUntil;

TEST(FirstLaunchE2E, TheTutorialTakesNoKeysFromAPersonTypingInTheDocument) {
    Desktop desktop;
    vp::test::TempDir dir;
    desktop.forgetSettings();
    auto path = dir / "notes.md";
    vp::test::writeFile(path, "# Notes\n\n");
    App app(desktop, {path.string()});
    auto window = desktop.waitForWindow("^notes.md$", 40s);
    ASSERT_TRUE(window) << app.log();
    desktop.clickPane(*window, Pane::source);
    // Typing on for a while from the moment the window shows, the keyboard never moved to
    // another window by the person.
    std::string typed;
    for (int chunk = 0; chunk < 12; ++chunk) {
        const std::string word = "w" + std::to_string(chunk) + " ";
        desktop.xdotool({"type", "--delay", "60", word});
        typed += word;
        std::this_thread::sleep_for(500ms);
    }
    // Every key reached the document, in order, in one place (where the caret was once the
    // text was in place).
    auto typedWhole = [&] {
        std::string text = vp::test::readFile(path);
        auto at = text.find(typed);
        return at != std::string::npos && text.erase(at, typed.size()) == "# Notes\n\n";
    };
    waitUntil(typedWhole, 30s);
    EXPECT_TRUE(typedWhole()) << vp::test::readFile(path);
    EXPECT_TRUE(desktop.waitForWindow("^Vellapane Tutorial$", 10s)) << "the tutorial never showed";
}

// Nobody typing: the tutorial takes the focus as it shows, so Return goes to its buttons.
TEST(FirstLaunchE2E, WithNobodyTypingTheTutorialTakesTheFocus) {
    Desktop desktop;
    vp::test::TempDir dir;
    desktop.forgetSettings();
    auto path = dir / "notes.md";
    vp::test::writeFile(path, "# Notes\n");
    App app(desktop, {path.string()});
    ASSERT_TRUE(desktop.waitForWindow("^notes.md$", 40s)) << app.log();
    auto tutorial = desktop.waitForWindow("^Vellapane Tutorial$", 20s);
    ASSERT_TRUE(tutorial) << app.log();
    std::string focused;
    for (int i = 0; i < 50 && focused != *tutorial; ++i) {
        std::this_thread::sleep_for(100ms);
        focused = desktop.xdotool({"getwindowfocus"});
    }
    EXPECT_EQ(focused, *tutorial);
}
