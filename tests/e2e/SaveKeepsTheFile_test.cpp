// Files that are not plain private documents, edited through the real program: saving keeps
// every name of a hard-linked file and its owner, and a file made read-only is not saved
// behind its mode.
#include "AppSession.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::waitForFile;

namespace {

// The result of ::stat is ignored. A path that cannot be read gives a zeroed struct, so the
// comparisons below fail instead of reading garbage.
struct stat statOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st;
}

} // namespace

TEST(SaveKeepsTheFileE2E, TypingInAHardLinkedFileChangesEveryName) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto hard = dir / "hard.md", hard2 = dir / "hard2.md";
    vp::test::writeFile(hard, "linked\n");
    std::filesystem::create_hard_link(hard, hard2);
    // As root, the file is handed to an unprivileged user, so the save must keep an owner other
    // than the one of the saving process.
    if (::geteuid() == 0) { // another user's file, as root edits it
        ASSERT_EQ(::chown(hard.c_str(), vp::test::unprivilegedUid(), vp::test::unprivilegedGid()),
                  0);
    }
    // A fixed mode makes the later check independent of the umask.
    ASSERT_EQ(::chmod(hard.c_str(), 0664), 0);
    const struct stat before = statOf(hard);

    App app(desktop, {hard.string()});
    auto window = desktop.openWindow(app, "hard.md");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.type(window, "typed");
    ASSERT_TRUE(waitForFile(hard, "linked\ntyped")) << vp::test::readFile(hard) << app.log();
    EXPECT_EQ(vp::test::readFile(hard2), "linked\ntyped");
    const struct stat after = statOf(hard);
    // The same inode and two links mean the text was written into the existing file. A file put in
    // its place under one name would have a new inode and would leave hard2.md with the old text.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    // The title without the edited mark shows that the program counts the save as done.
    EXPECT_TRUE(desktop.waitForWindow("^hard.md$", 5s)) << "still shown as edited";
    // Exactly the two names are left, so the save left no temporary or backup file in the folder.
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hard.md", "hard2.md"}));
}

TEST(SaveKeepsTheFileE2E, AFileMadeReadOnlyIsNotSavedAndSaveAsTakesTheText) {
    Desktop desktop;
    vp::test::TempDir dir;
    auto path = dir / "ro.md";
    vp::test::writeFile(path, "kept\n");
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "ro.md");
    ASSERT_FALSE(window.empty());
    // The mode changes only after the file is opened, so only the autosave meets the read-only
    // file.
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);

    desktop.caretToEnd(window);
    desktop.type(window, "typed");
    auto alert = desktop.waitForWindow("ro\\.md.*could not be saved", 30s);
    ASSERT_TRUE(alert) << app.log();
    EXPECT_EQ(vp::test::readFile(path), "kept\n");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0400u);
    desktop.key(*alert, "Return");
    // The leading "• " in the title marks unsaved edits, so the text is still held after the alert
    // is dismissed.
    EXPECT_TRUE(desktop.waitForWindow("^• ro.md$", 10s)) << "the edits were dropped";

    // The text is still in the window: Save As puts it somewhere else.
    desktop.key(window, "ctrl+shift+s");
    auto dialog = desktop.waitForWindow("^Save As$", 30s);
    ASSERT_TRUE(dialog) << app.log();
    auto copy = dir / "copy.md";
    desktop.enterPath(*dialog, copy);
    EXPECT_TRUE(waitForFile(copy, "kept\ntyped")) << vp::test::readFile(copy) << app.log();
    // Save As writes only the new file; the read-only file keeps its text.
    EXPECT_EQ(vp::test::readFile(path), "kept\n");
}
