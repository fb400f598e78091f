#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vp::resources {

// The folder of the scripts and style sheets loaded by name: $VELLAPANE_RESOURCES
// when set, else "resources" beside the executable, else ../share/vellapane/resources.
std::filesystem::path folder();

// The resource "name.extension", when it exists.
std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension);

// The folder as a file:// URI ending in "/", the base a page loaded from a string resolves
// its resources against; empty when the folder is missing.
std::string folderURI();

} // namespace vp::resources
