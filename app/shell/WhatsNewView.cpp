/*
 * Fills the what's-new view. The constructor builds one highlight per table row, each with a fresh
 * random id, and then loads the layout resource. It restyles the caption and title, appends one
 * row widget per highlight to the "list" box, and sets the footer from the service base URL's
 * host. It then wires the start button to finish, which prefers the dismiss callback over closing
 * the window.
 */
#include "app/shell/WhatsNewView.h"

#include "app/platform/I18n.h"
#include "app/platform/ServiceSettings.h"
#include "app/shell/AppStyle.h"
#include "app/shell/GuidanceWidgets.h"
#include "app/shell/ShellResources.h"
#include "app/shell/ViewLayout.h"
#include "common/StringFormat.h"

#include <glib.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

namespace vp::shell {
namespace {

namespace g = guidance;
using Gtk::Orientation;

// g_uuid_string_random returns a newly allocated string, so it is copied into a std::string and
// then freed here.
std::string newId() {
    gchar* uuid = g_uuid_string_random();
    std::string id(uuid);
    g_free(uuid);
    return id;
}

// The icon gets a fixed 22-pixel width and top alignment, so it stays level with the title's first
// line. The column holding the title and description takes the remaining width.
Gtk::Widget* highlightRow(const WhatsNewView::Highlight& highlight) {
    auto* row = g::stack(Orientation::HORIZONTAL, 14);
    auto* image = g::icon(highlight.icon.c_str(), 15, {"vp-accent"});
    image->set_size_request(22, -1);
    image->set_valign(Gtk::Align::START);
    image->set_margin_top(1);
    row->append(*image);
    auto* column = g::stack(Orientation::VERTICAL, 3);
    column->set_hexpand(true);
    column->append(*g::label(highlight.title, {"vp-whatsnew-row-title"}));
    column->append(*g::label(highlight.description, {"vp-whatsnew-row-text"}, true));
    row->append(*column);
    return row;
}

} // namespace

std::string WhatsNewView::footerText() {
    std::string host = "vellapane.app";
    // Only the host of the base URL is kept; its path and port are dropped. An unparsable URL, or
    // one with a missing or empty host, leaves the fixed host. For example, a base whose host is h
    // gives "Full story: h/changelog".
    if (GUri* uri = g_uri_parse(servicesettings::baseURL().c_str(), G_URI_FLAGS_NONE, nullptr)) {
        if (const char* h = g_uri_get_host(uri); h && *h)
            host = h;
        g_uri_unref(uri);
    }
    return strprintf(_("Full story: %s/changelog"), host.c_str());
}

WhatsNewView::WhatsNewView(std::function<void()> onDismiss) : onDismiss_(std::move(onDismiss)) {
    // Each row holds an icon name, then the title and the description, in display order.
    const std::pair<const char*, std::pair<const char*, const char*>> rows[] = {
        {"view-refresh-symbolic",
         {"Live updates from other apps",
          "If a file changes on disk — Claude, a script, another editor — the window updates in "
          "about a second. "
          "Your cursor stays put, and unsaved edits are never overwritten without asking."}},
        {"text-x-generic-symbolic",
         {"A new engine that can't corrupt files",
          "Both panes are now views of the same document. Editing the rendered side can't mangle "
          "your markdown "
          "anymore — the code that caused that no longer exists."}},
        {"x-office-spreadsheet-symbolic",
         {"Tables render as tables",
          "Click a cell to edit the markdown; click away and it renders again."}},
        {"view-list-symbolic",
         {"Drag to rearrange lists",
          "Grab the ⠿ handle on any bullet, todo, or numbered item. Sub-items ride along."}},
        {"view-conceal-symbolic",
         {"Syntax hides until you need it",
          "Markers like ** and # tuck away, and reappear when your cursor lands on the line."}},
        {"dialog-warning-symbolic",
         {"Report a Problem",
          "Something broke? Help → Report a Problem sends it straight to me. Nothing from your "
          "document is attached unless you tick the box."}},
        {"security-high-symbolic",
         {"An anonymous once-a-day hello",
          "So I can tell anyone's out there: a random ID, version numbers, feature counts. Never "
          "your documents or "
          "file names. Help → Privacy & Data shows everything — and the off switch."}},
    };
    // The highlights are built before the layout loads, so the list below can append one row for
    // each.
    for (const auto& [iconName, text] : rows)
        highlights_.push_back({newId(), iconName, text.first, text.second});

    auto ui = loadViewLayout(*this, kWhatsNewViewResource);
    auto* caption = ui->get_widget<Gtk::Label>("caption");
    // Passes the layout file's own caption text back in with size 11 and "accent", so the wording
    // stays in the file while the styling is applied here.
    setEyebrowText(*caption, caption->get_text(), 11, "accent");
    // Shown in capitals; the file keeps the words as they are written.
    auto* title = ui->get_widget<Gtk::Label>("title");
    title->set_text(title->get_text().uppercase());
    auto* list = ui->get_widget<Gtk::Box>("list");
    for (const auto& highlight : highlights_)
        list->append(*highlightRow(highlight));
    ui->get_widget<Gtk::Label>("footer")->set_text(footerText());
    // start_ is kept so that startButton can hand the button out; a click takes the same path as
    // finish.
    start_ = ui->get_widget<Gtk::Button>("start");
    start_->signal_clicked().connect([this] { finish(); });
}

// A set callback replaces closing entirely. Without one, the view closes its root only when that
// root is a Gtk::Window, and does nothing when it has no window root.
void WhatsNewView::finish() {
    if (onDismiss_) {
        onDismiss_();
        return;
    }
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
        window->close();
}

} // namespace vp::shell
