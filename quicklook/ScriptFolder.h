#pragma once

#include <filesystem>

namespace vp::quicklook {

// Where the tool's scripts are: $VELLAPANE_RESOURCES when set, else "resources" beside the
// executable (the build folder), else ../share/vellapane/resources (an installed tool).
std::filesystem::path scriptFolder();

} // namespace vp::quicklook
