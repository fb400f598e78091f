/*
 * Finds the program's resource folder and the files in it, starting from an environment variable
 * or from where the running executable lies.
 */
#include "app/platform/Resources.h"

#include <cstdlib>
#include <glib.h>
#include <string>
#include <system_error>

namespace vp::resources {
namespace {

std::filesystem::path executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the executable link cannot be read, the current folder is used in its place.
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

} // namespace

std::filesystem::path folder() {
    if (const char* env = std::getenv("VELLAPANE_RESOURCES"); env && *env)
        return env;
    auto exeDir = executableFolder();
    std::error_code ec;
    // A "resources" folder beside the executable wins over the installed share folder, which is
    // not checked for existence.
    if (std::filesystem::is_directory(exeDir / "resources", ec))
        return exeDir / "resources";
    return exeDir.parent_path() / "share" / "vellapane" / "resources";
}

std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension) {
    // For example, name "x" and extension "css" give the path "x.css" in the folder; symlinks to
    // regular files are accepted.
    auto path = folder() / (std::string(name) + "." + std::string(extension));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    return path;
}

std::string folderURI() {
    std::error_code ec;
    auto path = folder();
    if (!std::filesystem::is_directory(path, ec))
        return {};
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // The trailing "/" makes relative names resolve inside the folder rather than beside it.
    std::string text = uri ? std::string(uri) + "/" : std::string();
    g_free(uri);
    return text;
}

} // namespace vp::resources
