#pragma once

#include "app/render/PrintPageLayout.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace vp::render {

// An assembled PDF held in memory.
struct PdfDocument {
    std::string data;
    int pageCount = 0;
};

struct AssembleError {
    std::string message;
};

// Places the sheets that the web view printed on pages of the layout's size at one point per
// CSS px, each sheet drawn once. Text stays vector text. A source without pages is an error.
std::variant<PdfDocument, AssembleError> assemblePages(const std::filesystem::path& source,
                                                       const PrintPageLayout& layout);

} // namespace vp::render
