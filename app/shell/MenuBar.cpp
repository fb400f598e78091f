/*
 * Loads the menu bar from the shell resources and flattens a GMenuModel into a list of entries.
 * collect walks the items depth-first. A section is inlined into its parent's menu and marks a
 * group break. A submenu's items follow the item that opens it, under a title that is the menu
 * path.
 */
#include "app/shell/MenuBar.h"

#include "app/shell/ShellResources.h"

#include <gtkmm/builder.h>

namespace vp::shell {
namespace {

std::string stringAttribute(GMenuModel* model, int index, const char* name) {
    // The caller owns the returned variant, and it is unreffed below. A missing attribute gives an
    // empty string, and so does one that is not a string.
    GVariant* value = g_menu_model_get_item_attribute_value(model, index, name, nullptr);
    if (!value)
        return {};
    std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                           ? g_variant_get_string(value, nullptr)
                           : std::string();
    g_variant_unref(value);
    return text;
}

// Items of one menu; `pendingSeparator` carries a group break over empty groups.
void collect(GMenuModel* model, const std::string& menu, std::vector<MenuEntry>& out,
             bool& pendingSeparator) {
    const int count = g_menu_model_get_n_items(model);
    for (int i = 0; i < count; ++i) {
        if (GMenuModel* section = g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION)) {
            pendingSeparator = true;
            collect(section, menu, out, pendingSeparator);
            // Set again after the section, so the next item of this menu starts a new group.
            pendingSeparator = true;
            g_object_unref(section);
            continue;
        }
        // A group break shows only between two items of the same menu.
        if (pendingSeparator && !out.empty() && out.back().menu == menu) {
            MenuEntry separator;
            separator.menu = menu;
            separator.separator = true;
            out.push_back(separator);
        }
        pendingSeparator = false;
        MenuEntry entry;
        entry.menu = menu;
        entry.label = stringAttribute(model, i, G_MENU_ATTRIBUTE_LABEL);
        entry.action = stringAttribute(model, i, G_MENU_ATTRIBUTE_ACTION);
        entry.target = stringAttribute(model, i, G_MENU_ATTRIBUTE_TARGET);
        entry.accel = stringAttribute(model, i, "accel");
        out.push_back(entry);
        if (GMenuModel* submenu = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
            // For example, Open Recent under File gives "File > Open Recent"; at the top level,
            // where menu is empty, the title is just the label.
            const std::string title = menu.empty() ? entry.label : menu + " > " + entry.label;
            // The submenu starts with no pending break, so its first item never gets a leading
            // separator.
            bool inner = false;
            collect(submenu, title, out, inner);
            g_object_unref(submenu);
        }
    }
}

} // namespace

MenuBar loadMenuBar() {
    // Registered before building, since the builder reads the menus file from these resources.
    registerShellResources();
    auto builder = Gtk::Builder::create_from_resource(kMenusResource);
    MenuBar bar;
    bar.model = builder->get_object<Gio::MenuModel>("menubar");
    bar.recentMenu = builder->get_object<Gio::Menu>("recent-menu");
    return bar;
}

std::vector<MenuEntry> menuEntries(const Glib::RefPtr<Gio::MenuModel>& model) {
    std::vector<MenuEntry> entries;
    bool pendingSeparator = false;
    collect(model->gobj(), "", entries, pendingSeparator);
    return entries;
}

} // namespace vp::shell
