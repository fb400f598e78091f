// A window's display surface outlives the window on X11; nothing of the freed
// window may stay reachable from it.
#include "app/platform/WindowSurfaceRelease.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;
using vp::test::runFor;
using vp::test::runUntil;

namespace {

// How many size handlers of the window the surface holds.
guint sizeHandlers(GdkSurface* surface, gpointer window) {
    const auto match = GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA);
    const guint signal = g_signal_lookup("compute-size", GDK_TYPE_TOPLEVEL);
    const guint count =
        g_signal_handlers_block_matched(surface, match, signal, 0, nullptr, nullptr, window);
    g_signal_handlers_unblock_matched(surface, match, signal, 0, nullptr, nullptr, window);
    return count;
}

TEST(WindowSurfaceRelease, AClosedWindowLeavesNothingOfItselfOnItsSurface) {
    vp::test::initGui(); // installs the release, as the program does at start
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), gtk_label_new("x"));
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window); }, 5s));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    g_object_ref(surface);
    EXPECT_EQ(sizeHandlers(surface, window), 1u);

    // Closed the way the program closes its windows: hidden, then destroyed later.
    gtk_widget_set_visible(window, false);
    runFor(100ms);
    gtk_window_destroy(GTK_WINDOW(window));
    EXPECT_EQ(sizeHandlers(surface, window), 0u);
    g_object_unref(surface);
}

TEST(WindowSurfaceRelease, AWindowRealizedAgainStillComputesItsSize) {
    vp::test::initGui();
    GtkWidget* window = gtk_window_new();
    g_object_ref_sink(window);
    gtk_widget_realize(window);
    gtk_widget_unrealize(window);
    gtk_widget_realize(window);
    EXPECT_EQ(sizeHandlers(gtk_native_get_surface(GTK_NATIVE(window)), window), 1u);
    gtk_window_destroy(GTK_WINDOW(window));
    g_object_unref(window);
}

} // namespace
