#pragma once

#include <optional>
#include <string>

namespace vp::appinfo {

// The short version string ("0.1.0") and the build number ("1") given with the
// build; each component applies its own fallback when one is missing.
std::optional<std::string> shortVersion();
std::optional<std::string> buildNumber();

} // namespace vp::appinfo
