/*
 * Reads and writes the print page settings through UserDefaults, clamping stored values into the
 * ranges PrintPageSettings declares. The one-argument load reads the standard defaults; the other
 * reads any defaults object given.
 */
#include "app/document/PrintSettingsStore.h"

#include "app/platform/UserDefaults.h"

#include <algorithm>
#include <cstdint>

namespace vp::document::printsettings {

render::PrintPageSettings load(double fontSize) {
    return load(fontSize, UserDefaults::standard());
}

render::PrintPageSettings load(double fontSize, const UserDefaults& defaults) {
    using S = render::PrintPageSettings;
    S settings;
    settings.fontSize = fontSize;
    // Clamped as int64_t before the cast to int, so a huge stored number becomes kMaxColumns
    // rather than wrapping.
    settings.columns = static_cast<int>(std::clamp<int64_t>(
        defaults.intOr(kColumnsKey, S::kDefaultColumns), S::kMinColumns, S::kMaxColumns));
    settings.landscape = defaults.boolOr(kLandscapeKey, S::kDefaultLandscape);
    settings.marginInches = std::clamp(defaults.doubleOr(kMarginKey, S::kDefaultMarginInches),
                                       S::kMinMarginInches, S::kMaxMarginInches);
    return settings;
}

// fontSize is not written; load takes it from its caller.
void store(const render::PrintPageSettings& settings) {
    auto& defaults = UserDefaults::standard();
    defaults.setInt(kColumnsKey, settings.columns);
    defaults.setBool(kLandscapeKey, settings.landscape);
    defaults.setDouble(kMarginKey, settings.marginInches);
}

} // namespace vp::document::printsettings
