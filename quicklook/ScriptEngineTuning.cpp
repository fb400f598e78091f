/*
 * Sets three process-wide JavaScriptCore options: DFG on, FTL off, one collector marker thread.
 */
#include "quicklook/ScriptEngineTuning.h"

#include <jsc/jsc.h>

namespace vp::quicklook {

void tuneScriptEngineForOneRender() {
    jsc_options_set_boolean(JSC_OPTIONS_USE_DFG, TRUE);
    jsc_options_set_boolean(JSC_OPTIONS_USE_FTL, FALSE);
    jsc_options_set_uint("numberOfGCMarkers", 1);
}

} // namespace vp::quicklook
