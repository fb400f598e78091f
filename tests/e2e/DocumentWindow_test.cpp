// The real program, used as a person would: windows found by title, keys
// typed into the editor page, buttons clicked, files changed by other programs.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::BannerButton;
using vp::e2e::Desktop;
using vp::e2e::saveFromAnotherProgram;
using vp::e2e::waitForFile;

namespace {

class DocumentWindowE2E : public testing::Test {
protected:
    Desktop desktop;
    vp::test::TempDir dir;
};

} // namespace

TEST_F(DocumentWindowE2E, TypedKeysReachTheFileAfterAutosave) {
    auto path = dir / "typing.md";
    vp::test::writeFile(path, "# Title\n\nFirst line.\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "typing.md");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.type(window, "Typed by a person");
    EXPECT_TRUE(waitForFile(path, "# Title\n\nFirst line.\nTyped by a person"))
        << vp::test::readFile(path);
    // Saved: the title has no edited marker.
    EXPECT_TRUE(desktop.waitForWindow("^typing.md$", 3s));
}

// A person who starts typing as soon as the window shows, while its page still loads:
// the keys are held and land where the caret goes, in the order typed.
TEST_F(DocumentWindowE2E, KeysTypedAsSoonAsTheWindowShowsLandWhereTheCaretGoes) {
    auto path = dir / "early.md";
    vp::test::writeFile(path, "# Title\n\nFirst line.\n");
    App app(desktop, {path.string()});
    auto window = desktop.waitForWindow("^early.md$");
    ASSERT_TRUE(window) << app.log();
    desktop.caretToEnd(*window);
    desktop.type(*window, "typed early");
    EXPECT_TRUE(waitForFile(path, "# Title\n\nFirst line.\ntyped early", 20s))
        << vp::test::readFile(path);
}

TEST_F(DocumentWindowE2E, AnotherProgramsSaveIsTakenSilentlyWhenThereAreNoEdits) {
    auto path = dir / "external.md";
    vp::test::writeFile(path, "# Before\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "external.md");
    ASSERT_FALSE(window.empty());
    saveFromAnotherProgram(path, "# Rewritten elsewhere\n");
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(desktop.hasWindow("^external.md$")) << "the document shows as edited";
    // What is typed now lands in the new text.
    desktop.caretToEnd(window);
    desktop.type(window, "Z");
    EXPECT_TRUE(waitForFile(path, "# Rewritten elsewhere\nZ")) << vp::test::readFile(path);
}

TEST_F(DocumentWindowE2E, WithEditsTheBannerOffersReloadAndKeepMine) {
    auto path = dir / "conflict.md";
    vp::test::writeFile(path, "base\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "conflict.md");
    ASSERT_FALSE(window.empty());

    // Reload: the editor takes the other program's text.
    desktop.caretToEnd(window);
    desktop.type(window, "M");
    // The edited mark shows once the page has reported the key.
    ASSERT_TRUE(desktop.waitForWindow("^• conflict.md$", 30s));
    saveFromAnotherProgram(path, "theirs\n");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(vp::test::readFile(path), "theirs\n")
        << "saved over another program's change without asking";
    desktop.clickBannerButton(window, BannerButton::reload);
    std::this_thread::sleep_for(500ms);
    desktop.caretToEnd(window);
    desktop.type(window, "R");
    EXPECT_TRUE(waitForFile(path, "theirs\nR")) << vp::test::readFile(path);

    // Keep Mine: the edits stay and are then saved over the other version.
    desktop.type(window, "K");
    ASSERT_TRUE(desktop.waitForWindow("^• conflict.md$", 30s));
    saveFromAnotherProgram(path, "other\n");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(vp::test::readFile(path), "other\n");
    desktop.clickBannerButton(window, BannerButton::keepMine);
    EXPECT_TRUE(waitForFile(path, "theirs\nRK")) << vp::test::readFile(path);
}

TEST_F(DocumentWindowE2E, AFileThatIsNotUtf8OpensNothingAndStaysAsItWas) {
    auto path = dir / "latin1.md";
    const std::string bytes = "caf\xe9 \xe0 la cr\xe8me\n";
    vp::test::writeFile(path, bytes);
    App app(desktop, {path.string()});
    auto alert = desktop.waitForWindow("latin1.md.*could not be opened");
    ASSERT_TRUE(alert) << app.log();
    EXPECT_FALSE(desktop.hasWindow("^latin1.md$"));
    desktop.key(*alert, "Return");
    EXPECT_EQ(app.wait(10s), 0) << "the program should end with its alert";
    EXPECT_EQ(vp::test::readFile(path), bytes);
}

TEST_F(DocumentWindowE2E, ASecondLaunchHandsItsFileToTheRunningProgram) {
    auto first = dir / "first.md", second = dir / "second.md";
    vp::test::writeFile(first, "one\n");
    vp::test::writeFile(second, "two\n");
    App app(desktop, {first.string()});
    ASSERT_TRUE(desktop.waitForWindow("^first.md$")) << app.log();
    App again(desktop, {second.string()});
    EXPECT_EQ(again.wait(15s), 0);
    // The running program shows it, as a second tab of its window.
    EXPECT_TRUE(desktop.waitForWindow("^second.md$", 10s)) << app.log();
    EXPECT_FALSE(app.wait(100ms).has_value()) << "the first program ended";
}

// Killed at any moment while it saves, the program leaves one complete version:
// the document with some of the typed letters in it, never a cut-off file.
TEST_F(DocumentWindowE2E, AKilledProgramNeverLeavesAPartialFile) {
    auto path = dir / "big.md";
    std::string base;
    while (base.size() < 1024 * 1024)
        base += "A line of text that makes this document a megabyte long.\n";
    vp::test::writeFile(path, base);
    std::mt19937 random(11);
    size_t saved = 0;
    for (int round = 0; round < 4; ++round) {
        App app(desktop, {path.string()});
        auto window = desktop.openWindow(app, "big.md");
        ASSERT_FALSE(window.empty());
        std::this_thread::sleep_for(2s); // a large text takes the page a moment longer
        desktop.caretToEnd(window);
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(2500 + random() % 2000);
        while (std::chrono::steady_clock::now() < deadline) {
            desktop.type(window, "Q");
            std::this_thread::sleep_for(std::chrono::milliseconds(900 + random() % 300));
        }
        app.kill(SIGKILL);
        app.wait(5s);
        std::string bytes = vp::test::readFile(path);
        const size_t letters = std::count(bytes.begin(), bytes.end(), 'Q');
        std::string withoutLetters = bytes;
        std::erase(withoutLetters, 'Q');
        ASSERT_TRUE(withoutLetters == base)
            << "round " << round << ": " << bytes.size() << " bytes";
        ASSERT_GE(letters, saved) << "an earlier save was lost";
        saved = letters;
    }
    EXPECT_GT(saved, 0u) << "nothing was ever saved";
}

TEST_F(DocumentWindowE2E, ShortcutsWorkFromTheEditorAndUntitledEditsAskBeforeClosing) {
    App app(desktop, {});
    auto window = desktop.openWindow(app, "Untitled");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.key(window, "ctrl+2");
    EXPECT_TRUE(desktop.waitForSetting("viewMode=editorOnly", 5s));
    desktop.key(window, "ctrl+3");
    EXPECT_TRUE(desktop.waitForSetting("viewMode=split", 5s));

    // A new document starts unedited: the welcome text alone closes without a question.
    desktop.type(window, "x");
    ASSERT_TRUE(desktop.waitForWindow("^• Untitled$", 30s));
    desktop.key(window, "ctrl+w");
    auto prompt = desktop.waitForWindow("Save changes to .*Untitled.* before closing", 30s);
    ASSERT_TRUE(prompt);
    desktop.key(*prompt, "Escape");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(desktop.hasWindow("Save changes to"));
    EXPECT_TRUE(desktop.hasWindow("^• Untitled$")) << "cancelling closed the document";

    desktop.key(window, "ctrl+n");
    std::this_thread::sleep_for(2s);
    auto ids = desktop.xdotool({"search", "--onlyvisible", "--name", "Untitled$"});
    EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n') + 1, 2) << ids;
}

TEST_F(DocumentWindowE2E, EndedBySignalTheProgramSavesFirst) {
    auto path = dir / "session.md";
    vp::test::writeFile(path, "start\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "session.md");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.type(window, "E");
    // Ended as soon as the page has reported the key: the autosave waits a second longer.
    ASSERT_TRUE(desktop.waitForWindow("^• session.md$", 30s));
    app.kill(SIGTERM);
    EXPECT_EQ(app.wait(10s), 0);
    EXPECT_EQ(vp::test::readFile(path), "start\nE");
}
