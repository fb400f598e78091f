#pragma once

#include "app/platform/FileStamp.h"

#include <memory>
#include <optional>
#include <string>

namespace vp {

// What the document's file on disk is to the editor.
enum class DiskState {
    inSync,        // nothing to decide: saving goes on as usual
    changedOnDisk, // another program changed it while there are unsaved edits (the banner asks)
    missing,       // it was deleted or moved away; the text is only in the window
};

// One version of the file as read from or written to disk.
struct DiskVersion {
    std::shared_ptr<const std::string> text;
    FileStamp stamp;
};

// Decides what a look at the disk means: nothing (the disk holds what we last
// read or wrote, or the editor's text), a silent reload (no edits since the
// file was last seen), the banner (edits and another version), or a missing
// file. Holds the disk side of one document; the document acts on the outcome.
class DiskChangeReconciler {
public:
    enum class Outcome { nothing, inSync, reload, conflict, missing };

    // The disk holds this version (opened, reloaded, or our own write landed).
    void reset(DiskVersion version);
    // The disk holds this text, version unknown (an untitled document's place).
    void forget(std::shared_ptr<const std::string> text);

    // `disk` is nothing when the file is gone. `editorText` is the text the user sees.
    Outcome reconcile(const std::string& editorText, const std::optional<DiskVersion>& disk);
    // The user keeps the editor's text over the version in the banner.
    void keepMine();

    DiskState state() const { return state_; }
    // The file at this stamp is the version last read or written: in sync, nothing to decide.
    bool holdsKnownVersion(const std::optional<FileStamp>& stamp) const {
        return state_ == DiskState::inSync && stamp && stamp == lastStamp_;
    }
    const std::string& lastDiskText() const { return *lastDiskText_; }
    // The version a save of ours may replace without asking.
    const std::optional<FileStamp>& replaceableVersion() const { return replaceable_; }
    // The version the banner offers; the reload takes it when the file cannot be read again.
    const std::optional<DiskVersion>& pending() const { return pending_; }

private:
    std::shared_ptr<const std::string> lastDiskText_ = std::make_shared<const std::string>();
    std::optional<FileStamp> lastStamp_;
    std::optional<FileStamp> replaceable_;
    std::optional<DiskVersion> pending_;
    DiskState state_ = DiskState::inSync;
};

} // namespace vp
