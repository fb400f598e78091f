#include "app/shell/TutorialView.h"

#include "app/shell/AppStyle.h"
#include "app/shell/GuidanceWidgets.h"

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

namespace vp::shell {
namespace {

namespace g = guidance;
using Gtk::Orientation;

constexpr const char* kAppIconName = "com.vellapane.Vellapane";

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

Gtk::Box* centredPage() {
    auto* box = g::stack(Orientation::VERTICAL, 0);
    box->set_margin_start(40);
    box->set_margin_end(40);
    return box;
}

Gtk::Label* centred(Gtk::Label* label) {
    label->set_xalign(0.5);
    label->set_justify(Gtk::Justification::CENTER);
    label->set_halign(Gtk::Align::CENTER);
    return label;
}

Gtk::Widget* welcomePage() {
    auto* box = centredPage();
    box->append(*g::flexibleSpace(Orientation::VERTICAL, 8));
    auto* appIcon = g::icon(kAppIconName, 72, {});
    appIcon->set_margin_bottom(28);
    box->append(*appIcon);
    auto* welcome = centred(g::eyebrow("Welcome to", 11, "accent"));
    welcome->set_margin_bottom(10);
    box->append(*welcome);
    auto* name = centred(g::label("Vellapane", {"vp-tutorial-name"}));
    name->set_margin_bottom(22);
    box->append(*name);
    auto* slogan = centred(
        g::label(Glib::ustring("Markdown, simplified.").uppercase(), {"vp-tutorial-slogan"}));
    slogan->set_margin_bottom(14);
    box->append(*slogan);
    auto* text = centred(
        g::label("A native Linux editor that prints beautifully, previews in the file manager, "
                 "and lets you edit either the raw markdown or the rendered page.",
                 {"vp-tutorial-body"}, true));
    text->set_max_width_chars(42); // about 340 px
    box->append(*text);
    box->append(*g::flexibleSpace(Orientation::VERTICAL, 8));
    return box;
}

Gtk::Widget* readyPage() {
    auto* box = centredPage();
    box->append(*g::flexibleSpace(Orientation::VERTICAL, 8));
    auto* ready = centred(g::eyebrow("Ready", 11, "accent"));
    ready->set_margin_bottom(14);
    box->append(*ready);
    auto* set = centred(
        g::label(Glib::ustring("You're all set.").uppercase(), {"vp-tutorial-ready-title"}, true));
    set->set_max_width_chars(10);
    set->set_halign(Gtk::Align::FILL); // wrapped lines are measured at the width they get
    set->set_margin_bottom(22);
    box->append(*set);
    auto* reopen = g::stack(Orientation::VERTICAL, 10);
    reopen->set_halign(Gtk::Align::CENTER);
    reopen->append(*centred(g::label("Reopen this tour anytime from", {"vp-tutorial-body"})));
    auto* path = g::stack(Orientation::HORIZONTAL, 6);
    path->set_halign(Gtk::Align::CENTER);
    path->append(*g::chip("Help", "vp-menu-chip"));
    path->append(*g::label("→", {"vp-tutorial-arrow"}));
    path->append(*g::chip("Vellapane Tutorial", "vp-menu-chip"));
    reopen->append(*path);
    box->append(*reopen);
    box->append(*g::flexibleSpace(Orientation::VERTICAL, 8));
    return box;
}

} // namespace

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
    : Gtk::Box(Orientation::VERTICAL, 0), onDismiss_(std::move(onDismiss)),
      currentPage_(currentPage), pageCount_(pageCount) {
    add_css_class("vp-guidance");
    set_size_request(480, 520);

    // Header: the step counter and Skip.
    auto* header = g::stack(Orientation::HORIZONTAL, 6);
    header->set_size_request(-1, 16);
    header->set_margin_start(32);
    header->set_margin_end(32);
    header->set_margin_top(20);
    step_ = g::eyebrow("", 10, "tertiary");
    step_->set_valign(Gtk::Align::CENTER);
    header->append(*step_);
    header->append(*g::flexibleSpace(Orientation::HORIZONTAL));
    skip_ = Gtk::make_managed<Gtk::Button>("Skip");
    skip_->add_css_class("vp-plain-button");
    skip_->add_css_class("vp-skip");
    skip_->set_valign(Gtk::Align::CENTER);
    skip_->signal_clicked().connect([this] { finish(); });
    header->append(*skip_);
    append(*header);

    // The pages cross-fade into each other.
    pages_ = Gtk::make_managed<Gtk::Stack>();
    pages_->set_transition_type(Gtk::StackTransitionType::CROSSFADE);
    pages_->set_transition_duration(250);
    pages_->set_vexpand(true);
    pages_->add(*welcomePage(), "0");
    for (size_t i = 0; i < tutorialFeaturePages().size(); ++i)
        pages_->add(*featurePage(tutorialFeaturePages()[i]), std::to_string(i + 1));
    pages_->add(*readyPage(), "4");
    append(*pages_);

    // Footer: the page indicator, Back and Next / Get Started.
    auto* footer = g::stack(Orientation::HORIZONTAL, 6);
    footer->set_margin_start(32);
    footer->set_margin_end(32);
    footer->set_margin_bottom(24);
    auto* indicator = g::stack(Orientation::HORIZONTAL, 8);
    indicator->set_valign(Gtk::Align::CENTER);
    for (int i = 0; i < pageCount_; ++i) {
        auto* bar = g::rule(-1, 3, "vp-page-bar");
        bar->set_valign(Gtk::Align::CENTER);
        bars_.push_back(bar);
        indicator->append(*bar);
    }
    footer->append(*indicator);
    footer->append(*g::flexibleSpace(Orientation::HORIZONTAL));
    auto* buttons = g::stack(Orientation::HORIZONTAL, 10);
    buttons->set_valign(Gtk::Align::CENTER);
    back_ = Gtk::make_managed<Gtk::Button>("Back");
    back_->add_css_class("vella-ghost");
    back_->signal_clicked().connect([this] { goBack(); });
    next_ = Gtk::make_managed<Gtk::Button>("Next");
    next_->add_css_class("vella-cta");
    next_->add_css_class("compact");
    next_->signal_clicked().connect([this] { goNext(); });
    getStarted_ = Gtk::make_managed<Gtk::Button>("Get Started");
    getStarted_->add_css_class("vella-cta");
    getStarted_->add_css_class("compact");
    getStarted_->signal_clicked().connect([this] { finish(); });
    buttons->append(*back_);
    buttons->append(*next_);
    buttons->append(*getStarted_);
    footer->append(*buttons);
    append(*footer);

    refresh();
}

int TutorialView::shownPage() const {
    return currentPage_ >= 1 && currentPage_ <= 4 ? currentPage_ : 0;
}

void TutorialView::goBack() {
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
    if (currentPage_ < pageCount_ - 1)
        goNext();
    else
        finish();
}

Glib::ustring TutorialView::stepText() const {
    return step_->get_text();
}

bool TutorialView::barIsCurrent(int index) const {
    return index >= 0 && index < static_cast<int>(bars_.size()) &&
           bars_[index]->has_css_class("current");
}

void TutorialView::refresh() {
    setEyebrowText(*step_,
                   "Step " + std::to_string(currentPage_ + 1) + " of " + std::to_string(pageCount_),
                   10, "tertiary");
    const bool last = currentPage_ >= pageCount_ - 1;
    skip_->set_visible(!last);
    back_->set_visible(currentPage_ >= 1);
    next_->set_visible(!last);
    getStarted_->set_visible(last);
    pages_->set_visible_child(std::to_string(shownPage()));
    for (int i = 0; i < static_cast<int>(bars_.size()); ++i) {
        if (i == currentPage_)
            bars_[i]->add_css_class("current");
        else
            bars_[i]->remove_css_class("current");
    }
}

} // namespace vp::shell
