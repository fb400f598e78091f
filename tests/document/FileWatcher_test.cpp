/*
 * Tests FileWatcher, which watches one path and calls onChange once for a burst of changes. When a
 * save replaces or deletes the file it rearms, and it gives up after kMaxRearmAttempts tries while
 * the file stays away. It follows a new path passed to watch and stops on watch(nullopt) or when
 * destroyed. The Watched fixture writes a file and starts watching it, and runUntil and runFor
 * spin the main loop so the watcher's events and timers can fire.
 */
#include "app/document/FileWatcher.h"
#include "app/platform/AtomicFile.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;
using vp::document::FileWatcher;
using vp::test::runFor;
using vp::test::runUntil;
using vp::test::TempDir;

namespace {

// Declaration order makes dir before file and file before watcher. Destruction runs in reverse, so
// the watcher is gone before the folder is removed.
struct Watched {
    TempDir dir;
    std::filesystem::path file = dir / "doc.md";
    FileWatcher watcher;
    int changes = 0;

    Watched() {
        vp::test::writeFile(file, "one");
        // The callback is installed before watch, so no notice can arrive without a handler.
        watcher.onChange = [this] { ++changes; };
        watcher.watch(file);
    }
    // Waits for the debounced notice, then makes sure no second one follows.
    bool exactlyOneChange() {
        if (!runUntil([&] { return changes >= 1; }, 3s))
            return false;
        // The 400 ms pause is the window in which a duplicate notice for the same change would
        // have to show up.
        runFor(400ms);
        return changes == 1;
    }
};

} // namespace

TEST(FileWatcher, SeesEveryKindOfSaveOnce) {
    // Each case is one style of save: rewrite in place, append, atomic rename over the file, and
    // delete then recreate. After each one there must be exactly one notice, the watcher must
    // rearm on whatever file is now at the path, and a later write must give exactly one more
    // notice.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> change;
    } cases[] = {
        {"write in place", [](auto& p) { vp::test::writeFile(p, "two"); }},
        {"append", [](auto& p) {
             FILE* f = std::fopen(p.c_str(), "a");
             std::fputs("more", f);
             std::fclose(f);
         }},
        {"rename over", [](auto& p) { vp::atomicfile::write(p, "renamed over"); }},
        {"delete then recreate", [](auto& p) {
             std::filesystem::remove(p);
             vp::test::writeFile(p, "recreated");
         }},
    };
    for (auto& c : cases) {
        Watched w;
        // Watching an existing file must arm the watcher at once.
        ASSERT_TRUE(w.watcher.isArmed()) << c.name;
        c.change(w.file);
        EXPECT_TRUE(w.exactlyOneChange()) << c.name << ": " << w.changes;
        // Still watching the file now at the path.
        EXPECT_TRUE(runUntil([&] { return w.watcher.isArmed(); }, 1s)) << c.name;
        w.changes = 0;
        vp::test::writeFile(w.file, "again");
        EXPECT_TRUE(w.exactlyOneChange()) << c.name << " (second change): " << w.changes;
    }
}

TEST(FileWatcher, QuickWritesMakeOneNotice) {
    Watched w;
    // Five writes 40 ms apart must collapse into a single notice, so the debounce has to outlast
    // the gap between writes.
    for (int i = 0; i < 5; ++i) {
        vp::test::writeFile(w.file, "burst " + std::to_string(i));
        runFor(40ms);
    }
    EXPECT_TRUE(w.exactlyOneChange()) << w.changes;
}

TEST(FileWatcher, GivesUpAfterTwentyAttemptsWhenTheFileStaysAway) {
    Watched w;
    std::filesystem::remove(w.file);
    // Deleting the file gives one notice, after which the watcher keeps retrying up to
    // kMaxRearmAttempts. The 4 s bound covers all of those retries.
    ASSERT_TRUE(runUntil([&] { return w.watcher.rearmAttempts() == FileWatcher::kMaxRearmAttempts; }, 4s));
    runFor(300ms);
    EXPECT_FALSE(w.watcher.isArmed());
    EXPECT_EQ(w.changes, 1);
    // Given up: a new file at the path goes unseen until the location changes.
    vp::test::writeFile(w.file, "late");
    runFor(400ms);
    EXPECT_EQ(w.changes, 1);
    // Clearing and then setting the location again starts a fresh watch, which arms on the
    // recreated file.
    w.watcher.watch(std::nullopt);
    w.watcher.watch(w.file);
    EXPECT_TRUE(w.watcher.isArmed());
}

TEST(FileWatcher, FollowsANewLocationAndStops) {
    Watched w;
    auto other = w.dir / "other.md";
    vp::test::writeFile(other, "x");
    // After switching to other.md the old path is dropped, so writing doc.md must give no notice.
    w.watcher.watch(other);
    vp::test::writeFile(w.file, "old file changed");
    runFor(400ms);
    EXPECT_EQ(w.changes, 0);
    vp::test::writeFile(other, "y");
    EXPECT_TRUE(w.exactlyOneChange());

    // watch(nullopt) clears watchedURL and stops all further notices.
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
        // The watcher is destroyed 20 ms after the write, while its notice is still pending. The
        // 400 ms run afterwards checks that nothing calls back into the released watcher.
        FileWatcher watcher;
        watcher.onChange = [&] { ++changes; };
        watcher.watch(file);
        vp::test::writeFile(file, "two");
        runFor(20ms);
    }
    runFor(400ms);
    EXPECT_EQ(changes, 0);
}
