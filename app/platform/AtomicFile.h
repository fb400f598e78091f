#pragma once

#include "app/platform/FileStamp.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vp::atomicfile {

// Why reading or writing a file failed, as the user should read it.
struct FileError {
    enum class Kind { notFound, notRegular, permission, noSpace, notText, conflict, other };
    Kind kind = Kind::other;
    int errnum = 0;
    std::string message; // a full sentence naming the file
};

struct ReadResult {
    std::string bytes;
    FileStamp stamp; // of the very file the bytes came from
};

// Reads a regular file whole (through the program's one reader). Folders, devices and the like are
// refused.
std::variant<ReadResult, FileError> read(const std::filesystem::path& path);

struct WriteOptions {
    std::optional<mode_t>
        mode; // the new file's mode; none: the old file's, or the default for a new one
    bool followSymlink = true; // a link at the path has its target replaced; false: the link itself
};

// The program's one writer. Replaces the file with the bytes so that a reader (or a crash)
// only ever sees the old or the new content: a temporary file in the same folder, written and
// synced, given the old file's owner, group and mode, then renamed over it. A file with several
// names, or whose owner cannot be given to a new file, is written in place instead, its old
// content kept in "NAME~" until the new one is on disk. A file whose mode lets nobody write it
// is not written. Returns the new file's stamp.
std::variant<FileStamp, FileError> write(const std::filesystem::path& path, std::string_view bytes,
                                         const WriteOptions& options = {});

// Removes the temporary files of writes to `path` that never ended (a crash, a kill): regular
// files of this user named ".NAME.XXXXXX" beside it, untouched for a while and locked by no
// write still going on.
void removeLeftovers(const std::filesystem::path& path);

std::string describe(const std::filesystem::path& path, int errnum, bool reading);

} // namespace vp::atomicfile
