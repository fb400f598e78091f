/*
 * Builds the find bar row inside a revealer and connects it to a FindController. Typing sends the
 * field's text to setQuery and the case button toggles case sensitivity. Return, Shift+Return, the
 * arrow buttons, Escape and the close button call the view's callbacks. update() copies the
 * controller's query, status text, match count and case state back into the widgets, and sets
 * updating_ while it does so, so writing the text back does not loop into setQuery. keepSelected_
 * keeps the field's text selected after focusField until the person types or clicks; if another
 * widget drops that selection, it is taken back on an idle turn.
 */
#include "app/document/FindBarView.h"

#include "app/platform/I18n.h"
#include "common/Utf16.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>

namespace vp::document {
namespace {

// Keys that only change how the next key acts; they must not end the keep-selected period, so
// Shift plus a letter still replaces the text.
bool isModifierKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
    case GDK_KEY_Super_L:
    case GDK_KEY_Super_R:
    case GDK_KEY_ISO_Level3_Shift:
    case GDK_KEY_Caps_Lock:
        return true;
    default:
        return false;
    }
}

} // namespace

FindBarView::FindBarView(FindController& controller) : controller_(controller) {
    row_.add_css_class("vp-find-bar");
    row_.set_valign(Gtk::Align::CENTER);

    // The search entry is no GtkEntry: its placeholder is only reachable as a property.
    g_object_set(field_.gobj(), "placeholder-text", _(kPlaceholder), nullptr);
    field_.add_css_class("vp-find-field");
    field_.set_size_request(240, 22);
    field_.set_valign(Gtk::Align::CENTER);
    // signal_changed also fires for the set_text in update(), which fieldChanged ignores through
    // updating_.
    field_.signal_changed().connect([this] { fieldChanged(); });
    // Return steps (Shift+Return backwards) and Escape closes, before the entry's own handling.
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase this controller sees keys before the entry does, so when keyPressed
    // returns true the entry never handles the key.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return keyPressed(keyval, state); },
        false);
    field_.add_controller(keys);
    // Both the caret and the selection bound report moves, so losing the selection at either end
    // is caught.
    field_.property_cursor_position().signal_changed().connect([this] { selectionMoved(); });
    field_.property_selection_bound().signal_changed().connect([this] { selectionMoved(); });
    // A click in the field places the caret where the person wants it.
    auto click = Gtk::GestureClick::create();
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Ending keepSelected_ here stops selectionMoved from selecting everything again after the
    // click.
    click->signal_pressed().connect([this](int, double, double) { keepSelected_ = false; });
    field_.add_controller(click);

    counter_.add_css_class("vp-find-status");
    counter_.set_size_request(76, -1);
    counter_.set_xalign(0);
    counter_.set_single_line_mode(true);

    // A null icon or tooltip leaves that part unset; this way the case button keeps its "Aa"
    // label.
    auto setUpButton = [](Gtk::Button& button, const char* icon, const char* tooltip, int width,
                          int height) {
        if (icon)
            button.set_icon_name(icon);
        if (tooltip)
            button.set_tooltip_text(_(tooltip));
        button.set_has_frame(false);
        // The buttons do not take the focus when clicked, so the field keeps it.
        button.set_focus_on_click(false);
        button.add_css_class("vp-find-button");
        button.set_size_request(width, height);
        button.set_valign(Gtk::Align::CENTER);
    };
    setUpButton(previous_, "go-up-symbolic", kPreviousTooltip, 24, 22);
    setUpButton(next_, "go-down-symbolic", kNextTooltip, 24, 22);
    setUpButton(case_, nullptr, nullptr, 24, 22);
    case_.add_css_class("vp-find-case");
    setUpButton(close_, "window-close-symbolic", kCloseTooltip, 22, 20);
    close_.add_css_class("vp-find-close");
    previous_.signal_clicked().connect([this] {
        if (onSubmitPrevious)
            onSubmitPrevious();
    });
    next_.signal_clicked().connect([this] {
        if (onSubmitNext)
            onSubmitNext();
    });
    // Only the controller is toggled here; the button's "on" class changes at the next update().
    case_.signal_clicked().connect(
        [this] { controller_.setCaseSensitive(!controller_.caseSensitive()); });
    close_.signal_clicked().connect([this] {
        if (onDismiss)
            onDismiss();
    });
    space_.set_hexpand(true);

    row_.append(field_);
    row_.append(counter_);
    row_.append(previous_);
    row_.append(next_);
    row_.append(case_);
    row_.append(space_);
    row_.append(close_);

    revealer_.set_child(row_);
    revealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
    revealer_.set_reveal_child(false);
    // Starts unrevealed and invisible, so it takes no space until setShown(true).
    revealer_.set_visible(false);
    // Hides the revealer once its slide-out has finished, but not if it was asked to show again in
    // the meantime.
    revealer_.property_child_revealed().signal_changed().connect([this] {
        if (!revealer_.get_child_revealed() && !revealer_.get_reveal_child())
            revealer_.set_visible(false);
    });
    // Fills the widgets from the controller's state before anything is shown.
    update();
}

