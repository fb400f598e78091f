/*
 * Turns the measurement of a print page into a plan for cutting its printed flow into paper pages.
 * printLayoutStyleSheet and printLayoutScript are applied to the laid-out page first. The script's
 * JSON answer goes to parsePrintLayout. The resulting layout gives the sheet height the web view
 * prints at and its points-per-px scale, and pages() says where each printed sheet is drawn on
 * each output page.
 */
#include "app/render/PrintPageLayout.h"

#include "app/render/PrintPageHTML.h"

#include <algorithm>

namespace vp::render {

// Padding stays 0 and columns stays 1, so each sheet spans the whole page height and the whole
// page width.
PrintPageLayout PrintPageLayout::plain(double pageWidth, double pageHeight) {
    PrintPageLayout layout;
    layout.pageWidth = pageWidth;
    layout.pageHeight = pageHeight;
    return layout;
}

double PrintPageLayout::sheetHeight() const {
    // For US Letter portrait with a padding of 36 px, each sheet is 792 − 72 = 720 px high.
    return pageHeight - 2 * padding;
}

double PrintPageLayout::printedPointsPerPx() const {
    // A documentWidth of 0, as in a plain layout or an answer with no width, clamps to 1 and gives
    // 0.8. A document 816 px wide on a 612 px page widens by about 1.333 and gives about 0.6.
    const double widened = std::clamp(documentWidth / pageWidth, 1.0, kPrintMaxWidening);
    return kPrintedPointsPerPx / widened;
}

std::vector<std::vector<PageSlice>> PrintPageLayout::pages(int sheets) const {
    std::vector<std::vector<PageSlice>> out;
    // Sheets are dealt out in order. With 3 columns, sheets 0 to 2 fill page 1 and sheet 3 starts
    // page 2; zero sheets give no pages.
    const int perPage = multiColumn ? columns : 1;
    const double step = columnWidth + gap;
    for (int i = 0; i < sheets; ++i) {
        const int column = i % perPage;
        if (column == 0)
            out.emplace_back();
        PageSlice s;
        s.sheet = i;
        s.destY = padding;
        s.clipY = padding;
        s.clipHeight = sheetHeight();
        if (multiColumn) {
            // The sheet's column sits at the left margin; move it to its column of the page.
            s.destX = column * step;
            // The clip reaches half a gap past each side of the column. With padding 36,
            // columnWidth 170 and gap 18, column 1 has destX 188 and is clipped from x 215, 188
            // wide.
            s.clipX = padding + column * step - gap / 2;
            s.clipWidth = columnWidth + gap;
        } else {
            // A single column keeps clipX at 0 and clips to the full page width.
            s.clipWidth = pageWidth;
        }
        out.back().push_back(s);
    }
    return out;
}

std::string printLayoutStyleSheet(double pageWidth) {
    return "@page { size: auto !important; margin: 0 !important; }\n"
           "html { width: " +
           shortestDecimal(pageWidth) +
           "px !important; }\n"
           "html, body, .content { height: auto !important; overflow: visible !important; }\n"
           // What is wider than the page is clipped at its edge rather than shrinking the
           // whole print, which would put more than a text area on each sheet.
           "html, body { overflow-x: clip !important; }\n"
           "body { padding-top: 0 !important; padding-bottom: 0 !important; }\n";
}

// parseInt of an "auto" column count gives NaN, so the count falls back to 1. The column width is
// measured before the column style is switched off.
std::string printLayoutScript() {
    // With several columns the content is laid out as one column of the columns' width; the
    // printed sheets of that flow are dealt out to the columns of each page.
    return R"JS((() => {
const body = document.body;
const content = document.querySelector('.content') || body;
const pad = parseFloat(getComputedStyle(body).paddingLeft) || 0;
const style = getComputedStyle(content);
const columns = parseInt(style.columnCount) || 1;
let columnWidth = 0, gap = 0;
if (columns >= 2) {
    gap = parseFloat(style.columnGap) || 0;
    columnWidth = (content.getBoundingClientRect().width - (columns - 1) * gap) / columns;
    content.style.columnCount = 'auto';
    content.style.width = columnWidth + 'px';
    content.style.maxWidth = 'none';
}
// What reaches past the page (positioned content escapes the clipping) widens the print.
return JSON.stringify({multiColumn: columns >= 2, columns, columnWidth, gap, pad,
                       width: document.documentElement.scrollWidth});
})())JS";
}

std::optional<PrintPageLayout> parsePrintLayout(const nlohmann::json& answer, double pageWidth,
                                                double pageHeight) {
    nlohmann::json value = answer;
    // The script answers with JSON.stringify text, so a string answer is parsed again with
    // exceptions off. A failed parse is not an object, and the function then returns nothing.
    if (value.is_string())
        value = nlohmann::json::parse(value.get<std::string>(), nullptr, false);
    if (!value.is_object() || !value.contains("pad") || !value["pad"].is_number())
        return std::nullopt;
    PrintPageLayout layout = PrintPageLayout::plain(pageWidth, pageHeight);
    // Padding is kept between 0 and a quarter of the page's shorter side, which is 153 px on a
    // 612×792 page.
    layout.padding =
        std::clamp(value["pad"].get<double>(), 0.0, std::min(pageWidth, pageHeight) / 4);
    layout.multiColumn = value.value("multiColumn", false);
    // Without a width, documentWidth stays 0, which printedPointsPerPx treats as no widening.
    if (value.contains("width") && value["width"].is_number())
        layout.documentWidth = value["width"].get<double>();
    if (layout.multiColumn) {
        // A missing columns or columnWidth key reads as null here and fails the number check.
        if (!value["columns"].is_number() || !value["columnWidth"].is_number())
            return std::nullopt;
        layout.columns = std::clamp(value["columns"].get<int>(), 2, 9);
        layout.columnWidth = value["columnWidth"].get<double>();
        layout.gap = value.value("gap", 0.0);
        // Written as a negation so that a zero, negative or NaN column width is rejected.
        if (!(layout.columnWidth > 0))
            return std::nullopt;
    }
    return layout;
}

} // namespace vp::render
