/*
 * Finds the folder of the tool's scripts from the environment, else from the running executable's
 * location or the install layout beside it.
 */
#include "quicklook/ScriptFolder.h"

#include <cstdlib>
#include <system_error>

namespace vp::quicklook {

std::filesystem::path scriptFolder() {
    if (const char* env = std::getenv("VELLAPANE_RESOURCES"); env && *env)
        return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the current directory takes the executable folder's
    // place.
    auto exeFolder = ec ? std::filesystem::current_path(ec) : exe.parent_path();
    if (std::filesystem::is_directory(exeFolder / "resources", ec))
        return exeFolder / "resources";
    return exeFolder.parent_path() / "share" / "vellapane" / "resources";
}

} // namespace vp::quicklook
