#pragma once

namespace vp::platform {

// Call once after GTK is initialised. GTK 4.8 leaves a window's size handler
// connected to its display surface when the window is unrealized, and the X11
// surface lives on until the server confirms it is gone: a size computation
// queued for it in that time calls into the freed window. The handler is taken
// off as each window unrealizes, as later GTK releases do themselves.
void releaseSurfacesOnUnrealize();

} // namespace vp::platform
