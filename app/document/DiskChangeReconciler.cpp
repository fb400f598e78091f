#include "app/document/DiskChangeReconciler.h"

#include "app/platform/TextEquivalence.h"

namespace vp {

void DiskChangeReconciler::reset(DiskVersion version) {
    lastDiskText_ = std::move(version.text);
    lastStamp_ = replaceable_ = version.stamp;
    pending_.reset();
    state_ = DiskState::inSync;
}

void DiskChangeReconciler::forget(std::shared_ptr<const std::string> text) {
    lastDiskText_ = std::move(text);
    lastStamp_ = replaceable_ = std::nullopt;
    pending_.reset();
    state_ = DiskState::inSync;
}

DiskChangeReconciler::Outcome
DiskChangeReconciler::reconcile(const std::string& editorText,
                                const std::optional<DiskVersion>& disk) {
    if (!disk) {
        if (state_ == DiskState::missing)
            return Outcome::nothing;
        state_ = DiskState::missing;
        return Outcome::missing;
    }
    if (canonicallyEqual(*disk->text, editorText)) {
        reset(*disk);
        return Outcome::inSync;
    }
    // The very version we know (an event about its mode, our own write seen late, or
    // the file moved back): the edits still stand on it.
    if (lastStamp_ == disk->stamp && *lastDiskText_ == *disk->text) {
        if (state_ == DiskState::missing) {
            // Back as last seen; if that version was still to be decided on, it still is.
            if (replaceable_ == lastStamp_) {
                state_ = DiskState::inSync;
            } else {
                pending_ = disk;
                state_ = DiskState::changedOnDisk;
            }
        }
        return Outcome::nothing;
    }

    const bool unedited = canonicallyEqual(editorText, *lastDiskText_);
    lastDiskText_ = disk->text;
    lastStamp_ = disk->stamp;
    if (unedited) {
        reset(*disk);
        return Outcome::reload;
    }
    pending_ = disk;
    state_ = DiskState::changedOnDisk;
    return Outcome::conflict;
}

void DiskChangeReconciler::keepMine() {
    // The user has seen the other version and chose theirs: saving over it is what they asked for.
    if (pending_)
        replaceable_ = pending_->stamp;
    state_ = DiskState::inSync;
}

} // namespace vp
