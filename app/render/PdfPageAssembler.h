#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vp::render {

// A piece of an output page: the source rectangle (CSS px of the laid-out print page) drawn with
// its top-left corner at (destX, destY) points of a fresh page, clipped to clip (points).
struct PageSlice {
    double sourceX = 0, sourceY = 0;
    double destX = 0, destY = 0;
    double clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
};

struct AssembleError {
    std::string message;
};

// Cuts the PDF that the web view printed (one or more source pages stacked top to bottom,
// `pointsPerPx` points per CSS px unless the text span says otherwise) into pages of pageWidth ×
// pageHeight points at one point per CSS px. Text stays vector text. Returns the new PDF's bytes; a
// source without pages or an empty slice list is an error.
std::variant<std::string, AssembleError>
assemblePages(const std::filesystem::path& source, double pointsPerPx,
              const std::vector<std::vector<PageSlice>>& pages, double pageWidth, double pageHeight,
              const std::optional<std::pair<double, double>>& textSpanPx = std::nullopt);

// The scale at which the sheet was printed: the text's extent on the first page against the
// extent the page measured, snapped to `expected` or to half a point per px (the web view's
// largest shrink) when close to either.
double measuredPointsPerPx(double glyphSpan, double textSpanPx, double expected);

// The number of pages of a PDF held in memory; nothing when it cannot be read.
std::optional<int> pdfPageCount(const std::string& bytes);

} // namespace vp::render
