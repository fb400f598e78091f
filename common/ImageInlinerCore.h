#pragma once

#include "common/ImageSource.h"
#include "common/Log.h"
#include "common/RegularFile.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vp {

// The types of an inliner's results, shared by the core and the classes over it.
struct ImageInlinerTypes {
    // Placeholder token (UTF-8) -> img element.
    using TokenMap = std::unordered_map<std::string, std::string>;
    // Told the standardized path of an image its source could not give.
    using FailureCallback = std::function<void(const std::filesystem::path&)>;

    struct Prepared {
        std::string text;
        TokenMap tokens;
        TokenMap originals; // token -> the reference it took the place of
    };
};

// Local images of a document as data: URIs, for the program's exports and the preview tool
// alike. Before rendering, prepare() swaps each image reference outside code for a placeholder
// token (an img element written into the Markdown would start a raw HTML block, or print as
// text with raw HTML off); after rendering, restore() puts the elements in place of the
// tokens. Where the bytes come from and what is logged are the owner's options. Every data:
// URI made is kept (standardized path -> URI) until clear(); all functions are safe on any
// thread.
class ImageInlinerCore : public ImageInlinerTypes {
public:
    struct Image {
        std::string bytes;
        std::string mime; // the type the data: URI is given
        FileTime modified;
    };

    // A line about one image; no text function, no line.
    struct ImageLine {
        log::Level level = log::Level::Error;
        std::function<std::string(const ResolvedImage&)> text;
    };

    struct Options {
        // Where an image comes from: its bytes for a resolved source, none when it cannot be
        // had (the failure callback is told).
        std::function<std::optional<Image>(const ResolvedImage&)> read;
        // Bytes that are not an image of their type are left out of the page.
        bool requireImageOfType = false;
        // The element keeps the reference as written in data-original-src.
        bool keepOriginalSource = false;
        // Given each image after its data: URI was made and kept.
        std::function<void(const ResolvedImage&, Image&&)> onInlined;

        // Every line goes here, a failed or timed-out search too.
        log::Logger logger;
        ImageLine missing;
        ImageLine notAnImage; // with requireImageOfType
    };

    explicit ImageInlinerCore(Options options);
    ImageInlinerCore(const ImageInlinerCore&) = delete;
    ImageInlinerCore& operator=(const ImageInlinerCore&) = delete;

    // Without a document path the text comes back unchanged with an empty map.
    Prepared prepare(const std::string& markdown,
                     const std::optional<std::filesystem::path>& documentPath,
                     const FailureCallback& onFailure);
    // The elements in place of the tokens that stand as text outside code; elsewhere the
    // references as written.
    static std::string restore(const std::string& html, const Prepared& prepared);

    // One source against the folder that relative sources start from; none for a skipped
    // source, an extension outside the MIME table, or an image that could not be had.
    std::optional<std::string> dataURI(std::string_view source,
                                       const std::filesystem::path& baseFolder,
                                       const FailureCallback& onFailure);

    // Forgets every data: URI made so far, so changed images are read again.
    void clear();

private:
    void write(const ImageLine& line, const ResolvedImage& image) const;

    Options options_;
    // Every use is a short synchronous critical section, so a lock on the caller's thread:
    // a hop to another thread for each reference would cost more than the lookup.
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> dataURIs_;
};

} // namespace vp
