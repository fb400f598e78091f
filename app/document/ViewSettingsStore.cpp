/*
 * Reads and writes the shared view settings in UserDefaults, storing the modes by their case
 * names. A missing or unrecognised stored name reads as the default, split view or system
 * appearance. Scroll sync and line numbers read as on until set.
 */
#include "app/document/ViewSettingsStore.h"

#include "app/platform/UserDefaults.h"

namespace vp::document::viewsettings {

ViewMode viewMode() {
    auto raw = UserDefaults::standard().getString(kViewModeKey);
    // A stored "Split" or "preview" is not a case name and so reads as split.
    return raw ? viewModeFromString(*raw).value_or(ViewMode::split) : ViewMode::split;
}

void setViewMode(ViewMode mode) {
    // The stored string is exactly toString, so viewMode reads the same mode back.
    UserDefaults::standard().setString(kViewModeKey, std::string(toString(mode)));
}

AppearanceMode appearanceMode() {
    auto raw = UserDefaults::standard().getString(kAppearanceModeKey);
    return raw ? appearanceModeFromString(*raw).value_or(AppearanceMode::system)
               : AppearanceMode::system;
}

void setAppearanceMode(AppearanceMode mode) {
    UserDefaults::standard().setString(kAppearanceModeKey, std::string(toString(mode)));
}

bool scrollSyncEnabled() {
    return UserDefaults::standard().boolOr(kScrollSyncKey, true);
}
void setScrollSyncEnabled(bool enabled) {
    UserDefaults::standard().setBool(kScrollSyncKey, enabled);
}
bool showLineNumbers() {
    return UserDefaults::standard().boolOr(kLineNumbersKey, true);
}
void setShowLineNumbers(bool show) {
    UserDefaults::standard().setBool(kLineNumbersKey, show);
}

} // namespace vp::document::viewsettings
