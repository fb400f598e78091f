#pragma once

#include <cstddef>

namespace vp::document {

// One find match, in UTF-16 code units of the document text.
struct EditorMatch {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const EditorMatch&) const = default;
};

} // namespace vp::document
