/*
 * Builds the help page from a layout resource, then fills its shortcut card and tip list from two
 * fixed tables. The tables are function-local statics, built on first use and shared by each
 * HelpView. The constructor looks up named widgets in the loaded layout and restyles the three
 * headings as eyebrows. It keeps pointers to the scroll area and both buttons for the accessors,
 * and wires each button to the dismiss callback it was given.
 */
#include "app/shell/HelpView.h"

#include "app/shell/AppStyle.h"
#include "app/shell/GuidanceWidgets.h"
#include "app/shell/ShellResources.h"
#include "app/shell/ViewLayout.h"

#include <algorithm>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <tuple>

namespace vp::shell {
namespace {

namespace g = guidance;
using Gtk::Orientation;

void fillShortcutCard(Gtk::Box& card) {
    const auto& rows = HelpView::shortcutRows();
    for (size_t i = 0; i < rows.size(); ++i) {
        auto* row = g::stack(Orientation::HORIZONTAL, 14);
        row->set_margin_start(14);
        row->set_margin_end(14);
        row->set_margin_top(10);
        row->set_margin_bottom(10);
        // Every chip 52 wide, so the titles line up: a key with two modifiers takes two
        // lines, the first modifier on the first.
        const std::string& keyName = rows[i].key;
        // For example, "Shift+Ctrl+E" has two '+', firstPlus is 5, and the chip reads "Shift+"
        // over "Ctrl+E". "Ctrl+F" has one '+' and stays on one line. When there is no '+' the
        // count is 0, so firstPlus is not used.
        const size_t firstPlus = keyName.find('+');
        const std::string keyText =
            std::count(keyName.begin(), keyName.end(), '+') > 1
                ? keyName.substr(0, firstPlus + 1) + "\n" + keyName.substr(firstPlus + 1)
                : keyName;
        auto* key = g::chip(keyText, "vp-key-chip");
        key->set_size_request(52, -1);
        key->set_justify(Gtk::Justification::CENTER);
        row->append(*key);
        auto* texts = g::stack(Orientation::VERTICAL, 1);
        texts->set_hexpand(true);
        texts->append(*g::label(rows[i].title, {"vp-help-row-title"}));
        texts->append(*g::label(rows[i].description, {"vp-help-row-text"}, true));
        row->append(*texts);
        card.append(*row);
        // Separators go only between rows, so the seven rows get six and nothing follows the last.
        if (i + 1 < rows.size()) {
            // A width of -1 leaves the rule unpinned, so it spans the card between its 14 px side
            // margins.
            auto* separator = g::rule(-1, 1, "vp-card-border-fill");
            separator->set_margin_start(14);
            separator->set_margin_end(14);
            separator->add_css_class("vp-row-separator");
            card.append(*separator);
        }
    }
}

void fillTipList(Gtk::Box& list) {
    for (const auto& tip : HelpView::tips()) {
        auto* row = g::stack(Orientation::HORIZONTAL, 10);
        // A 10×1 accent dash, held at the top with a 9 px margin, so it stays near the tip's title
        // rather than centring on the wrapped text below it.
        auto* dash = g::rule(10, 1, "vp-accent-fill");
        dash->set_valign(Gtk::Align::START);
        dash->set_margin_top(9);
        row->append(*dash);
        auto* texts = g::stack(Orientation::VERTICAL, 1);
        texts->set_hexpand(true);
        texts->append(*g::label(tip.title, {"vp-help-row-title"}));
        texts->append(*g::label(tip.text, {"vp-help-row-text"}, true));
        row->append(*texts);
        list.append(*row);
    }
}

} // namespace

const std::vector<HelpView::ShortcutRow>& HelpView::shortcutRows() {
    // The order here is the order of the rows on the card and in the shortcut card's layout.
    static const std::vector<ShortcutRow> rows = {
        {"Ctrl+1", "Rendered only", "Show the live preview full-width."},
        {"Ctrl+2", "Code only", "Raw markdown editor full-width."},
        {"Ctrl+3", "Split view", "Side-by-side editor and preview."},
        {"Ctrl+F", "Find", "Search with match count and navigation."},
        {"Shift+Ctrl+Y", "Scroll sync", "Lock or unlock the panes scrolling together."},
        {"Ctrl+P", "Print · PDF", "Live preview with 1–9 column reflow."},
        {"Shift+Ctrl+E", "Export HTML", "Self-contained file with inline images."},
    };
    return rows;
}

const std::vector<HelpView::Tip>& HelpView::tips() {
    static const std::vector<Tip> tips = {
        {"Bidirectional editing",
         "Edit in either pane — it's one document, synced keystroke for keystroke."},
        {"Markers reveal",
         "In the rendered pane, formatting characters hide until your cursor touches their line."},
        {"Links", "In the rendered pane, Ctrl-click a link to open it in your browser; a plain "
                  "click places the "
                  "cursor."},
        {"Reorder lists",
         "Hover a top-level list item in the rendered pane and drag the ⠿ grip. Anything nested "
         "under it comes along."},
        {"Checkboxes", "Click a task checkbox in the rendered pane to toggle it."},
        {"Appearance", "View menu → Light, Dark, or System."},
        {"File types", "Opens and saves .md, .markdown, and .txt."},
        {"PDF export",
         "Tweak font size, page margin, columns, and orientation in the print sheet."},
    };
    return tips;
}

HelpView::HelpView(std::function<void()> onDismiss) : dismiss_(std::move(onDismiss)) {
    auto ui = loadViewLayout(*this, kHelpViewResource);
    // Each heading keeps the text its layout gives it; only the size in px and the tint change.
    // The kicker gets 10 in accent, and both section headings get 11 in primary.
    for (auto [id, size, tint] :
         {std::tuple{"kicker", 10, "accent"}, std::tuple{"shortcuts-heading", 11, "primary"},
          std::tuple{"tips-heading", 11, "primary"}}) {
        auto* heading = ui->get_widget<Gtk::Label>(id);
        setEyebrowText(*heading, heading->get_text(), size, tint);
    }
    fillShortcutCard(*ui->get_widget<Gtk::Box>("shortcut-card"));
    fillTipList(*ui->get_widget<Gtk::Box>("tip-list"));
    scroll_ = ui->get_widget<Gtk::ScrolledWindow>("scroll");
    closeMark_ = ui->get_widget<Gtk::Button>("close-mark");
    // The close mark and the Close button both go through dismiss(), which calls the callback
    // passed to the constructor.
    closeMark_->signal_clicked().connect([this] { dismiss(); });
    closeButton_ = ui->get_widget<Gtk::Button>("close");
    closeButton_->signal_clicked().connect([this] { dismiss(); });
}

} // namespace vp::shell
