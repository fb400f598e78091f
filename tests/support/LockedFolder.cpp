/*
 * Tries three locks in turn: permission bits, then the immutable attribute, then a read-only bind
 * mount. After each lock, it probes whether a file can still be created, and it stops at the first
 * lock that works. The destructor undoes only the locks recorded as applied, in reverse order.
 */
#include "support/LockedFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp::test {

LockedFolder::LockedFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::create_directories(path_);
    // Mode 0500 keeps read and search rights but removes write. This stops ordinary users but not
    // root.
    chmod(path_.c_str(), 0500);
    if (!canCreateFile()) {
        locked_ = true;
        return;
    }
    immutable_ = setImmutable(true);
    if (immutable_ && !canCreateFile()) {
        locked_ = true;
        return;
    }
    // Binding the folder over itself creates a separate mount. That mount can then be remounted
    // read-only without touching the rest of the file system.
    if (mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0) {
        mounted_ = true;
        mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr);
    }
    locked_ = !canCreateFile();
}

LockedFolder::~LockedFolder() {
    if (mounted_)
        umount2(path_.c_str(), MNT_DETACH);
    if (immutable_)
        setImmutable(false);
    chmod(path_.c_str(), 0700);
}

bool LockedFolder::canCreateFile() const {
    const auto probe = path_ / ".probe";
    // Because of O_EXCL, a leftover probe file makes creation fail, and the folder then reads as
    // not writable.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool LockedFolder::setImmutable(bool on) const {
    const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only the immutable bit changes. Every other attribute flag is written back exactly as it
        // was read.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}

} // namespace vp::test
