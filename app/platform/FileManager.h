#pragma once

#include <filesystem>

namespace vp::filemanager {

// Shows the file selected in a file-manager window (the FileManager1 D-Bus
// interface on the session bus); when no file manager answers, opens the
// folder that holds it with the default handler. Main thread; returns at once.
void showItem(const std::filesystem::path& file);

} // namespace vp::filemanager
