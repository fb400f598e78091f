#include "app/platform/AtomicFile.h"

#include "app/platform/I18n.h"
#include "common/FileDescriptor.h"
#include "common/RegularFile.h"
#include "common/StringFormat.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp::atomicfile {
namespace {

// What a write that failed was refused: the file itself, or a new file in its folder.
enum class Target { folder, file };

std::string describeFor(const std::filesystem::path& path, int errnum, bool reading,
                        Target target) {
    const std::string name = path.filename().string();
    switch (errnum) {
    case ENOENT:
        return reading
                   ? strprintf(_("The file “%s” does not exist."), name.c_str())
                   : strprintf(_("The file “%s” could not be saved: its folder no longer exists."),
                               name.c_str());
    case EACCES:
    case EPERM:
        if (reading)
            return strprintf(_("You don’t have permission to open the file “%s”."), name.c_str());
        return target == Target::file
                   ? strprintf(_("You don’t have permission to save the file “%s”."), name.c_str())
                   : strprintf(_("You don’t have permission to save the file “%s” in this folder."),
                               name.c_str());
    case EROFS:
        return reading
                   ? strprintf(_("The file “%s” is on a read-only volume."), name.c_str())
                   : strprintf(_("The file “%s” could not be saved: it is on a read-only volume."),
                               name.c_str());
    case ENOSPC:
    case EDQUOT:
        return strprintf(
            _("The file “%s” could not be saved: there is not enough space on the disk."),
            name.c_str());
    case EISDIR:
        return strprintf(_("“%s” is a folder, not a text file."), name.c_str());
    default:
        return reading ? strprintf(_("The file “%s” could not be opened: %s."), name.c_str(),
                                   std::strerror(errnum))
                       : strprintf(_("The file “%s” could not be saved: %s."), name.c_str(),
                                   std::strerror(errnum));
    }
}

// A write finds no file missing but its folder: either that is gone, or it makes no new files
// (as /proc, which answers "no such file").
int writeCause(const std::filesystem::path& path, int errnum) {
    if (errnum != ENOENT && errnum != ENOTDIR)
        return errnum;
    std::error_code ec;
    const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    return std::filesystem::is_directory(dir, ec) ? EACCES : ENOENT;
}

FileError errorFor(const std::filesystem::path& path, int errnum, bool reading,
                   Target target = Target::folder) {
    FileError e;
    e.errnum = errnum;
    if (!reading)
        errnum = writeCause(path, errnum);
    switch (errnum) {
    case ENOENT:
        e.kind = FileError::Kind::notFound;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        e.kind = FileError::Kind::permission;
        break;
    case ENOSPC:
    case EDQUOT:
        e.kind = FileError::Kind::noSpace;
        break;
    case EISDIR:
        e.kind = FileError::Kind::notRegular;
        break;
    default:
        e.kind = FileError::Kind::other;
    }
    e.message = describeFor(path, errnum, reading, target);
    return e;
}

} // namespace

std::string describe(const std::filesystem::path& path, int errnum, bool reading) {
    return describeFor(path, errnum, reading, Target::folder);
}

std::variant<ReadResult, FileError> read(const std::filesystem::path& path) {
    auto read = readWholeFile(path);
    if (auto* errnum = std::get_if<int>(&read)) {
        FileError e = errorFor(path, *errnum, true);
        if (*errnum == EINVAL) {
            e.kind = FileError::Kind::notRegular;
            e.message = strprintf(_("“%s” is not a regular file."), path.filename().c_str());
        }
        return e;
    }
    auto& contents = std::get<RegularFileContents>(read);
    return ReadResult{std::move(contents.bytes), FileStamp::fromStat(contents.info)};
}

namespace {

// Reads what the file holds now, for the backup of a write in place.
bool readAll(int fd, std::string& out) {
    out.clear();
    char buffer[64 * 1024];
    for (off_t offset = 0;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, size_t(n));
        offset += n;
    }
}

bool writeAt(int fd, std::string_view bytes) {
    for (off_t offset = 0; !bytes.empty();) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        bytes.remove_prefix(size_t(n));
        offset += n;
    }
    return true;
}

// A new file of our own naming beside `path` (".NAME.XXXXXX"), locked while we write it so
// that the sweep of leftovers never takes it for one. Sets `name`; -1 with errno on failure.
int makeTemporary(const std::filesystem::path& dir, const std::filesystem::path& path,
                  std::string& name) {
    name = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    return fd;
}

void syncFolder(const std::filesystem::path& dir) {
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get());
}

