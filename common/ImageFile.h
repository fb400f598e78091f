#pragma once

#include "common/RegularFile.h"

#include <filesystem>
#include <optional>

namespace vp {

// Reads an image file named in a document. A symbolic link is followed only when its final
// target is a regular file whose own name has an image extension from the MIME table, so a
// link named like an image cannot carry another file (a private text, a key) into a page.
std::optional<RegularFileContents> readImageFile(const std::filesystem::path& path);

} // namespace vp
