#pragma once

namespace vp::quicklook {

// The tool renders one document and exits. The optimizing compiler of the second tier (DFG)
// pays back within one run wherever markdown-it loops long (large documents, long runs of
// brackets or links: up to 2.3 times faster than the baseline compiler alone, and never slower
// on a short README); the third tier (FTL) adds compile work on other cores without making a
// single render faster. The collector marks on one thread: with its helpers, a render that
// builds many large strings (typographic quotes in a long paragraph) spent most of its time
// waking and waiting for them, up to 2.5 times as long. Call before the first script context
// is made.
void tuneScriptEngineForOneRender();

} // namespace vp::quicklook
