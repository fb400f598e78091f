#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <functional>

namespace vp::document {

// The bar under the toolbar that says the file changed on disk while there
// are unsaved edits, with "Reload" and "Keep Mine". Slides in and out.
class FileChangedBanner : public Gtk::Revealer {
public:
    static constexpr unsigned kAnimationMs = 150;

    FileChangedBanner();

    std::function<void()> onReload;
    std::function<void()> onKeepMine;

    void setVisible(bool visible);
    bool isShown() const { return get_reveal_child(); }
    Gtk::Button& reloadButton() { return reload_; }
    Gtk::Button& keepMineButton() { return keepMine_; }

private:
    Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image icon_;
    Gtk::Label message_;
    Gtk::Box spacer_;
    Gtk::Button reload_;
    Gtk::Button keepMine_;
};

} // namespace vp::document
