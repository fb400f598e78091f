// The menu bar as a person reads it: every title byte for byte, its shortcut and
// what it does, in order.
#include "app/shell/MenuBar.h"
#include "support/Gui.h"

#include <gtest/gtest.h>
#include <sstream>

using vp::shell::MenuEntry;

namespace {

// One row per line: menu | title | shortcut | action[::target], or menu | ---- for a separator.
std::string describe(const std::vector<MenuEntry>& entries) {
    std::ostringstream out;
    // A separator row prints only its menu; other rows print label, accel and action even when
    // empty, which is why the top-level rows in the expected text end in empty fields.
    for (const auto& e : entries) {
        if (e.separator)
            out << e.menu << " | ----\n";
        else
            out << e.menu << " | " << e.label << " | " << e.accel << " | " << e.detailedAction()
                << "\n";
    }
    return out.str();
}

} // namespace

TEST(MenuBar, EveryItemInOrderWithItsShortcutAndTarget) {
    vp::test::initGui();
    auto bar = vp::shell::loadMenuBar();
    // Both the model and recentMenu must be present before anything is compared.
    ASSERT_TRUE(bar.model);
    ASSERT_TRUE(bar.recentMenu);
    // Rows with an empty menu column are the top-level menus themselves; rows with no action, such
    // as Open Recent, end in an empty field.
    const std::string expected = R"( | Vellapane |  | 
Vellapane | About Vellapane |  | app.about
Vellapane | ----
Vellapane | Check for Updates... |  | app.check-for-updates
Vellapane | ----
Vellapane | Quit | <Primary>q | app.quit
 | File |  | 
File | New | <Primary>n | app.new
File | New Tab | <Primary>t | app.new-tab
File | Open… | <Primary>o | app.open
File | Open Recent |  | 
File | ----
File | Save | <Primary>s | win.save
File | Save As… | <Primary><Shift>s | win.save-as
File | Revert to Saved |  | win.revert
File | ----
File | Export as HTML... | <Primary><Shift>e | app.export-html
File | ----
File | Print… | <Primary>p | app.print
File | ----
File | Close | <Primary>w | win.close-tab
 | Edit |  | 
Edit | Undo | <Primary>z | app.undo
Edit | Redo | <Primary><Shift>z | app.redo
Edit | ----
Edit | Cut | <Primary>x | app.cut
Edit | Copy | <Primary>c | app.copy
Edit | Paste | <Primary>v | app.paste
Edit | Select All | <Primary>a | app.select-all
Edit | ----
Edit | Find… | <Primary>f | app.find
Edit | Find Next | <Primary>g | app.find-next
Edit | Find Previous | <Primary><Shift>g | app.find-previous
 | Format |  | 
Format | Bold | <Primary>b | app.format::bold
Format | Italic | <Primary>i | app.format::italic
Format | Strikethrough | <Primary><Shift>x | app.format::strikethrough
Format | ----
Format | Code | <Primary><Shift>k | app.format::code
Format | Link | <Primary>k | app.format::link
Format | ----
Format | Bulleted List | <Primary><Shift>l | app.format::bulletList
Format | ----
Format | Indent | <Primary>bracketright | app.format::indent
Format | Outdent | <Primary>bracketleft | app.format::outdent
 | View |  | 
View | Rendered Only | <Primary>1 | app.view-rendered
View | Code Only | <Primary>2 | app.view-code
View | Split View | <Primary>3 | app.view-split
View | ----
View | Sync Scroll Between Panes | <Primary><Shift>y | app.scroll-sync
View | Show Line Numbers |  | app.line-numbers
View | ----
View | Light Mode |  | app.appearance-light
View | Dark Mode |  | app.appearance-dark
View | System Appearance |  | app.appearance-system
 | Help |  | 
Help | Vellapane Tutorial |  | app.show-tutorial
Help | ----
Help | Vellapane Help |  | app.show-help
Help | ----
Help | Report a Problem… |  | app.report-problem
Help | Privacy & Data… |  | app.show-privacy
Help | ----
Help | Show Diagnostics Log |  | app.show-diagnostics-log
)";
    // One string comparison checks every title, shortcut, action and their order at once, and a
    // failure prints both texts side by side.
    EXPECT_EQ(describe(vp::shell::menuEntries(bar.model)), expected);
}

TEST(MenuBar, EllipsesAreExactlyAsWritten) {
    vp::test::initGui();
    auto entries = vp::shell::menuEntries(vp::shell::loadMenuBar().model);
    // Returns the label of the first entry with that action, or an empty string when none has it,
    // so a missing action fails the comparison below instead of stopping the test.
    auto title = [&](const std::string& action) {
        for (const auto& e : entries)
            if (e.action == action)
                return e.label;
        return std::string();
    };
    // Find, Print, Report a Problem and Privacy & Data are written with the byte escapes, while
    // Export as HTML and Check for Updates use three full stops; each must match byte for byte.
    EXPECT_EQ(title("app.find"), "Find\xE2\x80\xA6");
    EXPECT_EQ(title("app.print"), "Print\xE2\x80\xA6");
    EXPECT_EQ(title("app.export-html"), "Export as HTML...");
    EXPECT_EQ(title("app.check-for-updates"), "Check for Updates...");
    EXPECT_EQ(title("app.report-problem"), "Report a Problem\xE2\x80\xA6");
    EXPECT_EQ(title("app.show-privacy"), "Privacy & Data\xE2\x80\xA6");
}
