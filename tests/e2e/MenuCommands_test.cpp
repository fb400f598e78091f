// Every command of the File and View menus, run on the real program through its
// menus, shortcuts and dialogs as a person would: keys typed, rows clicked.
#include "AppSession.h"
#include "support/TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::kPageLoad;
using vp::e2e::waitForFile;

namespace {

namespace menus = vp::e2e::menus;

// Positions of the menu items, counted from the top of their menu.
namespace app {
constexpr int kQuit = 2;
}
namespace file {
constexpr int kOpen = 2, kOpenRecent = 3, kSave = 4, kSaveAs = 5, kRevert = 6;
}
namespace view {
constexpr int kRendered = 0, kCode = 1, kSplit = 2, kScrollSync = 3, kLineNumbers = 4, kLight = 5,
              kDark = 6, kSystem = 7;
}

class MenuCommandsE2E : public testing::Test {
protected:
    void chooseFromMenu(const std::string& window, int menu, int item, bool submenu = false) {
        EXPECT_TRUE(desktop.chooseFromMenu(window, menu, item, submenu)) << "the menu did not open";
    }
    // The file chooser: a path typed into its location field, then Return.
    void typeLocation(const std::string& dialog, const std::string& path) {
        desktop.key(dialog, "ctrl+l");
        std::this_thread::sleep_for(300ms);
        desktop.type(dialog, path);
        std::this_thread::sleep_for(300ms);
        desktop.key(dialog, "Return");
    }
    // A row of the chooser's file list (no window manager: the dialog has no frame).
    std::pair<int, int> fileRow(int row) const { return {200, 87 + 20 * row}; }

    // Waits until the file holds the text somewhere (where the caret put it does not matter).
    static bool waitForText(const std::filesystem::path& path, const std::string& text) {
        return vp::e2e::waitUntil(
            [&] {
                return std::filesystem::exists(path) &&
                       vp::test::readFile(path).find(text) != std::string::npos;
            },
            15s);
    }

