/*
 * Drives FileWatcher against real files in a temporary folder, turning the main loop until its
 * onChange counter moves. The Watched fixture writes the document, hooks a counter to onChange and
 * starts watching. Its exactlyOneChange waits up to three seconds for a first notice, then another
 * 400 ms to show that no second one follows. The cases cover the usual ways a file gets saved,
 * bursts of quick writes, a file deleted or moved away and back, a vanished parent folder,
 * switching or clearing the watched path, and a watcher destroyed while a notice is pending.
 */
#include "app/platform/AtomicFile.h"
#include "app/platform/FileWatcher.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vp::FileWatcher;
using vp::test::runFor;
using vp::test::runUntil;
using vp::test::TempDir;

namespace {

struct Watched {
    TempDir dir;
    // Declared after dir, so the path is built from a folder that already exists; members
    // initialise in declaration order.
    std::filesystem::path file = dir / "doc.md";
    FileWatcher watcher;
    int changes = 0;

    Watched() {
        // The file exists before watch is called, so the tests can expect the watcher to be armed
        // on a real file straight away.
        vp::test::writeFile(file, "one");
        watcher.onChange = [this] { ++changes; };
        watcher.watch(file);
    }
    // Waits for the debounced notice, then makes sure no second one follows.
    bool exactlyOneChange() {
        if (!runUntil([&] { return changes >= 1; }, 3s))
            return false;
        // A second notice for the same save would land in this window, so the count must still be
        // 1 once it has passed.
        runFor(400ms);
        return changes == 1;
    }
};

} // namespace

TEST(FileWatcher, SeesEveryKindOfSaveOnce) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    } cases[] = {
        {"write in place", [](auto& p) { vp::test::writeFile(p, "two"); }},
        {"append",
         [](auto& p) {
             FILE* f = std::fopen(p.c_str(), "a");
             std::fputs("more", f);
             std::fclose(f);
         }},
        {"rename over", [](auto& p) { vp::atomicfile::write(p, "renamed over"); }},
        {"delete then recreate",
         [](auto& p) {
             std::filesystem::remove(p);
             vp::test::writeFile(p, "recreated");
         }},
    };
    // Each case gets a fresh folder and watcher, so neither the count nor the armed state carries
    // over from the previous case.
    for (auto& c : cases) {
        Watched w;
        ASSERT_TRUE(w.watcher.isArmed()) << c.name;
        c.change(w.file);
        EXPECT_TRUE(w.exactlyOneChange()) << c.name << ": " << w.changes;
        // Still watching the file now at the path.
        EXPECT_TRUE(runUntil([&] { return w.watcher.isArmed(); }, 1s)) << c.name;
        // Resetting the count lets the second write be counted on its own, showing that the
        // watcher picked up the file now at the path after a rename or a recreate.
        w.changes = 0;
        vp::test::writeFile(w.file, "again");
        EXPECT_TRUE(w.exactlyOneChange()) << c.name << " (second change): " << w.changes;
    }
}

TEST(FileWatcher, QuickWritesMakeOneNotice) {
    Watched w;
    // Five writes 40 ms apart must come out as a single notice, not five.
    for (int i = 0; i < 5; ++i) {
        vp::test::writeFile(w.file, "burst " + std::to_string(i));
        runFor(40ms);
    }
    EXPECT_TRUE(w.exactlyOneChange()) << w.changes;
}

TEST(FileWatcher, NeverGivesUpOnAFileThatStaysAway) {
    Watched w;
    std::filesystem::remove(w.file);
    // The delete itself is expected to count as exactly one change.
    ASSERT_TRUE(w.exactlyOneChange());
    // Long after the delete (the old watcher stopped looking after two seconds).
    runFor(2500ms);
    w.changes = 0;
    vp::test::writeFile(w.file, "late");
    EXPECT_TRUE(w.exactlyOneChange()) << w.changes;
    // After the late write, the watcher is on the file itself again and not only waiting for it to
    // appear.
    EXPECT_TRUE(w.watcher.isFileWatched());
    w.changes = 0;
    vp::test::writeFile(w.file, "and again");
    EXPECT_TRUE(w.exactlyOneChange()) << w.changes;
}

