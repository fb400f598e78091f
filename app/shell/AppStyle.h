#pragma once

namespace vp::shell {

// Installs the application's style sheet on the default display (once).
void installAppStyle();

} // namespace vp::shell
