#include "app/shell/HelpView.h"

#include "app/shell/GuidanceWidgets.h"

#include <algorithm>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

namespace vp::shell {
namespace {

namespace g = guidance;
using Gtk::Orientation;

Gtk::Widget* sectionRule() {
    auto* r = g::rule(-1, 1, "vp-card-border-fill");
    r->set_margin_start(32);
    r->set_margin_end(32);
    return r;
}

Gtk::Widget* shortcutCard() {
    auto* card = g::stack(Orientation::VERTICAL, 0);
    card->add_css_class("vp-shortcut-card");
    card->set_overflow(Gtk::Overflow::HIDDEN);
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
        card->append(*row);
        if (i + 1 < rows.size()) {
            auto* separator = g::rule(-1, 1, "vp-card-border-fill");
            separator->set_margin_start(14);
            separator->set_margin_end(14);
            separator->add_css_class("vp-row-separator");
            card->append(*separator);
        }
    }
    return card;
}

Gtk::Widget* tipList() {
    auto* list = g::stack(Orientation::VERTICAL, 10);
    for (const auto& tip : HelpView::tips()) {
        auto* row = g::stack(Orientation::HORIZONTAL, 10);
        auto* dash = g::rule(10, 1, "vp-accent-fill");
        dash->set_valign(Gtk::Align::START);
        dash->set_margin_top(9);
        row->append(*dash);
        auto* texts = g::stack(Orientation::VERTICAL, 1);
        texts->set_hexpand(true);
        texts->append(*g::label(tip.title, {"vp-help-row-title"}));
        texts->append(*g::label(tip.text, {"vp-help-row-text"}, true));
        row->append(*texts);
        list->append(*row);
    }
    return list;
}

} // namespace

const std::vector<HelpView::ShortcutRow>& HelpView::shortcutRows() {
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

HelpView::HelpView(std::function<void()> onDismiss)
    : Gtk::Box(Orientation::VERTICAL, 0), dismiss_(std::move(onDismiss)) {
    add_css_class("vp-guidance");
    set_size_request(480, 560);

    // Header: kicker, title and close mark, then the tagline.
    auto* header = g::stack(Orientation::VERTICAL, 6);
    header->set_margin_start(32);
    header->set_margin_end(32);
    header->set_margin_top(26);
    header->set_margin_bottom(18);
    auto* titleRow = g::stack(Orientation::HORIZONTAL, 6);
    titleRow->set_valign(Gtk::Align::BASELINE);
    auto* titles = g::stack(Orientation::VERTICAL, 4);
    titles->append(*g::eyebrow("Quick reference", 10, "accent"));
    titles->append(*g::label("Vellapane", {"vp-help-name"}));
    titleRow->append(*titles);
    titleRow->append(*g::flexibleSpace(Orientation::HORIZONTAL));
    closeMark_ = Gtk::make_managed<Gtk::Button>();
    closeMark_->set_child(*g::icon("window-close-symbolic", 11, {}));
    closeMark_->add_css_class("vp-close-mark");
    closeMark_->set_size_request(26, 26);
    closeMark_->set_valign(Gtk::Align::END);
    closeMark_->signal_clicked().connect([this] { dismiss(); });
    titleRow->append(*closeMark_);
    header->append(*titleRow);
    header->append(*g::label("Ultra-fast, ultra-minimalist markdown.", {"vp-help-tagline"}));
    append(*header);

    append(*sectionRule());

    // Only the part between the two rules scrolls.
    auto* sections = g::stack(Orientation::VERTICAL, 24);
    sections->set_margin_start(32);
    sections->set_margin_end(32);
    sections->set_margin_top(24);
    sections->set_margin_bottom(24);
    auto* intro = g::label(
        "Vellapane stays out of your way. No bloat, no distractions — just your words rendered "
        "live. Write markdown in one pane, see it come to life in the other. Or pick one pane "
        "and focus.",
        {"vp-help-intro"}, true);
    sections->append(*intro);

    auto* shortcuts = g::stack(Orientation::VERTICAL, 10);
    shortcuts->append(*g::eyebrow("Keyboard shortcuts", 11, "primary"));
    shortcuts->append(*shortcutCard());
    sections->append(*shortcuts);

    auto* tipsSection = g::stack(Orientation::VERTICAL, 12);
    tipsSection->append(*g::eyebrow("Tips", 11, "primary"));
    tipsSection->append(*tipList());
    sections->append(*tipsSection);

    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::ALWAYS);
    scroll_->set_overlay_scrolling(false);
    scroll_->set_vexpand(true);
    scroll_->set_child(*sections);
    append(*scroll_);

    append(*sectionRule());

    auto* footer = g::stack(Orientation::HORIZONTAL, 6);
    footer->set_margin_start(32);
    footer->set_margin_end(32);
    footer->set_margin_top(16);
    footer->set_margin_bottom(16);
    footer->append(*g::flexibleSpace(Orientation::HORIZONTAL));
    closeButton_ = Gtk::make_managed<Gtk::Button>("Close");
    closeButton_->add_css_class("vella-cta");
    closeButton_->add_css_class("compact");
    closeButton_->signal_clicked().connect([this] { dismiss(); });
    footer->append(*closeButton_);
    append(*footer);
}

} // namespace vp::shell
