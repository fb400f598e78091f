// The program under a catalogue of its own: a pseudo-translation compiled with msgfmt into a
// temporary locale folder, picked with LANGUAGE. The menu titles, window titles and alerts show
// the catalogue's texts; a text the catalogue lacks shows in English.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;

namespace {

// "Help" and "Vellapane Help" are in both the menus and the code; the alert's key has the file
// name in it; "Edit" is left out on purpose.
constexpr const char* kCatalogue = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "File"
msgstr "[xx] Fíle"

msgid "Help"
msgstr "[xx] Hélp"

msgid "Vellapane Help"
msgstr "[xx] Vellapane Hélp"

msgid "The document “%s” could not be opened."
msgstr "[xx] «%s» ne s’ouvre pas."
)";

// Runs a program to its end; whether it succeeded.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    int status = -1;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                      nullptr, nullptr, &status, &error)) {
        ADD_FAILURE() << args[0] << " did not run: " << error->message;
        g_error_free(error);
        return false;
    }
    return g_spawn_check_wait_status(status, nullptr);
}

// Compiles the catalogue into DIR/xx/LC_MESSAGES/vellapane.mo.
bool compileCatalogue(const std::filesystem::path& dir) {
    const auto messages = dir / "xx" / "LC_MESSAGES";
    std::filesystem::create_directories(messages);
    vp::test::TempDir source;
    vp::test::writeFile(source / "xx.po", kCatalogue);
    const auto mo = messages / "vellapane.mo";
    return run({VP_MSGFMT, "--check", "-o", mo.string(), (source / "xx.po").string()}) &&
           std::filesystem::exists(mo);
}

std::string busAddress(const Desktop& desktop) {
    const std::string prefix = "DBUS_SESSION_BUS_ADDRESS=";
    for (const auto& entry : desktop.environment())
        if (entry.starts_with(prefix))
            return entry.substr(prefix.size());
    return {};
}

// The titles of the menu bar the program publishes on the session bus (the menu model GTK
// builds from the program's menus, as a desktop's global menu reads it). Empty until the
// program has published it.
std::vector<std::string> menuBarTitles(GDBusConnection* bus) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "com.vellapane.Vellapane", "/com/vellapane/Vellapane/menus/menubar", "org.gtk.Menus",
        "Start", g_variant_new_parsed("([uint32 0],)"), G_VARIANT_TYPE("(a(uuaa{sv}))"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    std::vector<std::string> titles;
    if (!reply)
        return titles;
    GVariantIter* menus = nullptr;
    g_variant_get(reply, "(a(uuaa{sv}))", &menus);
    guint32 group = 0, menu = 0;
    GVariantIter* items = nullptr;
    while (g_variant_iter_next(menus, "(uuaa{sv})", &group, &menu, &items)) {
        if (group == 0 && menu == 0) {
            GVariant* item = nullptr;
            while ((item = g_variant_iter_next_value(items))) {
                const char* label = nullptr;
                if (g_variant_lookup(item, "label", "&s", &label))
                    titles.emplace_back(label);
                g_variant_unref(item);
            }
        }
        g_variant_iter_free(items);
    }
    g_variant_iter_free(menus);
    g_variant_unref(reply);
    return titles;
}

} // namespace

TEST(TranslationsE2E, MenusWindowsAndAlertsShowTheCatalogueTexts) {
    Desktop desktop;
    vp::test::TempDir locale, dir;
    ASSERT_TRUE(compileCatalogue(locale.path()));
    desktop.setVariable("VELLAPANE_LOCALEDIR", locale.path().string());
    desktop.setVariable("LANGUAGE", "xx");

    vp::test::writeFile(dir / "notes.md", "# Notes\n");
    vp::test::writeFile(dir / "latin1.md", "caf\xe9\n");
    App app(desktop, {(dir / "notes.md").string(), (dir / "latin1.md").string()});

    auto alert = desktop.waitForWindow("^\\[xx\\] «latin1.md» ne s’ouvre pas\\.$", 40s);
    ASSERT_TRUE(alert) << app.log();
    desktop.key(*alert, "Return");

    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        busAddress(desktop).c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(bus) << error->message;
    std::vector<std::string> titles;
    for (int i = 0; i < 100 && titles.empty(); ++i) {
        titles = menuBarTitles(bus);
        if (titles.empty())
            std::this_thread::sleep_for(200ms);
    }
    g_object_unref(bus);
    // "Edit" and the others are not in the catalogue: they stay English.
    const std::vector<std::string> expected = {"Vellapane", "[xx] Fíle", "Edit",
                                               "Format",    "View",      "[xx] Hélp"};
    EXPECT_EQ(titles, expected) << app.log();

    auto window = desktop.openWindow(app, "^notes.md$");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(desktop.chooseFromMenu(window, vp::e2e::menus::kHelp, vp::e2e::help::help))
        << "the menu did not open";
    EXPECT_TRUE(desktop.waitForWindow("^\\[xx\\] Vellapane Hélp$", 10s)) << app.log();

    app.kill(SIGTERM);
    EXPECT_EQ(app.wait(20s), 0) << app.log();
}

// Installed into another prefix than the build was configured for, the program takes the
// catalogues installed beside it.
TEST(TranslationsE2E, TheInstalledProgramFindsTheCataloguesOfItsPrefix) {
    vp::test::TempDir prefix, dir;
    ASSERT_TRUE(run({VP_CMAKE, "--install", VP_BUILD_ROOT, "--prefix", prefix.path().string()}));
    ASSERT_TRUE(compileCatalogue(prefix / "share" / "locale"));

    Desktop desktop;
    desktop.setVariable("VELLAPANE_RESOURCES", std::nullopt); // nothing points at the build
    desktop.setVariable("LANGUAGE", "xx");
    vp::test::writeFile(dir / "latin1.md", "caf\xe9\n");
    App app(desktop, prefix / "bin" / "vellapane", {(dir / "latin1.md").string()});
    auto alert = desktop.waitForWindow("^\\[xx\\] «latin1.md» ne s’ouvre pas\\.$", 40s);
    ASSERT_TRUE(alert) << app.log();
    desktop.key(*alert, "Return");
    EXPECT_EQ(app.wait(20s), 0) << app.log();
}
