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

// Places the sheets that the web view printed (`pointsPerPx` points per CSS px unless the
// layout's text span says otherwise) on pages of the layout's size at one point per CSS px,
// each sheet drawn once. Text stays vector text. A source without pages is an error.
std::variant<PdfDocument, AssembleError> assemblePages(const std::filesystem::path& source,
                                                       double pointsPerPx,
                                                       const PrintPageLayout& layout);

// The scale at which the sheet was printed: the text's extent on the first page against the
// extent the page measured, snapped to `expected` or to half a point per px (the web view's
// largest shrink) when close to either.
double measuredPointsPerPx(double glyphSpan, double textSpanPx, double expected);

} // namespace vp::render
