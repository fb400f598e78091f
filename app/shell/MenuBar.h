#pragma once

#include <giomm/menu.h>
#include <giomm/menumodel.h>
#include <string>
#include <vector>

namespace vp::shell {

// The menu bar, built from the menus resource.
struct MenuBar {
    Glib::RefPtr<Gio::MenuModel> model;
    // Filled with the recent documents at run time.
    Glib::RefPtr<Gio::Menu> recentMenu;
};
MenuBar loadMenuBar();

// One item of the menu bar, or a separator between two groups of items.
struct MenuEntry {
    std::string menu; // the title of the menu it sits in, "File > Open Recent" in a submenu
    std::string label;
    std::string action; // "app.format"; empty for a separator or a submenu
    std::string target; // the string target, when there is one
    std::string accel;
    bool separator = false;

    // The name an accelerator is set for: "app.format::bold".
    std::string detailedAction() const { return target.empty() ? action : action + "::" + target; }
};

// Every item in menu order, with separators where one group ends and the next begins.
std::vector<MenuEntry> menuEntries(const Glib::RefPtr<Gio::MenuModel>& model);

} // namespace vp::shell
