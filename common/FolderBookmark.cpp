/*
 * Reads and writes the folder bookmark list and its records as property lists through libplist,
 * and checks a record against the folder now on disk. The list is a dictionary mapping paths to
 * record bytes stored as data values; each record is a dictionary of version, path, device and
 * inode. recordForFolder builds a record from stat of a standardized path. resolve later decodes
 * one, requires its path to equal the list key, and compares device and inode with a fresh stat to
 * flag a different folder. Plist owns each root so that libplist's tree is freed on every return
 * path.
 */
#include "common/FolderBookmark.h"

#include "common/GroupContainer.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <sys/stat.h>

namespace vp::folderbookmark {
namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

Plist parse(std::string_view bytes) {
    // plist_from_memory takes a 32-bit length, so larger input is refused here instead of being
    // passed on.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return nullptr;
    plist_t root = nullptr;
    // Success is judged by whether root is set, not by the call's return code.
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return Plist(root);
}

std::optional<std::string> toBinary(plist_t root) {
    char* out = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &out, &length);
    // A null buffer is taken as failure.
    if (!out)
        return std::nullopt;
    std::string bytes(out, length);
    plist_to_bin_free(out);
    return bytes;
}

// Each key and value of a dictionary, in order; false when the visitor says stop.
template <typename Visit> bool forEachEntry(plist_t dict, Visit visit) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    // A dictionary that gives no iterator counts as walked in full.
    if (!iter)
        return true;
    bool complete = true;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        // A null value marks the end; the key is freed even then.
        if (!value) {
            std::free(key);
            break;
        }
        // A null key stops the walk just as a visitor returning false does.
        const bool go = key && visit(std::string(key), value);
        std::free(key);
        if (!go) {
            complete = false;
            break;
        }
    }
    std::free(iter);
    return complete;
}

std::optional<uint64_t> unsignedValue(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    // Only an unsigned integer is accepted, so a signed or real value counts as missing.
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value;
}

std::optional<std::string> stringValue(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (!text)
        return std::nullopt;
    std::string out(text);
    // The text is copied and libplist's buffer freed.
    std::free(text);
    return out;
}

} // namespace

std::optional<std::filesystem::path> listPath() {
    auto container = groupContainerDirectory();
    if (!container)
        return std::nullopt;
    return *container / kListFileName;
}

std::optional<List> decodeList(std::string_view bytes) {
    Plist root = parse(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    List list;
    const bool allData = forEachEntry(root.get(), [&](std::string key, plist_t value) {
        // One value that is not data rejects the whole list, not just that entry.
        if (plist_get_node_type(value) != PLIST_DATA)
            return false;
        char* data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(value, &data, &length);
        // A null data pointer gives an empty record.
        list.emplace_back(std::move(key), std::string(data ? data : "", data ? length : 0));
        std::free(data);
        return true;
    });
    if (!allData)
        return std::nullopt;
    return list;
}

std::optional<std::string> encodeList(const List& list) {
    Plist root(plist_new_dict());
    for (const auto& [key, value] : list)
        plist_dict_set_item(root.get(), key.c_str(), plist_new_data(value.data(), value.size()));
    return toBinary(root.get());
}

std::optional<std::string> encodeRecord(const Record& record) {
    Plist root(plist_new_dict());
    // Version 1 is the only one decodeRecord accepts.
    plist_dict_set_item(root.get(), "vpbookmark", plist_new_uint(1));
    plist_dict_set_item(root.get(), "path", plist_new_string(record.path.c_str()));
    plist_dict_set_item(root.get(), "dev", plist_new_uint(record.device));
    plist_dict_set_item(root.get(), "ino", plist_new_uint(record.inode));
    return toBinary(root.get());
}

std::optional<Record> decodeRecord(std::string_view bytes) {
    Plist root = parse(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    auto version = unsignedValue(root.get(), "vpbookmark");
    auto path = stringValue(root.get(), "path");
    auto device = unsignedValue(root.get(), "dev");
    auto inode = unsignedValue(root.get(), "ino");
    // A missing version key also fails here, since an empty optional never equals 1.
    if (version != 1u || !path || !device || !inode)
        return std::nullopt;
    return Record{std::move(*path), *device, *inode};
}

std::variant<Record, int> recordForFolder(const std::string& standardizedPath) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is recorded as the folder it points to.
    if (::stat(standardizedPath.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    return Record{standardizedPath, static_cast<uint64_t>(info.st_dev),
                  static_cast<uint64_t>(info.st_ino)};
}

std::variant<Resolved, std::string> resolve(std::string_view key, std::string_view bytes) {
    auto record = decodeRecord(bytes);
    if (!record)
        return std::string("The bookmark data is not in a known format.");
    // A record filed under another key is refused, which keeps key and record in step.
    if (record->path != key)
        return "The bookmark names " + record->path + ", not " + std::string(key) + ".";
    struct stat info {};
    if (::stat(record->path.c_str(), &info) != 0)
        return "The folder " + record->path + " cannot be found: " + std::strerror(errno) + ".";
    if (!S_ISDIR(info.st_mode))
        return "The bookmarked item " + record->path + " is not a folder.";
    // A different folder now at the same path, with another device or inode, still resolves but is
    // marked stale.
    const bool stale = static_cast<uint64_t>(info.st_dev) != record->device ||
                       static_cast<uint64_t>(info.st_ino) != record->inode;
    return Resolved{std::move(record->path), stale};
}

} // namespace vp::folderbookmark
