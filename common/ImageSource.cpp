/*
 * Decides whether an image source written in Markdown names a local file, and if so where it is
 * and which MIME type it has. resolveImageSource first drops remote, data and file URL sources,
 * then percent-decodes the rest, keeping the raw text when decoding fails. It rejects empty or
 * NUL-bearing results and anchors relative paths at the folder from imageBaseFolder. It then
 * standardizes the path and keeps it only when its extension is in the MIME table.
 */
#include "common/ImageSource.h"

#include "common/FilePaths.h"
#include "common/MimeTypes.h"
#include "common/Utf8.h"

#include <array>

namespace vp {
namespace {

// Only `text` is folded to lower case, so every prefix passed in must already be lower-case ASCII.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
        if (c != prefix[i])
            return false;
    }
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool isSkippedImageSource(std::string_view source) {
    static constexpr std::array<std::string_view, 4> kPrefixes{"http://", "https://",
                                                               "data:", "file://"};
    for (auto prefix : kPrefixes) {
        if (startsWithIgnoringCase(source, prefix))
            return true;
    }
    return false;
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs two characters after the '%'; for "a%4" (size 3, '%' at index 1) the
        // test 1 + 2 >= 3 holds and decoding fails.
        if (i + 2 >= text.size())
            return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Decoded escapes can produce any bytes, so the result is kept only when it is valid UTF-8:
    // "%C3%A9" passes, while a lone "%FF" fails.
    if (!utf8::isValid(out))
        return std::nullopt;
    return out;
}

std::filesystem::path imageBaseFolder(const std::filesystem::path& documentPath) {
    std::error_code ec;
    // When absolute fails it sets `ec` and returns an empty path, which has no filename and so is
    // returned as it is.
    std::filesystem::path absolute =
        documentPath.is_absolute() ? documentPath : std::filesystem::absolute(documentPath, ec);
    if (!absolute.has_filename())
        return absolute;
    return absolute.parent_path();
}

std::optional<ResolvedImage> resolveImageSource(std::string_view source,
                                                const std::filesystem::path& baseFolder) {
    if (isSkippedImageSource(source))
        return std::nullopt;
    // A malformed escape or a non-UTF-8 result falls back to the source as written, so a file name
    // with a literal '%' can still resolve.
    std::string decoded = percentDecoded(source).value_or(std::string(source));
    // A NUL would cut the path short when the file is opened: that is another file.
    if (decoded.empty() || decoded.find('\0') != std::string::npos)
        return std::nullopt;
    // Sources starting with '/' are taken as absolute; all others are joined to the base folder
    // with '/' before standardizing.
    std::string full = decoded.front() == '/' ? decoded : baseFolder.string() + "/" + decoded;
    std::string path = standardizedPath(full);
    auto mime = mimeTypeForExtension(pathExtension(path));
    if (!mime)
        return std::nullopt;
    return ResolvedImage{std::move(path), *mime};
}

} // namespace vp
