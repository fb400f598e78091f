#pragma once

#include <gtkmm/application.h>

namespace vp::shell {

// The menu commands that act on the document in front (through the window
// action registry) or on whatever has the keyboard focus: undo and redo, the
// clipboard items, find, print, export and the Format items. With no document
// window they do nothing; none of them is ever greyed out.
void installMenuCommands(Gtk::Application& app);

} // namespace vp::shell
