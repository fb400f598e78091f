// The keys that move the caret or edit by word and document stay with the editor when a
// window has several tabs: typed text lands in the shown tab's file, never another's. The
// tab keys no text editor uses still switch tabs.
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;

namespace {

const std::string kText = "alpha beta\n\ngamma delta\n";

enum class Lands { atStart, atEnd, anywhere };

struct KeyRow {
    const char* keys;
    Lands lands; // where the typed marker must be in the file
};

// Each key, then a marker typed at once.
constexpr KeyRow kEditingKeys[] = {
    {"ctrl+End", Lands::atEnd},       {"ctrl+Home", Lands::atStart},
    {"ctrl+Right", Lands::anywhere},  {"ctrl+Left", Lands::anywhere},
    {"ctrl+Delete", Lands::anywhere}, {"ctrl+BackSpace", Lands::anywhere},
    {"shift+ctrl+End", Lands::atEnd}, {"shift+ctrl+Home", Lands::atStart},
};

constexpr std::pair<const char*, vp::e2e::Pane> kPanes[] = {
    {"source pane", vp::e2e::Pane::source}, {"rendered pane", vp::e2e::Pane::rendered}};

std::string trimmedEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Waits until the file holds the marker; its text then.
std::optional<std::string> waitForMarker(const std::filesystem::path& path,
                                         const std::string& marker) {
    std::string text;
    if (vp::e2e::waitUntil(
            [&] {
                text = vp::test::readFile(path);
                return text.find(marker) != std::string::npos;
            },
            20s))
        return text;
    return std::nullopt;
}

class TabKeysE2E : public testing::Test {
protected:
    // Opens the files in one window; its id once every page takes keys.
    std::string open(const std::vector<std::string>& names) {
        std::vector<std::string> args;
        for (const auto& name : names) {
            vp::test::writeFile(dir / name, kText);
            args.push_back((dir / name).string());
        }
        app.emplace(desktop, args);
        return desktop.openWindow(*app, names.back(), static_cast<int>(names.size()));
    }

    // Every key of the table in both panes of `current`'s tab; the other files stay as written.
    void sweep(const std::string& window, const std::string& current,
               const std::vector<std::string>& others) {
        int n = 0;
        for (const auto& [name, pane] : kPanes) {
            SCOPED_TRACE(name);
            desktop.clickPane(window, pane);
            for (const auto& row : kEditingKeys) {
                SCOPED_TRACE(row.keys);
                const std::string marker = "Qz" + std::to_string(++n) + "x";
                desktop.key(window, row.keys);
                desktop.type(window, marker);
                auto text = waitForMarker(dir / current, marker);
                for (const auto& other : others)
                    EXPECT_EQ(vp::test::readFile(dir / other), kText) << other << " was written";
                ASSERT_TRUE(text) << current << " never took " << marker << ":\n"
                                  << vp::test::readFile(dir / current);
                if (row.lands == Lands::atStart) {
                    EXPECT_TRUE(text->starts_with(marker)) << *text;
                } else if (row.lands == Lands::atEnd) {
                    EXPECT_TRUE(trimmedEnd(*text).ends_with(marker)) << *text;
                }
                EXPECT_TRUE(desktop.hasWindow("^(• )?" + current + "$"))
                    << "the window left the tab of " << current;
            }
        }
    }

    Desktop desktop;
    vp::test::TempDir dir;
    std::optional<App> app;
};

} // namespace

TEST_F(TabKeysE2E, EditingKeysStayInTheShownTabOfTwo) {
    auto window = open({"one.md", "two.md"});
    ASSERT_FALSE(window.empty());
    sweep(window, "two.md", {"one.md"});
    // Alt+digit and Ctrl+Page Up/Down still switch tabs.
    desktop.key(window, "alt+1");
    EXPECT_TRUE(desktop.waitForWindow("^(• )?one.md$", 10s)) << "Alt+1 did not show the first tab";
    desktop.key(window, "ctrl+Page_Down");
    EXPECT_TRUE(desktop.waitForWindow("^(• )?two.md$", 10s)) << "Ctrl+Page Down did not move on";
}

TEST_F(TabKeysE2E, EditingKeysStayInTheMiddleTabOfThree) {
    auto window = open({"one.md", "two.md", "three.md"});
    ASSERT_FALSE(window.empty());
    desktop.key(window, "ctrl+Page_Up");
    ASSERT_TRUE(desktop.waitForWindow("^two.md$", 10s)) << "Ctrl+Page Up did not go back a tab";
    sweep(window, "two.md", {"one.md", "three.md"});
}
