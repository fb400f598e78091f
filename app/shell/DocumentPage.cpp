/*
 * The tab widget: a box whose only child is its content view's root widget. viewOf finds that view
 * again from a raw GtkWidget.
 */
#include "app/shell/DocumentPage.h"

namespace vp::shell {

DocumentPage::DocumentPage(std::shared_ptr<vp::Document> document) : view_(std::move(document)) {
    Gtk::Widget& root = view_.widget();
    root.set_hexpand(true);
    root.set_vexpand(true);
    append(root);
}

document::ContentView* DocumentPage::viewOf(GtkWidget* child) {
    // Goes through the gtkmm wrapper of the GObject. A widget that is not a DocumentPage, or a
    // null child, yields nullptr.
    auto* page =
        child ? dynamic_cast<DocumentPage*>(Glib::ObjectBase::_get_current_wrapper(G_OBJECT(child)))
              : nullptr;
    return page ? &page->view() : nullptr;
}

} // namespace vp::shell
