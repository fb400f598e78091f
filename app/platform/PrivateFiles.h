#pragma once

#include <filesystem>

namespace vp::privatefiles {

// Settings, window state and logs are the user's alone: folders we make are 0700 and files
// we create are 0600, whatever the umask.

// Makes the folder and any missing parents with mode 0700; true when it exists afterwards.
bool makeFolder(const std::filesystem::path& folder);

// Creates the file empty with mode 0600 when it does not exist yet, so that a writer which
// keeps the mode of the file it replaces keeps it private. An existing file is left alone.
void createFile(const std::filesystem::path& file);

} // namespace vp::privatefiles
