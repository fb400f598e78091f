#pragma once

#include <glibmm/ustring.h>
#include <initializer_list>

namespace Gtk {
class Label;
}

namespace vp::shell {

// Installs the application's style sheet on the default display (once): the
// palette as named colours (@vp_accent, ...) that take their dark values while
// the style manager is dark, and the style classes "vella-cta" (with
// "compact"), "vella-ghost" and "eyebrow".
void installAppStyle();

// Makes the label a kicker line: the text in capitals, `size` pixels, semibold,
// condensed and spaced; `tint` is "accent" or "tertiary".
void setEyebrowText(Gtk::Label& label, const Glib::ustring& text, double size, const char* tint);

// A left-aligned label with the style classes. A wrapped one takes the width it is given
// instead of widening its window.
Gtk::Label* styledLabel(const Glib::ustring& text, std::initializer_list<const char*> classes,
                        bool wrap = true);

} // namespace vp::shell
