/*
 * Shows the file choosers and message dialogs of the document machinery, and turns each answer
 * into a typed callback. Choosers go through run, which ties a native chooser's lifetime to its
 * one response handler. Questions and errors go through message, which builds a libadwaita message
 * dialog from pairs of response id and label, keeps the parent window alive until the dialog is
 * finalized, and hands the chosen id to a callback held on the heap. The public functions only
 * pick headings, labels, the default and close responses and the button appearances, and map the
 * id strings back to enums or booleans.
 */
#include "app/document/DocumentDialogs.h"

#include "app/document/DocumentTypes.h"
#include "app/platform/FileListPaths.h"
#include "app/platform/I18n.h"
#include "common/StringFormat.h"

#include <adwaita.h>
#include <gtkmm.h>

namespace vp::documentdialogs {
namespace {

// Every entry of kDocumentTypes adds both its content type and its extension pattern. With the
// three entries this matches "*.md", "*.markdown" and "*.txt"; text/markdown is simply added
// twice.
Glib::RefPtr<Gtk::FileFilter> textFilter() {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(_("Markdown and text"));
    for (const auto& type : kDocumentTypes) {
        filter->add_mime_type(std::string(type.mimeType));
        filter->add_pattern("*." + std::string(type.extension));
    }
    return filter;
}

// Keeps a native chooser alive until it answers.
void run(const Glib::RefPtr<Gtk::FileChooserNative>& chooser, std::function<void(int)> onResponse) {
    // The connection is kept on the heap so the handler can reach its own connection. The lambda
    // stored in the signal holds both the chooser and this pointer, which keeps the chooser alive
    // though nothing else owns it.
    auto keep = std::make_shared<sigc::connection>();
    *keep = chooser->signal_response().connect([chooser, keep, onResponse](int response) {
        keep->disconnect(); // drops this handler and with it the last reference
        onResponse(response);
    });
    chooser->show();
}

using Responses = std::vector<std::pair<const char*, const char*>>;

// Each pair in `responses` is an id and a label, and the id is what `done` receives.
// defaultResponse is the answer Enter picks, and closeResponse is the answer reported when the
// dialog is closed without a button. destructive and suggested may be null, which leaves the
// button appearances alone.
void message(Gtk::Window* parent, const std::string& heading, const std::string& body,
             const Responses& responses, const char* defaultResponse, const char* closeResponse,
             const char* destructive, const char* suggested,
             std::function<void(std::string)> done) {
    GtkWidget* dialog =
        adw_message_dialog_new(parent ? parent->gobj() : nullptr, heading.c_str(), body.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), heading.c_str()); // what window lists and tests see
    // The dialog lets go of its parent only when it is finalized, after the answer; the
    // answer may have closed that very window. Hold the parent until then.
    if (parent)
        g_object_set_data_full(G_OBJECT(dialog), "vp-parent", g_object_ref(parent->gobj()),
                               g_object_unref);
    for (auto& [id, label] : responses)
        adw_message_dialog_add_response(ADW_MESSAGE_DIALOG(dialog), id, label);
    if (destructive)
        adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), destructive,
                                                   ADW_RESPONSE_DESTRUCTIVE);
    if (suggested)
        adw_message_dialog_set_response_appearance(ADW_MESSAGE_DIALOG(dialog), suggested,
                                                   ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(ADW_MESSAGE_DIALOG(dialog), defaultResponse);
    adw_message_dialog_set_close_response(ADW_MESSAGE_DIALOG(dialog), closeResponse);
    // The std::function goes on the heap because a C signal carries only a raw pointer. The
    // destroy notifier below deletes it when the handler's closure goes away, so each call's
    // callback is freed with its dialog.
    auto* callback = new std::function<void(std::string)>(std::move(done));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
            (*static_cast<std::function<void(std::string)>*>(data))(response);
        }),
        callback,
        [](gpointer data, GClosure*) {
            delete static_cast<std::function<void(std::string)>*>(data);
        },
        GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace

