#pragma once

#include <filesystem>
#include <poppler.h>
#include <string>
#include <vector>

namespace vp::test {

// One page of a PDF as poppler reads it back.
struct PdfPage {
    double width = 0, height = 0;
    std::string text;
    std::vector<PopplerRectangle> glyphs; // one per character of text
};

// The file's pages; none when poppler cannot read it.
std::vector<PdfPage> readPdfPages(const std::filesystem::path& path);

// A numbered word ("w" and digits) where it stands on its page.
struct PlacedWord {
    int column; // -1 between or outside the columns
    double y, x;
    std::string word;
};

// The page's numbered words in reading order, column by column and line by line, for a page
// laid out in `columns` equal columns between side margins of `margin` points with `gap`
// points between them. The order comes from the glyphs' positions: poppler's own text joins
// the lines of neighbouring columns when the gap is narrow for the font.
std::vector<PlacedWord> numberedWordsByColumn(const PdfPage& page, double margin, double gap,
                                              int columns);

// The page's text without white space, column by column, for a page of `columns` equal columns
// between 48-point side margins with 24 points between them: poppler's own text joins the lines
// of neighbouring columns.
std::string denseTextByColumn(const PdfPage& page, int columns);

} // namespace vp::test
