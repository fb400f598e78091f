/*
 * Builds the modal print window: a scaled page preview on top, then a row of font, margin, column
 * and orientation controls, then the Cancel, Save as PDF and Print buttons. Every control goes
 * through change(), which edits a copy of the bound settings, writes it back and calls refresh().
 * refresh() pushes the settings back into every control while syncing_ is set, sizes the sheet for
 * the orientation, requeues the preview's layout and gives the web view the new page text.
 * PrintPreviewArea reads the same settings on each allocation to pick the page size and scale.
 * dismiss() acts once: it hides the window and reports to onDismissed from the main queue.
 */
#include "app/render/PrintPreviewSheet.h"

#include "app/platform/I18n.h"
#include "app/platform/MainQueue.h"
#include "app/render/PrintPreviewModel.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/styleprovider.h>

namespace vp::render {

namespace pp = printpreview;

// Lays the page out at its paper size times the fitting scale, centred in whatever room
// the rows below leave.
class PrintPreviewArea : public Gtk::Widget {
public:
    // The frame clips the web view to its own box, so the white page with its rounded corners and
    // shadow is all that shows; settings is called again on every allocation, so an orientation
    // change shows after the next queue_allocate.
    PrintPreviewArea(PrintPreviewWebView& view, std::function<PrintPageSettings()> settings)
        : view_(view), settings_(std::move(settings)) {
        add_css_class("vp-print-preview-area");
        frame_.add_css_class("vp-print-preview-page");
        frame_.set_overflow(Gtk::Overflow::HIDDEN);
        frame_.append(view_.widget());
        view_.widget().set_hexpand(true);
        view_.widget().set_vexpand(true);
        // The frame is this widget's only child, set with set_parent, so the destructor must
        // unparent it before the member goes.
        frame_.set_parent(*this);
        set_hexpand(true);
        set_vexpand(true);
    }
    ~PrintPreviewArea() override { frame_.unparent(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override {
        return Gtk::SizeRequestMode::CONSTANT_SIZE;
    }
    // Asks for almost no room in either direction: the area's size comes from what the sheet gives
    // it, and the page is scaled into whatever that is.
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minBaseline,
                       int& natBaseline) const override {
        minimum = natural = 1;
        minBaseline = natBaseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        const auto s = settings_();
        const double pageWidth = s.landscape ? kLetterLongSide : kLetterShortSide;
        const double pageHeight = s.landscape ? kLetterShortSide : kLetterLongSide;
        // The centring below uses the scaled size: with width 880 and a page that scales to 600
        // wide, the page's left edge lands at (880 - 600) / 2 = 140.
        const double scale = pp::previewScale(width, height, pageWidth, pageHeight);
        // The page is laid out at its own size, as the exporter lays it out, and drawn scaled:
        // laid out at a zoom, text takes other widths and lines break elsewhere than on paper.
        int dummy = 0;
        // GTK expects a widget to be measured before it is allocated; the measured values
        // themselves are not used.
        frame_.measure(Gtk::Orientation::HORIZONTAL, -1, dummy, dummy, dummy, dummy);
        const graphene_point_t origin = {static_cast<float>((width - pageWidth * scale) / 2),
                                         static_cast<float>((height - pageHeight * scale) / 2)};
        // The translation comes first, so the scale that follows shrinks the page about its own
        // top-left corner, which then sits at origin; gtk_widget_allocate takes over the
        // transform.
        GskTransform* transform = gsk_transform_translate(nullptr, &origin);
        transform =
            gsk_transform_scale(transform, static_cast<float>(scale), static_cast<float>(scale));
        gtk_widget_allocate(GTK_WIDGET(frame_.gobj()), static_cast<int>(pageWidth),
                            static_cast<int>(pageHeight), -1, transform);
    }
    // Only the page frame is drawn as content; the space around it is the area's CSS background.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        snapshot_child(frame_, snapshot);
    }

private:
    PrintPreviewWebView& view_;
    std::function<PrintPageSettings()> settings_;
    Gtk::Box frame_;
};

namespace {

// The flag adds the provider to the default display only once per process, however many sheets are
// opened; its rules then apply to every window on that display.
void installSheetStyle() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(R"css(
.vp-print-preview-area { background-color: @view_bg_color; }
.vp-print-preview-page { border-radius: 2px; box-shadow: 0 2px 6px alpha(black, 0.18); background: white; }
.vp-columns-label { font-size: 12px; font-feature-settings: "tnum"; min-width: 44px; }
.vp-print-settings-row { padding: 10px 20px; }
.vp-print-buttons-row { padding: 10px 20px; }
)css");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A short, centred divider, 18 pixels tall, so it does not run the full height of the controls
// row.
Gtk::Separator* verticalDivider() {
    auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL);
    divider->set_size_request(-1, 18);
    divider->set_valign(Gtk::Align::CENTER);
    return divider;
}

// A trigger may list alternatives separated by "|", as in "Return|KP_Enter"; the callback reports
// the key as handled, so it goes no further.
void addShortcut(Gtk::Widget& owner, const char* trigger, std::function<void()> action) {
    auto controller = Gtk::ShortcutController::create();
    controller->set_scope(Gtk::ShortcutScope::MANAGED);
    controller->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string(trigger),
        Gtk::CallbackAction::create([action](Gtk::Widget&, const Glib::VariantBase&) {
            action();
            return true;
        })));
    owner.add_controller(controller);
}

} // namespace