void chooseFilesToOpen(Gtk::Window& parent,
                       std::function<void(std::vector<std::filesystem::path>)> done) {
    auto chooser = Gtk::FileChooserNative::create(_("Open"), parent, Gtk::FileChooser::Action::OPEN,
                                                  _("_Open"), _("_Cancel"));
    chooser->set_select_multiple(true);
    chooser->add_filter(textFilter());
    // A second filter lets the user pick files whose extensions are not in the document table.
    auto all = Gtk::FileFilter::create();
    all->set_name(_("All files"));
    all->add_pattern("*");
    chooser->add_filter(all);
    run(chooser, [chooser, done](int response) {
        std::vector<std::filesystem::path> paths;
        // Any response other than ACCEPT, such as a dismissed chooser, reports an empty list, so a
        // caller sees a cancel as no paths.
        if (response == int(Gtk::ResponseType::ACCEPT))
            paths = localPathsOf(chooser->get_files()->gobj());
        done(std::move(paths));
    });
}

void chooseSaveLocation(Gtk::Window& parent, const std::string& suggestedName,
                        const std::optional<std::filesystem::path>& folder,
                        std::function<void(std::optional<std::filesystem::path>)> done) {
    auto chooser = Gtk::FileChooserNative::create(
        _("Save As"), parent, Gtk::FileChooser::Action::SAVE, _("_Save"), _("_Cancel"));
    chooser->add_filter(textFilter());
    chooser->set_current_name(suggestedName);
    if (folder)
        chooser->set_current_folder(Gio::File::create_for_path(folder->string()));
    run(chooser, [chooser, done](int response) {
        std::optional<std::filesystem::path> path;
        // A chosen file without a local path (get_path returns empty) gives nullopt, the same
        // result as Cancel.
        if (response == int(Gtk::ResponseType::ACCEPT))
            if (auto file = chooser->get_file(); file && !file->get_path().empty())
                path = file->get_path();
        done(path);
    });
}

void askToSaveBeforeClosing(Gtk::Window& parent, const std::string& name, const std::string& reason,
                            std::function<void(CloseAnswer)> done) {
    message(&parent, strprintf(_("Save changes to “%s” before closing?"), name.c_str()), reason,
            {{"cancel", _("_Cancel")}, {"discard", _("_Discard")}, {"save", _("_Save As…")}},
            "save", "cancel", "discard", "save", [done](const std::string& r) {
                // Escape or closing the dialog answers "cancel", and any id other than "save" or
                // "discard" also maps to CloseAnswer::cancel. Example: r == "discard" gives
                // CloseAnswer::discard.
                done(r == "save"      ? CloseAnswer::save
                     : r == "discard" ? CloseAnswer::discard
                                      : CloseAnswer::cancel);
            });
}

void askToOverwriteChangedFile(Gtk::Window& parent, const std::string& name,
                               std::function<void(bool)> done) {
    // Both the default and the close response are "cancel", so pressing Enter or closing the
    // dialog never overwrites. Only the explicit "overwrite" id yields true.
    message(&parent, strprintf(_("“%s” was changed by another program"), name.c_str()),
            _("Saving replaces the file’s new contents with your version."),
            {{"cancel", _("_Don’t Save")}, {"overwrite", _("_Save Anyway")}}, "cancel", "cancel",
            "overwrite", nullptr, [done](const std::string& r) { done(r == "overwrite"); });
}

void askToOverwriteBeforeClosing(Gtk::Window& parent, const std::string& name,
                                 std::function<void(ConflictAnswer)> done) {
    // Enter and closing again mean cancel. Here the destructive style marks "discard", because
    // dropping the edits is the step that loses work.
    message(
        &parent, strprintf(_("“%s” was changed by another program"), name.c_str()),
        _("Saving replaces the file’s new contents with your version. If you don’t save, your "
          "changes are lost."),
        {{"cancel", _("_Cancel")}, {"discard", _("_Don’t Save")}, {"overwrite", _("_Save Anyway")}},
        "cancel", "cancel", "discard", nullptr, [done](const std::string& r) {
            done(r == "overwrite" ? ConflictAnswer::overwrite
                 : r == "discard" ? ConflictAnswer::discard
                                  : ConflictAnswer::cancel);
        });
}

void showError(Gtk::Window* parent, const std::string& heading, const std::string& body,
               std::function<void()> done) {
    // The single "ok" response is both the default and the close response, so every way of
    // dismissing the dialog reaches `done`, which may be empty.
    message(parent, heading, body, {{"ok", _("_OK")}}, "ok", "ok", nullptr, nullptr,
            [done](const std::string&) {
                if (done)
                    done();
            });
}

} // namespace vp::documentdialogs
