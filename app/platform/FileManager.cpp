/*
 * Asks a file manager over the session bus to show one file selected, and falls back to opening
 * its folder with the default URI handler. showItem hands a heap Pending holding the path to
 * g_bus_get. onBus then sends the asynchronous ShowItems call and passes the same Pending on, and
 * onShowItemsDone deletes it. Each failure (no bus, no answer) logs, opens the folder and deletes
 * the Pending, so every route frees it once.
 */
#include "app/platform/FileManager.h"

#include "common/Log.h"

#include <gio/gio.h>
#include <string>

namespace vp::filemanager {
namespace {

const log::Logger& logger() {
    static const log::Logger instance(log::kAppSubsystem, "FileManager");
    return instance;
}

// An empty string means GLib could not make a file URI from the path; openFolder treats that as
// not a local path.
std::string uriFor(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
}

void openFolder(const std::filesystem::path& file) {
    std::string uri = uriFor(file.parent_path());
    GError* error = nullptr;
    // When the URI is empty the launch is never tried, so error stays null and the log falls back
    // to "not a local path".
    if (uri.empty() || !g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        logger().error(std::string("Could not open the folder ") + file.parent_path().string() +
                       ": " + (error ? error->message : "not a local path"));
        g_clear_error(&error);
    }
}

struct Pending {
    std::filesystem::path file;
};

void onShowItemsDone(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        g_variant_unref(reply);
    } else {
        // A null reply always comes with an error set, so its message can be read here.
        logger().debug(std::string("No file manager answered: ") + error->message);
        g_clear_error(&error);
        openFolder(pending->file);
    }
    delete pending;
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        logger().debug(std::string("No session bus: ") + error->message);
        g_clear_error(&error);
        openFolder(pending->file);
        delete pending;
        return;
    }
    // ShowItems takes an array of URIs and a startup id; the "^as" format reads a null-terminated
    // string array, and the startup id is sent empty.
    const char* uris[] = {nullptr, nullptr};
    std::string uri = uriFor(pending->file);
    uris[0] = uri.c_str();
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), G_VARIANT_TYPE("()"),
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onShowItemsDone, pending);
    g_object_unref(bus);
}

} // namespace

void showItem(const std::filesystem::path& file) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, onBus, new Pending{file});
}

} // namespace vp::filemanager
