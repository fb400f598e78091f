#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vp::folderbookmark {

// The list of folders the editor has opened documents in, in the shared container: a
// property list whose top dictionary maps a folder's standardized path to that folder's
// bookmark record. The editor writes it; the preview tool reads it.
inline constexpr std::string_view kListFileName = "folder-bookmarks.plist";

// The list file in the group container, whether or not it exists.
std::optional<std::filesystem::path> listPath();

// Path to record bytes, in the list's own order.
using List = std::vector<std::pair<std::string, std::string>>;

// None unless the bytes are a property list (binary or XML) whose top object is a
// dictionary of data values.
std::optional<List> decodeList(std::string_view bytes);
// A binary property list; none when it cannot be made.
std::optional<std::string> encodeList(const List& list);

// One folder as it was when the record was made: {"vpbookmark": 1, "path", "dev", "ino"}.
// It only names the folder; it grants no access to anything.
struct Record {
    std::string path; // standardized, no trailing slash
    uint64_t device = 0;
    uint64_t inode = 0;
};

std::optional<std::string> encodeRecord(const Record& record);
std::optional<Record> decodeRecord(std::string_view bytes);

// The record of an existing folder, or the errno of looking at it.
std::variant<Record, int> recordForFolder(const std::string& standardizedPath);

struct Resolved {
    std::string path;
    bool stale = false; // the folder at the path is not the one the record was made for
};

// The folder a record under `key` names. Fails (with a sentence saying why) when the bytes
// are no record, name another path than the key, or the folder cannot be looked at.
std::variant<Resolved, std::string> resolve(std::string_view key, std::string_view bytes);

} // namespace vp::folderbookmark
