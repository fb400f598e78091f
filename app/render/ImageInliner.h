#pragma once

#include "common/HtmlEscape.h"
#include "common/ImageInlinerCore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vp::render {

// Turns a document's local images into data: URIs so exported and printed pages stand alone.
// Before rendering, prepare() swaps each local image reference for a placeholder token (the
// renderer runs with raw HTML off and would print an img element as text); after rendering,
// restore() puts the img elements in place of the tokens. Every image read also goes to the
// shared image cache. All functions are safe on any thread.
class ImageInliner : public ImageInlinerTypes {
public:
    // Without a document path the text comes back unchanged with an empty map.
    static Prepared prepare(const std::string& markdown,
                            const std::optional<std::filesystem::path>& documentPath,
                            const FailureCallback& onFailure = {});
    // The elements in place of the tokens that stand as text outside code; elsewhere the
    // references as written.
    static std::string restore(const std::string& html, const Prepared& prepared);

    // The data: URI for an image source as the editor page wrote it; none without a document
    // path, for remote or unknown sources, and for unreadable files.
    static std::optional<std::string>
    dataURIForDocument(const std::string& src,
                       const std::optional<std::filesystem::path>& documentPath);

    // One source against the folder that relative sources start from.
    static std::optional<std::string> dataURI(std::string_view source,
                                              const std::filesystem::path& baseFolder,
                                              const FailureCallback& onFailure = {});

    // Forgets every data: URI made so far, so changed files are read again.
    static void clearCache();
    static void clearMemoryCache() { clearCache(); }

    static std::string escapeAttribute(std::string_view text) { return vp::escapeAttribute(text); }
};

} // namespace vp::render
