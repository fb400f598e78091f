#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vp {

inline constexpr std::string_view kGroupIdentifier = "K3VQ7T9RWN.com.vellapane.shared";

// The folder that the editor and the preview tool share: $VELLAPANE_GROUP_CONTAINER when
// set (set but empty means there is none), otherwise the group's folder in the user's data
// folder. Nothing is created here.
std::optional<std::filesystem::path> groupContainerDirectory();

} // namespace vp
