#include "app/document/DiskChangeReconciler.h"

#include "app/document/TextEquivalence.h"
#include "app/platform/AtomicFile.h"
#include "common/Utf8.h"

namespace vp::document {

std::optional<DiskChangeReconciler::DiskText> DiskChangeReconciler::readUtf8File(const std::filesystem::path& path) {
    auto read = atomicfile::read(path);
    auto* file = std::get_if<atomicfile::ReadResult>(&read);
    if (!file || !utf8::isValid(file->bytes))
        return std::nullopt;
    return DiskText{std::move(file->bytes), file->stamp};
}

void DiskChangeReconciler::setDocumentURL(const std::optional<std::filesystem::path>& url,
                                          const std::string& currentText) {
    documentURL_ = url;
    lastDiskText_ = std::make_shared<const std::string>(currentText);
    ownWrittenText_.reset();
}

void DiskChangeReconciler::noteOwnWrite(std::shared_ptr<const std::string> text) {
    lastDiskText_ = text;
    ownWrittenText_ = std::move(text);
}

void DiskChangeReconciler::handleDiskChange() {
    if (!documentURL_)
        return;
    std::optional<DiskText> disk = readFile(*documentURL_);
    if (!disk)
        return; // missing, unreadable or not UTF-8: the next change tries again
    const std::string mirror = mirrorText ? mirrorText() : std::string();

    if (canonicallyEqual(disk->text, mirror)) {
        lastDiskText_ = std::make_shared<const std::string>(disk->text);
        if (disk->stamp && acknowledgeDiskVersion)
            acknowledgeDiskVersion(*disk->stamp);
        if (showFileChangedBanner_)
            setBannerVisible(false);
        return;
    }
    // Our own save landed while the user kept typing: not another program's change.
    if (ownWrittenText_ && *ownWrittenText_ == disk->text) {
        lastDiskText_ = std::make_shared<const std::string>(disk->text);
        return;
    }

    const bool unedited = canonicallyEqual(mirror, *lastDiskText_);
    lastDiskText_ = std::make_shared<const std::string>(disk->text);
    if (unedited) {
        applyDiskText(disk->text, disk->stamp);
    } else {
        pendingDiskText_ = std::move(disk->text);
        pendingStamp_ = disk->stamp;
        setBannerVisible(true);
    }
}

void DiskChangeReconciler::reloadFromDisk() {
    // Take the file as it is now; it may have changed again since the banner came up.
    std::optional<DiskText> disk = documentURL_ ? readFile(*documentURL_) : std::nullopt;
    if (disk) {
        lastDiskText_ = std::make_shared<const std::string>(disk->text);
        applyDiskText(disk->text, disk->stamp);
    } else {
        applyDiskText(pendingDiskText_, std::nullopt);
    }
}

void DiskChangeReconciler::keepMine() {
    // The user has seen the other version and chose theirs: saving over it is what they asked for.
    if (pendingStamp_ && acknowledgeDiskVersion)
        acknowledgeDiskVersion(*pendingStamp_);
    setBannerVisible(false);
}

void DiskChangeReconciler::applyDiskText(const std::string& text, std::optional<FileStamp> stamp) {
    if (patchText)
        patchText(text);
    if (documentText && setDocumentText && documentText() != text)
        setDocumentText(text);
    setBannerVisible(false);
    if (markDocumentClean)
        markDocumentClean(stamp);
}

void DiskChangeReconciler::setBannerVisible(bool visible) {
    if (showFileChangedBanner_ == visible)
        return;
    showFileChangedBanner_ = visible;
    if (onBannerVisibilityChanged)
        onBannerVisibilityChanged(visible);
}

} // namespace vp::document
