#pragma once

#include <filesystem>
#include <vector>

// The recently used documents, kept by the desktop's recent-files list.
namespace vp::recentdocuments {

void add(const std::filesystem::path& path);
// The newest first, only files that still exist, at most `limit`.
std::vector<std::filesystem::path> list(size_t limit = 10);

} // namespace vp::recentdocuments
