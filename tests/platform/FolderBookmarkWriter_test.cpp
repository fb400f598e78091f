/*
 * Checks FolderBookmarkWriter against a temporary group container named by
 * VELLAPANE_GROUP_CONTAINER, reading folder-bookmarks.plist back with the shared folderbookmark
 * decoder. Each test queues or writes entries, then inspects the list's keys, each record's path,
 * device and inode, the file and folder modes, and what happens with a corrupt list or a missing
 * container or folder.
 */
#include "app/platform/FolderBookmarkWriter.h"
#include "common/FolderBookmark.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

using vp::FolderBookmarkWriter;
using vp::test::readFile;
using vp::test::TempDir;
using vp::test::writeFile;
namespace fs = std::filesystem;
namespace bookmark = vp::folderbookmark;

namespace {

class FolderBookmarkWriterTest : public testing::Test {
protected:
    void SetUp() override {
        // The writer finds the container through this variable; the container folder itself is
        // left for the writer to create.
        setenv("VELLAPANE_GROUP_CONTAINER", container.c_str(), 1);
        fs::create_directories(docs / "sub");
    }

    bookmark::List list() const {
        auto decoded = bookmark::decodeList(readFile(container / "folder-bookmarks.plist"));
        EXPECT_TRUE(decoded);
        // An undecodable list fails the expectation and returns an empty list, so the test can go
        // on.
        return decoded.value_or(bookmark::List{});
    }

    TempDir home;
    fs::path container = home / "container";
    fs::path docs = home / "docs";
    FolderBookmarkWriter writer;
};

TEST_F(FolderBookmarkWriterTest, WritesTheFoldersRecordPrivately) {
    // The .. is resolved, so the entry is keyed by docs and not by docs/sub/..
    writer.rememberFolderOf(docs / "sub" / ".." / "a.md");
    // The list is read only after drain.
    writer.drain();
    auto entries = list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, docs.string());
    auto record = bookmark::decodeRecord(entries[0].second);
    ASSERT_TRUE(record);
    struct stat info {};
    ASSERT_EQ(::stat(docs.c_str(), &info), 0);
    EXPECT_EQ(record->path, docs.string());
    EXPECT_EQ(record->device, static_cast<uint64_t>(info.st_dev));
    EXPECT_EQ(record->inode, static_cast<uint64_t>(info.st_ino));

    ASSERT_EQ(::stat((container / "folder-bookmarks.plist").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(container.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(FolderBookmarkWriterTest, KeepsOtherFoldersAndRenewsItsOwn) {
    writer.rememberFolderOf(docs / "a.md");
    writer.rememberFolderOf(docs / "sub" / "b.md");
    // a.md and c.md share a folder, so three calls give two entries, in the order first seen.
    writer.rememberFolderOf(docs / "c.md");
    writer.drain();
    auto entries = list();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, docs.string());
    EXPECT_EQ(entries[1].first, (docs / "sub").string());

    // The folder was replaced: its entry now names the new one.
    fs::rename(docs / "sub", docs / "old");
    fs::create_directories(docs / "sub");
    writer.rememberFolderOf(docs / "sub" / "b.md");
    writer.drain();
    // A resolve that is not stale shows that the entry now holds the device and inode of the new
    // folder.
    auto resolved = bookmark::resolve((docs / "sub").string(), list()[1].second);
    ASSERT_TRUE(std::holds_alternative<bookmark::Resolved>(resolved));
    EXPECT_FALSE(std::get<bookmark::Resolved>(resolved).stale);
}

TEST_F(FolderBookmarkWriterTest, CorruptListStartsAfresh) {
    fs::create_directories(container);
    writeFile(container / "folder-bookmarks.plist", "not a list");
    // The unreadable file is replaced rather than added to, which leaves one entry.
    EXPECT_TRUE(writer.writeEntryForFolderOf(docs / "a.md"));
    EXPECT_EQ(list().size(), 1u);
}

TEST_F(FolderBookmarkWriterTest, NothingWithoutContainerOrFolder) {
    EXPECT_FALSE(writer.writeEntryForFolderOf(docs / "gone" / "a.md"));
    // An empty variable counts as having no container: nothing is written and no container folder
    // is made.
    setenv("VELLAPANE_GROUP_CONTAINER", "", 1);
    EXPECT_FALSE(writer.writeEntryForFolderOf(docs / "a.md"));
    EXPECT_FALSE(fs::exists(container));
}

} // namespace
