#pragma once

namespace vp {

// The colours of the whole application: every window follows the system's preference unless
// one is forced.
enum class ColorScheme { system, light, dark };

void setApplicationColorScheme(ColorScheme scheme);

} // namespace vp
