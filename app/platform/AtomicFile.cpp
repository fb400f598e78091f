#include "app/platform/AtomicFile.h"

#include "common/FileDescriptor.h"
#include "common/RegularFile.h"
#include "common/StringFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp::atomicfile {
namespace {

FileError errorFor(const std::filesystem::path& path, int errnum, bool reading) {
    FileError e;
    e.errnum = errnum;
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
    e.message = describe(path, errnum, reading);
    return e;
}

} // namespace

std::string describe(const std::filesystem::path& path, int errnum, bool reading) {
    const std::string name = path.filename().string();
    switch (errnum) {
    case ENOENT:
        return strprintf("The file “%s” does not exist.", name.c_str());
    case EACCES:
    case EPERM:
        return reading
                   ? strprintf("You don’t have permission to open the file “%s”.", name.c_str())
                   : strprintf("You don’t have permission to save the file “%s” in this folder.",
                               name.c_str());
    case EROFS:
        return strprintf("The file “%s” is on a read-only volume.", name.c_str());
    case ENOSPC:
    case EDQUOT:
        return strprintf("The file “%s” could not be saved: there is not enough space on the disk.",
                         name.c_str());
    case EISDIR:
        return strprintf("“%s” is a folder, not a text file.", name.c_str());
    default:
        return reading ? strprintf("The file “%s” could not be opened: %s.", name.c_str(),
                                   std::strerror(errnum))
                       : strprintf("The file “%s” could not be saved: %s.", name.c_str(),
                                   std::strerror(errnum));
    }
}

std::variant<ReadResult, FileError> read(const std::filesystem::path& path) {
    auto read = readWholeFile(path);
    if (auto* errnum = std::get_if<int>(&read)) {
        FileError e = errorFor(path, *errnum, true);
        if (*errnum == EINVAL) {
            e.kind = FileError::Kind::notRegular;
            e.message = strprintf("“%s” is not a regular file.", path.filename().c_str());
        }
        return e;
    }
    auto& contents = std::get<RegularFileContents>(read);
    return ReadResult{std::move(contents.bytes), FileStamp::fromStat(contents.info)};
}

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
    // Keep the mode of the file we replace; a new file gets what open() would give it.
    mode_t mode = 0;
    bool keepMode = false;
    struct stat old {};
    if (options.mode) {
        mode = *options.mode;
        keepMode = true;
    } else if (::stat(path.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            return errorFor(path, EISDIR, false);
        mode = old.st_mode & 07777;
        keepMode = true;
    }

    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    FileDescriptor fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return errorFor(path, errno, false);
    const std::string tmp = tmpl;
    auto fail = [&](int errnum) {
        ::unlink(tmp.c_str());
        return errorFor(path, errnum, false);
    };

    if (keepMode) {
        if (::fchmod(fd.get(), mode) != 0)
            return fail(errno);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd.get(), 0666 & ~mask) != 0)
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
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0)
        ::fsync(dirFd.get());
    return FileStamp::fromStat(st);
}

} // namespace vp::atomicfile
