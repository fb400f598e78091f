#pragma once

#include "app/platform/FileStamp.h"

#include <filesystem>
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

// Reads a regular file whole. Folders, devices and the like are refused.
std::variant<ReadResult, FileError> read(const std::filesystem::path& path);

// Replaces the file with the bytes so that a reader (or a crash) only ever sees
// the old or the new content: a temporary file in the same folder, written and
// synced, given the old file's mode, then renamed over it. Returns the new file's stamp.
std::variant<FileStamp, FileError> write(const std::filesystem::path& path, std::string_view bytes);

std::string describe(const std::filesystem::path& path, int errnum, bool reading);

} // namespace vp::atomicfile
