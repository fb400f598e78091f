#pragma once

#include "quicklook/FolderAccessQL.h"
#include "quicklook/ImageInlinerQL.h"
#include "quicklook/MarkdownItBridgeQL.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace vp::quicklook {

// Answers one preview request: the whole self-contained page for a Markdown file, or why the
// file could not be read. Keeps nothing between requests but what its parts keep for the
// process (activated folders, cached data: URIs, the markdown-it engine).
class PreviewViewController {
public:
    struct Options {
        std::optional<std::filesystem::path> bookmarkList; // none: the shared container's
        std::optional<std::filesystem::path> imageCache;   // none: the shared container's
        MarkdownItBridgeQL::FolderProvider scripts;        // none: the tool's script folder
    };

    struct ReadError {
        int errnum = 0;
        std::string reason; // a short phrase ("no such file or directory")
    };

    PreviewViewController();
    explicit PreviewViewController(Options options);

    // The page (UTF-8), or the error of reading the file.
    std::variant<std::string, ReadError> providePreview(const std::filesystem::path& file);

    // The file's text: UTF-8, else by byte-order mark, else ISO Latin 1.
    static std::variant<std::string, ReadError> readText(const std::filesystem::path& file);

    static void logImageFailure(const std::filesystem::path& image);

private:
    FolderAccessQL folders_;
    ImageInlinerQL images_;
    MarkdownItBridgeQL bridge_;
};

} // namespace vp::quicklook
