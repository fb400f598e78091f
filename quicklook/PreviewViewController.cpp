/*
 * Turns one file path into a preview page. The path is made absolute and standardized, the folder
 * access for it is activated, and the file's bytes are read and decoded to UTF-8. The text then
 * goes through the markdown-it bridge and is wrapped in the page template. A read failure comes
 * back as an errno with a short reason instead of a page.
 */
#include "quicklook/PreviewViewController.h"

#include "common/FilePaths.h"
#include "common/Log.h"
#include "common/RegularFile.h"
#include "quicklook/PreviewPageTemplate.h"
#include "quicklook/ScriptFolder.h"
#include "quicklook/TextDecoding.h"

#include <cerrno>
#include <cstring>

namespace vp::quicklook {
namespace {

namespace fs = std::filesystem;

const log::Logger& logger() {
    static const log::Logger instance(log::kQuickLookSubsystem, "preview");
    return instance;
}

// Gives plain phrases for the errors that reading reports for a folder, a file that is not regular
// and a file too large to hold. Any other errno takes the system message with its first letter
// lowered so it reads after a colon, as "No such file or directory" becoming "no such file or
// directory".
std::string reasonFor(int errnum) {
    switch (errnum) {
    case EISDIR:
        return "it is a folder";
    case EINVAL:
        return "it is not a regular file";
    case ENOMEM:
        return "it is too large to read";
    default: {
        std::string reason = std::strerror(errnum);
        if (!reason.empty())
            reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        return reason;
    }
    }
}

} // namespace

PreviewViewController::PreviewViewController() : PreviewViewController(Options{}) {}

// images_ is declared before bridge_, so it already exists when bridge_ is given a reference to
// it; an empty scripts provider falls back to scriptFolder.
PreviewViewController::PreviewViewController(Options options)
    : folders_(std::move(options.bookmarkList)),
      images_(SharedImageCacheQL(std::move(options.imageCache))),
      bridge_(images_, options.scripts ? std::move(options.scripts)
                                       : MarkdownItBridgeQL::FolderProvider(scriptFolder)) {}

std::variant<std::string, PreviewViewController::ReadError>
PreviewViewController::readText(const fs::path& file) {
    auto read = readWholeFile(file);
    if (auto* errnum = std::get_if<int>(&read))
        return ReadError{*errnum, reasonFor(*errnum)};
    return decodeText(std::get<RegularFileContents>(read).bytes);
}

void PreviewViewController::logImageFailure(const fs::path& image) {
    logger().error("image read FAILED: " + image.string());
}

std::variant<std::string, PreviewViewController::ReadError>
PreviewViewController::providePreview(const fs::path& file) {
    std::error_code ec;
    const fs::path absolute = file.is_absolute() ? file : fs::absolute(file, ec);
    const fs::path fileURL = standardizedPath(absolute.string());
    logger().info("providePreview fileURL=" + fileURL.string());

    // Its outcome is logged only: reading never depends on it.
    folders_.activate(fileURL);

    auto text = readText(fileURL);
    if (auto* error = std::get_if<ReadError>(&text))
        return *error;
    std::string body = bridge_.renderHTML(std::get<std::string>(text), fileURL,
                                          &PreviewViewController::logImageFailure);
    return previewPage(body);
}

} // namespace vp::quicklook
