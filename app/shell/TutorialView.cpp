/*
 * Builds the tutorial from its layout resource plus three feature pages generated from a static
 * table, and tracks the tour with one integer, currentPage_. goBack and goNext change it, and each
 * change calls refresh, which redraws the step counter, the buttons, the visible stack child and
 * the indicator bars. finish leaves the tour through onDismiss or by closing the window. Stack
 * pages are named "0" to "4", and shownPage maps any page out of that range to the welcome page.
 */
#include "app/shell/TutorialView.h"

#include "app/platform/I18n.h"
#include "app/shell/AppStyle.h"
#include "app/shell/GuidanceWidgets.h"
#include "app/shell/ShellResources.h"
#include "app/shell/ViewLayout.h"
#include "common/StringFormat.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

namespace vp::shell {
namespace {

namespace g = guidance;
using Gtk::Orientation;

// A circled accent icon on the left. Beside it are the title, an optional shortcut chip and a
// wrapping description, in a column that expands to take the remaining width.
Gtk::Widget* featureRow(const TutorialRow& row) {
    auto* box = g::stack(Orientation::HORIZONTAL, 16);
    box->set_valign(Gtk::Align::START);

    auto* iconImage = g::icon(row.icon.c_str(), 14, {"vp-accent"});
    iconImage->set_size_request(24, 24);
    iconImage->add_css_class("vp-icon-circle");
    iconImage->set_valign(Gtk::Align::START);
    iconImage->set_margin_top(2);
    box->append(*iconImage);

    auto* column = g::stack(Orientation::VERTICAL, 3);
    auto* titleLine = g::stack(Orientation::HORIZONTAL, 8);
    titleLine->append(*g::label(row.title, {"vp-tutorial-row-title"}));
    if (row.shortcut)
        titleLine->append(*g::chip(*row.shortcut, "vp-shortcut-chip"));
    column->append(*titleLine);
    column->append(*g::label(row.description, {"vp-tutorial-row-text"}, true));
    column->set_hexpand(true);
    box->append(*column);
    return box;
}

// The heading puts the page number, a short rule and the eyebrow on one line above the capitalised
// title and the rows.
Gtk::Widget* featurePage(const TutorialFeaturePage& page) {
    auto* box = g::stack(Orientation::VERTICAL, 0);
    box->set_margin_start(40);
    box->set_margin_end(40);
    box->set_margin_top(6);
    box->append(*g::flexibleSpace(Orientation::VERTICAL, 4));

    auto* heading = g::stack(Orientation::HORIZONTAL, 10);
    heading->set_margin_bottom(16);
    heading->append(*g::label(page.number, {"vp-tutorial-number"}));
    auto* line = g::rule(22, 1, "vp-hairline-fill");
    line->set_valign(Gtk::Align::CENTER);
    heading->append(*line);
    heading->append(*g::eyebrow(page.eyebrow, 11, "accent"));
    box->append(*heading);

    // Wraps where this system's condensed face is wider than the space.
    auto* title =
        g::label(Glib::ustring(page.title).uppercase(), {"vp-tutorial-feature-title"}, true);
    // At most ten characters per line, so a long title wraps onto more lines instead of widening
    // the page.
    title->set_max_width_chars(10);
    title->set_margin_bottom(28);
    box->append(*title);

    auto* rows = g::stack(Orientation::VERTICAL, 14);
    for (const auto& row : page.rows)
        rows->append(*featureRow(row));
    box->append(*rows);
    box->append(*g::flexibleSpace(Orientation::VERTICAL, 0));
    return box;
}

} // namespace

// Built once on the first call and returned by reference; entry i becomes stack page i + 1.
const std::vector<TutorialFeaturePage>& tutorialFeaturePages() {
    static const std::vector<TutorialFeaturePage> pages = {
        {"01",
         "Three ways to write",
         "Pick your view",
         {{"x-office-document-symbolic", "Rendered view", "Ctrl+1",
           "Full-width preview you can edit directly."},
          {"text-x-generic-symbolic", "Code view", "Ctrl+2",
           "Just the raw markdown, nothing else."},
          {"view-dual-symbolic", "Split view", "Ctrl+3", "Raw and rendered, side by side."}}},
        {"02",
         "Bidirectional editing",
         "Edit either side",
         {{"object-flip-horizontal-symbolic", "Live sync", std::nullopt,
           "One document, two views — every keystroke lands in both, instantly."},
          {"format-text-bold-symbolic", "Format shortcuts", "Ctrl+B · Ctrl+I · Ctrl+K",
           "Bold, italic, and links with the keys you already know."},
          {"view-list-bullet-symbolic", "Bulleted lists", "Shift+Ctrl+L",
           "Toggle bullets. Drag the ⠿ grip to reorder, or click a checkbox in the rendered pane "
           "to tick it off."}}},
        {"03",
         "Print, find, export",
         "More than a pane",
         {{"printer-symbolic", "Print & PDF", "Ctrl+P",
           "Reflow across 1–9 columns. Portrait or landscape."},
          {"edit-find-symbolic", "Find in document", "Ctrl+F",
           "Match count, next/previous, case toggle."},
          {"document-save-symbolic", "Export HTML", "Shift+Ctrl+E",
           "Self-contained file — images inline, styles included."}}},
    };
    return pages;
}

TutorialView::TutorialView(std::function<void()> onDismiss, int currentPage, int pageCount)
    : onDismiss_(std::move(onDismiss)), currentPage_(currentPage), pageCount_(pageCount) {
    auto ui = loadViewLayout(*this, kTutorialViewResource);
    for (const char* id : {"welcome-kicker", "ready-kicker"}) {
        auto* kicker = ui->get_widget<Gtk::Label>(id);
        setEyebrowText(*kicker, kicker->get_text(), 11, "accent");
    }
    // Shown in capitals; the file keeps the words as they are written.
    for (const char* id : {"slogan", "ready-title"}) {
        auto* label = ui->get_widget<Gtk::Label>(id);
        label->set_text(label->get_text().uppercase());
    }

    pages_ = ui->get_widget<Gtk::Stack>("pages");
    // Stack names are fixed: "0" welcome, "1" to "3" the feature pages in table order, "4" ready.
    // shownPage and refresh pick pages by these names, which assume the table holds three pages.
    pages_->add(*ui->get_widget<Gtk::Box>("welcome-page"), "0");
    for (size_t i = 0; i < tutorialFeaturePages().size(); ++i)
        pages_->add(*featurePage(tutorialFeaturePages()[i]), std::to_string(i + 1));
    pages_->add(*ui->get_widget<Gtk::Box>("ready-page"), "4");

    auto* indicator = ui->get_widget<Gtk::Box>("indicator");
    // One bar for each of pageCount_ pages, not for each stack child, so a page count other than
    // five draws that many bars.
    for (int i = 0; i < pageCount_; ++i) {
        auto* bar = g::rule(-1, 3, "vp-page-bar");
        bar->set_valign(Gtk::Align::CENTER);
        bars_.push_back(bar);
        indicator->append(*bar);
    }

    step_ = ui->get_widget<Gtk::Label>("step");
    skip_ = ui->get_widget<Gtk::Button>("skip");
    skip_->signal_clicked().connect([this] { finish(); });
    back_ = ui->get_widget<Gtk::Button>("back");
    back_->signal_clicked().connect([this] { goBack(); });
    next_ = ui->get_widget<Gtk::Button>("next");
    next_->signal_clicked().connect([this] { goNext(); });
    getStarted_ = ui->get_widget<Gtk::Button>("get-started");
    getStarted_->signal_clicked().connect([this] { finish(); });

    refresh();
}

int TutorialView::shownPage() const {
    // Example: 2 draws page "2"; 5 or -1 draw "0", the welcome page.
    return currentPage_ >= 1 && currentPage_ <= 4 ? currentPage_ : 0;
}

void TutorialView::goBack() {
    // Has no bound of its own; refresh hides Back on page 0 and Next on the last page, so the
    // buttons keep the page in range.
    --currentPage_;
    refresh();
}

void TutorialView::goNext() {
    ++currentPage_;
    refresh();
}

void TutorialView::finish() {
    if (onDismiss_) {
        onDismiss_();
        return;
    }
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
        window->close();
}

void TutorialView::activateDefault() {
    // With five pages, Return on pages 0 to 3 moves on, and on page 4 finishes.
    if (currentPage_ < pageCount_ - 1)
        goNext();
    else
        finish();
}

Glib::ustring TutorialView::stepText() const {
    return step_->get_text();
}

bool TutorialView::barIsCurrent(int index) const {
    // An index out of range answers false instead of reading past bars_.
    return index >= 0 && index < static_cast<int>(bars_.size()) &&
           bars_[index]->has_css_class("current");
}

void TutorialView::refresh() {
    // The step is one-based: page 0 shows "Step 1 of 5".
    setEyebrowText(*step_, strprintf(_("Step %d of %d"), currentPage_ + 1, pageCount_), 10,
                   "tertiary");
    // Tested with >=, so a page beyond the end also counts as last and shows Get Started.
    const bool last = currentPage_ >= pageCount_ - 1;
    skip_->set_visible(!last);
    back_->set_visible(currentPage_ >= 1);
    next_->set_visible(!last);
    getStarted_->set_visible(last);
    // The stack child follows shownPage while the bars follow currentPage_ itself, so a page out
    // of range shows the welcome page with no bar marked.
    pages_->set_visible_child(std::to_string(shownPage()));
    for (int i = 0; i < static_cast<int>(bars_.size()); ++i) {
        if (i == currentPage_)
            bars_[i]->add_css_class("current");
        else
            bars_[i]->remove_css_class("current");
    }
}

} // namespace vp::shell
