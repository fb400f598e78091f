#pragma once

#include "app/render/PrintPageHTML.h"

namespace vp {
class UserDefaults;
}

namespace vp::document::printsettings {

// Columns, orientation and margin are remembered for every window and the next launch; the
// font size belongs to the window and is not stored.
inline constexpr const char* kColumnsKey = "printColumns";
inline constexpr const char* kLandscapeKey = "printLandscape";
inline constexpr const char* kMarginKey = "printMarginInches";

// The stored values with the given font size. A stored number that is not one, or not finite,
// gives the default; one out of range the nearest value in range.
render::PrintPageSettings load(double fontSize);
render::PrintPageSettings load(double fontSize, const UserDefaults& defaults);
void store(const render::PrintPageSettings& settings);

} // namespace vp::document::printsettings
