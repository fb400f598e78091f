#pragma once

#include "app/platform/MainQueue.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vp {

// Watches one file and reports, once things have been quiet for a moment, that
// it changed. The folder is watched for the file's name as well as the file
// itself, so every way of changing it is seen: a write in place, a new file
// renamed over it, a delete, a move away and a file that comes back any time
// later. Main thread only.
class FileWatcher {
public:
    static constexpr std::chrono::milliseconds kRearmDelay{100};
    static constexpr std::chrono::milliseconds kMaxRearmDelay{2000};
    static constexpr std::chrono::milliseconds kDebounceDelay{150};

    explicit FileWatcher(std::chrono::milliseconds debounce = kDebounceDelay)
        : debounce_(debounce) {}
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Starts watching the path (nothing: stops). The same path again does nothing.
    void watch(const std::optional<std::filesystem::path>& url);
    void stop();
    // Puts the watch on whatever file is at the path now (after a save of ours replaced it).
    void rearm();

    // Called after a debounced change.
    std::function<void()> onChange;

    const std::optional<std::filesystem::path>& watchedURL() const { return watchedURL_; }
    // The folder is watched (the file itself may be missing).
    bool isArmed() const { return folderWatch_ >= 0; }
    bool isFileWatched() const { return fileWatch_ >= 0; }
    // A notice is due: events came in and the quiet moment has not passed yet.
    bool hasPendingChange() const { return debounceWork_.isScheduled(); }

private:
    void start();
    void close();
    void watchFile();
    void handleEvents();
    void scheduleRearm();
    void scheduleDebounce();
    static int dispatch(int fd, unsigned condition, void* self);

    std::chrono::milliseconds debounce_;
    int fd_ = -1;         // the inotify instance
    unsigned source_ = 0; // its main-loop source
    int folderWatch_ = -1;
    int fileWatch_ = -1;
    std::string name_; // the file's name in its folder
    std::optional<std::filesystem::path> watchedURL_;
    mainqueue::Timer debounceWork_;
    mainqueue::Timer rearmWork_;
    std::chrono::milliseconds rearmDelay_ = kRearmDelay;
};

} // namespace vp
