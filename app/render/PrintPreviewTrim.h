#pragma once

#include <string>

namespace vp::render::printpreviewtrim {

// The preview shows only the first page, yet a setting change makes the engine style and lay
// out the whole document again. The preview's web view therefore keeps in its document only
// the top-level blocks up to a little past the page; the others wait outside it, in order, and
// come back when a change lets more reach the page (framed as PrintPreviewFrame.h says, which
// the fitting runs first). Content after the page cannot move
// anything on it (blocks flow down, columns fill one after another), so the page looks
// exactly as with the whole document. The page text itself stays as it is.

// Defines the fitting function in the page and refits whenever the viewport changes size.
const std::string& installScript();
// Keeps the blocks that just cover the page, and a few more; returns how many there are.
const std::string& fitScript();

} // namespace vp::render::printpreviewtrim
