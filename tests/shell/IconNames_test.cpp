// Every icon the program asks for by name is in the icon theme it runs with (the system's
// theme, with the program's own icons added): a name the theme lacks shows as a broken image.
#include "app/shell/AppStyle.h"
#include "support/Gui.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <gtkmm/icontheme.h>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The icon names written in the program's sources: every "…-symbolic" text, and the text given
// to a call that takes an icon name.
std::map<std::string, std::string> iconNamesInSources() {
    const fs::path root = fs::path(VP_TEST_FIXTURES).parent_path().parent_path().parent_path();
    static const std::regex symbolic(R"re("([a-z0-9.-]+-symbolic)")re");
    static const std::regex named(
        R"re((?:icon_name|icon-name)[a-z_]*\s*(?:\(\s*"|">)([A-Za-z0-9._-]+))re");
    std::map<std::string, std::string> names; // name -> a file that names it
    for (const char* folder : {"app", "quicklook", "common"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h" && ext != ".ui")
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            for (const auto* pattern : {&symbolic, &named})
                for (std::sregex_iterator it(source.begin(), source.end(), *pattern), end;
                     it != end; ++it)
                    names.emplace((*it)[1].str(), fs::relative(entry.path(), root).string());
        }
    }
    return names;
}

} // namespace

TEST(IconNames, EveryNamedIconIsInTheThemeTheProgramRunsWith) {
    vp::test::initGui();
    vp::shell::installAppStyle();
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    const auto names = iconNamesInSources();
    ASSERT_GT(names.size(), 10u) << "the sources were found";
    EXPECT_TRUE(names.count("com.vellapane.Vellapane")) << "calls that take a name are read";
    for (const auto& [name, file] : names)
        EXPECT_TRUE(theme->has_icon(name)) << name << " (" << file << ") is not in the theme \""
                                           << theme->property_theme_name().get_value() << "\"";
}
