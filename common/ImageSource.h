#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vp {

// Sources that are never inlined: remote, already inline, or file URLs.
bool isSkippedImageSource(std::string_view source);

// The text with %XX escapes decoded; none when an escape is malformed or the result is not
// UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

// Where relative image sources of a document are looked up: the path itself when it names a
// folder (ends in a slash), otherwise its parent folder.
std::filesystem::path imageBaseFolder(const std::filesystem::path& documentPath);

struct ResolvedImage {
    std::string path;      // standardized, absolute
    std::string_view mime; // from the MIME table
};

// An image source as written in Markdown, resolved against the base folder: none for a
// skipped source or an extension outside the MIME table.
std::optional<ResolvedImage> resolveImageSource(std::string_view source,
                                                const std::filesystem::path& baseFolder);

} // namespace vp