PrintPreviewSheet::PrintPreviewSheet(Gtk::Window* parent, std::string markdownHTML,
                                     Binding settings)
    : markdownHTML_(std::move(markdownHTML)), settings_(std::move(settings)) {
    installSheetStyle();
    set_title(_("Print"));
    set_modal(true);
    if (parent)
        set_transient_for(*parent);
    set_hide_on_close(false);
    set_resizable(false);

    // The area gets its own copy of the getter, so it reads the settings fresh on each allocation.
    area_ = std::make_unique<PrintPreviewArea>(webView_, settings_.get);
    root_.append(*area_);
    root_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    auto* controls = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
    controls->add_css_class("vp-print-settings-row");
    buildControls(*controls);
    root_.append(*controls);
    root_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    buttons->add_css_class("vp-print-buttons-row");
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    buttons->append(*space);
    buttons->append(cancel_);
    buttons->append(savePDF_);
    buttons->append(print_);
    print_.add_css_class("suggested-action");
    root_.append(*buttons);
    set_child(root_);
    set_default_widget(print_);

    // Cancel, Escape and closing the window all go through dismiss(), which acts only the first
    // time.
    cancel_.signal_clicked().connect([this] { dismiss(); });
    savePDF_.signal_clicked().connect([this] {
        if (onSavePDF)
            onSavePDF();
    });
    print_.signal_clicked().connect([this] {
        if (onPrint)
            onPrint();
    });
    // The shortcuts activate the buttons rather than editing the settings, so a key press takes
    // the same path, clamping included, as a click.
    addShortcut(*this, "Escape", [this] { dismiss(); });
    addShortcut(*this, "Return|KP_Enter", [this] { print_.activate(); });
    addShortcut(*this, "<Primary>minus", [this] { smaller_.activate(); });
    addShortcut(*this, "<Primary>equal", [this] { larger_.activate(); });

    // The first refresh fills the controls, fixes the sheet's size and loads the first preview
    // page.
    refresh();
}

PrintPreviewSheet::~PrintPreviewSheet() = default;

