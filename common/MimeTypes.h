#pragma once

#include <optional>
#include <string_view>

namespace vp {

// The image types that are inlined and cached, by path extension (compared in lower case).
std::optional<std::string_view> mimeTypeForExtension(std::string_view extension);

// Whether the text is one of the table's MIME types (a cache entry is trusted only then).
bool isImageMimeType(std::string_view mime);

} // namespace vp
