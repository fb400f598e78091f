#pragma once

#include <filesystem>

namespace vp::privatefiles {

// Settings, window state and logs are the user's alone: folders we make are 0700 (and the
// files in them are written 0600).

// Makes the folder and any missing parents with mode 0700; true when it exists afterwards.
bool makeFolder(const std::filesystem::path& folder);

} // namespace vp::privatefiles
