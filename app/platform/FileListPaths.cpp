/*
 * Turns a list model of GFile items into local filesystem paths, skipping any item that is not a
 * GFile or has no non-empty local path.
 */
#include "app/platform/FileListPaths.h"

#include <memory>

namespace vp {

std::vector<std::filesystem::path> localPathsOf(GListModel* files) {
    std::vector<std::filesystem::path> paths;
    if (!files)
        return paths;
    // The C calls: the C++ wrappers cannot wrap GLocalFile as a Glib::Object.
    const guint count = g_list_model_get_n_items(files);
    for (guint i = 0; i < count; ++i) {
        // g_list_model_get_item returns a new reference, so the unique_ptr releases it at the end
        // of each step, including steps ended by continue.
        std::unique_ptr<GObject, decltype(&g_object_unref)> item(
            static_cast<GObject*>(g_list_model_get_item(files, i)), &g_object_unref);
        if (!item || !G_IS_FILE(item.get()))
            continue;
        // g_file_get_path gives null for a file with no local path, and that item is left out.
        std::unique_ptr<char, decltype(&g_free)> path(g_file_get_path(G_FILE(item.get())), &g_free);
        if (path && *path)
            paths.emplace_back(path.get());
    }
    return paths;
}

} // namespace vp
