/*
 * Records the folder of each opened document in a shared bookmark list file. rememberFolderOf
 * queues the work on a serial queue. Its task reads the whole list, adds or replaces the folder's
 * entry, and writes the list back atomically with owner-only permissions. Because the queue runs
 * one task at a time, these read-modify-write cycles never interleave within this process.
 */
#include "app/platform/FolderBookmarkWriter.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/PrivateFiles.h"
#include "common/FilePaths.h"
#include "common/FolderBookmark.h"
#include "common/Log.h"
#include "common/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vp {
namespace {

namespace fs = std::filesystem;

const log::Logger& logger() {
    static const log::Logger instance(log::kAppSubsystem, "FolderBookmarks");
    return instance;
}

} // namespace

FolderBookmarkWriter& FolderBookmarkWriter::shared() {
    static FolderBookmarkWriter writer;
    return writer;
}

FolderBookmarkWriter::FolderBookmarkWriter() : queue_("com.vellapane.folderbookmarks.write") {
    // Made first, so the process-wide writer's last tasks at exit still have their logger.
    logger();
}

FolderBookmarkWriter::~FolderBookmarkWriter() = default;

void FolderBookmarkWriter::rememberFolderOf(const fs::path& document) {
    // The path is captured by value, so the task does not depend on the caller's argument after
    // this returns.
    queue_.async([this, document] { writeEntryForFolderOf(document); });
}

bool FolderBookmarkWriter::writeEntryForFolderOf(const fs::path& document) {
    auto listFile = folderbookmark::listPath();
    if (!listFile)
        return false;
    std::error_code ec;
    // A relative path is made absolute against the process's working directory before its parent
    // is taken.
    const fs::path absolute = document.is_absolute() ? document : fs::absolute(document, ec);
    // This standardized folder string is the key that list entries are matched by.
    const std::string folder = standardizedPath(absolute.parent_path().string());

    auto record = folderbookmark::recordForFolder(folder);
    // recordForFolder reports failure as an errno value, turned into text for the log.
    if (auto* error = std::get_if<int>(&record)) {
        logger().error("no bookmark for " + folder + ": " + std::strerror(*error));
        return false;
    }
    auto bytes = folderbookmark::encodeRecord(std::get<folderbookmark::Record>(record));
    if (!bytes)
        return false;

    // A missing or unreadable list starts afresh: its entries could not be used anyway.
    folderbookmark::List list;
    if (auto existing = readRegularFile(*listFile, FollowSymlinks::no))
        list = folderbookmark::decodeList(existing->bytes).value_or(folderbookmark::List{});
    auto entry = std::find_if(list.begin(), list.end(),
                              [&](const auto& item) { return item.first == folder; });
    // An identical entry skips the rewrite, so reopening documents in the same folder writes
    // nothing.
    if (entry != list.end() && entry->second == *bytes)
        return true; // already there as it is
    if (entry != list.end())
        entry->second = std::move(*bytes);
    else
        list.emplace_back(folder, std::move(*bytes));

    auto encoded = folderbookmark::encodeList(list);
    // The folder holding the list is made before the write; failure to encode or to make it ends
    // with nothing written.
    if (!encoded || !privatefiles::makeFolder(listFile->parent_path()))
        return false;
    // Mode 0600 limits the list to its owner, and a symlink at the list's path is not followed.
    auto written = atomicfile::write(*listFile, *encoded, {.mode = 0600, .followSymlink = false});
    if (auto* error = std::get_if<atomicfile::FileError>(&written)) {
        logger().error("folder bookmarks not written: " + error->message);
        return false;
    }
    return true;
}

} // namespace vp
