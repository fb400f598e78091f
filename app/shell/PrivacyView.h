#pragma once

#include "app/services/PrivacyModel.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>

namespace vp::shell {

// The content of the privacy window (480 x 420): what the usage beacon sends
// and the switch that turns it off. The host gives the switch's first value
// (InstallBeacon::isEnabled()) and closes the window from onDismiss; without
// onDismiss the view closes the window it sits in.
class PrivacyView : public Gtk::Box {
public:
    PrivacyView(std::function<void()> onDismiss, bool beaconEnabled);

    void close();

    services::PrivacyModel& model() { return model_; }
    Gtk::CheckButton& beaconSwitch() { return *switch_; }
    Gtk::Label& stateLabel() { return *state_; }
    Gtk::Button& doneButton() { return *done_; }

private:
    std::function<void()> onDismiss_;
    services::PrivacyModel model_;
    // Laid out in privacy-view.ui; children of this view.
    Gtk::CheckButton* switch_;
    Gtk::Label* state_;
    Gtk::Button* done_;
};

} // namespace vp::shell
