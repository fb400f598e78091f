// Settings and window state are the user's alone: new folders 0700, new files 0600.
#include "app/platform/PrivateFiles.h"
#include "app/platform/SceneStorage.h"
#include "app/platform/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Masks with 07777 so the setuid, setgid and sticky bits are kept, and an exact comparison with
// 0600 or 0700 also rules them out.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The usual umask, which leaves files readable by everyone.
class PrivateFilesTest : public testing::Test {
protected:
    // With umask 022, new files would default to 0644 and folders to 0755, so any 0600 or 0700
    // seen later comes from the code and not from the mask; TearDown restores the old mask.
    void SetUp() override { saved = ::umask(022); }
    void TearDown() override { ::umask(saved); }
    mode_t saved = 0;
    vp::test::TempDir dir;
};

TEST_F(PrivateFilesTest, SettingsFileAndItsFoldersArePrivate) {
    const auto file = dir / "config" / "vellapane" / "defaults.ini";
    vp::UserDefaults defaults(file);
    defaults.setString("viewMode", "split");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    // Both folders created for the file are private, not only the one nearest to it.
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
}

TEST_F(PrivateFilesTest, WindowStateFileAndItsFoldersArePrivate) {
    const auto file = dir / "state" / "vellapane" / "scene-state.json";
    {
        vp::SceneStorage storage(file);
        storage.setDouble("/docs/a.md", "splitFraction", 0.3);
        // The mode is checked only after flush and the end of the scope, so the file is surely on
        // disk; a fresh SceneStorage then reads the value back.
        storage.flush();
    }
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(vp::SceneStorage(file).getDouble("/docs/a.md", "splitFraction"), 0.3);
}

TEST_F(PrivateFilesTest, FoldersAreMadeWithTheirParents) {
    EXPECT_TRUE(vp::privatefiles::makeFolder(dir / "a" / "b"));
    EXPECT_EQ(modeOf(dir / "a"), 0700u);
    EXPECT_EQ(modeOf(dir / "a" / "b"), 0700u);
    // Making an existing folder again succeeds, but a path already held by a file fails.
    EXPECT_TRUE(vp::privatefiles::makeFolder(dir / "a" / "b")); // already there
    vp::test::writeFile(dir / "file", "x");
    EXPECT_FALSE(vp::privatefiles::makeFolder(dir / "file"));
}

} // namespace
