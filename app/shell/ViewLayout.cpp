/*
 * Registers the shell's resources before the builder reads the layout file from them, so a view
 * needs no setup of its own first.
 */
#include "app/shell/ViewLayout.h"

#include "app/shell/ShellResources.h"

#include <gtkmm/box.h>

namespace vp::shell {

Glib::RefPtr<Gtk::Builder> loadViewLayout(Gtk::Box& view, const char* resource) {
    registerShellResources();
    auto builder = Gtk::Builder::create_from_resource(resource);
    view.append(*builder->get_widget<Gtk::Widget>("layout"));
    return builder;
}

} // namespace vp::shell
