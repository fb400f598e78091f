#pragma once

#include "common/SerialQueue.h"

#include <filesystem>

namespace vp {

// Keeps the shared folder-bookmark list up to date: each folder the editor opens a document
// in gets (or renews) its entry, so the preview tool finds it. The list is rewritten whole
// and atomically on the writer's own queue, so two windows opening at once never lose an
// entry and a reader never sees half a list.
class FolderBookmarkWriter {
public:
    static FolderBookmarkWriter& shared();

    FolderBookmarkWriter();
    ~FolderBookmarkWriter(); // finishes what is queued
    FolderBookmarkWriter(const FolderBookmarkWriter&) = delete;
    FolderBookmarkWriter& operator=(const FolderBookmarkWriter&) = delete;

    // Queues the entry for the folder that holds the document; returns at once.
    void rememberFolderOf(const std::filesystem::path& document);
    // The same, on the caller's thread. False when nothing was written (no container, the
    // folder is gone, or the write failed); a failure is logged.
    bool writeEntryForFolderOf(const std::filesystem::path& document);
    // Waits until every queued entry is written.
    void drain() { queue_.drain(); }

private:
    SerialQueue queue_;
};

} // namespace vp
