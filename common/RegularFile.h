#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <variant>

namespace vp {

// A file's time to the microsecond: wide enough for any year a file system can hold
// (nanoseconds in 64 bits end in 2262).
using FileTime = std::chrono::sys_time<std::chrono::microseconds>;

struct RegularFileContents {
    std::string bytes;
    FileTime modified;   // content modification time
    struct stat info {}; // of the very file the bytes came from, taken after reading
};

// The content modification time that stat() gave.
FileTime modificationTime(const struct stat& info);

enum class FollowSymlinks { yes, no };

// The one whole-file reader of the program: the file's bytes, or the errno that stopped it
// (EISDIR for a folder, EINVAL for anything else that is not a regular file, ENOMEM when it
// does not fit). Folders, devices, FIFOs and sockets are refused before a byte is read.
std::variant<RegularFileContents, int> readWholeFile(const std::filesystem::path& path,
                                                     FollowSymlinks follow = FollowSymlinks::yes);

// The whole file, or none when it cannot be opened or read or is not a regular file.
// Folders, devices, FIFOs and sockets are refused before a byte is read (and opening never
// waits for a FIFO's writer).
std::optional<RegularFileContents> readRegularFile(const std::filesystem::path& path,
                                                   FollowSymlinks follow = FollowSymlinks::yes);

} // namespace vp
