// Closing pages and windows and quitting, with the real program: the title
// bar's close button clicked, Ctrl+W and Ctrl+Q pressed, prompts answered.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::saveFromAnotherProgram;

namespace {

class ClosingE2E : public testing::Test {
protected:
    // Types at the end of the source pane's text and waits for the edited marker, then for
    // `after` more.
    void typeAtEnd(const std::string& window, const std::string& title, const std::string& text,
                   std::chrono::milliseconds after = 1s) {
        desktop.caretToEnd(window);
        desktop.type(window, text);
        EXPECT_TRUE(desktop.waitForWindow("^• " + title + "$", 30s))
            << "the keys did not reach " << title;
        // The marker shows with the first key; on a slow (sanitizer) build the rest may still
        // be queued in the web view's input, which no page round trip can overtake.
        std::this_thread::sleep_for(after);
    }
    // The close button at the right end of the title bar.
    void clickCloseButton(const std::string& window) {
        auto g = desktop.geometry(window);
        desktop.click(window, g.width - 28, 28);
    }
    // Nothing the toolkit complains about on the way out.
    static void expectQuietLog(const App& app) {
        const std::string log = app.log();
        EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
        EXPECT_EQ(log.find("invalid"), std::string::npos) << log;
    }
    // The file holds the original text with the typed letters in it. Under load a
    // second page may still be loading when the keys come; where they land is not
    // what these runs are about.
    static bool holdsEdit(const std::filesystem::path& path, const std::string& original,
                          char typed) {
        std::string text = vp::test::readFile(path);
        const bool hasTyped = text.find(typed) != std::string::npos;
        std::erase(text, typed);
        return hasTyped && text == original;
    }

    Desktop desktop;
    vp::test::TempDir dir;
};

} // namespace

