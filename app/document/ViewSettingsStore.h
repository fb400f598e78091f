#pragma once

#include "app/document/ViewSettings.h"

namespace vp::document::viewsettings {

// The application-wide view settings in the user-defaults store. A missing
// value, or one that is not a case name, reads as the default.
inline constexpr const char* kViewModeKey = "viewMode";
inline constexpr const char* kAppearanceModeKey = "appearanceMode";
inline constexpr const char* kScrollSyncKey = "scrollSyncEnabled";
inline constexpr const char* kLineNumbersKey = "showLineNumbers";

ViewMode viewMode();
void setViewMode(ViewMode mode);
AppearanceMode appearanceMode();
void setAppearanceMode(AppearanceMode mode);
bool scrollSyncEnabled();
void setScrollSyncEnabled(bool enabled);
bool showLineNumbers();
void setShowLineNumbers(bool show);

} // namespace vp::document::viewsettings
