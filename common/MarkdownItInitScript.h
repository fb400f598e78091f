#pragma once

#include <string_view>

namespace vp {

// The two option sets of the markdown-it set-up script: the application renders with raw
// HTML and typographic replacement off, the preview extension with both on.
enum class MarkdownItVariant { application, quickLook };

// The set-up script that defines the global `__md` (224 bytes for the application,
// 222 for the extension).
std::string_view markdownItInitScript(MarkdownItVariant variant);

} // namespace vp
