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

} // namespace vp::test