    Desktop desktop;
    vp::test::TempDir dir;
};

TEST_F(MenuCommandsE2E, OpenTakesAPathTypedIntoTheDialog) {
    auto first = dir / "first.md", chosen = dir / "chosen.md";
    vp::test::writeFile(first, "first\n");
    vp::test::writeFile(chosen, "chosen\n");
    App app(desktop, {first.string()});
    auto window = desktop.openWindow(app, "first.md");
    ASSERT_FALSE(window.empty());

    desktop.key(window, "ctrl+o");
    auto dialog = desktop.waitForWindow("^Open$", 30s);
    ASSERT_TRUE(dialog) << app.log();
    typeLocation(*dialog, chosen.string());
    ASSERT_TRUE(desktop.waitForWindow("^chosen.md$", 10s)) << app.log();
    EXPECT_FALSE(desktop.hasWindow("^Open$"));
    EXPECT_EQ(app.log().find("Failed to wrap"), std::string::npos) << app.log();

    // The tab holds the chosen file: what is typed lands in it.
    std::this_thread::sleep_for(kPageLoad);
    desktop.caretToEnd(window);
    desktop.type(window, "Typed");
    EXPECT_TRUE(waitForText(chosen, "Typed")) << vp::test::readFile(chosen);
    EXPECT_NE(vp::test::readFile(chosen).find("chosen"), std::string::npos)
        << vp::test::readFile(chosen);
    EXPECT_EQ(vp::test::readFile(first), "first\n");
}

TEST_F(MenuCommandsE2E, OpenTakesADoubleClickedRowAndTheOpenButton) {
    auto folder = dir / "notes";
    std::filesystem::create_directories(folder);
    for (const char* name : {"a.md", "b.md", "c.md"})
        vp::test::writeFile(folder / name, std::string(name) + "\n");
    App app(desktop, {(folder / "a.md").string()});
    auto window = desktop.openWindow(app, "a.md");
    ASSERT_FALSE(window.empty());

    // From the menu: the folder typed, then the second row double-clicked.
    chooseFromMenu(window, menus::kFile, file::kOpen);
    auto dialog = desktop.waitForWindow("^Open$", 30s);
    ASSERT_TRUE(dialog) << app.log();
    typeLocation(*dialog, folder.string() + "/");
    std::this_thread::sleep_for(800ms);
    auto [x, y] = fileRow(1);
    desktop.doubleClick(*dialog, x, y);
    EXPECT_TRUE(desktop.waitForWindow("^b.md$", 10s)) << app.log();

    // With the shortcut: the third row selected, then the Open button.
    desktop.key(window, "ctrl+o");
    dialog = desktop.waitForWindow("^Open$", 30s);
    ASSERT_TRUE(dialog) << app.log();
    typeLocation(*dialog, folder.string() + "/");
    std::this_thread::sleep_for(800ms);
    auto row = fileRow(2);
    desktop.click(*dialog, row.first, row.second);
    auto g = desktop.geometry(*dialog);
    desktop.click(*dialog, g.width - 50, g.height - 29);
    EXPECT_TRUE(desktop.waitForWindow("^c.md$", 10s)) << app.log();
    EXPECT_FALSE(desktop.hasWindow("^Open$"));
    EXPECT_EQ(app.log().find("Failed to wrap"), std::string::npos) << app.log();
}

TEST_F(MenuCommandsE2E, QuitEndsTheProgramAndOpenRecentBringsTheFileBack) {
    auto earlier = dir / "earlier.md";
    vp::test::writeFile(earlier, "from before\n");
    {
        App app(desktop, {earlier.string()});
        auto window = desktop.openWindow(app, "earlier.md");
        ASSERT_FALSE(window.empty());
        desktop.key(window, "ctrl+q");
        EXPECT_EQ(app.wait(10s), 0) << app.log();
    }
    {
        App app(desktop, {});
        auto window = desktop.openWindow(app, "Untitled");
        ASSERT_FALSE(window.empty());
        chooseFromMenu(window, menus::kFile, file::kOpenRecent, true);
        EXPECT_TRUE(desktop.waitForWindow("^earlier.md$", 10s)) << app.log();

        // Quit from the menu; nothing is edited, so nothing asks.
        chooseFromMenu(window, menus::kApp, app::kQuit);
        EXPECT_EQ(app.wait(10s), 0) << app.log();
    }
}

// Beside a folder of thousands of images, quitting does not wait for the image cache:
// what was queued is dropped and only whole entries are left.
TEST_F(MenuCommandsE2E, QuitDoesNotWaitForTheImageCache) {
    auto folder = dir / "album";
    std::filesystem::create_directories(folder);
    constexpr int kImages = 4000;
    for (int i = 0; i < kImages; ++i)
        vp::test::writeFile(folder / ("photo-" + std::to_string(i) + ".png"),
                            std::string("\x89PNG\r\n\x1A\n", 8) +
                                std::string(2048, char('a' + i % 26)));
    auto path = folder / "album.md";
    vp::test::writeFile(path, "![first](photo-0.png)\n");
    App app(desktop, {path.string()});
    auto window = desktop.waitForWindow("^album.md$");
    ASSERT_TRUE(window) << app.log();
    auto cache = desktop.home() / "data" / "group" / "image-cache";
    for (int i = 0;
         i < 200 && !(std::filesystem::exists(cache) && !std::filesystem::is_empty(cache)); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(cache)) << "the pre-fill never started";

    desktop.key(*window, "ctrl+q");
    const auto pressed = std::chrono::steady_clock::now();
    auto status = app.wait(20s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - pressed);
    ASSERT_EQ(status, 0) << app.log();
    std::printf("quit took %lld ms\n", static_cast<long long>(took.count()));
    // The whole pre-fill takes seconds; a loaded machine slows teardown, so the bound is loose.
    EXPECT_LT(took, 2500ms);

    size_t blobs = 0, metas = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cache)) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.front(), '.') << "temporary file left: " << name;
        (name.ends_with(".blob") ? blobs : metas)++;
    }
    EXPECT_LT(blobs, static_cast<size_t>(kImages)) << "quitting waited for the whole pre-fill";
    EXPECT_EQ(blobs, metas);
}

