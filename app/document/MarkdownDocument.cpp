#include "app/document/MarkdownDocument.h"

#include "common/FileDescriptor.h"
#include "common/Utf8.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp::document {
namespace {

DocumentError readErrorFor(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return DocumentError::fileReadNoSuchFile;
    case EACCES:
    case EPERM:
        return DocumentError::fileReadNoPermission;
    default:
        return DocumentError::fileReadUnknown;
    }
}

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
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string_view extension = name.substr(dot + 1);
    if (equalsIgnoringAsciiCase(extension, "md") || equalsIgnoringAsciiCase(extension, "markdown"))
        return readableContentTypes[0];
    if (equalsIgnoringAsciiCase(extension, "txt"))
        return readableContentTypes[1];
    return std::nullopt;
}

DocumentResult<MarkdownDocument> MarkdownDocument::fromBytes(std::string_view bytes) {
    auto text = utf8::decodeStrict(bytes);
    if (!text)
        return DocumentResult<MarkdownDocument>::failure(DocumentError::fileReadCorruptFile);
    return {MarkdownDocument{std::move(*text)}};
}

DocumentResult<MarkdownDocument> MarkdownDocument::read(const std::filesystem::path& file) {
    using Result = DocumentResult<MarkdownDocument>;
    FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.isOpen())
        return Result::failure(errno == EISDIR ? DocumentError::fileReadCorruptFile
                                               : readErrorFor(errno));
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return Result::failure(readErrorFor(errno));
    // Only a regular file has contents: a folder, a pipe or a device does not.
    if (!S_ISREG(info.st_mode))
        return Result::failure(DocumentError::fileReadCorruptFile);

    std::string bytes;
    bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Result::failure(readErrorFor(errno));
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return fromBytes(bytes);
}

DocumentResult<std::string> MarkdownDocument::fileContents() const {
    if (!utf8::isValid(text))
        return DocumentResult<std::string>::failure(
            DocumentError::fileWriteInapplicableStringEncoding);
    return {text};
}

} // namespace vp::document