void PrintPreviewSheet::buildControls(Gtk::Box& row) {
    auto* font = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    font->set_tooltip_text(_("Font size"));
    smaller_.set_icon_name("zoom-out-symbolic");
    smaller_.set_tooltip_text(_("Smaller (Ctrl+−)"));
    smaller_.add_css_class("flat");
    larger_.set_icon_name("zoom-in-symbolic");
    larger_.set_tooltip_text(_("Larger (Ctrl++)"));
    larger_.add_css_class("flat");
    // The slider runs from 5 to 14 in steps of 0.05; two digits are enough to show each step
    // exactly.
    fontSlider_.set_range(pp::kMinFontSize, pp::kMaxFontSize);
    fontSlider_.set_increments(pp::kFontStep, pp::kFontStep);
    fontSlider_.set_digits(2);
    fontSlider_.set_round_digits(2);
    fontSlider_.set_draw_value(false);
    fontSlider_.set_size_request(130, -1);
    font->append(smaller_);
    font->append(fontSlider_);
    font->append(larger_);
    row.append(*font);
    row.append(*verticalDivider());

    auto* margin = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    margin->set_tooltip_text(_("Page margin"));
    auto* marginIcon = Gtk::make_managed<Gtk::Image>();
    marginIcon->set_from_icon_name("view-fullscreen-symbolic");
    marginIcon->add_css_class("dim-label");
    marginSlider_.set_range(pp::kMinMargin, pp::kMaxMargin);
    marginSlider_.set_increments(pp::kMarginStep, pp::kMarginStep);
    marginSlider_.set_digits(2);
    marginSlider_.set_round_digits(2);
    marginSlider_.set_draw_value(false);
    marginSlider_.set_size_request(110, -1);
    margin->append(*marginIcon);
    margin->append(marginSlider_);
    row.append(*margin);
    row.append(*verticalDivider());

    auto* columns = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* columnsIcon = Gtk::make_managed<Gtk::Image>();
    columnsIcon->set_from_icon_name("view-columns-symbolic");
    columnsIcon->add_css_class("dim-label");
    columnsLabel_.add_css_class("vp-columns-label");
    columnsLabel_.set_xalign(0);
    fewerColumns_.set_icon_name("list-remove-symbolic");
    fewerColumns_.set_tooltip_text(_("Fewer columns"));
    moreColumns_.set_icon_name("list-add-symbolic");
    moreColumns_.set_tooltip_text(_("More columns"));
    auto* stepper = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    stepper->add_css_class("linked");
    stepper->append(fewerColumns_);
    stepper->append(moreColumns_);
    columns->append(*columnsIcon);
    columns->append(columnsLabel_);
    columns->append(*stepper);
    row.append(*columns);
    row.append(*verticalDivider());

    auto* orientation = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    orientation->add_css_class("linked");
    orientation->set_tooltip_text(_("Portrait / Landscape"));
    orientation->set_size_request(80, -1);
    orientation->set_homogeneous(true);
    portrait_.set_icon_name("x-office-document-symbolic");
    landscape_.set_icon_name("video-display-symbolic");
    // Grouping makes the two buttons exclusive: activating one turns the other off, and both emit
    // toggled.
    landscape_.set_group(portrait_);
    orientation->append(portrait_);
    orientation->append(landscape_);
    row.append(*orientation);
    // The row's spare width goes after the controls, not into them.
    auto* space = Gtk::make_managed<Gtk::Box>();
    space->set_hexpand(true);
    row.append(*space);

    smaller_.signal_clicked().connect([this] {
        change([](PrintPageSettings& s) { s.fontSize = pp::smallerFontSize(s.fontSize); });
    });
    larger_.signal_clicked().connect([this] {
        change([](PrintPageSettings& s) { s.fontSize = pp::largerFontSize(s.fontSize); });
    });
    fontSlider_.signal_value_changed().connect([this] {
        // Snaps a dragged value onto the 0.05 grid: 11.237 / 0.05 = 224.74, which rounds to 225,
        // giving 11.25.
        const double value = std::round(fontSlider_.get_value() / pp::kFontStep) * pp::kFontStep;
        change([value](PrintPageSettings& s) { s.fontSize = value; });
    });
    marginSlider_.signal_value_changed().connect([this] {
        const double value =
            std::round(marginSlider_.get_value() / pp::kMarginStep) * pp::kMarginStep;
        change([value](PrintPageSettings& s) { s.marginInches = value; });
    });
    fewerColumns_.signal_clicked().connect([this] {
        // Clamped to 1..9, although refresh also makes the buttons insensitive at either end.
        change([](PrintPageSettings& s) { s.columns = std::max(pp::kMinColumns, s.columns - 1); });
    });
    moreColumns_.signal_clicked().connect([this] {
        change([](PrintPageSettings& s) { s.columns = std::min(pp::kMaxColumns, s.columns + 1); });
    });
    portrait_.signal_toggled().connect([this] {
        // Only the button that became active changes the setting; the one turned off by the group
        // does nothing.
        if (portrait_.get_active())
            change([](PrintPageSettings& s) { s.landscape = false; });
    });
    landscape_.signal_toggled().connect([this] {
        if (landscape_.get_active())
            change([](PrintPageSettings& s) { s.landscape = true; });
    });
}

// While refresh is setting the controls, their value_changed and toggled signals arrive here;
// without the syncing_ check, each one would write the settings back and start a nested refresh.
void PrintPreviewSheet::change(const std::function<void(PrintPageSettings&)>& edit) {
    if (syncing_)
        return;
    auto settings = settings_.get();
    edit(settings);
    // Written back before refresh, which reads the settings again through the binding.
    settings_.set(settings);
    refresh();
}

void PrintPreviewSheet::refresh() {
    const auto s = settings_.get();
    // Every set_value and set_active between here and the reset below fires a control signal that
    // change() must ignore.
    syncing_ = true;
    fontSlider_.set_value(s.fontSize);
    marginSlider_.set_value(s.marginInches);
    columnsLabel_.set_text(pp::columnsLabel(s.columns));
    fewerColumns_.set_sensitive(s.columns > pp::kMinColumns);
    moreColumns_.set_sensitive(s.columns < pp::kMaxColumns);
    (s.landscape ? landscape_ : portrait_).set_active(true);
    syncing_ = false;
    // Fixes the sheet at 880 × 720 in landscape or 720 × 880 in portrait; the window cannot be
    // resized, so this decides its size.
    root_.set_size_request(pp::sheetWidth(s.landscape), pp::sheetHeight(s.landscape));
    // Even when the sheet's size stays the same, an orientation change needs a new page size and
    // scale in the area.
    area_->queue_allocate();
    // The web view ignores text that is identical to what it last showed, so refreshing twice with
    // the same settings reloads nothing.
    webView_.update(pageHTML());
}

std::string PrintPreviewSheet::pageHTML() const {
    const auto s = settings_.get();
    return printPageHTML(markdownHTML_, s.fontSize, s.columns, s.landscape, s.marginInches);
}

void PrintPreviewSheet::dismiss() {
    if (dismissed_)
        return;
    // The flag is set before hiding, so a close request caused by the hide cannot report the
    // dismissal a second time.
    dismissed_ = true;
    hide();
    // The owner hears of it once the window has gone, from the main loop.
    auto done = onDismissed;
    mainqueue::async([done] {
        if (done)
            done();
    });
}

// Returning false lets the close go ahead; dismiss has already hidden the window and queued
// onDismissed.
bool PrintPreviewSheet::on_close_request() {
    dismiss();
    return false;
}

} // namespace vp::render