TEST_F(MenuCommandsE2E, SaveAndSaveAsGoThroughTheSaveDialog) {
    App app(desktop, {});
    auto window = desktop.openWindow(app, "Untitled");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.type(window, "Q"); // letters the welcome text does not hold

    // Save on an untitled document asks where.
    desktop.key(window, "ctrl+s");
    auto dialog = desktop.waitForWindow("^Save As$", 30s);
    ASSERT_TRUE(dialog) << app.log();
    auto firstPath = dir / "first.md";
    desktop.enterPath(*dialog, firstPath);
    ASSERT_TRUE(desktop.waitForWindow("^first.md$", 10s)) << app.log();
    ASSERT_TRUE(waitForText(firstPath, "Q")) << vp::test::readFile(firstPath);

    // Save As from the menu: the document moves to the new file; the old one stays.
    desktop.caretToEnd(window);
    desktop.type(window, "J");
    chooseFromMenu(window, menus::kFile, file::kSaveAs);
    dialog = desktop.waitForWindow("^Save As$", 30s);
    ASSERT_TRUE(dialog) << app.log();
    auto secondPath = dir / "second.md";
    desktop.enterPath(*dialog, secondPath);
    ASSERT_TRUE(desktop.waitForWindow("^second.md$", 10s)) << app.log();
    EXPECT_TRUE(waitForText(secondPath, "J")) << vp::test::readFile(secondPath);
    EXPECT_NE(vp::test::readFile(secondPath).find("Q"), std::string::npos);

    // Save from the menu writes the latest text to the new file only.
    const std::string before = vp::test::readFile(firstPath);
    desktop.caretToEnd(window);
    desktop.type(window, "Z");
    chooseFromMenu(window, menus::kFile, file::kSave);
    EXPECT_TRUE(waitForText(secondPath, "Z")) << vp::test::readFile(secondPath);
    EXPECT_EQ(vp::test::readFile(firstPath), before);
    EXPECT_EQ(before.find("Z"), std::string::npos);
}

TEST_F(MenuCommandsE2E, RevertToSavedTakesTheFileOnDisk) {
    auto path = dir / "revert.md";
    vp::test::writeFile(path, "base\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "revert.md");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.type(window, "mine");
    std::this_thread::sleep_for(
        300ms); // the page has reported the keys; the autosave waits a second
    // Another program's save while the edits are unsaved: the banner asks.
    vp::e2e::saveFromAnotherProgram(path, "theirs\n");
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(vp::test::readFile(path), "theirs\n");

    chooseFromMenu(window, menus::kFile, file::kRevert);
    std::this_thread::sleep_for(1s);
    desktop.caretToEnd(window);
    desktop.type(window, "R");
    EXPECT_TRUE(waitForFile(path, "theirs\nR")) << vp::test::readFile(path);
}

TEST_F(MenuCommandsE2E, ViewMenuAndShortcutsChangeTheSharedSettings) {
    auto path = dir / "view.md";
    vp::test::writeFile(path, "text\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "view.md");
    ASSERT_FALSE(window.empty());

    struct Step {
        int item;
        const char* stored;
    } steps[] = {
        {view::kRendered, "viewMode=previewOnly"},
        {view::kCode, "viewMode=editorOnly"},
        {view::kSplit, "viewMode=split"},
        {view::kScrollSync, "scrollSyncEnabled=false"},
        {view::kLineNumbers, "showLineNumbers=false"},
        {view::kDark, "appearanceMode=dark"},
        {view::kLight, "appearanceMode=light"},
        {view::kSystem, "appearanceMode=system"},
        {view::kScrollSync, "scrollSyncEnabled=true"},
        {view::kLineNumbers, "showLineNumbers=true"},
    };
    for (const auto& step : steps) {
        chooseFromMenu(window, menus::kView, step.item);
        EXPECT_TRUE(desktop.waitForSetting(step.stored)) << step.stored;
    }

    // The same through the shortcuts, typed in the editor.
    desktop.caretToEnd(window);
    desktop.key(window, "ctrl+1");
    EXPECT_TRUE(desktop.waitForSetting("viewMode=previewOnly"));
    desktop.key(window, "ctrl+shift+y");
    EXPECT_TRUE(desktop.waitForSetting("scrollSyncEnabled=false"));
    desktop.key(window, "ctrl+3");
    EXPECT_TRUE(desktop.waitForSetting("viewMode=split"));

    // In the rendered view typed text still reaches the file.
    chooseFromMenu(window, menus::kView, view::kRendered);
    ASSERT_TRUE(desktop.waitForSetting("viewMode=previewOnly"));
    std::this_thread::sleep_for(500ms);
    desktop.caretToEnd(window);
    desktop.type(window, "Z");
    EXPECT_TRUE(waitForFile(path, "textZ\n") || waitForFile(path, "text\nZ", 1s))
        << vp::test::readFile(path);
}

TEST_F(MenuCommandsE2E, NewOpensAnotherUntitledDocument) {
    App app(desktop, {});
    auto window = desktop.openWindow(app, "Untitled");
    ASSERT_FALSE(window.empty());
    chooseFromMenu(window, menus::kFile, 0);
    std::this_thread::sleep_for(2s);
    auto ids = desktop.xdotool({"search", "--onlyvisible", "--name", "^Untitled$"});
    EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n') + 1, 2) << ids;
}

} // namespace
