/*
 * Reads a whole regular file into memory along with a stat of the same open descriptor, and
 * converts stat's modification time. readWholeFile opens the file once, checks its type on the
 * descriptor and then reads until end of file, growing the buffer as needed. readRegularFile drops
 * the error code.
 */
#include "common/RegularFile.h"

#include "common/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vp {
std::chrono::system_clock::time_point modificationTime(const struct stat& info) {
    using namespace std::chrono;
    // Seconds and nanoseconds are added, then truncated to the clock's resolution.
    return system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(info.st_mtim.tv_sec) + nanoseconds(info.st_mtim.tv_nsec)));
}

std::variant<RegularFileContents, int> readWholeFile(const std::filesystem::path& path,
                                                     FollowSymlinks follow) {
    // O_NOCTTY keeps an opened terminal from becoming the controlling terminal.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (follow == FollowSymlinks::no)
        flags |= O_NOFOLLOW;
    FileDescriptor fd(::open(path.c_str(), flags));
    if (fd.get() < 0)
        return errno;
    struct stat info {};
    // fstat on the descriptor rather than the path makes the type check apply to the file actually
    // opened, even if the path is swapped meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;

    RegularFileContents contents;
    try {
        // st_size is only a first guess, because the loop reads until read() returns 0.
        contents.bytes.resize(static_cast<size_t>(info.st_size));
        size_t filled = 0;
        for (;;) {
            // A 10-byte file that stats as size 0 is grown to 65536 bytes, gets 10 bytes from the
            // first read and 0 from the next, and is then trimmed to 10.
            if (filled == contents.bytes.size())
                contents.bytes.resize(filled + 64 * 1024); // the file grew, or size was 0
            ssize_t n =
                ::read(fd.get(), contents.bytes.data() + filled, contents.bytes.size() - filled);
            if (n < 0) {
                // A read interrupted by a signal is retried rather than reported.
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (n == 0)
                break;
            filled += static_cast<size_t>(n);
        }
        contents.bytes.resize(filled);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
    // What we read, also when the file changed meanwhile.
    if (::fstat(fd.get(), &info) == 0)
        contents.info = info;
    contents.modified = modificationTime(contents.info);
    return contents;
}

std::optional<RegularFileContents> readRegularFile(const std::filesystem::path& path,
                                                   FollowSymlinks follow) {
    // Every errno becomes none here.
    auto read = readWholeFile(path, follow);
    if (auto* contents = std::get_if<RegularFileContents>(&read))
        return std::move(*contents);
    return std::nullopt;
}

} // namespace vp
