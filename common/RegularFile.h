#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <sys/stat.h>

namespace vp {

struct RegularFileContents {
    std::string bytes;
    std::chrono::system_clock::time_point modified; // content modification time
    struct stat info {}; // of the very file the bytes came from, taken after reading
};

// The content modification time that stat() gave, to the nanosecond.
std::chrono::system_clock::time_point modificationTime(const struct stat& info);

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
