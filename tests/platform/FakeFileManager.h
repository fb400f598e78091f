#pragma once

// A file manager on a private session bus: owns org.freedesktop.FileManager1
// and records every ShowItems call, so reveal tests talk to a real D-Bus peer.
#include "support/MainLoop.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vp::test {

class FakeFileManager {
public:
    // Call before anything in the process asks for the session bus.
    FakeFileManager() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // Taking the private bus down must not end the test program.
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
        static const char xml[] = "<node><interface name='org.freedesktop.FileManager1'>"
                                  "<method name='ShowItems'><arg type='as' direction='in'/>"
                                  "<arg type='s' direction='in'/></method>"
                                  "</interface></node>";
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeFileManager::onCall, nullptr, nullptr, {}};
        registration_ = g_dbus_connection_register_object(
            connection_, "/org/freedesktop/FileManager1", info_->interfaces[0], &vtable, this,
            nullptr, nullptr);
        owner_ = g_bus_own_name_on_connection(
            connection_, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const char*, gpointer self) {
                static_cast<FakeFileManager*>(self)->owned_ = true;
            },
            nullptr, this, nullptr);
        EXPECT_TRUE(runUntil([&] { return owned_; }));
    }

    ~FakeFileManager() {
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_node_info_unref(info_);
        g_object_unref(connection_);
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    // Each ShowItems call's list of URIs, in arrival order.
    std::vector<std::vector<std::string>> calls;
    // Called as each ShowItems arrives (before it is answered).
    std::function<void()> onShowItems;

private:
    static void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeFileManager*>(data);
        if (std::string(method) == "ShowItems") {
            GVariantIter* iter = nullptr;
            const char* startup = nullptr;
            g_variant_get(parameters, "(as&s)", &iter, &startup);
            std::vector<std::string> uris;
            const char* uri = nullptr;
            while (g_variant_iter_loop(iter, "&s", &uri))
                uris.emplace_back(uri);
            g_variant_iter_free(iter);
            if (self->onShowItems)
                self->onShowItems();
            self->calls.push_back(std::move(uris));
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GTestDBus* bus_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
};

} // namespace vp::test
