#pragma once

#include <functional>
#include <gtkmm/box.h>
#include <string>
#include <vector>

namespace Gtk {
class Button;
}

namespace vp::shell {

// The what's-new window's content: the release caption, seven highlights and
// a "Start Writing" button that closes the window.
class WhatsNewView : public Gtk::Box {
public:
    struct Highlight {
        std::string id; // a fresh random UUID per row and view
        std::string icon;
        std::string title;
        std::string description;
    };

    // Without `onDismiss`, finishing closes the window that holds the view.
    explicit WhatsNewView(std::function<void()> onDismiss);

    const std::vector<Highlight>& highlights() const { return highlights_; }
    // "Start Writing" and Return.
    void finish();
    Gtk::Button& startButton() { return *start_; }
    // "Full story: " followed by the changelog's host and path.
    static std::string footerText();

private:
    std::function<void()> onDismiss_;
    std::vector<Highlight> highlights_;
    Gtk::Button* start_ = nullptr;
};

} // namespace vp::shell
