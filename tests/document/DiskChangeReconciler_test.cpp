/*
 * Tests DiskChangeReconciler and vp::canonicallyEqual. The reconciler is reset to the version it
 * last saw on disk, then given the editor's text and the disk's current version, or nullopt when
 * the file is gone. From that it returns an Outcome and updates its DiskState, its last disk text
 * and the version a save may replace. canonicallyEqual compares texts up to Unicode canonical
 * equivalence.
 */
#include "app/document/DiskChangeReconciler.h"
#include "app/platform/TextEquivalence.h"

#include <gtest/gtest.h>

using vp::DiskChangeReconciler;
using vp::DiskState;
using vp::DiskVersion;
using vp::FileStamp;
using Outcome = DiskChangeReconciler::Outcome;

namespace {

// Every version shares inode 7 and takes its size from the text. Versions differ only by text,
// size and mtime, so the same text with a new mtime models identical bytes written again.
DiskVersion version(const std::string& text, int64_t mtime) {
    FileStamp stamp;
    stamp.inode = 7;
    stamp.size = static_cast<off_t>(text.size());
    stamp.mtimeNs = mtime;
    return {std::make_shared<const std::string>(text), stamp};
}

} // namespace

// Each case: the file was last seen as "base" (version 1); the editor holds `editor`; the disk now
// holds `disk`.
TEST(DiskChangeReconciler, DecidesByWhatTheEditorAndTheDiskHold) {
    // "only its mode changed" keeps the base stamp, so nothing happens despite the edits. "same
    // text written again" has mtime 2, so it conflicts even though the text is still "base".
    struct Case {
        const char* name;
        std::string editor;
        std::optional<DiskVersion> disk;
        Outcome outcome;
        DiskState state;
        std::string lastDiskText;
    } cases[] = {
        {"disk holds the editor's text", "new", version("new", 2), Outcome::inSync,
         DiskState::inSync, "new"},
        {"same characters, other form", "caf\xc3\xa9", version("cafe\xcc\x81", 2), Outcome::inSync,
         DiskState::inSync, "cafe\xcc\x81"},
        {"no edits: taken silently", "base", version("theirs", 2), Outcome::reload,
         DiskState::inSync, "theirs"},
        {"edits: the banner asks", "mine", version("theirs", 2), Outcome::conflict,
         DiskState::changedOnDisk, "theirs"},
        {"only its mode changed", "mine", version("base", 1), Outcome::nothing, DiskState::inSync,
         "base"},
        {"same text written again", "mine", version("base", 2), Outcome::conflict,
         DiskState::changedOnDisk, "base"},
        {"gone", "mine", std::nullopt, Outcome::missing, DiskState::missing, "base"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskChangeReconciler r;
        r.reset(version("base", 1));
        EXPECT_EQ(r.reconcile(c.editor, c.disk), c.outcome);
        EXPECT_EQ(r.state(), c.state);
        EXPECT_EQ(r.lastDiskText(), c.lastDiskText);
    }
}

TEST(DiskChangeReconciler, KeepMineLetsTheNextSaveReplaceTheVersionShown) {
    DiskChangeReconciler r;
    r.reset(version("base", 1));
    ASSERT_EQ(r.reconcile("mine", version("theirs", 2)), Outcome::conflict);
    // While the user has not chosen, a save may replace only the version last accepted, not the
    // one the banner shows.
    EXPECT_EQ(r.replaceableVersion(), version("base", 1).stamp)
        << "nothing replaced before the user chose";
    ASSERT_EQ(r.reconcile("mine", version("newest", 3)), Outcome::conflict);
    EXPECT_EQ(*r.pending()->text, "newest");
    // keepMine accepts the latest pending version, "newest" at mtime 3, as the one the next save
    // replaces.
    r.keepMine();
    EXPECT_EQ(r.state(), DiskState::inSync);
    EXPECT_EQ(r.replaceableVersion(), version("newest", 3).stamp);
    // The same text written again afterwards still differs from the editor: asked again.
    EXPECT_EQ(r.reconcile("mine", version("newest", 4)), Outcome::conflict);
}

TEST(DiskChangeReconciler, AMissingFileComesBackAsItWasOrAsSomethingNew) {
    DiskChangeReconciler r;
    r.reset(version("base", 1));
    ASSERT_EQ(r.reconcile("base", std::nullopt), Outcome::missing);
    // A second report of the missing file changes nothing.
    EXPECT_EQ(r.reconcile("base", std::nullopt), Outcome::nothing);
    // Moved back unchanged: the edits stand on it again.
    EXPECT_EQ(r.reconcile("base edited", version("base", 1)), Outcome::nothing);
    EXPECT_EQ(r.state(), DiskState::inSync);
    ASSERT_EQ(r.reconcile("base", std::nullopt), Outcome::missing);
    // Recreated by someone else while the editor had no edits: taken.
    EXPECT_EQ(r.reconcile("base", version("recreated", 5)), Outcome::reload);
    EXPECT_EQ(r.state(), DiskState::inSync);
}

TEST(TextEquivalence, ComparesOnlyWhatDiffersButGetsMarksRight) {
    using vp::canonicallyEqual;
    // A lone combining mark makes texts differ, and line endings and letter case are not treated
    // as equivalent.
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"abc", "abd", false},
        {"caf\xc3\xa9 au lait", "cafe\xcc\x81 au lait", true},
        {"x caf\xc3\xa9", "x cafe\xcc\x81", true},
        {"e\xcc\x81", "e", false},
        // Two marks in either order: canonical reordering makes them equal.
        {"a\xcc\xa3\xcc\x87 z", "a\xcc\x87\xcc\xa3 z", true},
        {"line\n", "line\r\n", false},
        {"Case", "case", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}
