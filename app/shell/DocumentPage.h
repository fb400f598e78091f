#pragma once

#include "app/document/ContentView.h"

#include <gtkmm/box.h>
#include <memory>

namespace vp {
class Document;
}

namespace vp::shell {

// A tab's widget. It holds the page's root view, which goes with it: when the tab view
// lets go of a closed page, or its window goes with the page still in it. A page dragged
// to another window takes its view along.
class DocumentPage : public Gtk::Box {
public:
    explicit DocumentPage(std::shared_ptr<vp::Document> document);

    document::ContentView& view() { return view_; }

    // The view a tab's widget holds; nothing for any other widget.
    static document::ContentView* viewOf(GtkWidget* child);

private:
    document::ContentView view_;
};

} // namespace vp::shell
