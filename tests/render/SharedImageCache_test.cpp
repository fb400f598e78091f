/*
 * Tests the shared image cache. Each image path maps to a key naming a ".blob" file of bytes and a
 * ".meta" file of MIME type, date and path, kept in private folders. The tests cover freshness by
 * date within a second, rewriting only stale entries, keeping the old description when writing the
 * bytes fails, pruning oldest-first above a size limit, filling from a folder with only real
 * images of their type, stopping without half-written entries, and doing nothing without a usable
 * folder.
 */
#include "app/render/SharedImageCache.h"
#include "common/ImageCacheEntry.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using vp::render::SharedImageCache;
using vp::test::readFile;
using vp::test::TempDir;
using vp::test::writeFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Date = SharedImageCache::Date;

namespace {

// lstat reads the link itself, not its target; the mask keeps only the permission and special
// bits.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Both the access time and the modification time are set to the given second.
void setModificationTime(const fs::path& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file of the given size that takes no disk space.
void makeSparseFile(const fs::path& path, off_t size, time_t modified) {
    // ftruncate sets the size without writing data, so files near the full size limit cost no real
    // disk space.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    setModificationTime(path, modified);
}

// Bytes that begin as the type's files do, which is all the cache looks at.
std::string png(std::string_view rest) {
    return std::string("\x89PNG\r\n\x1A\n", 8) + std::string(rest);
}
std::string jpeg(std::string_view rest) {
    return "\xFF\xD8\xFF" + std::string(rest);
}

// The apparent size of every regular file is summed, so sparse files count at full length.
uint64_t folderTotal(const fs::path& folder) {
    uint64_t total = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        total += entry.is_regular_file() ? entry.file_size() : 0;
    return total;
}

class SharedImageCacheTest : public testing::Test {
protected:
    // pixel.png is a small real PNG, needed wherever the cache checks that the bytes really are an
    // image.
    void SetUp() override { pixel = readFile(fs::path(VP_TEST_FIXTURES) / "pixel.png"); }

    fs::path blob(const std::string& path) const {
        return cacheDir / (SharedImageCache::key(path) + ".blob");
    }
    fs::path meta(const std::string& path) const {
        return cacheDir / (SharedImageCache::key(path) + ".meta");
    }
    std::optional<Date> storedDate(const std::string& path) const {
        auto decoded = vp::decodeImageCacheMeta(readFile(meta(path)));
        return decoded ? std::optional(decoded->mtime) : std::nullopt;
    }

    TempDir dir;
    // Three nested folders that do not exist yet, so the test can check the mode of each folder
    // the cache creates.
    fs::path cacheDir = dir / "container" / "group" / "image-cache";
    std::string pixel;
    // A fixed whole-second date; the freshness cases are offsets from it.
    const Date day = Date(1'700'000'000s);
};

TEST_F(SharedImageCacheTest, StoreWritesBytesAndDescriptionPrivately) {
    SharedImageCache cache({cacheDir});
    const std::string path = "/pictures/a.png";
    cache.storeAsync(path, pixel, "image/png", day);
    // storeAsync queues the work, and waitUntilIdle blocks until the queue is empty before the
    // files are read.
    cache.waitUntilIdle();

    EXPECT_EQ(readFile(blob(path)), pixel);
    auto decoded = vp::decodeImageCacheMeta(readFile(meta(path)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->mime, "image/png");
    EXPECT_EQ(decoded->mtime, day);
    EXPECT_EQ(decoded->path, path);

    for (const fs::path& folder : {dir / "container", dir / "container" / "group", cacheDir})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    EXPECT_EQ(modeOf(blob(path)), 0600u);
    EXPECT_EQ(modeOf(meta(path)), 0600u);
    // Only the two entry files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator()), 2);
}

// A date is fresh when it is less than a second from the stored one, in either direction. Storing
// a fresh date leaves the entry untouched, while a stale date rewrites it even when that date is
// older.
TEST_F(SharedImageCacheTest, DatesWithinASecondAreFreshAndNotRewritten) {
    SharedImageCache cache({cacheDir});
    const std::string path = "/pictures/a.png";
    cache.store(path, png("first"), "image/png", day);

    struct Case {
        Date date;
        bool fresh;
    } cases[] = {
        {day + 500ms, true}, {day - 500ms, true}, {day + 999ms, true},
        {day + 1s, false},   {day - 1s, false},   {day + 1h, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cache.isFresh(path, c.date), c.fresh)
            << (c.date - day).count() << " ticks from the stored date";

    cache.store(path, png("second"), "image/png", day + 500ms);
    EXPECT_EQ(readFile(blob(path)), png("first"));
    EXPECT_EQ(storedDate(path), day);

    cache.store(path, png("third"), "image/png", day - 1s);
    EXPECT_EQ(readFile(blob(path)), png("third"));
    EXPECT_EQ(storedDate(path), day - 1s);

    // An entry without its bytes is incomplete: the same date writes it again.
    fs::remove(blob(path));
    // Without its blob the entry is not fresh, even for the exact stored date.
    EXPECT_FALSE(cache.isFresh(path, day - 1s));
    cache.store(path, png("fourth"), "image/png", day - 1s);
    EXPECT_EQ(readFile(blob(path)), png("fourth"));
}

TEST_F(SharedImageCacheTest, AFailedBlobWriteLeavesTheOldDescription) {
    SharedImageCache cache({cacheDir});
    const std::string path = "/pictures/a.png";
    cache.store(path, png("old bytes"), "image/png", day);
    // A folder in the blob's place makes the rename fail.
    fs::remove(blob(path));
    fs::create_directory(blob(path));

    // The blob's rename fails, so the description must keep the old date, and any temporary file
    // (dot-prefixed) must have been removed.
    cache.store(path, png("new bytes"), "image/png", day + 10s);
    EXPECT_EQ(storedDate(path), day) << "a new date would vouch for bytes that never landed";
    EXPECT_TRUE(fs::is_directory(blob(path)));
    for (const auto& entry : fs::directory_iterator(cacheDir))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "temporary file left";
}

// 100 + (limit − 200) + 100 makes the blob total exactly the limit, so the first prune removes
// nothing. The dot file's 5000 bytes are neither counted nor removed.
TEST_F(SharedImageCacheTest, PruneKeepsExactlyTheLimitAndRemovesOldestFirst) {
    const uint64_t limit = SharedImageCache::kSizeLimit;
    fs::create_directories(cacheDir);
    makeSparseFile(cacheDir / "old.blob", 100, 1000);
    makeSparseFile(cacheDir / "middle.blob", static_cast<off_t>(limit - 200), 2000);
    makeSparseFile(cacheDir / "new.blob", 100, 3000);
    makeSparseFile(cacheDir / ".hidden", 5000, 10); // neither counted nor removed

    SharedImageCache(SharedImageCache::Options{cacheDir}).prune();
    EXPECT_EQ(folderTotal(cacheDir), limit + 5000) << "exactly the limit is left alone";

    // Growing new.blob to 101 bytes puts the total one byte over the limit, so the oldest file
    // (old.blob, modified at 1000) goes.
    makeSparseFile(cacheDir / "new.blob", 101, 3000);
    SharedImageCache cache({cacheDir});
    cache.prune();
    EXPECT_FALSE(fs::exists(cacheDir / "old.blob"));
    EXPECT_TRUE(fs::exists(cacheDir / "middle.blob"));
    EXPECT_TRUE(fs::exists(cacheDir / "new.blob"));
    EXPECT_TRUE(fs::exists(cacheDir / ".hidden"));

    // Only the first prune of a process does anything.
    makeSparseFile(cacheDir / "more.blob", 1000, 500);
    // more.blob is now the oldest and the total is limit + 901, yet a prune scheduled after this
    // object has already pruned leaves it.
    cache.schedulePrune();
    cache.waitUntilIdle();
    EXPECT_TRUE(fs::exists(cacheDir / "more.blob"));
}

TEST_F(SharedImageCacheTest, ManyEntriesOverTheLimitAreCutBackOldestFirstAtTheNextFill) {
    TempDir pictures;
    const uint64_t limit = 64 * 1024;
    {
        SharedImageCache first({cacheDir, limit});
        // 200 entries of 1032-byte blobs plus their descriptions, over 206,400 bytes, well past
        // the 65,536-byte limit.
        for (int i = 0; i < 200; ++i) {
            // Distinct, increasing dates keep the order of age plain.
            std::string path = "/pictures/" + std::to_string(i) + ".png";
            first.store(path, png(std::string(1024, static_cast<char>(i))), "image/png", day);
            setModificationTime(blob(path), 1000 + i);
            setModificationTime(meta(path), 1000 + i);
        }
        EXPECT_GT(folderTotal(cacheDir), limit);
    }
    // The next launch prunes before its first pre-fill stores anything.
    writeFile(pictures / "fresh.png", pixel);
    SharedImageCache second({cacheDir, limit});
    // The prune runs before the fill stores anything, so the total can exceed the limit by at most
    // the new entry's two files.
    second.storeImagesInFolder(pictures.path());
    second.waitUntilIdle();

    const std::string fresh = (pictures / "fresh.png").string();
    EXPECT_LE(folderTotal(cacheDir),
              limit + readFile(blob(fresh)).size() + readFile(meta(fresh)).size());
    EXPECT_FALSE(fs::exists(blob("/pictures/0.png")));
    EXPECT_TRUE(fs::exists(blob("/pictures/199.png")));
    EXPECT_TRUE(fs::exists(meta("/pictures/199.png")));
    EXPECT_EQ(readFile(blob(fresh)), pixel);
}

TEST_F(SharedImageCacheTest, PrefillStoresOnlyRegularImageFiles) {
    TempDir pictures;
    writeFile(pictures / "a.png", pixel);
    writeFile(pictures / "B.JPEG", jpeg("jpeg bytes"));
    writeFile(pictures / ".hidden.png", pixel);
    writeFile(pictures / "notes.txt", "text");
    fs::create_directory(pictures / "folder.png");
    ASSERT_EQ(::mkfifo((pictures / "fifo.png").c_str(), 0600), 0);
    fs::create_symlink(pictures / "a.png", pictures / "link.png");
    fs::create_directory(pictures / "sub");
    writeFile(pictures / "sub" / "deep.png", pixel);

    SharedImageCache cache({cacheDir});
    // Given with a trailing "." component, as a folder path may be.
    cache.storeImagesInFolder(pictures / ".");
    cache.waitUntilIdle();

    const std::string a = (pictures / "a.png").string();
    const std::string b = (pictures / "B.JPEG").string();
    EXPECT_EQ(readFile(blob(a)), pixel);
    EXPECT_EQ(readFile(blob(b)), jpeg("jpeg bytes"));
    EXPECT_EQ(vp::decodeImageCacheMeta(readFile(meta(b)))->mime, "image/jpeg");
    // Only a.png and B.JPEG are stored: the extension match ignores case, and hidden files, other
    // extensions, folders, FIFOs, symlinks and subfolders are skipped, giving two entries of two
    // files each.
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator()), 4);

    // Unchanged images are not written again by a second fill.
    struct stat before {};
    ASSERT_EQ(::stat(meta(a).c_str(), &before), 0);
    cache.storeImagesInFolder(pictures.path());
    cache.waitUntilIdle();
    struct stat after {};
    ASSERT_EQ(::stat(meta(a).c_str(), &after), 0);
    // An unchanged inode shows the description was not replaced; a rewrite by rename would have
    // created a new file.
    EXPECT_EQ(before.st_ino, after.st_ino);

    // A change of the image's date is.
    setModificationTime(a, 1'600'000'000);
    cache.storeImagesInFolder(pictures.path());
    cache.waitUntilIdle();
    // A changed modification date makes the entry stale, so the fill rewrites it with the new
    // date.
    EXPECT_EQ(storedDate(a), Date(1'600'000'000s));
}

// Only bytes that are an image of their type are kept; an entry stored for the path before
// (by an older program) goes when the file is read again.
TEST_F(SharedImageCacheTest, FilesNamedLikeImagesAreStoredOnlyWhenTheyAreImagesOfTheirType) {
    TempDir pictures;
    writeFile(pictures / "a.png", pixel);
    writeFile(pictures / "priv.png", "password=hunter2\n");
    writeFile(pictures / "jpeg.gif", jpeg("a JPEG under a GIF name"));
    writeFile(pictures / "page.svg", "<html>secret</html>");
    const std::string priv = (pictures / "priv.png").string();
    // An entry stored earlier for a file that is not a real PNG must be removed when the fill
    // reads that file again.
    SharedImageCache cache({cacheDir});
    fs::create_directories(cacheDir);
    writeFile(blob(priv), "old secret");
    writeFile(meta(priv), *vp::encodeImageCacheMeta({std::string("image/png"), day, priv}));

    cache.storeImagesInFolder(pictures.path());
    cache.waitUntilIdle();
    EXPECT_EQ(readFile(blob((pictures / "a.png").string())), pixel);
    EXPECT_FALSE(fs::exists(blob(priv)));
    EXPECT_FALSE(fs::exists(meta(priv)));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(cacheDir))
        names.push_back(entry.path().filename().string());
    // jpeg.gif is left out because its bytes do not match its name's type, and page.svg is left
    // out because its bytes are not an image of its type.
    EXPECT_EQ(names.size(), 2u) << "only a.png's entry";

    // A direct store applies the same check, so neither call adds files.
    cache.store(priv, "password=hunter2\n", "image/png", day + 1h);
    cache.store((pictures / "page.svg").string(), "<html>secret</html>", "image/svg+xml", day);
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator()), 2);
}

TEST_F(SharedImageCacheTest, ImagesWithFarOrFractionalDatesStayFresh) {
    TempDir pictures;
    struct Case {
        const char* name;
        struct timespec modified;
    } cases[] = {
        {"future.png", {4'102'444'800, 250'000'000}}, // 2100-01-01, after the 32-bit seconds
        {"old.png", {-1'564'617'600, 500'000'000}},   // 1920-06-01, before them
        {"nineties.png", {641'563'200, 700'000'000}}, // 1990, before 2001 with a fraction
    };
    auto stamp = [&](const Case& c) {
        struct timespec times[2] = {c.modified, c.modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, (pictures / c.name).c_str(), times, 0), 0);
    };
    for (const auto& c : cases) {
        writeFile(pictures / c.name, pixel);
        stamp(c);
    }
    SharedImageCache cache({cacheDir});
    cache.storeImagesInFolder(pictures.path());
    cache.waitUntilIdle();
    for (const auto& c : cases) {
        const std::string path = (pictures / c.name).string();
        ASSERT_TRUE(fs::exists(blob(path))) << c.name;
        auto stored = storedDate(path);
        ASSERT_TRUE(stored) << c.name;
        // The stored date is compared at microsecond precision and must fall within 1 ms of the
        // file's modification time.
        const Date expected = Date(std::chrono::seconds(c.modified.tv_sec)) +
                              std::chrono::microseconds(c.modified.tv_nsec / 1000);
        EXPECT_LT(*stored > expected ? *stored - expected : expected - *stored, 1ms) << c.name;
        EXPECT_TRUE(cache.isFresh(path, expected)) << c.name;
    }
    // New bytes under the same dates: the entries are fresh, so the next fill leaves them.
    for (const auto& c : cases) {
        // Freshness depends only on the date, so new bytes under unchanged dates are not stored
        // again.
        writeFile(pictures / c.name, "changed");
        stamp(c);
    }
    cache.storeImagesInFolder(pictures.path());
    cache.waitUntilIdle();
    for (const auto& c : cases)
        EXPECT_EQ(readFile(blob((pictures / c.name).string())), pixel)
            << c.name << " was written again";
}

TEST_F(SharedImageCacheTest, StoppingDropsQueuedWorkAndLeavesOnlyWholeEntries) {
    TempDir pictures;
    constexpr int kImages = 400;
    // 400 images of about 256 KiB each, so the writer is still busy when it is stopped.
    const std::string big = png(std::string(256 * 1024, 'p'));
    for (int i = 0; i < kImages; ++i)
        writeFile(pictures / ("img-" + std::to_string(i) + ".png"), big);
    SharedImageCache cache({cacheDir});
    cache.storeImagesInFolder(pictures.path());
    // Stopped once the writer is under way.
    for (int i = 0; i < 2000 && !(fs::exists(cacheDir) && !fs::is_empty(cacheDir)); ++i)
        std::this_thread::sleep_for(1ms);
    cache.stop();

    size_t blobs = 0, metas = 0;
    for (const auto& entry : fs::directory_iterator(cacheDir)) {
        const std::string name = entry.path().filename().string();
        ASSERT_NE(name.front(), '.') << "a temporary file was left: " << name;
        if (name.ends_with(".blob")) {
            ++blobs;
            EXPECT_EQ(readFile(entry.path()), big) << name;
        } else {
            ++metas;
        }
    }
    // Some entries were written before the stop, but not all 400, and each blob is whole with its
    // description beside it.
    EXPECT_GE(blobs, 1u);
    EXPECT_LT(blobs, static_cast<size_t>(kImages)) << "the queued work was not dropped";
    EXPECT_EQ(metas, blobs) << "an entry was left half-written";

    // Later work is ignored, whether queued or called directly.
    const std::string late = "/pictures/late.png";
    // After stop, queued and direct calls alike add no files.
    cache.storeAsync(late, pixel, "image/png", day);
    cache.store(late, pixel, "image/png", day);
    cache.storeImagesInFolder(pictures.path());
    cache.waitUntilIdle();
    EXPECT_FALSE(fs::exists(blob(late)));
    EXPECT_EQ(static_cast<size_t>(
                  std::distance(fs::directory_iterator(cacheDir), fs::directory_iterator())),
              blobs + metas);
}

TEST_F(SharedImageCacheTest, WithoutAContainerNothingIsWritten) {
    const char* saved = std::getenv("VELLAPANE_GROUP_CONTAINER");
    std::string restore = saved ? saved : "";
    // An empty container variable leaves the cache without a folder: store writes nothing, isFresh
    // is false, and prune has nothing to act on.
    setenv("VELLAPANE_GROUP_CONTAINER", "", 1);
    {
        SharedImageCache cache;
        EXPECT_EQ(cache.directory(), std::nullopt);
        cache.store("/pictures/a.png", pixel, "image/png", day);
        EXPECT_FALSE(cache.isFresh("/pictures/a.png", day));
        cache.prune();
    }
    setenv("VELLAPANE_GROUP_CONTAINER", restore.c_str(), 1);

    // A file where the folder should be is no cache folder either.
    fs::create_directories(cacheDir.parent_path());
    // A file where the cache folder should be also gives no directory.
    writeFile(cacheDir, "not a folder");
    EXPECT_EQ(SharedImageCache({cacheDir}).directory(), std::nullopt);
}

} // namespace
