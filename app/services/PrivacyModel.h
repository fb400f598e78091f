#pragma once

#include <string>

namespace vp::services {

// The privacy window's one switch: every flip is stored at once, and turning
// the beacon off deletes the counts not yet sent. Main thread.
class PrivacyModel {
public:
    explicit PrivacyModel(bool beaconEnabled) : beaconEnabled_(beaconEnabled) {}

    bool beaconEnabled() const { return beaconEnabled_; }
    // Stores the new value; does nothing when it is the current one.
    void setBeaconEnabled(bool enabled);
    void beaconToggleChanged(bool enabled);

    static std::string stateLine(bool beaconEnabled);

private:
    bool beaconEnabled_;
};

} // namespace vp::services
