#pragma once

// The fixed texts of windows, menus and alerts are keys of the program's text domain: _() looks
// one up, N_() marks one that is looked up later, ngettext() picks the form for a count. Where
// no translation exists the English key itself shows.
#include <glib/gi18n.h>

namespace vp::i18n {

inline constexpr const char* kTextDomain = "vellapane";

// Takes the user's locale and binds the text domain to the installed translations; the first
// thing the program does, before any text is looked up.
void setUp();

} // namespace vp::i18n
