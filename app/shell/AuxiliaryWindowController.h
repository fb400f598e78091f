#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Widget;
class Window;
} // namespace Gtk

namespace vp::shell {

// One window that is not a document window (tutorial, help, report, privacy,
// what's new): built on first request, brought to the front when asked again,
// and forgotten when it closes, so the next request builds fresh content.
// Main thread only.
class AuxiliaryWindowController {
public:
    // What the window's content hands back to its host.
    struct Content {
        Gtk::Widget* widget = nullptr; // owned by the window once shown
        // Keys of the window as a whole: Return (the default action) and
        // Escape (the cancel action). Unset: the key is left alone.
        std::function<void()> onReturn;
        std::function<void()> onEscape;
    };
    struct Description {
        std::string title;
        // The title is hidden and the content reaches the top edge; only a
        // close button floats over it.
        bool hiddenTitle = false;
        bool resizable = false;
        // Builds the content; `dismiss` closes the window.
        std::function<Content(std::function<void()> dismiss)> makeContent;
    };

    explicit AuxiliaryWindowController(Description description);
    ~AuxiliaryWindowController();
    AuxiliaryWindowController(const AuxiliaryWindowController&) = delete;
    AuxiliaryWindowController& operator=(const AuxiliaryWindowController&) = delete;

    // Brings the open window to the front, or builds and shows a new one. Without
    // `takeFocus` a new window shows without taking the keyboard, and an open one is left
    // as it is (for a window that opens by itself while a person is typing elsewhere).
    void show(bool takeFocus = true);
    // Closes the open window, if any.
    void dismiss();
    // The open window, or nothing.
    Gtk::Window* window() const { return window_; }

private:
    void forget();

    Description description_;
    Gtk::Window* window_ = nullptr;
    // The dismiss closures hold the controller weakly through this token.
    std::shared_ptr<AuxiliaryWindowController*> self_;
};

} // namespace vp::shell
