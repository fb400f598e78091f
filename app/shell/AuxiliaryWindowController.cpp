#include "app/shell/AuxiliaryWindowController.h"

#include "app/platform/MainQueue.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>
#include <gtkmm/windowcontrols.h>
#include <gtkmm/windowhandle.h>

// clang-format off
// After the gtkmm headers: Xlib's macros clash with theirs.
#include <gdk/x11/gdkx.h>
// clang-format on

namespace vp::shell {

AuxiliaryWindowController::AuxiliaryWindowController(Description description)
    : description_(std::move(description)),
      self_(std::make_shared<AuxiliaryWindowController*>(this)) {}

AuxiliaryWindowController::~AuxiliaryWindowController() {
    *self_ = nullptr;
    if (window_) {
        auto* window = window_;
        window_ = nullptr;
        window->hide();
        delete window;
    }
}

void AuxiliaryWindowController::show(bool takeFocus) {
    if (window_) {
        if (takeFocus)
            window_->present();
        return;
    }
    std::weak_ptr<AuxiliaryWindowController*> weak = self_;
    auto dismissClosure = [weak] {
        if (auto self = weak.lock(); self && *self)
            (*self)->dismiss();
    };
    Content content = description_.makeContent(dismissClosure);

    auto* window = new Gtk::Window();
    window->set_title(description_.title);
    window->set_resizable(description_.resizable);
    // Closing hides it, and the hidden window is forgotten (below).
    window->set_hide_on_close(true);
    window->add_css_class("vp-auxiliary-window");
    if (description_.hiddenTitle) {
        // No title bar: the content fills the window, can be dragged by its
        // background, and the close button floats over its top corner.
        auto* nothing = Gtk::make_managed<Gtk::Box>();
        nothing->set_visible(false);
        window->set_titlebar(*nothing);
        auto* overlay = Gtk::make_managed<Gtk::Overlay>();
        auto* handle = Gtk::make_managed<Gtk::WindowHandle>();
        handle->set_child(*content.widget);
        overlay->set_child(*handle);
        auto* controls = Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::START);
        controls->set_decoration_layout("close:");
        controls->set_halign(Gtk::Align::START);
        controls->set_valign(Gtk::Align::START);
        controls->set_margin(6);
        controls->add_css_class("vp-floating-controls");
        overlay->add_overlay(*controls);
        window->set_child(*overlay);
    } else {
        auto* header = Gtk::make_managed<Gtk::HeaderBar>();
        header->set_decoration_layout(":close");
        window->set_titlebar(*header);
        window->set_child(*content.widget);
    }

    if (content.onReturn || content.onEscape) {
        // Captured at the window, so a focused button cannot take Return for itself.
        auto keys = Gtk::EventControllerKey::create();
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->set_name("vp-window-keys");
        keys->signal_key_pressed().connect(
            [onReturn = content.onReturn, onEscape = content.onEscape](guint keyval, guint,
                                                                       Gdk::ModifierType state) {
                const auto modifiers =
                    state & (Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK |
                             Gdk::ModifierType::SHIFT_MASK);
                if (modifiers != Gdk::ModifierType(0))
                    return false;
                if (onReturn && (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter)) {
                    onReturn();
                    return true;
                }
                if (onEscape && keyval == GDK_KEY_Escape) {
                    onEscape();
                    return true;
                }
                return false;
            },
            false);
        window->add_controller(keys);
    }

    // The application runs on while one of these windows is open.
    if (GApplication* app = g_application_get_default();
        app && GTK_IS_APPLICATION(app) && g_application_get_is_registered(app))
        gtk_application_add_window(GTK_APPLICATION(app), window->gobj());
    window->signal_hide().connect([this, window] {
        if (window_ == window)
            forget();
    });
    window_ = window;
    if (takeFocus) {
        window->present();
        return;
    }
    // Mapped without asking for the focus; a user time of 0 tells the window manager not
    // to give it the focus either.
    gtk_widget_realize(GTK_WIDGET(window->gobj()));
    if (auto surface = window->get_surface(); surface && GDK_IS_X11_SURFACE(surface->gobj()))
        gdk_x11_surface_set_user_time(surface->gobj(), 0);
    window->set_visible(true);
}

void AuxiliaryWindowController::dismiss() {
    if (window_)
        window_->close();
}

void AuxiliaryWindowController::forget() {
    auto* window = window_;
    window_ = nullptr;
    // Freed a moment later, not from inside its own signal handler: a page
    // cross-fade or style transition still running would otherwise reach the
    // freed window on its next frame.
    Glib::signal_timeout().connect_once([window] { delete window; }, 1000);
}

} // namespace vp::shell
