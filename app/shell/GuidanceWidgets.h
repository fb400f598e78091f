#pragma once

#include <glibmm/ustring.h>
#include <gtkmm/enums.h>
#include <initializer_list>

namespace Gtk {
class Box;
class Image;
class Label;
class Widget;
} // namespace Gtk

// Small builders shared by the tutorial, help and what's-new windows. The
// look (fonts, colours, spacing) comes from the style sheet's classes.
namespace vp::shell::guidance {

// A label with the style classes; wraps when `wrap` is set.
Gtk::Label* label(const Glib::ustring& text, std::initializer_list<const char*> classes,
                  bool wrap = false);

// A kicker line (capitals, spaced) of `size` px in the tint "accent", "primary" or "tertiary".
Gtk::Label* eyebrow(const Glib::ustring& text, double size, const char* tint);

// A key or menu name on a small rounded chip.
Gtk::Label* chip(const Glib::ustring& text, const char* chipClass);

// A symbolic icon of the theme at `pixelSize`, with the style classes.
Gtk::Image* icon(const char* name, int pixelSize, std::initializer_list<const char*> classes);

// A space that takes what is left along the orientation, at least `minimum` px.
Gtk::Widget* flexibleSpace(Gtk::Orientation orientation, int minimum = 0);

// A filled rectangle (rules, dashes, separators) of the given size and class.
Gtk::Widget* rule(int width, int height, const char* cssClass);

// A box with the orientation and spacing.
Gtk::Box* stack(Gtk::Orientation orientation, int spacing);

} // namespace vp::shell::guidance
