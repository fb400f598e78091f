#pragma once

#include <string_view>

namespace vp {

// Whether the bytes are an image of the MIME type (one of the MIME table's), judged by how
// such files begin: a file named like an image but holding anything else is not one. SVG
// counts as UTF-8 text that starts, after white space and comments, with an XML
// declaration, an svg doctype or an svg element.
bool isImageOfType(std::string_view bytes, std::string_view mime);

} // namespace vp
