#pragma once

#include <string>

namespace vp::render::printpreviewframe {

// The preview shows the first page of the PDF, whose text area holds what the printed sheets
// hold: the lines that fit it whole, in each of its columns. The page is therefore framed to its
// text area, laid out in columns one text area high (a single column too, as one column of the
// text area's width), and cut at the text area's edge: what the PDF puts on later pages lies in
// further columns to the right, out of sight, instead of in the margins.

// A user style sheet for the preview's page.
const std::string& styleSheet();
// Defines the framing function in the page, which lays the page out for the current settings
// and fits wide tables to their columns.
const std::string& installScript();
// Runs the framing function when the page has it.
const std::string& frameScript();

} // namespace vp::render::printpreviewframe
