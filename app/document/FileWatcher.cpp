/*
 * Watches one path with its own inotify instance and turns the events into a delayed onChange call
 * on the main loop. watch() sets the path and calls start(), which adds the watch, records the
 * file's device and inode, and registers the descriptor as a main-loop source whose callback
 * drains the events. When the file is deleted, moved or replaced at the same path, the source and
 * descriptor are dropped and start() is tried again after kRearmDelay, at most kMaxRearmAttempts
 * times in a row. Each batch of events, including the one that ends a watch, schedules the
 * debounced report.
 */
#include "app/document/FileWatcher.h"

#include <glib-unix.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vp::document {
namespace {

// Writes and growth, and the ends of this file at this path. No file descriptor
// on the file itself is held, so an unlinked file is reported at once.
constexpr uint32_t kEventMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

FileWatcher::~FileWatcher() { cancelSource(); }

void FileWatcher::watch(const std::optional<std::filesystem::path>& url) {
    // Compares the optionals, so the same path (or no path twice) keeps the current watch and its
    // timers as they are.
    if (url == watchedURL_)
        return;
    // stop() clears watchedURL_, so the new path must be assigned after it.
    stop();
    watchedURL_ = url;
    if (watchedURL_) {
        // A new path gets the full number of rearm attempts.
        rearmAttempts_ = 0;
        start();
    }
}

void FileWatcher::stop() {
    cancelSource();
    // Cancelling both timers keeps a pending rearm or change report from running for a path that
    // is no longer watched.
    rearmWork_.cancel();
    debounceWork_.cancel();
    watchedURL_.reset();
}

void FileWatcher::cancelSource() {
    // The source is removed first so the main loop stops polling the descriptor before it is
    // closed.
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void FileWatcher::start() {
    if (!watchedURL_)
        return;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Failing to create the instance is retried in the same way as a missing file.
    if (fd < 0) {
        scheduleRearm();
        return;
    }
    struct stat st {};
    // A missing path or a failed stat closes the new instance and retries; the stat gives the
    // identity that handleEvents compares later.
    if (inotify_add_watch(fd, watchedURL_->c_str(), kEventMask) < 0 || ::stat(watchedURL_->c_str(), &st) != 0) {
        ::close(fd);
        scheduleRearm();
        return;
    }
    // Success resets the count, so each later replacement of the file gets all of its tries again.
    rearmAttempts_ = 0;
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    source_ = g_unix_fd_add(fd_, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&FileWatcher::dispatch), this);
}

int FileWatcher::dispatch(int, unsigned, void* self) {
    static_cast<FileWatcher*>(self)->handleEvents();
    // The source stays registered; when handleEvents ended the watch, it has already removed the
    // source itself.
    return G_SOURCE_CONTINUE;
}

void FileWatcher::handleEvents() {
    if (fd_ < 0)
        return;
    // The buffer is aligned for inotify_event so each record can be read where it lies.
    alignas(struct inotify_event) char buffer[4096];
    bool gone = false;
    bool any = false;
    for (;;) {
        // The descriptor is nonblocking, so read returns -1 once the queue is empty, which ends
        // the loop.
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        // Each record is a header followed by len bytes of name, so the next record starts after
        // both.
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<struct inotify_event*>(p);
            any = true;
            // IN_IGNORED follows the removal of the watch itself, so it also means the file is no
            // longer watched.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                gone = true;
            p += sizeof(struct inotify_event) + event->len;
        }
    }
    if (!any)
        return;
    // A new file renamed over ours only drops our file's link count; its
    // deletion is reported when the last reader closes it. Compare identities.
    if (!gone) {
        struct stat st {};
        gone = ::stat(watchedURL_->c_str(), &st) != 0 || st.st_ino != inode_ || st.st_dev != device_;
    }
    if (gone) {
        cancelSource();
        scheduleRearm();
    }
    // The change is reported even when the file went away, so both a deletion and a replacing save
    // reach onChange.
    scheduleDebounce();
}

void FileWatcher::scheduleRearm() {
    // After kMaxRearmAttempts failures in a row (about two seconds at kRearmDelay) the watcher
    // stays unarmed; watch() with the same path returns early, so only stop() or another path
    // starts it again.
    if (rearmAttempts_ >= kMaxRearmAttempts)
        return;
    ++rearmAttempts_;
    rearmWork_ = mainqueue::after(kRearmDelay, [this] { rearm(); });
}

void FileWatcher::rearm() {
    // Skips the restart when a watch is already armed or the path was stopped in the meantime.
    if (source_ == 0 && watchedURL_)
        start();
}

void FileWatcher::scheduleDebounce() {
    debounceWork_ = mainqueue::after(kDebounceDelay, [this] { fireChange(); });
}

void FileWatcher::fireChange() {
    if (onChange)
        onChange();
}

} // namespace vp::document
