#pragma once

#include "app/document/FindController.h"
#include "app/platform/I18n.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/searchentry.h>
#include <memory>
#include <sigc++/trackable.h>

namespace vp::document {

// The find bar of a document page: the search field, the match counter, previous
// and next, the "Aa" case switch and the close button. It shows the controller's
// state and hands what the person does back to it and to the root view. Trackable: the
// main-loop turns it waits for end with it.
class FindBarView : public sigc::trackable {
public:
    static constexpr const char* kPlaceholder = N_("Find");
    static constexpr const char* kPreviousTooltip = N_("Previous Match  Shift+Ctrl+G");
    static constexpr const char* kNextTooltip = N_("Next Match  Ctrl+G");
    static constexpr const char* kCloseTooltip = N_("Close Find Bar  Esc");

    explicit FindBarView(FindController& controller);
    ~FindBarView();
    FindBarView(const FindBarView&) = delete;
    FindBarView& operator=(const FindBarView&) = delete;

    std::function<void()> onDismiss;
    std::function<void()> onSubmitNext;
    std::function<void()> onSubmitPrevious;

    Gtk::Widget& widget() { return revealer_; }
    // Appears at once; leaves sliding up out of the top edge.
    void setShown(bool shown);
    // On the next turn of the main loop: the field takes the focus with its text selected.
    void focusField();
    // Shows the controller's current state.
    void update();

    Gtk::SearchEntry& field() { return field_; }
    Gtk::Label& counter() { return counter_; }
    Gtk::Button& previousButton() { return previous_; }
    Gtk::Button& nextButton() { return next_; }
    Gtk::Button& caseButton() { return case_; }
    Gtk::Button& closeButton() { return close_; }

private:
    void fieldChanged();
    bool keyPressed(guint keyval, Gdk::ModifierType state);
    // Whether the field's text is selected (all of it, or at least some of it).
    bool fieldHasSelection();
    void selectionMoved();
    void takeFocus();

    FindController& controller_;
    Gtk::Revealer revealer_;
    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::SearchEntry field_;
    Gtk::Label counter_;
    Gtk::Button previous_;
    Gtk::Button next_;
    Gtk::Button case_{"Aa"};
    Gtk::Box space_;
    Gtk::Button close_;
    bool updating_ = false;
    // The bar opened or was asked for again, and the person has not typed or clicked in the
    // field since: its text stays selected, so the next key replaces it. Another widget that
    // takes the primary selection (the page, with a selection of its own a moment later)
    // makes the field drop its selection; it is taken back.
    bool keepSelected_ = false;
    sigc::connection reselect_;
};

} // namespace vp::document
