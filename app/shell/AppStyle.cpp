/*
 * Installs the application's style sheets on the default display, once per process: a light
 * palette at application priority and a dark palette one step above it, which is added or removed
 * whenever the Adwaita style manager's dark flag changes. It also registers the bundled resources,
 * so the icon theme can find the application icon. Separately, it styles "eyebrow" labels with
 * capitalised text and an absolute Pango size.
 */
#include "app/shell/AppStyle.h"

#include "app/shell/ShellResources.h"

#include <adwaita.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>
#include <pango/pango-attributes.h>

namespace vp::shell {
namespace {

// The dark palette sits above the light one only while the application is dark.
void followDarkSetting(const Glib::RefPtr<Gtk::CssProvider>& dark) {
    auto display = Gdk::Display::get_default();
    // Removing before any add keeps at most one registration of the dark provider, however many
    // notifications arrive.
    Gtk::StyleContext::remove_provider_for_display(display, dark);
    if (adw_style_manager_get_dark(adw_style_manager_get_default()))
        Gtk::StyleContext::add_provider_for_display(display, dark,
                                                    GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

} // namespace

void installAppStyle() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Must come before the resource loads and icon paths below, which read from these resources.
    registerShellResources();
    // The application's icon is found installed or not.
    Gtk::IconTheme::get_for_display(Gdk::Display::get_default())
        ->add_resource_path("/com/vellapane/Vellapane/icons");
    Gtk::Window::set_default_icon_name("com.vellapane.Vellapane");
    auto light = Gtk::CssProvider::create();
    light->load_from_resource(kStyleResource);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), light,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Kept for the life of the process, like the display it styles.
    auto* dark = new Glib::RefPtr<Gtk::CssProvider>(Gtk::CssProvider::create());
    (*dark)->load_from_resource(kDarkStyleResource);
    // Applied now because the notify signal only reports later changes.
    followDarkSetting(*dark);
    g_signal_connect(adw_style_manager_get_default(), "notify::dark",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer provider) {
                         // The user data is the heap RefPtr, which is never freed, so it stays
                         // valid for every notification.
                         followDarkSetting(*static_cast<Glib::RefPtr<Gtk::CssProvider>*>(provider));
                     }),
                     dark);
}

void setEyebrowText(Gtk::Label& label, const Glib::ustring& text, double size, const char* tint) {
    label.set_text(text.uppercase());
    label.add_css_class("eyebrow");
    label.add_css_class(tint);
    // The size is in pixels scaled to Pango units, e.g. 11.0 becomes 11 × 1024 = 11264.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes,
                           pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
    gtk_label_set_attributes(label.gobj(), attributes);
    // The label holds its own reference to the list, so this one is dropped.
    pango_attr_list_unref(attributes);
}

} // namespace vp::shell
