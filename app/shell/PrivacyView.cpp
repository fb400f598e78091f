/*
 * Builds the privacy view from its layout resource and keeps the beacon switch and its state line
 * in step with a PrivacyModel. Each toggle writes to the model first and then reads the model back
 * for the state line. Done and the Return key close through one path, and a host's onDismiss comes
 * before closing the window.
 */
#include "app/shell/PrivacyView.h"

#include "app/shell/AppStyle.h"
#include "app/shell/ShellResources.h"
#include "app/shell/ViewLayout.h"

#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace vp::shell {

PrivacyView::PrivacyView(std::function<void()> onDismiss, bool beaconEnabled)
    : onDismiss_(std::move(onDismiss)), model_(beaconEnabled) {
    installAppStyle();
    auto ui = loadViewLayout(*this, kPrivacyViewResource);
    auto* eyebrow = ui->get_widget<Gtk::Label>("eyebrow");
    setEyebrowText(*eyebrow, eyebrow->get_text(), 10, "tertiary");
    switch_ = ui->get_widget<Gtk::CheckButton>("beacon-switch");
    state_ = ui->get_widget<Gtk::Label>("state");
    done_ = ui->get_widget<Gtk::Button>("done");

    // Set before the toggled handler is connected, so the first value does not write back into the
    // model.
    switch_->set_active(beaconEnabled);
    state_->set_text(services::PrivacyModel::stateLine(beaconEnabled));
    switch_->signal_toggled().connect([this] {
        model_.setBeaconEnabled(switch_->get_active());
        state_->set_text(services::PrivacyModel::stateLine(model_.beaconEnabled()));
    });
    done_->signal_clicked().connect([this] { close(); });

    // "Done" is the default button: Return closes, wherever the focus is.
    auto shortcuts = Gtk::ShortcutController::create();
    // Capture phase lets the view take Return before a focused child, such as the check button,
    // acts on it.
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("Return|KP_Enter"),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            close();
            return true;
        })));
    add_controller(shortcuts);
}

void PrivacyView::close() {
    if (onDismiss_) {
        onDismiss_();
        return;
    }
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
        window->close();
}

} // namespace vp::shell
