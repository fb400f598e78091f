/*
 * Maps the program's three-way colour choice onto the default libadwaita style manager. system
 * maps to ADW_COLOR_SCHEME_DEFAULT.
 */
#include "app/platform/ColorScheme.h"

#include <adwaita.h>

namespace vp {

void setApplicationColorScheme(ColorScheme scheme) {
    AdwColorScheme adw = ADW_COLOR_SCHEME_DEFAULT;
    if (scheme == ColorScheme::light)
        adw = ADW_COLOR_SCHEME_FORCE_LIGHT;
    else if (scheme == ColorScheme::dark)
        adw = ADW_COLOR_SCHEME_FORCE_DARK;
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), adw);
}

} // namespace vp
