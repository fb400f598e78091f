/*
 * Keeps the beacon switch: a real change is stored in user defaults under the beacon's enabled
 * key, turning it off also resets the beacon's counters, and stateLine gives the matching status
 * text.
 */
#include "app/services/PrivacyModel.h"

#include "app/platform/I18n.h"
#include "app/platform/UserDefaults.h"
#include "app/services/InstallBeacon.h"

namespace vp::services {

void PrivacyModel::setBeaconEnabled(bool enabled) {
    // A repeated value stops here, so neither the store nor the reset runs again.
    if (enabled == beaconEnabled_)
        return;
    beaconEnabled_ = enabled;
    beaconToggleChanged(enabled);
}

void PrivacyModel::beaconToggleChanged(bool enabled) {
    UserDefaults::standard().setBool(std::string(InstallBeacon::kEnabledKey), enabled);
    if (!enabled)
        InstallBeacon::resetCounters();
}

std::string PrivacyModel::stateLine(bool beaconEnabled) {
    return beaconEnabled ? _("On. One small note a day.") : _("Off. Nothing is sent.");
}

} // namespace vp::services
