#pragma once

#include <glibmm/ustring.h>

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

} // namespace vp::shell
