/*
 * Builds the small widgets that the guidance views assemble: styled labels, eyebrow lines, chips,
 * icons, spacers, filled rectangles and boxes. Each builder creates its widget with
 * Gtk::make_managed, so the widget belongs to the container it is appended to. The builders set
 * only layout and style-class properties and leave the look to the style sheet.
 */
#include "app/shell/GuidanceWidgets.h"

#include "app/shell/AppStyle.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace vp::shell::guidance {

Gtk::Label* label(const Glib::ustring& text, std::initializer_list<const char*> classes,
                  bool wrap) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    for (const char* c : classes)
        l->add_css_class(c);
    // The text is aligned to the left edge of whatever width the label gets, instead of being
    // centred.
    l->set_xalign(0);
    if (wrap) {
        l->set_wrap(true);
        l->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        // Wraps at the width it is given rather than widening the window.
        l->set_max_width_chars(20);
    }
    return l;
}

Gtk::Label* eyebrow(const Glib::ustring& text, double size, const char* tint) {
    auto* l = Gtk::make_managed<Gtk::Label>();
    setEyebrowText(*l, text, size, tint);
    l->set_xalign(0);
    return l;
}

Gtk::Label* chip(const Glib::ustring& text, const char* chipClass) {
    auto* l = Gtk::make_managed<Gtk::Label>(text);
    l->add_css_class("vp-chip");
    l->add_css_class(chipClass);
    l->set_valign(Gtk::Align::CENTER);
    return l;
}

Gtk::Image* icon(const char* name, int pixelSize, std::initializer_list<const char*> classes) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(name);
    image->set_pixel_size(pixelSize);
    for (const char* c : classes)
        image->add_css_class(c);
    return image;
}

Gtk::Widget* flexibleSpace(Gtk::Orientation orientation, int minimum) {
    auto* space = Gtk::make_managed<Gtk::Box>();
    if (orientation == Gtk::Orientation::VERTICAL) {
        space->set_vexpand(true);
        // -1 leaves the cross direction to the content, so only the expanding direction gets the
        // minimum.
        space->set_size_request(-1, minimum);
    } else {
        space->set_hexpand(true);
        space->set_size_request(minimum, -1);
    }
    return space;
}

Gtk::Widget* rule(int width, int height, const char* cssClass) {
    auto* r = Gtk::make_managed<Gtk::Box>();
    r->set_size_request(width, height);
    r->add_css_class("vp-fill");
    r->add_css_class(cssClass);
    // A fixed width pins the rectangle to the start, so it keeps that width instead of stretching.
    // A width of -1 lets it fill the row, as the help card's separators do.
    if (width >= 0)
        r->set_halign(Gtk::Align::START);
    return r;
}

Gtk::Box* stack(Gtk::Orientation orientation, int spacing) {
    return Gtk::make_managed<Gtk::Box>(orientation, spacing);
}

} // namespace vp::shell::guidance
