#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

struct stat;

namespace vp {

struct RegularFileContents {
    std::string bytes;
    std::chrono::system_clock::time_point modified; // content modification time
};

// The content modification time that stat() gave, to the nanosecond.
std::chrono::system_clock::time_point modificationTime(const struct stat& info);

enum class FollowSymlinks { yes, no };

// The whole file, or none when it cannot be opened or read or is not a regular file.
// Folders, devices, FIFOs and sockets are refused before a byte is read (and opening never
// waits for a FIFO's writer).
std::optional<RegularFileContents> readRegularFile(const std::filesystem::path& path,
                                                   FollowSymlinks follow = FollowSymlinks::yes);

} // namespace vp
