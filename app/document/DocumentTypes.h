#pragma once

#include <array>
#include <string_view>

namespace vp {

// The one table of the files the application opens and saves: each file-name
// extension (without the dot) and the content type it declares.
struct DocumentType {
    std::string_view extension;
    std::string_view mimeType;
};
inline constexpr std::array<DocumentType, 3> kDocumentTypes{{
    {"md", "text/markdown"},
    {"markdown", "text/markdown"},
    {"txt", "text/plain"},
}};

} // namespace vp
