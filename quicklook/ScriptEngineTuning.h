#pragma once

namespace vp::quicklook {

// The tool renders one document and exits, so the script engine's optimizing compilers never
// pay back their cost (on a 1 MB document they double the run): only the baseline compiler
// is used, on the rendering thread. Call before the first script context is made.
void tuneScriptEngineForOneRender();

} // namespace vp::quicklook
