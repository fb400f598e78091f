// Folder access over a bookmark list written by the editor's own writer.
#include "app/platform/FolderBookmarkWriter.h"
#include "common/FolderBookmark.h"
#include "LogLines.h"
#include "quicklook/FolderAccessQL.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <glib.h>
#include <gtest/gtest.h>

using vp::FolderBookmarkWriter;
using vp::quicklook::FolderAccessQL;
using vp::test::TempDir;
using vp::test::writeFile;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Each test gets a container named by VELLAPANE_GROUP_CONTAINER, a docs tree with a/b inside it, a
// captured log and a fresh FolderAccessQL, so the log and the activation state start out empty.
class FolderAccessTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("VELLAPANE_GROUP_CONTAINER", container.c_str(), 1);
        fs::create_directories(docs / "a" / "b");
        fs::create_directories(container);
    }

    // The editor opened a document in the folder.
    void editorOpened(const fs::path& folder) {
        // Uses the editor's real writer, so the list holds exactly what the editor would store for
        // that folder.
        ASSERT_TRUE(FolderBookmarkWriter().writeEntryForFolderOf(folder / "opened.md"));
    }

    // The list file the writer produces and activate reads.
    std::string list() const { return (container / "folder-bookmarks.plist").string(); }

    TempDir home;
    fs::path container = home / "container";
    fs::path docs = home / "docs";
    // take returns the lines of one category and clears them, so each check sees only what the
    // last activate logged.
    vp::test::LogLines log;
    FolderAccessQL access;
};

TEST_F(FolderAccessTest, ResolvesTheFoldersOwnBookmarkOnce) {
    editorOpened(docs);
    access.activate(docs / "one.md");
    // The key sought is the document's own folder; a match logs one resolve line and nothing more.
    EXPECT_EQ(log.take("folderaccess"),
              (Lines{"info: have 1 bookmark(s); seeking key " + docs.string(),
                     "info: resolved " + docs.string() + ", startAccess=true, stale=false"}));
    // The list is not read again for another file of the folder.
    fs::remove(list());
    access.activate(docs / "two.md");
    // With docs already activated, a second file there is answered from memory, so the removed
    // list is never missed.
    EXPECT_EQ(log.take("folderaccess"), Lines{"info: already activated for " + docs.string()});
}

TEST_F(FolderAccessTest, WalksUpToABookmarkTwoLevelsAbove) {
    editorOpened(docs / "a" / "b" / ".." / ".."); // the writer stores the standardized path
    // There is no entry for a/b or a, so the lookup walks up through the parents until docs
    // matches, while the log still names a/b as the key sought.
    access.activate(docs / "a" / "b" / "deep.md");
    EXPECT_EQ(log.take("folderaccess"),
              (Lines{"info: have 1 bookmark(s); seeking key " + (docs / "a" / "b").string(),
                     "info: resolved " + docs.string() + ", startAccess=true, stale=false"}));
    // Activation covers both the folder that resolved and the folder the walk started from.
    EXPECT_TRUE(access.isActivated(docs.string()));
    EXPECT_TRUE(access.isActivated((docs / "a" / "b").string()));
}

TEST_F(FolderAccessTest, KeyWithTrailingSlashNeverMatches) {
    // A key ending in a slash never equals the plain path, so the walk finds nothing even though
    // the folder exists; the error lists the keys it did see.
    auto record = vp::folderbookmark::encodeRecord({docs.string() + "/", 1, 1});
    writeFile(list(), *vp::folderbookmark::encodeList({{docs.string() + "/", *record}}));
    access.activate(docs / "x.md");
    EXPECT_EQ(log.take("folderaccess"),
              (Lines{"info: have 1 bookmark(s); seeking key " + docs.string(),
                     "error: no matching bookmark for " + docs.string() +
                         "; keys=" + docs.string() + "/"}));
    EXPECT_FALSE(access.isActivated(docs.string()));
}

TEST_F(FolderAccessTest, EmptyListWalksToTheRoot) {
    // With no keys, the walk climbs all the way up without a match and logs an empty key list.
    writeFile(list(), *vp::folderbookmark::encodeList({}));
    access.activate(docs / "x.md");
    EXPECT_EQ(log.take("folderaccess"),
              (Lines{"info: have 0 bookmark(s); seeking key " + docs.string(),
                     "error: no matching bookmark for " + docs.string() + "; keys="}));
}

