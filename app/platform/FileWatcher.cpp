/*
 * Watches one file through inotify with two watches on one non-blocking descriptor in the GLib
 * main loop: one on the parent folder filtered by the file's name, and one on the file itself.
 * handleEvents drains the descriptor. It then decides whether the folder vanished or the file may
 * have been replaced, and either re-adds the file watch or schedules a rearm with a doubling
 * delay. It ends by scheduling the debounced onChange. close drops only the descriptor and watches
 * and keeps the path, so a rearm can reopen them; stop also cancels the timers and forgets the
 * path.
 */
#include "app/platform/FileWatcher.h"

#include <algorithm>
#include <glib-unix.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vp {
namespace {

// Names in the folder: a file made, written, replaced, removed or moved in or out.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                 IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_ONLYDIR;
// The file itself, wherever a link leads: writes in place and its own end.
constexpr uint32_t kFileMask =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

FileWatcher::~FileWatcher() {
    close();
}

// Returning early on the same path leaves pending timers and the rearm delay as they are.
void FileWatcher::watch(const std::optional<std::filesystem::path>& url) {
    if (url == watchedURL_)
        return;
    stop();
    watchedURL_ = url;
    if (watchedURL_) {
        name_ = watchedURL_->filename().string();
        rearmDelay_ = kRearmDelay;
        start();
    }
}

void FileWatcher::stop() {
    close();
    rearmWork_.cancel();
    debounceWork_.cancel();
    watchedURL_.reset();
}

void FileWatcher::close() {
    if (source_ != 0) {
        g_source_remove(source_);
        source_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Watch descriptors belong to the closed inotify instance, so both are forgotten with it.
    folderWatch_ = fileWatch_ = -1;
}

void FileWatcher::start() {
    close();
    if (!watchedURL_)
        return;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        scheduleRearm();
        return;
    }
    const std::filesystem::path folder =
        watchedURL_->has_parent_path() ? watchedURL_->parent_path() : ".";
    folderWatch_ = inotify_add_watch(fd_, folder.c_str(), kFolderMask);
    if (folderWatch_ < 0) {
        // The folder is gone too: look again later, however long it takes.
        close();
        scheduleRearm();
        return;
    }
    source_ = g_unix_fd_add(fd_, G_IO_IN,
                            reinterpret_cast<GUnixFDSourceFunc>(&FileWatcher::dispatch), this);
    rearmDelay_ = kRearmDelay;
    watchFile();
}

void FileWatcher::watchFile() {
    if (fd_ < 0 || !watchedURL_)
        return;
    int wd = inotify_add_watch(fd_, watchedURL_->c_str(), kFileMask);
    // inotify_add_watch returns the existing descriptor for an inode already watched, so the old
    // file watch is removed only when it differs; it is also kept when it equals the folder watch,
    // since removing it would end the folder watch too.
    if (fileWatch_ >= 0 && fileWatch_ != wd && fileWatch_ != folderWatch_)
        inotify_rm_watch(fd_, fileWatch_);
    fileWatch_ = wd; // -1 while there is no file; the folder says when one comes
}

void FileWatcher::rearm() {
    if (!watchedURL_)
        return;
    if (fd_ < 0)
        start();
    else
        watchFile();
}

int FileWatcher::dispatch(int, unsigned, void* self) {
    static_cast<FileWatcher*>(self)->handleEvents();
    return G_SOURCE_CONTINUE;
}

void FileWatcher::handleEvents() {
    if (fd_ < 0)
        return;
    // Aligned so each record can be read in place as an inotify_event; the loop reads until the
    // non-blocking descriptor has nothing left.
    alignas(struct inotify_event) char buffer[8192];
    bool relevant = false;
    bool folderGone = false;
    bool newFile = false;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<struct inotify_event*>(p);
            // Each record is followed by len bytes holding its name, so the next record starts
            // after both.
            p += sizeof(struct inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = newFile = true; // events were lost: look again
            } else if (event->wd == folderWatch_ && event->len > 0) {
                if (name_ != event->name)
                    continue; // another file in the folder (our own temporary files among them)
                relevant = true;
                if (event->mask & (IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM))
                    newFile = true;
            } else if (event->wd == folderWatch_) {
                relevant = true;
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT))
                    folderGone = true;
            } else if (event->wd == fileWatch_) {
                relevant = true;
                // IN_IGNORED means the kernel dropped this watch, so it is forgotten and re-added
                // below.
                if (event->mask & IN_IGNORED)
                    fileWatch_ = -1;
            }
        }
    }
    if (!relevant)
        return;
    // A vanished folder needs a new inotify instance, built on the rearm timer. Otherwise the file
    // watch is renewed when the name was created, moved or deleted (the inode may be new) or the
    // old watch was lost.
    if (folderGone) {
        close();
        scheduleRearm();
    } else if (newFile || fileWatch_ < 0) {
        watchFile();
    }
    scheduleDebounce();
}

void FileWatcher::scheduleRearm() {
    rearmWork_ = mainqueue::after(rearmDelay_, [this] {
        start();
        // Whatever happened while nobody watched is looked at once.
        if (isArmed())
            scheduleDebounce();
    });
    // The delay doubles after each attempt up to the cap: 100, 200, 400, 800, 1600, then 2000 ms;
    // start puts it back to 100 once the folder watch succeeds.
    rearmDelay_ = std::min(rearmDelay_ * 2, kMaxRearmDelay);
}

void FileWatcher::scheduleDebounce() {
    // onChange is read when the timer fires, so it can be set or replaced after watching has
    // started.
    debounceWork_ = mainqueue::after(debounce_, [this] {
        if (onChange)
            onChange();
    });
}

} // namespace vp
