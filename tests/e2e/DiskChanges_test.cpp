// Another program changes, moves and brings back the document's file while a
// person types in the real program: nothing typed is lost, and nothing is
// written where the user did not ask.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::BannerButton;
using vp::e2e::Desktop;
using vp::e2e::saveFromAnotherProgram;
using vp::e2e::waitForFile;

namespace {

class DiskChangesE2E : public testing::Test {
protected:
    Desktop desktop;
    vp::test::TempDir dir;
};

} // namespace

TEST_F(DiskChangesE2E, AnOutsideSaveJustBeforeTheAutosaveKeepsTheTypedKeys) {
    auto path = dir / "race.md";
    vp::test::writeFile(path, "base\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "race.md");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.type(window, "mi");
    // The program has the keys (the title marks the edit) and the autosave is a moment away.
    ASSERT_TRUE(desktop.waitForWindow("^• race.md$", 2s));
    std::thread other([&] { saveFromAnotherProgram(path, "theirs\n"); });
    desktop.type(window, "ne");
    other.join();
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(vp::test::readFile(path), "theirs\n")
        << "saved over the other version without asking";
    EXPECT_TRUE(desktop.hasWindow("^• race.md$")) << "the edits were dropped";
    desktop.clickBannerButton(window, BannerButton::keepMine);
    EXPECT_TRUE(waitForFile(path, "base\nmine")) << vp::test::readFile(path);
}

TEST_F(DiskChangesE2E, AFileMovedAwayIsNotRecreatedAndIsFollowedWhenItComesBack) {
    auto path = dir / "moving.md";
    vp::test::writeFile(path, "start\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "moving.md");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.type(window, "a");
    ASSERT_TRUE(waitForFile(path, "start\na")) << vp::test::readFile(path);

    std::filesystem::rename(path, dir / "elsewhere.md");
    desktop.type(window, "b");
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(std::filesystem::exists(path)) << "an autosave made the moved file again";
    EXPECT_EQ(vp::test::readFile(dir / "elsewhere.md"), "start\na");

    // Long after the move another program puts a file there: the banner asks, Keep Mine saves.
    saveFromAnotherProgram(path, "theirs\n");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(vp::test::readFile(path), "theirs\n");
    desktop.clickBannerButton(window, BannerButton::keepMine);
    ASSERT_TRUE(waitForFile(path, "start\nab")) << vp::test::readFile(path);

    // Still watched after our own save: a later outside edit shows, and typing goes on from it.
    std::this_thread::sleep_for(1500ms);
    saveFromAnotherProgram(path, "outside\n");
    std::this_thread::sleep_for(1500ms);
    desktop.caretToEnd(window);
    desktop.type(window, "c");
    EXPECT_TRUE(waitForFile(path, "outside\nc")) << vp::test::readFile(path);
}
