// Saves pictures of the tutorial's five pages, the help window and the what's-new
// window, light and dark, to $VP_SCREENSHOT_DIR (skipped when it is not set).
#include "app/shell/AppStyle.h"
#include "app/shell/AuxiliaryWindows.h"
#include "app/shell/TutorialView.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <adwaita.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

using namespace std::chrono_literals;

namespace {

// Renders the window as it is now, off screen, into a PNG at its present width and height, and
// returns whether writing the file worked; a snapshot with no node gives false and writes nothing.
bool save(Gtk::Window& window, const std::filesystem::path& file) {
    GtkWidget* widget = GTK_WIDGET(window.gobj());
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    // A widget paintable draws the window's current contents without reading back from the screen.
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    bool saved = false;
    if (node) {
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
        GdkTexture* texture =
            gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(widget)), node, &bounds);
        saved = gdk_texture_save_to_png(texture, file.c_str());
        g_object_unref(texture);
        gsk_render_node_unref(node);
    }
    g_object_unref(paintable);
    return saved;
}

// Depth-first search from root for the first widget whose type is View, the root itself included;
// returns nullptr when none matches.
template <typename View> View* find(Gtk::Widget* root) {
    if (auto* view = dynamic_cast<View*>(root))
        return view;
    for (auto* child = root->get_first_child(); child; child = child->get_next_sibling())
        if (auto* view = find<View>(child))
            return view;
    return nullptr;
}

} // namespace

TEST(GuidanceScreenshots, TutorialHelpAndWhatsNewInLightAndDark) {
    const char* dir = std::getenv("VP_SCREENSHOT_DIR");
    if (!dir || !*dir)
        GTEST_SKIP() << "VP_SCREENSHOT_DIR not set";
    vp::test::initGui();
    // The program's own style is installed so that the pictures match what it shows.
    vp::shell::installAppStyle();
    std::filesystem::create_directories(dir);
    vp::shell::AuxiliaryWindows windows;
    for (bool dark : {false, true}) {
        // Each pass forces one scheme, so both sets of pictures are made whatever the desktop is
        // set to.
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK
                                                : ADW_COLOR_SCHEME_FORCE_LIGHT);
        const std::string look = dark ? "dark" : "light";
        windows.showTutorialWindow();
        // Gives the tutorial window time to open and lay out before its tree is searched.
        vp::test::runFor(600ms);
        auto* tutorial = find<vp::shell::TutorialView>(windows.tutorial.window());
        ASSERT_TRUE(tutorial);
        // Pages are numbered 0 to 4; goNext follows every page but the last, so the tutorial moves
        // on four times in all.
        for (int page = 0; page < 5; ++page) {
            vp::test::runFor(600ms); // past the cross-fade
            EXPECT_TRUE(save(*windows.tutorial.window(),
                             std::filesystem::path(dir) /
                                 ("tutorial-" + std::to_string(page) + "-" + look + ".png")));
            if (page < 4)
                tutorial->goNext();
        }
        windows.tutorial.dismiss();
        windows.showHelpWindow();
        vp::test::runFor(600ms);
        EXPECT_TRUE(
            save(*windows.help.window(), std::filesystem::path(dir) / ("help-" + look + ".png")));
        windows.help.dismiss();
        windows.showWhatsNewWindow();
        vp::test::runFor(600ms);
        EXPECT_TRUE(save(*windows.whatsNew.window(),
                         std::filesystem::path(dir) / ("whatsnew-" + look + ".png")));
        windows.whatsNew.dismiss();
        // A longer wait before the scheme changes lets the dismissed windows close first.
        vp::test::runFor(1200ms);
    }
}