TEST_F(ClosingE2E, TheCloseButtonClosesAWindowWithOneTabAndSavesItsEdits) {
    auto path = dir / "one.md";
    vp::test::writeFile(path, "one\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "one.md");
    ASSERT_FALSE(window.empty());
    typeAtEnd(window, "one.md", "typed");
    clickCloseButton(window);
    EXPECT_EQ(app.wait(10s), 0) << "the window stayed open: " << desktop.hasWindow("one.md");
    EXPECT_EQ(vp::test::readFile(path), "one\ntyped");
    expectQuietLog(app);
}

TEST_F(ClosingE2E, TheCloseButtonClosesAWindowWithTwoTabs) {
    auto first = dir / "first.md", second = dir / "second.md";
    vp::test::writeFile(first, "first\n");
    vp::test::writeFile(second, "second\n");
    App app(desktop, {first.string(), second.string()});
    auto window = desktop.openWindow(app, "second.md", 2);
    ASSERT_FALSE(window.empty());
    typeAtEnd(window, "second.md", "2");
    clickCloseButton(window);
    EXPECT_EQ(app.wait(10s), 0) << app.log();
    EXPECT_EQ(vp::test::readFile(first), "first\n");
    EXPECT_TRUE(holdsEdit(second, "second\n", '2')) << vp::test::readFile(second);
    expectQuietLog(app);
}

// Keys of every kind, those the page takes and those it leaves to the toolkit (a lone
// modifier, Escape), then Ctrl+W at once: closing waits for every key and for none that
// never comes.
TEST_F(ClosingE2E, ClosingRightAfterKeysOfEveryKindWaitsForThemAll) {
    auto path = dir / "keys.md";
    vp::test::writeFile(path, "keys\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "keys.md");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.key(window, "shift ctrl alt Escape Left Right shift+Left BackSpace Home End");
    desktop.type(window, "x");
    desktop.key(window, "ctrl+w");
    EXPECT_EQ(app.wait(10s), 0) << app.log();
    EXPECT_NE(vp::test::readFile(path).find('x'), std::string::npos);
    EXPECT_EQ(app.log().find("keys let through"), std::string::npos) << app.log();
}

TEST_F(ClosingE2E, CtrlWClosesTheShownTabThenTheWindow) {
    auto first = dir / "first.md", second = dir / "second.md";
    vp::test::writeFile(first, "first\n");
    vp::test::writeFile(second, "second\n");
    App app(desktop, {first.string(), second.string()});
    auto window = desktop.openWindow(app, "second.md", 2);
    ASSERT_FALSE(window.empty());
    typeAtEnd(window, "second.md", "w");
    desktop.key(window, "ctrl+w");
    // The other tab shows; its window is the same one.
    auto remaining = desktop.waitForWindow("^first.md$", 30s);
    ASSERT_TRUE(remaining) << app.log();
    EXPECT_EQ(*remaining, window);
    EXPECT_TRUE(holdsEdit(second, "second\n", 'w')) << vp::test::readFile(second);
    EXPECT_FALSE(app.wait(500ms).has_value()) << "the program ended with a tab left";

    desktop.key(window, "ctrl+w");
    EXPECT_EQ(app.wait(10s), 0) << "the window stayed after its last tab";
    expectQuietLog(app);
}

TEST_F(ClosingE2E, QuittingWithAnEditedUntitledDocumentAsksAndDiscards) {
    App app(desktop, {});
    auto window = desktop.openWindow(app, "Untitled");
    ASSERT_FALSE(window.empty());
    typeAtEnd(window, "Untitled", "x");
    desktop.key(window, "ctrl+q");
    auto prompt = desktop.waitForWindow("Save changes to .*Untitled.* before closing", 30s);
    ASSERT_TRUE(prompt) << app.log();
    desktop.key(*prompt, "alt+d"); // _Discard
    EXPECT_EQ(app.wait(10s), 0) << app.log();
    expectQuietLog(app);
}

TEST_F(ClosingE2E, QuittingWithAnEditedUntitledDocumentCancelledKeepsItOpen) {
    App app(desktop, {});
    auto window = desktop.openWindow(app, "Untitled");
    ASSERT_FALSE(window.empty());
    typeAtEnd(window, "Untitled", "x");
    desktop.key(window, "ctrl+q");
    auto prompt = desktop.waitForWindow("Save changes to .*Untitled.* before closing", 30s);
    ASSERT_TRUE(prompt) << app.log();
    desktop.key(*prompt, "Escape");
    EXPECT_FALSE(app.wait(1s).has_value()) << "the program quit after Cancel";
    EXPECT_TRUE(desktop.hasWindow("^• Untitled$"));
}

// The file changed on disk under unsaved edits: "Don't Save" closes without
// writing, and the other program's version stays.
TEST_F(ClosingE2E, ClosingOverAnotherProgramsChangeDiscardsOnDontSave) {
    auto path = dir / "shared.md";
    vp::test::writeFile(path, "base\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "shared.md");
    ASSERT_FALSE(window.empty());
    // The other program writes while the edits are unsaved: as soon as the marker shows, for the
    // autosave comes a second after the last key (and would then rightly make theirs a silent
    // reload of an unedited document).
    typeAtEnd(window, "shared.md", "M", 0ms);
    saveFromAnotherProgram(path, "theirs\n");
    std::this_thread::sleep_for(2s); // the banner asks; nothing is saved over their version
    ASSERT_EQ(vp::test::readFile(path), "theirs\n");
    desktop.key(window, "ctrl+w");
    auto prompt = desktop.waitForWindow("shared.md.* was changed by another program", 30s);
    ASSERT_TRUE(prompt) << app.log();
    desktop.key(*prompt, "alt+d"); // _Don't Save
    EXPECT_EQ(app.wait(10s), 0) << "Don't Save kept the document open";
    EXPECT_EQ(vp::test::readFile(path), "theirs\n");
    expectQuietLog(app);
}

// The tab's tooltip is markup; a path with "&" and "<" still shows one.
TEST_F(ClosingE2E, TheTabTooltipShowsAPathWithMarkupCharacters) {
    auto folder = dir / "drafts & <old>";
    std::filesystem::create_directory(folder);
    auto marked = folder / "marked.md", plain = dir / "plain.md";
    vp::test::writeFile(marked, "marked\n");
    vp::test::writeFile(plain, "plain\n");
    App app(desktop, {marked.string(), plain.string()});
    auto window = desktop.openWindow(app, "plain.md", 2);
    ASSERT_FALSE(window.empty());
    auto visibleWindows = [&] {
        std::string ids = desktop.xdotool({"search", "--onlyvisible", "--name", ""});
        return std::count(ids.begin(), ids.end(), '\n') + (ids.empty() ? 0 : 1);
    };
    const auto before = visibleWindows();
    // Rest the pointer on the first tab, under the menu bar.
    desktop.xdotool({"mousemove", "--window", window, "300", "98"});
    std::this_thread::sleep_for(300ms);
    desktop.xdotool({"mousemove", "--window", window, "305", "99"});
    bool shown = false;
    for (int i = 0; i < 30 && !shown; ++i) {
        std::this_thread::sleep_for(100ms);
        shown = visibleWindows() > before;
    }
    EXPECT_TRUE(shown) << "no tooltip appeared";
    EXPECT_EQ(app.log().find("markup"), std::string::npos) << app.log();
}
