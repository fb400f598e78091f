#pragma once

namespace vp::shell {

// Installs, once, the application's style sheet and the rules of the report
// and privacy window contents (drawn with the palette's named colours).
void installReportWindowsStyle();

} // namespace vp::shell
