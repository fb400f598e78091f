#include "app/shell/AppStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace vp::shell {
namespace {

constexpr const char* kStyle = R"css(
/* Document windows draw no line under the title bar. */
window.vp-document-window headerbar { box-shadow: none; border-bottom: none; }
headerbar.vp-compact { min-height: 38px; padding-top: 0; padding-bottom: 0; }

.vp-view-mode-picker { padding: 2px; border-radius: 5px; background-color: alpha(@borders, 0.2); }
.vp-view-mode-button { min-width: 26px; min-height: 22px; padding: 0; margin: 0; border-radius: 4px;
                       color: alpha(currentColor, 0.55); }
.vp-view-mode-button.selected { color: @window_fg_color; -gtk-icon-style: symbolic; }

.vp-file-changed-banner { padding: 6px 12px; background-color: @headerbar_bg_color;
                          border-bottom: 1px solid @headerbar_shade_color; }
.vp-warning-icon { color: @orange_3; }
.vp-banner-text { font-size: 12px; }
.vp-small-control { min-height: 22px; padding: 1px 10px; font-size: 12px; }
)css";

} // namespace

void installAppStyle() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(kStyle);
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

} // namespace vp::shell
