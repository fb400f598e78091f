/*
 * Adds one CSS provider to the default display at application priority, holding the rules for the
 * report view, the privacy view and the diagnostics preview. These rules draw with named palette
 * colours that the application's own style sheet defines, so installAppStyle runs first on each
 * call.
 */
#include "app/shell/ReportWindowsStyle.h"

#include "app/shell/AppStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace vp::shell {
namespace {

// The palette's colours (@vp_...) come from the application's style sheet,
// which switches them between light and dark.
constexpr const char* kCss = R"css(
.vp-report-view, .vp-privacy-view, .vp-diagnostics-preview { background-color: @vp_window_background; }
.vp-privacy-view { padding: 28px; }
.vp-diagnostics-preview { padding: 20px; }
.vp-report-header { padding: 24px 28px 16px 28px; }
.vp-report-form { padding: 20px 28px; }
.vp-report-view scrolledwindow, .vp-report-view viewport { background: none; }
.vp-title { font-weight: 900; font-stretch: condensed; color: @vp_primary_text; }
.vp-report-title { font-size: 26px; }
.vp-privacy-title { font-size: 24px; }
.vp-body { font-size: 12px; color: @vp_primary_text; }
.vp-secondary { font-size: 12px; color: @vp_secondary_text; }
.vp-explanation { line-height: 1.5; }
.vp-field-title { font-size: 12px; font-weight: 600; font-stretch: condensed; color: @vp_primary_text; }
.vp-optional { font-size: 10px; color: @vp_tertiary_text; }
.vp-hint, .vp-footnote { font-size: 11px; color: @vp_tertiary_text; }
.vp-switch-title { font-size: 12px; font-weight: 500; }
.vp-switch-detail { font-size: 11px; color: @vp_secondary_text; }
.vp-inset {
  background-color: @vp_inset_background;
  border: 1px solid @vp_hairline;
  border-radius: 6px;
}
.vp-inset textview, .vp-inset textview text { background: none; font-size: 13px; }
.vp-report-banner { padding: 12px; }
.vp-banner-title { font-size: 12px; font-weight: 600; }
.vp-banner-line { font-size: 11px; color: @vp_secondary_text; }
.vp-report-footer {
  background-color: @vp_card_background;
  border-top: 1px solid @vp_card_border;
  padding: 16px 28px;
}
button.vp-link { font-size: 11px; padding: 0; min-height: 0; min-width: 0; background: none;
                 box-shadow: none; color: @accent_color; }
button.vp-link:hover label { text-decoration: underline; }
.vp-diagnostics-title { font-size: 13px; font-weight: 600; font-stretch: condensed; }
.vp-diagnostics-scroller { background-color: @vp_inset_background; }
.vp-diagnostics-text { font-family: monospace; font-size: 10px; font-weight: 500; padding: 8px; }
)css";

} // namespace

void installReportWindowsStyle() {
    // Runs ahead of the once-only guard on every call, so the palette the rules refer to is
    // requested before the rules are added.
    installAppStyle();
    // A function-local flag: the provider is added once per process, and later calls return right
    // after installAppStyle.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kCss);
    // Application priority lets these rules override the theme's, while user style sheets still
    // override these.
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace vp::shell
