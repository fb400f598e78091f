#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace vp {

// What identifies one version of a file on disk: a save by another program
// changes at least one of these (a rename-over gives a new inode, a write in
// place a new modification time or size).
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t mtimeNs = 0;

    bool operator==(const FileStamp&) const = default;

    static FileStamp fromStat(const struct stat& st);
    // The stamp of the file now at the path, or nothing when there is none.
    static std::optional<FileStamp> of(const std::filesystem::path& path);
};

} // namespace vp
