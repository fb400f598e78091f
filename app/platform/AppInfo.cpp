/*
 * Turns the build's version and build-number macros into optional strings, giving nothing when a
 * macro is empty.
 */
#include "app/platform/AppInfo.h"

namespace vp::appinfo {

std::optional<std::string> shortVersion() {
    std::string v = VP_VERSION;
    if (v.empty())
        return std::nullopt;
    return v;
}

std::optional<std::string> buildNumber() {
    std::string v = VP_BUILD_NUMBER;
    if (v.empty())
        return std::nullopt;
    return v;
}

} // namespace vp::appinfo