FindBarView::~FindBarView() {
    // Disconnecting the pending idle reselect keeps it from running on a destroyed field, since
    // that lambda is not tracked.
    reselect_.disconnect();
}

void FindBarView::setShown(bool shown) {
    if (shown == revealer_.get_reveal_child())
        return;
    // A zero duration makes the bar appear at once; 150 ms on hiding gives the upward slide.
    revealer_.set_transition_duration(shown ? 0 : 150);
    // The bar is made visible before it is revealed; on hiding it stays visible until the
    // child-revealed handler sees the transition end.
    if (shown)
        revealer_.set_visible(true);
    revealer_.set_reveal_child(shown);
}

void FindBarView::focusField() {
    // Bound with mem_fun to this trackable object, so the idle call is dropped if the bar is
    // destroyed first.
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &FindBarView::takeFocus));
}

void FindBarView::takeFocus() {
    // Without a root the field is not in a window and cannot take the focus.
    if (!field_.get_root())
        return;
    field_.grab_focus();
    field_.select_region(0, -1);
    keepSelected_ = true;
}

bool FindBarView::fieldHasSelection() {
    int start = 0, end = 0;
    return field_.get_selection_bounds(start, end);
}

void FindBarView::selectionMoved() {
    // Reselects only during the keep-selected period, never while update() writes the text, never
    // twice at once, and only when the selection is really gone and there is text to select.
    if (!keepSelected_ || updating_ || reselect_.connected() || fieldHasSelection() ||
        field_.get_text().empty())
        return;
    // Not from inside the field's own handler that just dropped it.
    reselect_ = Glib::signal_idle().connect([this] {
        if (keepSelected_ && !fieldHasSelection())
            field_.select_region(0, -1);
        // Returning false runs the idle handler once.
        return false;
    });
}

void FindBarView::update() {
    const std::string query = utf16::toUtf8(controller_.query());
    // Rewrites the text only when it really differs, so the caret and selection survive updates
    // that change only the match count.
    if (field_.get_text().raw() != query) {
        updating_ = true;
        field_.set_text(query);
        // Puts the caret at the end of the new text.
        field_.set_position(-1);
        updating_ = false;
    }
    counter_.set_text(controller_.statusText());
    const bool hasMatches = !controller_.editorMatches().empty();
    // An empty query never gets the "no-matches" mark, even though it has no matches.
    if (!controller_.query().empty() && !hasMatches)
        counter_.add_css_class("no-matches");
    else
        counter_.remove_css_class("no-matches");
    // Previous and next are dimmed when there are no matches, where the controller's next and
    // previous would do nothing.
    previous_.set_sensitive(hasMatches);
    next_.set_sensitive(hasMatches);
    if (controller_.caseSensitive())
        case_.add_css_class("on");
    else
        case_.remove_css_class("on");
}

void FindBarView::fieldChanged() {
    if (updating_)
        return;
    // The controller works in UTF-16; setQuery itself ignores a query equal to the current one.
    controller_.setQuery(utf16::fromUtf8(field_.get_text().raw()));
}

bool FindBarView::keyPressed(guint keyval, Gdk::ModifierType state) {
    // Any key that is not a modifier, including Return and Escape, ends the keep-selected period.
    if (keepSelected_ && !isModifierKey(keyval)) {
        // The first key after opening replaces the whole text, whatever took the selection.
        keepSelected_ = false;
        // If another widget took the selection, it is restored so the typed character replaces the
        // whole old query.
        if (!fieldHasSelection())
            field_.select_region(0, -1);
    }
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        // Tests only the Shift bit, so Shift still counts when other modifiers are held with it.
        if ((state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK) {
            if (onSubmitPrevious)
                onSubmitPrevious();
        } else if (onSubmitNext) {
            onSubmitNext();
        }
        // Handled keys return true so the entry never sees them; all others go on to the entry.
        return true;
    case GDK_KEY_Escape:
        if (onDismiss)
            onDismiss();
        return true;
    default:
        return false;
    }
}

} // namespace vp::document
