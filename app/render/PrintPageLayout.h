#pragma once

#include "app/render/PdfPageAssembler.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vp::render {

// How the print page is cut into paper pages. The page is laid out at the paper's width,
// as the preview shows it, and flows down one tall sheet; breaks fall between lines. With
// several columns the flow is one column wide and its pieces fill the columns of each page
// in turn, so the text runs on to later pages instead of being cut. Lengths in CSS px,
// which become points on paper.
struct PrintPageLayout {
    double pageWidth = 0, pageHeight = 0;
    double padding = 0; // the body's padding: the margin of every page
    bool multiColumn = false;
    int columns = 1;
    double columnWidth = 0, gap = 0;
    // The laid-out flow's height and where each page (or column) starts.
    double totalHeight = 0;
    std::vector<double> breaks;
    // The leftmost and rightmost ends of the text, so the printed sheet's scale can be checked.
    std::optional<std::pair<double, double>> textSpan;

    // The size of the one tall sheet that holds all of it.
    double sheetWidth() const;
    double sheetHeight() const;
    int pageCount() const;
    // The pieces of the sheet that make each output page.
    std::vector<std::vector<PageSlice>> pages() const;
};

// Fixes the laid-out size to the page and takes away what would cut content: the print
// page's own @page size and margin (paper comes from the exporter) and its overflow clipping.
std::string printLayoutStyleSheet(double pageWidth, double pageHeight);

// A script that measures the laid-out page and answers with its JSON description.
std::string printLayoutScript(double pageWidth, double pageHeight);

// The layout from the script's answer; nothing when the answer is unusable, in which case
// the caller falls back to a single page.
std::optional<PrintPageLayout> parsePrintLayout(const nlohmann::json& answer, double pageWidth,
                                                double pageHeight);

} // namespace vp::render
