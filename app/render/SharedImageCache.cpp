/*
 * Keeps a folder of image entries, each a blob file plus a meta file that holds the mime type,
 * date and path, both named from a key derived from the standardized path. Every write, and the
 * single prune, runs one at a time on the write queue; a store called from elsewhere reruns itself
 * there through sync. A pre-fill walks a folder on the pre-fill queue, skips entries that are
 * already fresh, reads each image and hands it to storeAsync. It blocks while more than
 * kMaxPendingBytes are waiting for the writer. stop sets stopped_, wakes any waiter and drains
 * both queues, so the work still queued runs as no-ops.
 */
#include "app/render/SharedImageCache.h"

#include "app/platform/AtomicFile.h"
#include "common/FileDescriptor.h"
#include "common/FilePaths.h"
#include "common/ImageBytes.h"
#include "common/ImageCacheEntry.h"
#include "common/MimeTypes.h"
#include "common/RegularFile.h"
#include "common/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <glib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace vp::render {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How much a pre-fill may have read ahead of the writer.
constexpr uint64_t kMaxPendingBytes = 64ull * 1024 * 1024;

// Cache work is background work: let the user's work go first.
void lowerThreadPriority() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}

// Atomic, so a reader sees the old entry or the new one, never part of one. The temporary
// name is hidden, so the prune and the preview tool never take it for an entry.
bool writeAtomically(const fs::path& folder, const std::string& name, std::string_view bytes) {
    // Success is a FileStamp in the result; any other alternative counts as a failed write.
    auto written = atomicfile::write(folder / name, bytes, {.mode = 0600, .followSymlink = false});
    return std::holds_alternative<FileStamp>(written);
}

// A date comes only from a decodable meta file whose blob also exists; a missing blob or an
// unreadable or undecodable meta gives none, so the entry counts as absent.
std::optional<SharedImageCache::Date> storedDate(const fs::path& folder, const std::string& key) {
    struct stat blob {};
    if (::stat((folder / (key + std::string(kImageCacheBlobSuffix))).c_str(), &blob) != 0)
        return std::nullopt;
    auto meta =
        readRegularFile(folder / (key + std::string(kImageCacheMetaSuffix)), FollowSymlinks::no);
    if (!meta)
        return std::nullopt;
    auto decoded = decodeImageCacheMeta(meta->bytes);
    if (!decoded)
        return std::nullopt;
    return decoded->mtime;
}

// The order of the arguments does not matter: 10.4 s against 9.8 s differ by 0.6 s and match, but
// a difference of exactly 1 s does not.
bool withinOneSecond(SharedImageCache::Date a, SharedImageCache::Date b) {
    auto difference = a > b ? a - b : b - a;
    return difference < 1s;
}

} // namespace

// A function-local static is made on the first call and destroyed at exit, where the destructor
// waits for the queued work.
SharedImageCache& SharedImageCache::shared() {
    static SharedImageCache cache;
    return cache;
}

SharedImageCache::SharedImageCache() : SharedImageCache(Options{}) {}

SharedImageCache::SharedImageCache(Options options)
    : options_(std::move(options)), writeQueue_("com.vellapane.imagecache.write"),
      prefillQueue_("com.vellapane.imagecache.prefill") {
    // Each queue's first task lowers its own worker's priority, so every store, prune and pre-fill
    // queued after it runs at the lowered priority.
    writeQueue_.async(lowerThreadPriority);
    prefillQueue_.async(lowerThreadPriority);
}

SharedImageCache::~SharedImageCache() {
    waitUntilIdle();
}