TEST_F(FolderAccessTest, NoListFile) {
    access.activate(docs / "x.md");
    // A missing file is only logged as info and is then handled like an empty list.
    EXPECT_EQ(log.take("folderaccess"),
              (Lines{"info: no bookmarks file at " + list(),
                     "info: have 0 bookmark(s); seeking key " + docs.string(),
                     "error: no matching bookmark for " + docs.string() + "; keys="}));
}

TEST_F(FolderAccessTest, UnreadableListsCountAsEmpty) {
    // Not a property list; a half-written one; one whose values are not data.
    const std::string binary = *vp::folderbookmark::encodeList({{docs.string(), "x"}});
    const std::string notData = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>" +
                                docs.string() + "</key><string>x</string></dict></plist>";
    // Each bad form is written over the same file, and the first line logged must report the list
    // as unreadable.
    for (const std::string& bytes :
         {std::string("garbage"), binary.substr(0, binary.size() / 2), notData}) {
        writeFile(list(), bytes);
        access.activate(docs / "x.md");
        auto lines = log.take("folderaccess");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "error: bookmarks plist unreadable at " + list()) << bytes;
    }
}

TEST_F(FolderAccessTest, AcceptsAnXmlList) {
    auto record = vp::folderbookmark::encodeRecord({docs.string(), 0, 0});
    // The record goes in as base64 data inside an XML plist, so the XML form is read as well as
    // the binary one.
    gchar* base64 =
        g_base64_encode(reinterpret_cast<const guchar*>(record->data()), record->size());
    writeFile(list(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>" + docs.string() +
                          "</key><data>" + base64 + "</data></dict></plist>");
    g_free(base64);
    access.activate(docs / "x.md");
    // Device and inode 0 are not this folder's: it resolves, but stale.
    EXPECT_EQ(log.take("folderaccess").back(),
              "info: resolved " + docs.string() + ", startAccess=true, stale=true");
}

TEST_F(FolderAccessTest, RecreatedFolderIsStale) {
    editorOpened(docs / "a");
    // The old folder stays elsewhere, so the new one cannot get its inode back.
    fs::rename(docs / "a", docs / "old");
    // Same path but a new inode, so the bookmark still resolves and is flagged stale.
    fs::create_directories(docs / "a");
    access.activate(docs / "a" / "x.md");
    EXPECT_EQ(log.take("folderaccess").back(),
              "info: resolved " + (docs / "a").string() + ", startAccess=true, stale=true");
}

TEST_F(FolderAccessTest, BookmarkThatDoesNotResolveIsTriedAgain) {
    editorOpened(docs / "a");
    // With the folder gone, the key still matches but resolving fails.
    fs::remove_all(docs / "a");
    access.activate(docs / "a" / "x.md");
    auto lines = log.take("folderaccess");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("error: resolve error: The folder " + (docs / "a").string() +
                                     " cannot be found"))
        << lines[1];
    // A failed resolve is not remembered: the second activate reads the list and fails again with
    // two lines, rather than reporting it as already activated.
    access.activate(docs / "a" / "x.md");
    EXPECT_EQ(log.take("folderaccess").size(), 2u);
}

TEST_F(FolderAccessTest, RecordForAnotherPathDoesNotResolve) {
    // The record names docs/a but is stored under the docs key; the mismatch is reported instead
    // of being followed.
    auto record = vp::folderbookmark::encodeRecord({(docs / "a").string(), 1, 1});
    writeFile(list(), *vp::folderbookmark::encodeList({{docs.string(), *record}}));
    access.activate(docs / "x.md");
    EXPECT_EQ(log.take("folderaccess").back(), "error: resolve error: The bookmark names " +
                                                   (docs / "a").string() + ", not " +
                                                   docs.string() + ".");
}

TEST_F(FolderAccessTest, NoContainer) {
    // An empty variable means no container, and the first error line names the group identifier
    // that was looked for.
    setenv("VELLAPANE_GROUP_CONTAINER", "", 1);
    access.activate(docs / "x.md");
    EXPECT_EQ(log.take("folderaccess").front(),
              "error: no group container for K3VQ7T9RWN.com.vellapane.shared");
}

} // namespace
