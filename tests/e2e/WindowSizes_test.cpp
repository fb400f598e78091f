// The windows open at the sizes they are designed for, on a short screen and on a tall one:
// never as tall as the screen, whatever room it has.
#include "app/platform/UserDefaults.h"
#include "app/shell/LaunchTasks.h"
#include "AppSession.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
using vp::e2e::ScreenSize;

namespace {

class WindowSizesE2E : public testing::TestWithParam<int> {
protected:
    WindowSizesE2E() : desktop(ScreenSize{1920, GetParam()}) {
        vp::test::writeFile(dir / "notes.md", "# Notes\n");
        // After an update: What's New shows at launch.
        vp::UserDefaults defaults(desktop.settingsFile());
        defaults.setString("lastSeenVersion", "0.0.1");
        defaults.setDouble("lastUpdateCheckDate", vp::shell::LaunchTasks::systemNow());
    }

    Desktop::Geometry sizeOf(const std::string& window) {
        std::this_thread::sleep_for(500ms); // settled
        return desktop.geometry(window);
    }

    Desktop desktop;
    vp::test::TempDir dir;
};

} // namespace

TEST_P(WindowSizesE2E, EachWindowOpensAtItsOwnSize) {
    App app(desktop, {(dir / "notes.md").string()});
    auto window = desktop.openWindow(app, "notes.md");
    ASSERT_FALSE(window.empty());
    auto whatsNew = desktop.waitForWindow("^What's New in Vellapane$", 20s);
    ASSERT_TRUE(whatsNew) << app.log();

    // The help window's content is 480 x 560 and fills it: what is left is the frame this
    // desktop's theme draws around every window.
    ASSERT_TRUE(desktop.chooseFromMenu(window, vp::e2e::menus::kHelp, vp::e2e::help::help));
    auto help = desktop.waitForWindow("^Vellapane Help$", 10s);
    ASSERT_TRUE(help) << app.log();
    const auto helpSize = sizeOf(*help);
    const int frameWidth = helpSize.width - 480, frameHeight = helpSize.height - 560;
    ASSERT_GE(frameWidth, 0);
    ASSERT_EQ(frameHeight, frameWidth) << "a title bar above the help content";

    auto size = sizeOf(*whatsNew);
    EXPECT_EQ(size.width, 470 + frameWidth);
    EXPECT_EQ(size.height, 560 + frameHeight);

    // Content 1200 x 800, with the title bar and the menu bar above it.
    size = sizeOf(window);
    EXPECT_EQ(size.width, 1200 + frameWidth);
    EXPECT_GT(size.height, 800 + frameHeight + 20);
    EXPECT_LT(size.height, 800 + frameHeight + 150);

    // Content 560 wide and ideally 760 high, with a title bar above it: never the screen's height.
    ASSERT_TRUE(desktop.chooseFromMenu(window, vp::e2e::menus::kHelp, vp::e2e::help::report));
    auto report = desktop.waitForWindow("^Report a Problem$", 10s);
    ASSERT_TRUE(report) << app.log();
    size = sizeOf(*report);
    EXPECT_EQ(size.width, 560 + frameWidth);
    EXPECT_GT(size.height, 760 + frameHeight + 20);
    EXPECT_LT(size.height, 760 + frameHeight + 80);
    std::printf("frame %d; document window %dx%d; report window %dx%d\n", frameWidth,
                desktop.geometry(window).width, desktop.geometry(window).height, size.width,
                size.height);
}

INSTANTIATE_TEST_SUITE_P(ScreenHeights, WindowSizesE2E, testing::Values(1000, 2400));
