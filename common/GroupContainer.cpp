/*
 * Finds the shared folder from an environment variable or GLib's user data folder; nothing on disk
 * is created or checked.
 */
#include "common/GroupContainer.h"

#include <cstdlib>
#include <glib.h>

namespace vp {

std::optional<std::filesystem::path> groupContainerDirectory() {
    if (const char* overridden = std::getenv("VELLAPANE_GROUP_CONTAINER")) {
        if (*overridden == '\0')
            return std::nullopt;
        std::error_code ec;
        // A relative override is made absolute against the current directory, and if that fails
        // the text is kept as given.
        std::filesystem::path path = std::filesystem::absolute(overridden, ec);
        return ec ? std::filesystem::path(overridden) : path;
    }
    const char* dataDir = g_get_user_data_dir();
    if (!dataDir || *dataDir == '\0')
        return std::nullopt;
    // A data folder of ~/.local/share gives that folder joined with kGroupIdentifier.
    return std::filesystem::path(dataDir) / kGroupIdentifier;
}

} // namespace vp
