#include "app/document/PrintSettingsStore.h"

#include "app/platform/UserDefaults.h"

namespace vp::document::printsettings {

render::PrintPageSettings load(double fontSize) {
    using S = render::PrintPageSettings;
    auto& defaults = UserDefaults::standard();
    S settings;
    settings.fontSize = fontSize;
    settings.columns = static_cast<int>(defaults.intOr(kColumnsKey, S::kDefaultColumns));
    settings.landscape = defaults.boolOr(kLandscapeKey, S::kDefaultLandscape);
    settings.marginInches = defaults.doubleOr(kMarginKey, S::kDefaultMarginInches);
    return settings;
}

void store(const render::PrintPageSettings& settings) {
    auto& defaults = UserDefaults::standard();
    defaults.setInt(kColumnsKey, settings.columns);
    defaults.setBool(kLandscapeKey, settings.landscape);
    defaults.setDouble(kMarginKey, settings.marginInches);
}

} // namespace vp::document::printsettings
