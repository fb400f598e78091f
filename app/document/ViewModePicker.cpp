/*
 * Builds a row of three icon buttons from kEntries, one per view mode, and a click stores that
 * mode in the shared view settings. A click does not restyle the picker itself. Instead it listens
 * to UserDefaults changes and restyles its buttons when the view-mode key changes, so every open
 * picker shows the same selection. The destructor drops that connection so the handler no longer
 * reaches this picker.
 */
#include "app/document/ViewModePicker.h"

#include "app/document/ViewSettingsStore.h"
#include "app/platform/I18n.h"
#include "app/platform/UserDefaults.h"

#include <gtkmm/image.h>

namespace vp::document {

// N_ only marks the strings for translation; the constructor translates them with _ for the
// tooltips.
const std::array<ViewModePicker::Entry, 3> ViewModePicker::kEntries = {{
    {ViewMode::previewOnly, N_("Rendered Only  Ctrl+1"), "format-text-rich-symbolic"},
    {ViewMode::editorOnly, N_("Code Only  Ctrl+2"), "format-text-plaintext-symbolic"},
    {ViewMode::split, N_("Split View  Ctrl+3"), "view-dual-symbolic"},
}};

ViewModePicker::ViewModePicker() : Gtk::Box(Gtk::Orientation::HORIZONTAL, 1) {
    add_css_class("vp-view-mode-picker");
    set_valign(Gtk::Align::CENTER);
    for (size_t i = 0; i < kEntries.size(); ++i) {
        auto& button = buttons_[i];
        const ViewMode mode = kEntries[i].mode;
        auto* image = Gtk::make_managed<Gtk::Image>();
        image->set_from_icon_name(kEntries[i].icon);
        image->set_pixel_size(12);
        button.set_child(*image);
        button.set_tooltip_text(_(kEntries[i].help));
        button.set_size_request(26, 22);
        button.add_css_class("flat");
        button.add_css_class("vp-view-mode-button");
        // The accessible label is the untranslated help text up to the two spaces, so "Split View
        // Ctrl+3" gives "Split View".
        const std::string help = kEntries[i].help;
        Glib::Value<Glib::ustring> label;
        label.init(Glib::Value<Glib::ustring>::value_type());
        label.set(help.substr(0, help.find("  ")));
        button.update_property(Gtk::Accessible::Property::LABEL, label);
        // Captures the mode by value; the change signal, not the click, updates the buttons.
        button.signal_clicked().connect([mode] { viewsettings::setViewMode(mode); });
        append(button);
    }
    // Shows the stored mode from the start, before any change arrives.
    showSelected(viewsettings::viewMode());
    settingsConnection_ =
        UserDefaults::standard().signalChanged().connect([this](const std::string& key) {
            if (key == viewsettings::kViewModeKey)
                showSelected(viewsettings::viewMode());
        });
}

ViewModePicker::~ViewModePicker() {
    settingsConnection_.disconnect();
}

Gtk::Button& ViewModePicker::buttonFor(ViewMode mode) {
    for (size_t i = 0; i < kEntries.size(); ++i)
        if (kEntries[i].mode == mode)
            return buttons_[i];
    // Falls back to the last button, the split view, when no entry has the mode.
    return buttons_.back();
}

void ViewModePicker::showSelected(ViewMode mode) {
    for (size_t i = 0; i < kEntries.size(); ++i) {
        // The matching button gets the "selected" CSS class and every other button loses it.
        if (kEntries[i].mode == mode)
            buttons_[i].add_css_class("selected");
        else
            buttons_[i].remove_css_class("selected");
    }
}

} // namespace vp::document
