// The launch tasks on a fresh settings folder: the silent update check once a day and
// once per process, the beacon asked at every launch, and the tutorial or the
// what's-new window, never both, only after the tasks have returned.
#include "app/platform/UserDefaults.h"
#include "app/services/InstallBeacon.h"
#include "app/shell/LaunchTasks.h"
#include "services/TestServer.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vp::shell::LaunchTasks;

namespace {

constexpr double kNow = 1'700'000'000;

// One launch of the program: its own tasks object (a new process) on the same settings.
struct Launch {
    int updateChecks = 0, beaconAsks = 0, tutorials = 0, whatsNews = 0;
    bool openedBeforeReturn = false;
};

class LaunchTasksTest : public testing::Test {
protected:
    Launch launch(const std::optional<std::string>& version = "1.0", double now = kNow,
                  int runs = 1) {
        Launch seen;
        LaunchTasks::Steps steps{[&] { ++seen.updateChecks; }, [&] { ++seen.beaconAsks; },
                                 [&] { ++seen.tutorials; }, [&] { ++seen.whatsNews; }};
        LaunchTasks tasks(defaults, steps, version, [now] { return now; });
        for (int i = 0; i < runs; ++i)
            tasks.run();
        seen.openedBeforeReturn = seen.tutorials + seen.whatsNews > 0;
        vp::test::runFor(20ms); // the windows open from the main loop
        return seen;
    }

    vp::test::TempDir dir;
    vp::UserDefaults defaults{dir / "defaults.ini"};
};

} // namespace

TEST_F(LaunchTasksTest, FirstLaunchOpensTheTutorialOnlyThenNothingThenWhatsNewOnceAfterAnUpdate) {
    Launch first = launch("1.0");
    EXPECT_EQ(first.updateChecks, 1); // no stored date: due
    EXPECT_EQ(first.beaconAsks, 1);
    EXPECT_EQ(first.tutorials, 1);
    EXPECT_EQ(first.whatsNews, 0);
    EXPECT_FALSE(first.openedBeforeReturn);
    EXPECT_EQ(defaults.getBool("hasLaunched"), true);
    EXPECT_EQ(defaults.getString("lastSeenVersion"), "1.0");

    Launch second = launch("1.0");
    EXPECT_EQ(second.beaconAsks, 1);
    EXPECT_EQ(second.tutorials + second.whatsNews, 0);

    Launch updated = launch("1.1");
    EXPECT_EQ(updated.tutorials, 0);
    EXPECT_EQ(updated.whatsNews, 1);
    EXPECT_FALSE(updated.openedBeforeReturn);
    EXPECT_EQ(defaults.getString("lastSeenVersion"), "1.1");
    EXPECT_EQ(launch("1.1").whatsNews, 0);

    // A stored version that went missing counts as a change.
    defaults.remove("lastSeenVersion");
    EXPECT_EQ(launch("1.1").whatsNews, 1);

    // Without a version the running version is "0".
    Launch noVersion = launch(std::nullopt);
    EXPECT_EQ(noVersion.whatsNews, 1);
    EXPECT_EQ(defaults.getString("lastSeenVersion"), "0");
    EXPECT_EQ(launch(std::nullopt).whatsNews, 0);
}

TEST_F(LaunchTasksTest, TheSilentCheckRunsWhenADayHasPassedAndOncePerProcess) {
    struct Case {
        const char* what;
        std::optional<double> lastCheck;
        int checks;
    };
    const Case cases[] = {
        {"never checked", std::nullopt, 1},
        {"exactly a day ago", kNow - 86400, 1},
        {"a second short of a day", kNow - 86399, 0},
        {"an hour ago", kNow - 3600, 0},
        {"a week ago", kNow - 7 * 86400, 1},
        // A clock once set ahead must not silence the check until that date.
        {"in the future", kNow + 3600, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.lastCheck)
            defaults.setDouble("lastUpdateCheckDate", *c.lastCheck);
        else
            defaults.remove("lastUpdateCheckDate");
        EXPECT_EQ(launch("1.0", kNow).updateChecks, c.checks);
    }
    // Run twice in one process: the check once, the beacon each time.
    defaults.remove("lastUpdateCheckDate");
    Launch twice = launch("1.0", kNow, 2);
    EXPECT_EQ(twice.updateChecks, 1);
    EXPECT_EQ(twice.beaconAsks, 2);
}

TEST_F(LaunchTasksTest, TheBeaconIsAskedAtEveryLaunchAndSendsWhenDue) {
    vp::test::initGui();
    vp::test::TestServer server;
    setenv("VELLAPANE_SERVICE_URL", server.url().c_str(), 1);
    auto& standard = vp::UserDefaults::standard();
    standard.remove("lastBeaconDate");
    standard.remove("beaconEnabled");
    int asks = 0;
    for (int i = 0; i < 2; ++i) {
        LaunchTasks tasks(defaults,
                          {nullptr,
                           [&] {
                               ++asks;
                               vp::services::InstallBeacon::sendIfDue();
                           },
                           nullptr, nullptr},
                          "1.0");
        tasks.run();
        if (i == 0)
            ASSERT_TRUE(vp::test::runUntil([&] { return standard.has("lastBeaconDate"); }, 10s));
        else
            vp::test::runFor(300ms);
    }
    EXPECT_EQ(asks, 2);
    // Sent at the first launch; the second found it not yet due.
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].path, "/api/beacon");
    setenv("VELLAPANE_SERVICE_URL", "http://127.0.0.1:9", 1);
}
