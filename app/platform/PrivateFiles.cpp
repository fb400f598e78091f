/*
 * Makes the folders that hold the user's own files, keeping them private to that user.
 */
#include "app/platform/PrivateFiles.h"

#include <glib.h>
#include <sys/stat.h>

namespace vp::privatefiles {

bool makeFolder(const std::filesystem::path& folder) {
    // An existing folder also counts as success; the 0700 mode applies only to folders created
    // now.
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
        return false;
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace vp::privatefiles
