/*
 * Reads and writes one Markdown document's text strictly as UTF-8, and picks a content type from a
 * file name's extension using the kDocumentTypes table. codec wraps fromBytes and fileContents
 * into the pair of functions the document machinery calls. On the way, it drops which error
 * occurred.
 */
#include "app/document/MarkdownDocument.h"

#include "app/document/DocumentTypes.h"
#include "common/Utf8.h"

namespace vp::document {
namespace {

// ASCII-only case folding: bytes outside A to Z, every byte of a multibyte UTF-8 sequence
// included, must match exactly.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

std::optional<std::string_view> MarkdownDocument::contentTypeForFileName(std::string_view name) {
    // The last dot counts, so "notes.tar.md" gives "md". A slash after the dot means the dot was
    // in a directory name, as in "my.dir/README", and a name with no dot gives nothing.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string_view extension = name.substr(dot + 1);
    for (const auto& type : kDocumentTypes)
        if (equalsIgnoringAsciiCase(extension, type.extension))
            return type.mimeType;
    return std::nullopt;
}

DocumentResult<MarkdownDocument> MarkdownDocument::fromBytes(std::string_view bytes) {
    auto text = utf8::decodeStrict(bytes);
    if (!text)
        return DocumentResult<MarkdownDocument>::failure(DocumentError::fileReadCorruptFile);
    return {MarkdownDocument{std::move(*text)}};
}

vp::DocumentCodec MarkdownDocument::codec() {
    // A decoding failure becomes nullopt here, so callers of the codec learn only that reading
    // failed, not which DocumentError it was.
    return {[](std::string bytes) -> std::optional<std::string> {
                auto document = fromBytes(bytes);
                if (!document)
                    return std::nullopt;
                return std::move(document.value->text);
            },
            [](const std::string& text) -> std::optional<std::string> {
                // The text is copied into a temporary document; text that is not valid UTF-8 gives
                // nullopt.
                return MarkdownDocument{text}.fileContents().value;
            }};
}

DocumentResult<std::string> MarkdownDocument::fileContents() const {
    if (!utf8::isValid(text))
        return DocumentResult<std::string>::failure(
            DocumentError::fileWriteInapplicableStringEncoding);
    return {text};
}

} // namespace vp::document
