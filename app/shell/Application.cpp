#include "app/shell/Application.h"

#include <gtkmm.h>

namespace vp::shell {

int runApplication(int argc, char** argv) {
    // The document window arrives with the document machinery; until then an empty window.
    auto app = Gtk::Application::create("com.vellapane.Vellapane", Gio::Application::Flags::HANDLES_OPEN);
    app->signal_activate().connect([app] {
        auto* window = new Gtk::ApplicationWindow();
        window->set_title("Vellapane");
        window->set_default_size(1200, 800);
        app->add_window(*window);
        window->signal_hide().connect([window] { delete window; });
        window->present();
    });
    return app->run(argc, argv);
}

} // namespace vp::shell
