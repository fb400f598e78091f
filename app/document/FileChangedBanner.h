#pragma once

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

namespace vp::document {

// The bar under the toolbar that says the file changed on disk while there
// are unsaved edits, with "Reload" and "Keep Mine"; or that the file was moved
// or deleted, with "Save Here". Slides in and out.
class FileChangedBanner : public Gtk::Revealer {
public:
    static constexpr unsigned kAnimationMs = 150;
    enum class Kind { changed, missing };

    FileChangedBanner();

    std::function<void()> onReload;
    std::function<void()> onKeepMine;
    std::function<void()> onSaveHere;

    void setVisible(bool visible);
    void show(Kind kind);
    bool isShown() const { return get_reveal_child(); }
    Kind kind() const { return kind_; }
    const Gtk::Label& message() const { return message_; }
    Gtk::Button& reloadButton() { return reload_; }
    Gtk::Button& keepMineButton() { return keepMine_; }
    Gtk::Button& saveHereButton() { return saveHere_; }

private:
    Gtk::Box box_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image icon_;
    Gtk::Label message_;
    Gtk::Box spacer_;
    Gtk::Button reload_;
    Gtk::Button keepMine_;
    Gtk::Button saveHere_;
    Kind kind_ = Kind::changed;
};

} // namespace vp::document