// Gives the backup its name: "NAME~", or "NAME.~N~" when that is taken (a file of the user's,
// or the backup a crash left), never replacing a file. False with errno when none is free.
bool nameBackup(const std::string& tmp, const std::filesystem::path& path, std::string& name) {
    for (int n = 0; n < 100; ++n) {
        name = n == 0 ? path.string() + "~" : path.string() + ".~" + std::to_string(n) + "~";
        if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without that kind of rename: a new link fails on a taken name too.
            if (::link(tmp.c_str(), name.c_str()) == 0) {
                ::unlink(tmp.c_str());
                return true;
            }
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// Writes over the file itself, so that its other names, its owner and its mode stay. The old
// content goes first to a backup beside it ("NAME~"), which is removed once the new text is on
// disk (a crash in between leaves it there); when that backup cannot be made, nothing is
// written.
std::variant<FileStamp, FileError> writeInPlace(int fd, const std::filesystem::path& dir,
                                                const std::filesystem::path& path,
                                                std::string_view bytes,
                                                std::optional<mode_t> mode) {
    std::string old;
    if (!readAll(fd, old))
        return errorFor(path, errno, false);
    std::string tmp;
    FileDescriptor backup(makeTemporary(dir, path, tmp));
    if (backup.get() < 0)
        return errorFor(path, errno, false);
    std::string backupName;
    if (!writeAll(backup.get(), old) || ::fsync(backup.get()) != 0 ||
        !nameBackup(tmp, path, backupName)) {
        const int errnum = errno;
        ::unlink(tmp.c_str());
        return errorFor(path, errnum, false);
    }
    syncFolder(dir);

    if (!writeAt(fd, bytes) || ::ftruncate(fd, off_t(bytes.size())) != 0 || ::fsync(fd) != 0) {
        const int errnum = errno;
        // Put the old text back; failing that, the backup keeps it.
        if (writeAt(fd, old) && ::ftruncate(fd, off_t(old.size())) == 0 && ::fsync(fd) == 0)
            ::unlink(backupName.c_str());
        return errorFor(path, errnum, false);
    }
    if (mode)
        ::fchmod(fd, *mode);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errorFor(path, errno, false);
    ::unlink(backupName.c_str());
    syncFolder(dir);
    return FileStamp::fromStat(st);
}

} // namespace

// Follows GLib's rules for replacing a file: a file nobody may write is refused; one with
// several names, or whose owner and group cannot be given to a new file, is written in place;
// any other is replaced by a new file given the old one's owner, group and mode.
std::variant<FileStamp, FileError> write(const std::filesystem::path& requested,
                                         std::string_view bytes, const WriteOptions& options) {
    // A link stays a link: the file it points to is the one replaced.
    std::filesystem::path path = requested;
    std::error_code ec;
    if (options.followSymlink && std::filesystem::is_symlink(requested, ec)) {
        auto target = std::filesystem::weakly_canonical(requested, ec);
        if (!ec)
            path = target;
    }
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");

    struct stat old {};
    const bool exists =
        (options.followSymlink ? ::stat(path.c_str(), &old) : ::lstat(path.c_str(), &old)) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return errorFor(path, EISDIR, false);
    const bool regular = exists && S_ISREG(old.st_mode);
    // Keep the mode of the file we replace; a new file gets what open() would give it.
    mode_t mode = 0;
    if (options.mode) {
        mode = *options.mode;
    } else if (exists) {
        mode = old.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    // The same checks for either way of writing: the mode must let someone write the file
    // (root included, whom the kernel would let), and this user must be able to.
    std::optional<FileDescriptor> original;
    if (regular) {
        if ((old.st_mode & 0222) == 0)
            return errorFor(path, EACCES, false, Target::file);
        original.emplace(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (original->get() < 0) {
            if (errno != ENOENT)
                return errorFor(path, errno, false, Target::file);
            original.reset(); // gone meanwhile: written as a new file
        } else if (::fstat(original->get(), &old) != 0) {
            return errorFor(path, errno, false);
        }
    }
    if (original && old.st_nlink > 1)
        return writeInPlace(original->get(), dir, path, bytes, options.mode);

    std::string tmp;
    FileDescriptor fd(makeTemporary(dir, path, tmp));
    if (fd.get() < 0)
        return errorFor(path, errno, false);
    auto fail = [&](int errnum) {
        ::unlink(tmp.c_str());
        return errorFor(path, errnum, false);
    };
    if (original) {
        // The owner and group go first (a change of owner clears the set-id bits), and a new
        // file that cannot be given them all leaves the old one to be written in place.
        struct stat made {};
        bool same = ::fstat(fd.get(), &made) == 0;
        if (same && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
            same = ::fchown(fd.get(), old.st_uid, old.st_gid) == 0;
        same = same && ::fchmod(fd.get(), mode) == 0 && ::fstat(fd.get(), &made) == 0 &&
               made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
               (made.st_mode & 07777) == mode;
        if (!same) {
            ::unlink(tmp.c_str());
            return writeInPlace(original->get(), dir, path, bytes, options.mode);
        }
    } else if (::fchmod(fd.get(), mode) != 0) {
        return fail(errno);
    }
    if (!writeAll(fd.get(), bytes))
        return fail(errno);
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        return fail(errno);
    // Make the rename itself durable.
    syncFolder(dir);
    return FileStamp::fromStat(st);
}

void removeLeftovers(const std::filesystem::path& requested) {
    std::filesystem::path path = requested;
    std::error_code ec;
    if (std::filesystem::is_symlink(requested, ec)) {
        auto target = std::filesystem::weakly_canonical(requested, ec);
        if (!ec)
            path = target;
    }
    const std::filesystem::path dir =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const std::string prefix = "." + path.filename().string() + ".";
    // What mkstemp puts in place of the Xs.
    auto isOurs = [&](std::string_view name) {
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix)
            return false;
        for (char c : name.substr(prefix.size()))
            if (!std::isalnum(static_cast<unsigned char>(c)))
                return false;
        return true;
    };
    // A write going on holds its file locked; one that has just made its file may not have
    // locked it yet, but it has written it a moment ago.
    constexpr auto kQuiet = std::chrono::seconds(10);
    const auto now = std::chrono::system_clock::now();

    DIR* folder = ::opendir(dir.c_str());
    if (!folder)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        if (!isOurs(entry->d_name))
            continue;
        FileDescriptor fd(::openat(::dirfd(folder), entry->d_name,
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::seconds(st.st_mtim.tv_sec) +
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (now - modified < kQuiet || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

} // namespace vp::atomicfile
