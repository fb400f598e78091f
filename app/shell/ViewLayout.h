#pragma once

#include <glibmm/refptr.h>
#include <gtkmm/builder.h>

namespace Gtk {
class Box;
}

namespace vp::shell {

// Builds a view's widget tree from its GtkBuilder file in the program's resources and puts the
// tree's root (the object with id "layout") inside the view, so the view's C++ keeps only
// behaviour. Returns the builder, to look up by id the parts the code drives; they belong to
// the view from then on, and the builder can go.
Glib::RefPtr<Gtk::Builder> loadViewLayout(Gtk::Box& view, const char* resource);

} // namespace vp::shell