std::optional<fs::path> SharedImageCache::directory() const {
    std::optional<fs::path> folder = options_.directory;
    if (!folder)
        folder = imageCacheFolderPath();
    if (!folder)
        return std::nullopt;
    struct stat info {};
    // An existing path that is not a directory gives none and is left alone; the folder is created
    // only when stat fails.
    if (::stat(folder->c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? folder : std::nullopt;
    if (g_mkdir_with_parents(folder->c_str(), 0700) != 0)
        return std::nullopt;
    return folder;
}

std::string SharedImageCache::key(std::string_view standardizedPath) {
    return imageCacheKey(standardizedPath);
}

void SharedImageCache::store(const std::string& standardizedPath, std::string_view bytes,
                             std::string_view mime, Date date) {
    // sync blocks until the rerun finishes, so the captured references stay valid.
    if (!writeQueue_.isCurrent()) {
        writeQueue_.sync([&] { store(standardizedPath, bytes, mime, date); });
        return;
    }
    // stopped_ is checked on the queue itself, so a store that was queued before stop becomes a
    // no-op.
    if (stopped_)
        return;
    auto folder = directory();
    if (!folder)
        return;
    const std::string key = SharedImageCache::key(standardizedPath);
    if (!isImageOfType(bytes, mime)) {
        // Not an image of its type: nothing of it is kept, not even an entry stored before.
        ::unlink((*folder / (key + std::string(kImageCacheMetaSuffix))).c_str());
        ::unlink((*folder / (key + std::string(kImageCacheBlobSuffix))).c_str());
        return;
    }
    // If the same date is already stored, within a second, nothing is rewritten.
    if (auto stored = storedDate(*folder, key); stored && withinOneSecond(*stored, date))
        return;
    // Without the new bytes in place, a new description would make the old bytes look
    // current, and they would never be replaced.
    if (!writeAtomically(*folder, key + std::string(kImageCacheBlobSuffix), bytes))
        return;
    auto meta = encodeImageCacheMeta({std::string(mime), date, standardizedPath});
    if (!meta)
        return;
    writeAtomically(*folder, key + std::string(kImageCacheMetaSuffix), *meta);
}

void SharedImageCache::storeAsync(std::string standardizedPath, std::string bytes, std::string mime,
                                  Date date) {
    if (stopped_)
        return;
    // The size is taken before the bytes are moved into the task, so the same amount is later
    // subtracted.
    const uint64_t size = bytes.size();
    {
        std::lock_guard lock(pendingMutex_);
        // The bytes are counted before the task is queued, so a waiter sees them at once.
        pendingBytes_ += size;
    }
    writeQueue_.async([this, path = std::move(standardizedPath), bytes = std::move(bytes),
                       mime = std::move(mime), date, size] {
        store(path, bytes, mime, date);
        {
            std::lock_guard lock(pendingMutex_);
            pendingBytes_ -= size;
        }
        // This wakes a pre-fill that is blocked in waitForRoomInQueue.
        pendingDrained_.notify_all();
    });
}

void SharedImageCache::waitForRoomInQueue() {
    std::unique_lock lock(pendingMutex_);
    // The check runs before each file is read, so one file can push the total past the limit. For
    // example, with 60 MiB pending, a 20 MiB photo makes 80 MiB, and the next file then waits
    // until the writer brings the total back to 64 MiB or less.
    pendingDrained_.wait(lock, [&] { return pendingBytes_ <= kMaxPendingBytes || stopped_; });
}

bool SharedImageCache::isFresh(const std::string& standardizedPath, Date date) const {
    auto folder = directory();
    if (!folder)
        return false;
    auto stored = storedDate(*folder, key(standardizedPath));
    return stored && withinOneSecond(*stored, date);
}

void SharedImageCache::prewarmFolder(const fs::path& folder) {
    // The prune is queued on the write queue, and only the first one in the life of this cache has
    // an effect.
    schedulePrune();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec)
        return;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec)
        return;
    const std::string base = standardizedPath(absolute.string());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec || stopped_)
            return;
        const std::string name = it->path().filename().string();
        // Hidden files are left out; so are names that no UTF-8 document can refer to.
        if (name.empty() || name.front() == '.' || !utf8::isValid(name))
            continue;
        auto mime = mimeTypeForExtension(pathExtension(name));
        if (!mime)
            continue;
        const std::string path = standardizedPath(base + "/" + name);
        struct stat info {};
        // lstat skips symlinks rather than following them.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const Date date = modificationTime(info);
        // A fresh entry is skipped before its file is read, so an unchanged image costs only a
        // stat.
        if (isFresh(path, date))
            continue;
        waitForRoomInQueue();
        auto contents = readRegularFile(path, FollowSymlinks::no);
        // stopped_ is checked again because stop may have come during the wait or the read.
        if (!contents || stopped_)
            continue;
        storeAsync(path, std::move(contents->bytes), std::string(*mime), date);
    }
}

void SharedImageCache::storeImagesInFolder(const fs::path& folder) {
    if (stopped_)
        return;
    prefillQueue_.async([this, folder] { prewarmFolder(folder); });
}

void SharedImageCache::schedulePrune() {
    writeQueue_.async([this] { prune(); });
}

void SharedImageCache::prune() {
    // Like store: a call from elsewhere reruns on the write queue and waits for it.
    if (!writeQueue_.isCurrent()) {
        writeQueue_.sync([this] { prune(); });
        return;
    }
    if (pruned_ || stopped_)
        return;
    // The flag is set before pruning, so a pass that returns early is not tried again.
    pruned_ = true;
    pruneNow();
}

// Counts every non-hidden regular file, blobs and metas alike, and dates each one by its file
// modification time.
void SharedImageCache::pruneNow() {
    auto folder = directory();
    if (!folder)
        return;
    struct File {
        fs::path path;
        uint64_t size;
        Date date;
    };
    std::vector<File> files;
    uint64_t total = 0;
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    if (ec)
        return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const auto size = static_cast<uint64_t>(info.st_size);
        files.push_back({it->path(), size, modificationTime(info)});
        total += size;
    }
    // Example: with a 512 MiB limit and 600 MiB in total, removing the oldest files of 50 MiB and
    // 60 MiB gives 550 MiB and then 490 MiB, where the loop stops.
    if (total <= options_.sizeLimit)
        return;
    // Oldest first; among equal dates the order of the directory listing is kept.
    std::stable_sort(files.begin(), files.end(),
                     [](const File& a, const File& b) { return a.date < b.date; });
    for (const File& file : files) {
        ::unlink(file.path.c_str());
        total -= file.size;
        if (total <= options_.sizeLimit)
            break;
    }
}

void SharedImageCache::waitUntilIdle() {
    // Pre-fills are drained first because they queue stores; draining the write queue first could
    // leave those stores unrun.
    prefillQueue_.drain();
    writeQueue_.drain();
}

void SharedImageCache::stop() {
    {
        std::lock_guard lock(pendingMutex_);
        // Setting the flag under the mutex keeps a waiter from missing the change between checking
        // its condition and sleeping.
        stopped_ = true;
    }
    pendingDrained_.notify_all();
    // What is still queued now runs as no-ops, which releases any caller waiting in sync().
    waitUntilIdle();
}

} // namespace vp::render
