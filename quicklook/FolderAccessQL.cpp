/*
 * Looks up the previewed file's folder, or its nearest ancestor, in the folder-bookmark list,
 * resolves the matching entry, and marks the folder as activated when it can be listed and
 * entered. activate holds mutex_ throughout, so the set test, list load, resolve and insertion
 * form one step for each call, and isActivated takes the same lock. A failure at any step is
 * logged and leaves the set unchanged, so a later call tries again.
 */
#include "quicklook/FolderAccessQL.h"

#include "common/FilePaths.h"
#include "common/GroupContainer.h"
#include "common/Log.h"
#include "common/RegularFile.h"

#include <unistd.h>

namespace vp::quicklook {
namespace {

namespace fs = std::filesystem;

const log::Logger& logger() {
    static const log::Logger instance(log::kQuickLookSubsystem, "folderaccess");
    return instance;
}

std::string parentOf(const std::string& path) {
    // When this returns its own input, activate's ancestor walk stops.
    return standardizedPath(fs::path(path).parent_path().string());
}

// What starting access amounts to here: the folder can be listed and entered.
bool startAccess(const std::string& folder) {
    // access() checks with the process's real user and group IDs.
    return ::access(folder.c_str(), R_OK | X_OK) == 0;
}

} // namespace

FolderAccessQL::FolderAccessQL(std::optional<fs::path> listFile) : listFile_(std::move(listFile)) {}

folderbookmark::List FolderAccessQL::loadBookmarks() const {
    // A list path given at construction wins. Otherwise the group container's path is used, which
    // may be absent.
    std::optional<fs::path> file = listFile_ ? listFile_ : folderbookmark::listPath();
    if (!file) {
        logger().error("no group container for " + std::string(kGroupIdentifier));
        return {};
    }
    auto contents = readRegularFile(*file);
    if (!contents) {
        logger().info("no bookmarks file at " + file->string());
        return {};
    }
    auto list = folderbookmark::decodeList(contents->bytes);
    if (!list) {
        logger().error("bookmarks plist unreadable at " + file->string());
        return {};
    }
    return std::move(*list);
}

bool FolderAccessQL::isActivated(const std::string& folderPath) {
    std::lock_guard lock(mutex_);
    return activated_.contains(folderPath);
}

void FolderAccessQL::activate(const fs::path& file) {
    std::error_code ec;
    const fs::path absolute = file.is_absolute() ? file : fs::absolute(file, ec);
    const std::string folder = parentOf(absolute.string());

    std::lock_guard lock(mutex_);
    // The test runs under the lock, so two concurrent calls for one folder resolve only once.
    if (activated_.contains(folder)) {
        logger().info("already activated for " + folder);
        return;
    }
    const folderbookmark::List bookmarks = loadBookmarks();
    logger().info("have " + std::to_string(bookmarks.size()) + " bookmark(s); seeking key " +
                  folder);

    const std::pair<std::string, std::string>* match = nullptr;
    // Each round looks for an exact key and then moves up one folder. For /home/u/notes/sub with a
    // bookmark keyed /home/u/notes, the match comes on the second round.
    for (std::string candidate = folder;;) {
        for (const auto& entry : bookmarks)
            if (entry.first == candidate) {
                match = &entry;
                break;
            }
        if (match)
            break;
        std::string parent = parentOf(candidate);
        if (parent == candidate)
            break;
        candidate = std::move(parent);
    }
    if (!match) {
        std::string keys;
        for (const auto& entry : bookmarks) {
            if (!keys.empty())
                keys += ",";
            keys += entry.first;
        }
        logger().error("no matching bookmark for " + folder + "; keys=" + keys);
        return;
    }

    // resolve yields either a Resolved folder or an error string.
    auto resolved = folderbookmark::resolve(match->first, match->second);
    if (auto* error = std::get_if<std::string>(&resolved)) {
        logger().error("resolve error: " + *error);
        return;
    }
    const auto& folderFound = std::get<folderbookmark::Resolved>(resolved);
    const bool started = startAccess(folderFound.path);
    logger().info("resolved " + folderFound.path + ", startAccess=" + (started ? "true" : "false") +
                  ", stale=" + (folderFound.stale ? "true" : "false"));
    // Nothing is inserted when the folder is not accessible, so the next preview retries.
    if (started) {
        // Both the bookmarked folder and the previewed file's own, so that a later preview in
        // either stops at the set test.
        activated_.insert(folderFound.path);
        activated_.insert(folder);
    }
}

} // namespace vp::quicklook
