#include "support/Gui.h"

#include <adwaita.h>
#include <gtkmm/application.h>

namespace vp::test {

void initGui() {
    static auto app =
        Gtk::Application::create("com.vellapane.tests", Gio::Application::Flags::NON_UNIQUE);
    gtk_init();
    adw_init();
}

} // namespace vp::test
