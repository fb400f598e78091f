#pragma once

#include "common/FolderBookmark.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace vp::quicklook {

// Finds the bookmark of the previewed file's folder, or of a folder above it, in the shared
// folder-bookmark list and resolves it, once per folder for the life of the process. Here a
// bookmark grants nothing: resolving only confirms that the folder is still the one the
// editor saw, and what the tool reads never depends on it.
class FolderAccessQL {
public:
    // The list at "folder-bookmarks.plist" in the group container; `listFile` replaces it
    // (tests).
    explicit FolderAccessQL(std::optional<std::filesystem::path> listFile = std::nullopt);

    void activate(const std::filesystem::path& file);

    // The list, empty on any failure (each logged).
    folderbookmark::List loadBookmarks() const;

    // Whether access for the folder was started in this process.
    bool isActivated(const std::string& folderPath);

private:
    std::optional<std::filesystem::path> listFile_;
    std::mutex mutex_; // guards the whole of activate
    std::set<std::string> activated_;
};

} // namespace vp::quicklook
