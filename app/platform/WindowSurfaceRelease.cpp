#include "app/platform/WindowSurfaceRelease.h"

#include <gtk/gtk.h>

namespace vp::platform {
namespace {

gboolean detachSizeHandler(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    if (count == 0)
        return TRUE;
    auto* object = g_value_get_object(&params[0]);
    if (!GTK_IS_WINDOW(object))
        return TRUE;
    // Runs before the window's own unrealize, while the surface is still its own.
    if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(object));
        surface && GDK_IS_TOPLEVEL(surface)) {
        static const guint computeSize = g_signal_lookup("compute-size", GDK_TYPE_TOPLEVEL);
        g_signal_handlers_disconnect_matched(
            surface, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), computeSize, 0,
            nullptr, nullptr, object);
    }
    return TRUE; // stay installed
}

} // namespace

void releaseSurfacesOnUnrealize() {
    static const bool installed = [] {
        // The signal exists once the widget class does.
        g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
        const guint unrealize = g_signal_lookup("unrealize", GTK_TYPE_WIDGET);
        g_signal_add_emission_hook(unrealize, 0, detachSizeHandler, nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

} // namespace vp::platform
