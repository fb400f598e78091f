#pragma once

namespace vp::test {

// Readies GTK, gtkmm and libadwaita for a test program, once. gtkmm wraps objects
// only after an application has set it up, so a non-unique one is made too.
void initGui();

} // namespace vp::test
