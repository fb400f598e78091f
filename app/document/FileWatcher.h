#pragma once

#include "app/platform/MainQueue.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace vp::document {

// Watches one file and reports, once things have been quiet for a moment, that
// it changed. Survives the file being replaced: a save that renames a new file
// over it, or a delete followed by a new file at the same path. Main thread only.
class FileWatcher {
public:
    static constexpr std::chrono::milliseconds kRearmDelay{100};
    static constexpr int kMaxRearmAttempts = 20;
    static constexpr std::chrono::milliseconds kDebounceDelay{150};

    FileWatcher() = default;
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Starts watching the path (nothing: stops). The same path again does nothing.
    void watch(const std::optional<std::filesystem::path>& url);
    void stop();

    // Called after a debounced change.
    std::function<void()> onChange;

    const std::optional<std::filesystem::path>& watchedURL() const { return watchedURL_; }
    bool isArmed() const { return source_ != 0; }
    int rearmAttempts() const { return rearmAttempts_; }

private:
    void start();
    void cancelSource();
    void handleEvents();
    void scheduleRearm();
    void rearm();
    void scheduleDebounce();
    void fireChange();
    static int dispatch(int fd, unsigned condition, void* self);

    int fd_ = -1;        // the inotify instance, closed only when the source goes
    unsigned source_ = 0; // its main-loop source
    dev_t device_ = 0;
    ino_t inode_ = 0;    // the file the watch is on
    std::optional<std::filesystem::path> watchedURL_;
    mainqueue::Timer debounceWork_;
    mainqueue::Timer rearmWork_;
    int rearmAttempts_ = 0;
};

} // namespace vp::document
