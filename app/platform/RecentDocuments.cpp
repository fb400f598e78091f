/*
 * Adds documents to the desktop's recent-files list under this program's name and reads back only
 * the entries it added there.
 */
#include "app/platform/RecentDocuments.h"

#include <algorithm>
#include <gtk/gtk.h>

namespace vp::recentdocuments {
namespace {

constexpr const char* kAppName = "Vellapane";

} // namespace

void add(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);
    const std::string ext = path.extension().string();
    GtkRecentData data{};
    // Only an exact ".txt" extension counts as plain text; any other extension, including ".TXT",
    // is labelled markdown.
    data.mime_type = const_cast<char*>(ext == ".txt" ? "text/plain" : "text/markdown");
    data.app_name = const_cast<char*>(kAppName);
    data.app_exec = const_cast<char*>("vellapane %u");
    gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri, &data);
    g_free(uri);
}

// Keeps the entries added under kAppName that are local files still on disk, converts their URIs
// to paths and sorts them newest first. The stable sort keeps the manager's order among equal
// times. An entry with no modified time counts as 0 and sorts last.
std::vector<std::filesystem::path> list(size_t limit) {
    struct Item {
        std::filesystem::path path;
        gint64 modified;
    };
    std::vector<Item> items;
    GList* all = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
    for (GList* l = all; l; l = l->next) {
        auto* info = static_cast<GtkRecentInfo*>(l->data);
        if (gtk_recent_info_has_application(info, kAppName) && gtk_recent_info_is_local(info) &&
            gtk_recent_info_exists(info)) {
            GFile* file = g_file_new_for_uri(gtk_recent_info_get_uri(info));
            if (gchar* p = g_file_get_path(file)) {
                GDateTime* when = gtk_recent_info_get_modified(info);
                items.push_back({p, when ? g_date_time_to_unix(when) : 0});
                g_free(p);
            }
            g_object_unref(file);
        }
        // Each info is released here, whether it was kept or not, because only the path is kept.
        gtk_recent_info_unref(info);
    }
    g_list_free(all);
    std::stable_sort(items.begin(), items.end(),
                     [](auto& a, auto& b) { return a.modified > b.modified; });
    std::vector<std::filesystem::path> paths;
    for (auto& i : items)
        if (paths.size() < limit)
            paths.push_back(i.path);
    return paths;
}

} // namespace vp::recentdocuments