TEST(FileWatcher, SeesAMoveAwayAndBackAndOtherFilesOfTheFolderNot) {
    Watched w;
    // A neighbour and a temporary file named after the document share its folder; writes to either
    // must not reach onChange.
    vp::test::writeFile(w.dir / "neighbour.md", "x");
    vp::test::writeFile(w.dir / ".doc.md.tmp", "x");
    runFor(400ms);
    EXPECT_EQ(w.changes, 0);
    // Moving the document away counts as a change of the watched path, even though the file still
    // exists under another name.
    std::filesystem::rename(w.file, w.dir / "moved.md");
    EXPECT_TRUE(w.exactlyOneChange());
    w.changes = 0;
    vp::test::writeFile(w.dir / "moved.md", "changed where it went");
    runFor(400ms);
    EXPECT_EQ(w.changes, 0) << "the moved file is not the document's path";
    std::filesystem::rename(w.dir / "moved.md", w.file);
    EXPECT_TRUE(w.exactlyOneChange());
}

TEST(FileWatcher, AFolderThatGoesAndComesBackIsWatchedAgain) {
    TempDir dir;
    auto folder = dir / "sub";
    std::filesystem::create_directory(folder);
    auto file = folder / "doc.md";
    vp::test::writeFile(file, "one");
    FileWatcher watcher(20ms);
    int changes = 0;
    watcher.onChange = [&] { ++changes; };
    watcher.watch(file);
    std::filesystem::remove_all(folder);
    // With the whole folder gone, the watcher reports the loss and is no longer armed, since there
    // is nothing left to attach to.
    ASSERT_TRUE(runUntil([&] { return changes >= 1 && !watcher.isArmed(); }, 3s));
    runFor(1000ms);
    std::filesystem::create_directory(folder);
    vp::test::writeFile(file, "back");
    const int before = changes;
    // Recreating the folder and the file must re-arm the watcher and report the return as a
    // change; this is the longest wait in the file.
    ASSERT_TRUE(runUntil([&] { return watcher.isArmed() && changes > before; }, 6s));
    // Lets any trailing notice from the return settle before the count for the edit is taken.
    runFor(100ms);
    const int after = changes;
    vp::test::writeFile(file, "edited");
    EXPECT_TRUE(runUntil([&] { return changes > after; }, 3s));
}

TEST(FileWatcher, FollowsANewLocationAndStops) {
    Watched w;
    auto other = w.dir / "other.md";
    vp::test::writeFile(other, "x");
    // Watching another path replaces the old one, so the write to doc.md that follows is not
    // counted.
    w.watcher.watch(other);
    vp::test::writeFile(w.file, "old file changed");
    runFor(400ms);
    EXPECT_EQ(w.changes, 0);
    vp::test::writeFile(other, "y");
    EXPECT_TRUE(w.exactlyOneChange());

    // nullopt stops watching altogether, so the count stays at the one change from before.
    w.watcher.watch(std::nullopt);
    EXPECT_FALSE(w.watcher.watchedURL());
    vp::test::writeFile(other, "z");
    runFor(400ms);
    EXPECT_EQ(w.changes, 1);
}

TEST(FileWatcher, AReleasedWatcherIsNeverCalledBack) {
    TempDir dir;
    auto file = dir / "doc.md";
    vp::test::writeFile(file, "one");
    int changes = 0;
    {
        FileWatcher watcher;
        watcher.onChange = [&] { ++changes; };
        watcher.watch(file);
        vp::test::writeFile(file, "two");
        // The write's notice is still pending when the watcher goes out of scope at the closing
        // brace.
        runFor(20ms);
    }
    // Gives any pending notice time to fire; the lambda captures changes by reference, so any late
    // call would show up in the count.
    runFor(400ms);
    EXPECT_EQ(changes, 0);
}
