#pragma once

#include <functional>
#include <gtkmm/box.h>
#include <string>
#include <vector>

namespace Gtk {
class Button;
class ScrolledWindow;
} // namespace Gtk

namespace vp::shell {

// The help window's content: a fixed quick-reference page of shortcuts and
// tips with a close mark and a Close button; no state.
class HelpView : public Gtk::Box {
public:
    struct ShortcutRow {
        std::string key;
        std::string title;
        std::string description;
    };
    struct Tip {
        std::string title;
        std::string text;
    };
    static const std::vector<ShortcutRow>& shortcutRows();
    static const std::vector<Tip>& tips();

    explicit HelpView(std::function<void()> dismiss);

    void dismiss() { dismiss_(); }
    Gtk::Button& closeMark() { return *closeMark_; }
    Gtk::Button& closeButton() { return *closeButton_; }
    Gtk::ScrolledWindow& scrollArea() { return *scroll_; }

private:
    std::function<void()> dismiss_;
    Gtk::Button* closeMark_ = nullptr;
    Gtk::Button* closeButton_ = nullptr;
    Gtk::ScrolledWindow* scroll_ = nullptr;
};

} // namespace vp::shell
