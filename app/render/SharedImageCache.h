#pragma once

#include "common/ImageCacheEntry.h"
#include "common/SerialQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vp::render {

// The editor's side of the image cache that the preview tool reads: every image the editor
// reads, and the images of each opened document's folder, copied into the group container.
// Writes are atomic (bytes first, then the description), run one at a time on the write
// queue, and the folder is kept under its size limit once per process.
class SharedImageCache {
public:
    using Date = ImageCacheDate;
    static constexpr uint64_t kSizeLimit = 536'870'912;

    struct Options {
        std::optional<std::filesystem::path> directory; // none: "image-cache" in the container
        uint64_t sizeLimit = kSizeLimit;
    };

    // The process-wide cache over the group container.
    static SharedImageCache& shared();

    SharedImageCache();
    explicit SharedImageCache(Options options);
    // Finishes the queued pre-fills and stores first.
    ~SharedImageCache();
    SharedImageCache(const SharedImageCache&) = delete;
    SharedImageCache& operator=(const SharedImageCache&) = delete;

    // The cache folder, made (mode 0700) when missing; none without a container or when it
    // cannot be made.
    std::optional<std::filesystem::path> directory() const;

    static std::string key(std::string_view standardizedPath);

    // Writes one entry unless it is already there with the same date. Runs on the write
    // queue (a call from elsewhere waits for its turn there).
    void store(const std::string& standardizedPath, std::string_view bytes, std::string_view mime,
               Date date);
    // Queues a store and returns at once.
    void storeAsync(std::string standardizedPath, std::string bytes, std::string mime, Date date);

    // Whether the cache already holds the image with this modification date (within a second).
    bool isFresh(const std::string& standardizedPath, Date date) const;

    // Stores the images of the folder (not its subfolders) that are not fresh yet. Runs on the
    // caller's thread, which must not be the main thread: it reads every image.
    void prewarmFolder(const std::filesystem::path& folder);

    // prewarmFolder on the background queue; returns at once. The window calls this each
    // time its document's location is set.
    void storeImagesInFolder(const std::filesystem::path& folder);

    void schedulePrune();
    // Removes the oldest files until the folder is within the limit; only the first call in
    // the life of this cache does anything.
    void prune();

    // Waits until every queued pre-fill and store has run.
    void waitUntilIdle();

    // For quitting: drops every queued pre-fill and store and ignores later ones. Returns once
    // the entry being written, if any, is complete, so no entry is left half-written.
    void stop();

    SerialQueue& writeQueue() { return writeQueue_; }

private:
    void pruneNow();
    void waitForRoomInQueue();

    Options options_;
    bool pruned_ = false; // touched on the write queue only
    std::atomic<bool> stopped_{false};

    // Bytes handed to storeAsync and not yet written: a pre-fill of a folder of large photos
    // waits for the writer rather than holding them all in memory.
    std::mutex pendingMutex_;
    std::condition_variable pendingDrained_;
    uint64_t pendingBytes_ = 0;

    // Destroyed in reverse order: pre-fills finish first, then the stores they queued.
    SerialQueue writeQueue_;
    SerialQueue prefillQueue_;
};

} // namespace vp::render
