#include "app/shell/MenuCommands.h"

#include "app/document/WindowActionRegistry.h"
#include "app/shell/DocumentWindow.h"

#include <gtkmm/window.h>
#include <webkit/webkit.h>

namespace vp::shell {
namespace {

using Actions = document::WindowActionRegistry::Actions;

// A key pressed in a window that is not a document window (report, help, print preview, a
// dialog) belongs to that window alone, never to a document behind it. The menu bar is
// only on document windows, so a command chosen from it always comes from one.
bool fromAnotherWindow(Gtk::Application& app) {
    auto* window = app.get_active_window();
    return window && !dynamic_cast<DocumentWindow*>(window);
}

// Looked up afresh for every command; the copy is called, so an action may close its own page.
std::optional<document::WindowActionRegistry::Actions> documentActions(Gtk::Application& app) {
    if (fromAnotherWindow(app))
        return std::nullopt;
    return document::WindowActionRegistry::shared().actionsForKeyOrMainWindow();
}

template <typename Call> void withFocusedDocument(Gtk::Application& app, Call call) {
    if (auto actions = documentActions(app))
        call(*actions);
}

Gtk::Widget* focusedWidget(Gtk::Application& app) {
    auto* window = app.get_active_window();
    return window ? window->get_focus() : nullptr;
}

// The web view that holds the focus, when one does.
WebKitWebView* focusedWebView(Gtk::Widget* focus) {
    for (GtkWidget* w = focus ? focus->gobj() : nullptr; w; w = gtk_widget_get_parent(w))
        if (WEBKIT_IS_WEB_VIEW(w))
            return WEBKIT_WEB_VIEW(w);
    return nullptr;
}

// Cut, Copy, Paste and Select All for whatever has the focus.
void editFocused(Gtk::Application& app, const char* webCommand, const char* widgetAction) {
    Gtk::Widget* focus = focusedWidget(app);
    if (!focus)
        return;
    if (WebKitWebView* web = focusedWebView(focus))
        webkit_web_view_execute_editing_command(web, webCommand);
    else
        focus->activate_action(widgetAction);
}

// Outside a document window, or without one, undo belongs to the focused text field.
void undoOrRedo(Gtk::Application& app, bool redo) {
    if (auto actions = documentActions(app)) {
        (redo ? actions->performRedo : actions->performUndo)();
        return;
    }
    if (Gtk::Widget* focus = focusedWidget(app))
        focus->activate_action(redo ? "text.redo" : "text.undo");
}

} // namespace

void installMenuCommands(Gtk::Application& app) {
    app.add_action("undo", [&app] { undoOrRedo(app, false); });
    app.add_action("redo", [&app] { undoOrRedo(app, true); });
    app.add_action("cut",
                   [&app] { editFocused(app, WEBKIT_EDITING_COMMAND_CUT, "clipboard.cut"); });
    app.add_action("copy",
                   [&app] { editFocused(app, WEBKIT_EDITING_COMMAND_COPY, "clipboard.copy"); });
    app.add_action("paste",
                   [&app] { editFocused(app, WEBKIT_EDITING_COMMAND_PASTE, "clipboard.paste"); });
    app.add_action("select-all", [&app] {
        editFocused(app, WEBKIT_EDITING_COMMAND_SELECT_ALL, "selection.select-all");
    });
    app.add_action("find",
                   [&app] { withFocusedDocument(app, [](Actions& a) { a.toggleFind(); }); });
    app.add_action("find-next",
                   [&app] { withFocusedDocument(app, [](Actions& a) { a.findNext(); }); });
    app.add_action("find-previous",
                   [&app] { withFocusedDocument(app, [](Actions& a) { a.findPrevious(); }); });
    app.add_action("print",
                   [&app] { withFocusedDocument(app, [](Actions& a) { a.exportPDF(); }); });
    app.add_action("export-html",
                   [&app] { withFocusedDocument(app, [](Actions& a) { a.exportHTML(); }); });
    app.add_action_with_parameter(
        "format", Glib::VARIANT_TYPE_STRING, [&app](const Glib::VariantBase& value) {
            const auto name =
                Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
            if (auto action = document::formattingActionFromString(name.raw()))
                withFocusedDocument(app, [action](Actions& a) { a.format(*action); });
        });
}

} // namespace vp::shell
