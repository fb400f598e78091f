#pragma once

#include "app/document/ViewSettings.h"

#include <array>
#include <gtkmm/box.h>
#include <gtkmm/button.h>

namespace vp::document {

// The three view-mode buttons of the header bar. Pressing one writes the
// shared setting; every window follows the setting, so this one does too.
class ViewModePicker : public Gtk::Box {
public:
    ViewModePicker();
    ~ViewModePicker() override;

    Gtk::Button& buttonFor(ViewMode mode);
    void showSelected(ViewMode mode);

private:
    struct Entry {
        ViewMode mode;
        const char* help;
        const char* icon;
    };
    static const std::array<Entry, 3> kEntries;
    std::array<Gtk::Button, 3> buttons_;
    sigc::connection settingsConnection_;
};

} // namespace vp::document
