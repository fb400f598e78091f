#pragma once

#include <functional>
#include <gdkmm/event.h>
#include <memory>
#include <sigc++/connection.h>
#include <sigc++/trackable.h>

namespace Gtk {
class Window;
} // namespace Gtk

namespace vp::shell {

// GTK's carets stop blinking after gtk-cursor-blink-timeout without input, and the
// source pane's drawn caret does too; WebKit's own caret blinks for as long as the page
// has focus. In the source pane that caret is transparent, yet under software
// rendering each of its blinks repaints the whole web view. So after the timeout,
// when the active page says its caret is one WebKit draws invisibly, the blink time is
// made so long that WebKit's caret stays as it is; the next key or click (seen before
// the web view sees it) gives GTK's setting back. Where the session switched blinking
// off, carets here never blink either, through a blink time too long to ever come.
// Trackable: the windows it watches may outlive it (they close after the application
// has shut down), and their handlers go with it, as do answers that come late.
class CaretBlinkRest : public sigc::trackable {
public:
    // Answers through the callback whether the active page's caret is invisible;
    // without an active page it answers nothing.
    using CaretQuery = std::function<void(std::function<void(bool invisible)>)>;

    explicit CaretBlinkRest(CaretQuery query);
    ~CaretBlinkRest();
    CaretBlinkRest(const CaretBlinkRest&) = delete;
    CaretBlinkRest& operator=(const CaretBlinkRest&) = delete;

    // Input in the window, and its becoming active or inactive, wakes the caret.
    void watch(Gtk::Window& window);
    // Input happened somewhere the controllers cannot see.
    void wake();
    bool resting() const { return resting_; }

private:
    bool onInput(const Glib::RefPtr<const Gdk::Event>& event);
    void schedule(int64_t delayUs);
    void timerFired();
    void rest();

    CaretQuery query_;
    int64_t lastInputUs_ = 0;
    uint64_t inputs_ = 0; // input since a query went out makes its answer stale
    bool resting_ = false;
    bool neverBlinks_ = false; // the session switched blinking off
    sigc::connection timer_;
};

} // namespace vp::shell
