#pragma once

namespace vp::quicklook {

// Sends the tool's log to the system journal, or to standard error when G_MESSAGES_DEBUG
// asks for it ("all" or the subsystem's name); otherwise it is dropped. Standard output
// carries the page alone, and standard error stays free for the one error line.
void routeLogOutput();

} // namespace vp::quicklook
