/*
 * A revealer that slides down a warning bar in one of two layouts: for Kind::changed it offers
 * Reload and Keep Mine, for the other kind only Save Here. Each button calls its optional
 * callback, and a click with no callback set does nothing. show picks the layout and reveals the
 * bar, and setVisible also makes Reload the window's default widget while the changed layout is
 * showing.
 */
#include "app/document/FileChangedBanner.h"

#include "app/platform/I18n.h"

#include <gtkmm/window.h>

namespace vp::document {

FileChangedBanner::FileChangedBanner() {
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    set_transition_duration(kAnimationMs);
    set_reveal_child(false);

    box_.add_css_class("vp-file-changed-banner");
    icon_.set_from_icon_name("dialog-warning-symbolic");
    icon_.add_css_class("vp-warning-icon");
    // This text matches the changed layout; show sets the message again for each kind.
    message_.set_text(_("This file changed on disk, and you have unsaved edits."));
    message_.add_css_class("vp-banner-text");
    message_.set_xalign(0);
    message_.set_ellipsize(Pango::EllipsizeMode::END);
    spacer_.set_hexpand(true);
    reload_.set_label(_("Reload"));
    reload_.add_css_class("suggested-action");
    keepMine_.set_label(_("Keep Mine"));
    saveHere_.set_label(_("Save Here"));
    // Save Here stays hidden until show is called with a kind other than changed.
    saveHere_.set_visible(false);
    for (auto* b : {&reload_, &keepMine_, &saveHere_})
        b->add_css_class("vp-small-control");
    box_.set_valign(Gtk::Align::CENTER);
    box_.append(icon_);
    box_.append(message_);
    box_.append(spacer_);
    box_.append(reload_);
    box_.append(keepMine_);
    box_.append(saveHere_);
    set_child(box_);

    // Callbacks are checked at click time, so they can be assigned at any point after
    // construction.
    reload_.signal_clicked().connect([this] {
        if (onReload)
            onReload();
    });
    keepMine_.signal_clicked().connect([this] {
        if (onKeepMine)
            onKeepMine();
    });
    saveHere_.signal_clicked().connect([this] {
        if (onSaveHere)
            onSaveHere();
    });
}

void FileChangedBanner::show(Kind kind) {
    kind_ = kind;
    const bool changed = kind == Kind::changed;
    message_.set_text(changed ? _("This file changed on disk, and you have unsaved edits.")
                              : _("This file was moved or deleted. Your text is kept here."));
    reload_.set_visible(changed);
    keepMine_.set_visible(changed);
    saveHere_.set_visible(!changed);
    setVisible(true);
}

void FileChangedBanner::setVisible(bool visible) {
    set_reveal_child(visible);
    // Return presses "Reload" while the banner is up, unless the focused widget takes the key.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) {
        // Hiding unsets the default only when it is still reload_, so a default set elsewhere is
        // left alone; outside a window nothing changes.
        if (visible && kind_ == Kind::changed)
            window->set_default_widget(reload_);
        else if (window->get_default_widget() == &reload_)
            window->unset_default_widget();
    }
}

} // namespace vp::document
