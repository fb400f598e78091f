#pragma once

#include <string>
#include <string_view>

namespace vp::systeminfo {

// This system's major version (the leading number of VERSION_ID in
// /etc/os-release, such as "12"), or "0" when there is none.
std::string majorVersion();

// The same, from the text of an os-release file.
std::string majorVersionFromOsRelease(std::string_view text);

// This system's major and minor version joined by a point ("12.0" for
// VERSION_ID="12"); a missing part is 0.
std::string majorMinorVersion();
std::string majorMinorVersionFromOsRelease(std::string_view text);

// The machine name (the machine field of uname, such as "x86_64"), or "unknown".
std::string machineName();

} // namespace vp::systeminfo
