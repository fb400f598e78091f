#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vp::render {

// The web view lays a print page out 1.25 times as wide as the paper and shrinks it to fit, so
// one CSS px lands on 0.8 points of its output; content wider than that widens the layout up to
// twice the paper's width, and shrinks the print with it.
inline constexpr double kPrintedPointsPerPx = 0.8;
inline constexpr double kPrintMaxWidening = 1.6;

// A piece of an output page: sheet `sheet` of the printed flow drawn with its top-left corner at
// (destX, destY) points of the page, clipped to the clip rectangle (points).
struct PageSlice {
    int sheet = 0;
    double destX = 0, destY = 0;
    double clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
};

// How the print page becomes paper pages. The page is laid out at the paper's width, as the
// preview shows it, without its top and bottom padding, and the web view prints the flow on
// sheets one text area high: its own pagination moves a line that would straddle a sheet's
// edge on to the next sheet, so no line is cut. Each sheet is then placed inside the page's
// margins. With several columns the flow is one column wide and its sheets fill the columns of
// each page in turn, so the text runs on to later pages instead of being cut. Lengths in CSS
// px, which become points on paper.
struct PrintPageLayout {
    double pageWidth = 0, pageHeight = 0;
    double padding = 0; // the body's padding: the margin of every page
    bool multiColumn = false;
    int columns = 1;
    double columnWidth = 0, gap = 0;
    // The laid-out document's width: more than the page's when something reaches past it.
    double documentWidth = 0;

    // The layout of an unmeasured page: one column, no margin.
    static PrintPageLayout plain(double pageWidth, double pageHeight);

    // The size of each printed sheet in CSS px: the page's width by its text area's height.
    double sheetWidth() const { return pageWidth; }
    double sheetHeight() const;
    // The points per CSS px at which the web view prints this document.
    double printedPointsPerPx() const;
    // The pieces that make each output page out of `sheets` printed sheets.
    std::vector<std::vector<PageSlice>> pages(int sheets) const;
};

// Fixes the laid-out width to the page and takes away what would cut content or add to the
// sheets: the print page's own @page size and margin (paper comes from the exporter), its
// vertical padding (added back as the margin of every page), its full heights and its overflow
// clipping.
std::string printLayoutStyleSheet(double pageWidth);

// A script that measures the laid-out page, turns a page of columns into one column of a
// column's width, and answers with its JSON description.
std::string printLayoutScript();

// The layout from the script's answer; nothing when the answer is unusable, in which case
// the caller falls back to the plain layout.
std::optional<PrintPageLayout> parsePrintLayout(const nlohmann::json& answer, double pageWidth,
                                                double pageHeight);

} // namespace vp::render
