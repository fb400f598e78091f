/*
 * Prepares GTK and libadwaita for tests, then calls the platform hook that releases surfaces on
 * unrealize.
 */
#include "support/Gui.h"

#include "app/platform/WindowSurfaceRelease.h"

#include <adwaita.h>
#include <gtkmm/application.h>

namespace vp::test {

void initGui() {
    // A static local creates the application only once and keeps it alive for the whole program.
    static auto app =
        Gtk::Application::create("com.vellapane.tests", Gio::Application::Flags::NON_UNIQUE);
    gtk_init();
    adw_init();
    vp::platform::releaseSurfacesOnUnrealize();
}

} // namespace vp::test
