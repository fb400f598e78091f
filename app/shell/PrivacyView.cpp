#include "app/shell/PrivacyView.h"

#include "app/shell/AppStyle.h"

#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace vp::shell {
namespace {

constexpr const char* kExplanation =
    "Once a day, Vellapane sends a small anonymous note so I can tell how many people actually "
    "use it: a random ID created on this computer, the app version, your Linux major version, and "
    "counts of how often you opened a document, switched view modes, exported, printed, or used "
    "Quick Look.\n\nIt never sends your documents, file names, folder names, paths, or anything "
    "you search for. The random ID is not tied to you, your computer's hardware, or any "
    "account.\n\nYou can turn this off completely \u2014 off means nothing is sent at all.";

} // namespace

PrivacyView::PrivacyView(std::function<void()> onDismiss, bool beaconEnabled)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 18), onDismiss_(std::move(onDismiss)),
      model_(beaconEnabled) {
    installAppStyle();
    add_css_class("vp-privacy-view");
    set_size_request(480, 420);

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    auto* eyebrow = Gtk::make_managed<Gtk::Label>();
    eyebrow->set_xalign(0);
    setEyebrowText(*eyebrow, "Privacy & data", 10, "tertiary");
    header->append(*eyebrow);
    header->append(*styledLabel("What Vellapane sends", {"vp-title", "vp-privacy-title"}));
    append(*header);

    append(*styledLabel(kExplanation, {"vp-body", "vp-explanation"}));
    append(*Gtk::make_managed<Gtk::Separator>());

    auto* switchLabel = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    switchLabel->append(*styledLabel("Send anonymous usage data", {"vp-switch-title"}));
    state_.set_xalign(0);
    state_.add_css_class("vp-switch-detail");
    switchLabel->append(state_);
    switch_.set_child(*switchLabel);
    switch_.set_active(beaconEnabled);
    state_.set_text(services::PrivacyModel::stateLine(beaconEnabled));
    switch_.signal_toggled().connect([this] {
        model_.setBeaconEnabled(switch_.get_active());
        state_.set_text(services::PrivacyModel::stateLine(model_.beaconEnabled()));
    });
    append(switch_);

    append(
        *styledLabel("Problem reports are separate and only ever sent when you write one and press "
                     "Send.",
                     {"vp-footnote"}));

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_vexpand(true);
    append(*spacer);

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    auto* push = Gtk::make_managed<Gtk::Box>();
    push->set_hexpand(true);
    row->append(*push);
    done_.set_label("Done");
    done_.add_css_class("vella-cta");
    done_.signal_clicked().connect([this] { close(); });
    row->append(done_);
    append(*row);

    // "Done" is the default button: Return closes, wherever the focus is.
    auto shortcuts = Gtk::ShortcutController::create();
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
