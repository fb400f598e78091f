#pragma once

namespace vp::shell {

// Starts the application and its main loop; returns the process exit status.
int runApplication(int argc, char** argv);

} // namespace vp::shell
