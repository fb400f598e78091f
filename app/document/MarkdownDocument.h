#pragma once

#include "app/document/DocumentCodec.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vp::document {

// Why a document could not be read or written; the document layer shows it.
enum class DocumentError {
    fileReadCorruptFile,                 // not a regular file, or not valid UTF-8
    fileReadNoSuchFile,                  // the file is gone
    fileReadNoPermission,                // the file cannot be opened for reading
    fileReadUnknown,                     // any other failure while reading
    fileWriteInapplicableStringEncoding, // the text cannot be written as UTF-8
};

// Either a value or the error that stopped it.
template <typename T> struct DocumentResult {
    std::optional<T> value;
    DocumentError error = DocumentError::fileReadUnknown;

    explicit operator bool() const { return value.has_value(); }
    static DocumentResult failure(DocumentError e) { return {std::nullopt, e}; }
};

// The text of one open document, read and written strictly as UTF-8 and
// never altered on the way (line endings, trailing spaces, NULs all kept).
struct MarkdownDocument {
    std::string text;

    // Content types in order of preference: the first is what a new document saves as.
    static constexpr std::array<std::string_view, 2> readableContentTypes{"text/markdown",
                                                                          "text/plain"};
    static constexpr std::array<std::string_view, 2> writableContentTypes = readableContentTypes;

    // The content type that a file name's extension declares (any letter case), if any.
    static std::optional<std::string_view> contentTypeForFileName(std::string_view name);

    static DocumentResult<MarkdownDocument> fromBytes(std::string_view bytes);
    // The document machinery reads and writes every document through this.
    static vp::DocumentCodec codec();

    // The exact bytes to store for the text.
    DocumentResult<std::string> fileContents() const;
};

} // namespace vp::document
