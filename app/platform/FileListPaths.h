#pragma once

#include <filesystem>
#include <gio/gio.h>
#include <vector>

namespace vp {

// The local paths of the files in a list model of GFile, as a file chooser answers; items
// that are not files or have no local path are left out.
std::vector<std::filesystem::path> localPathsOf(GListModel* files);

} // namespace vp
