#pragma once

#include "app/platform/FileStamp.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vp::document {

// Decides what a change of the document's file on disk means for the window:
// nothing (the disk holds the editor's text, or the text we saved ourselves),
// a silent reload (no unsaved edits), or the banner that lets the user choose.
// A plain class: the window wires its hooks, tests drive it directly.
class DiskChangeReconciler {
public:
    struct DiskText {
        std::string text;
        std::optional<FileStamp> stamp;
    };

    // The editor's text as the application knows it.
    std::function<std::string()> mirrorText;
    // Hands a reloaded text to the editor page (sets the mirror first).
    std::function<void(const std::string&)> patchText;
    std::function<std::string()> documentText;
    std::function<void(const std::string&)> setDocumentText;
    // The document now holds the disk's version: not edited, that version known.
    std::function<void(std::optional<FileStamp>)> markDocumentClean;
    // The disk holds exactly the document's text: saving over it loses nothing.
    std::function<void(const FileStamp&)> acknowledgeDiskVersion;
    std::function<void(bool)> onBannerVisibilityChanged;
    // Reads the file as UTF-8 text; nothing when it is missing, unreadable or not UTF-8.
    std::function<std::optional<DiskText>(const std::filesystem::path&)> readFile = readUtf8File;

    static std::optional<DiskText> readUtf8File(const std::filesystem::path& path);

    // The document's location changed: the current text counts as what is on disk.
    void setDocumentURL(const std::optional<std::filesystem::path>& url, const std::string& currentText);
    // Our own save is about to write this text.
    void noteOwnWrite(std::shared_ptr<const std::string> text);
    // The watcher saw a change.
    void handleDiskChange();
    // The banner's buttons.
    void reloadFromDisk();
    void keepMine();

    const std::optional<std::filesystem::path>& documentURL() const { return documentURL_; }
    const std::string& lastDiskText() const { return *lastDiskText_; }
    const std::string& pendingDiskText() const { return pendingDiskText_; }
    bool showFileChangedBanner() const { return showFileChangedBanner_; }

private:
    void applyDiskText(const std::string& text, std::optional<FileStamp> stamp);
    void setBannerVisible(bool visible);

    std::optional<std::filesystem::path> documentURL_;
    std::shared_ptr<const std::string> lastDiskText_ = std::make_shared<const std::string>();
    bool showFileChangedBanner_ = false;
    std::string pendingDiskText_;
    std::optional<FileStamp> pendingStamp_;
    std::shared_ptr<const std::string> ownWrittenText_;
};

} // namespace vp::document
