#pragma once

#include <string>
#include <string_view>

namespace vp::systeminfo {

// This system's major version (the leading number of VERSION_ID in
// /etc/os-release, such as "12"), or "0" when there is none.
std::string majorVersion();

// The same, from the text of an os-release file.
std::string majorVersionFromOsRelease(std::string_view text);

} // namespace vp::systeminfo
