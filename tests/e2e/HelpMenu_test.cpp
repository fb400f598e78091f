// The Help menu, "Check for Updates..." and the launch tasks, run on the real program
// with real key presses: each item opens its window, one window per kind, and the
// first launch, the next one and the first after an update open what they should.
#include "app/platform/AppInfo.h"
#include "app/platform/UserDefaults.h"
#include "app/shell/LaunchTasks.h"
#include "AppSession.h"
#include "services/TestServer.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;
namespace menus = vp::e2e::menus;
using namespace vp::e2e::help;

namespace {

// A fresh desktop and temporary folder for each test; SetUp writes notes.md before any program
// starts, so every App given that path opens a window titled notes.md.
class HelpMenuE2E : public testing::Test {
protected:
    void SetUp() override { vp::test::writeFile(dir / "notes.md", "# Notes\n"); }

    std::string documentWindow(App& app) { return desktop.openWindow(app, "notes.md"); }
    // The menu and item are indexes passed to chooseFromMenu; a failure is only an EXPECT, so the
    // test goes on and the wait for the window that follows reports what is missing.
    void choose(const std::string& window, int menu, int item) {
        EXPECT_TRUE(desktop.chooseFromMenu(window, menu, item)) << "the menu did not open";
    }
    // SIGTERM, then the program must exit with status 0 within 20 seconds; the ASSERT here ends
    // only this helper, not the calling test, so each caller does this last.
    void quit(App& app) {
        app.kill(SIGTERM);
        ASSERT_EQ(app.wait(20s), 0) << app.log();
    }

    Desktop desktop;
    vp::test::TempDir dir;
};

} // namespace

TEST_F(HelpMenuE2E, EachHelpItemOpensItsWindowAndOnlyOne) {
    App app(desktop, {(dir / "notes.md").string()});
    const std::string window = documentWindow(app);
    // The tutorial opens by itself only on a first launch, so if it is absent here, the tutorial
    // window found below came from the menu.
    ASSERT_FALSE(desktop.hasWindow("^Vellapane Tutorial$")) << "not a first launch";

    // Each Help item with an anchored title pattern; the loop opens them in turn, so four windows
    // are open by the end.
    const std::pair<Item, const char*> items[] = {
        {tutorial, "^Vellapane Tutorial$"},
        {help, "^Vellapane Help$"},
        {report, "^Report a Problem$"},
        {privacy, "^Privacy & Data$"},
    };
    for (const auto& [item, title] : items) {
        SCOPED_TRACE(title);
        choose(window, menus::kHelp, item);
        EXPECT_TRUE(desktop.waitForWindow(title, 10s)) << app.log();
    }
    // Asked again: the open help window comes to the front, no second one.
    choose(window, menus::kHelp, help);
    // A second help window would need time to appear; the wait comes before the count so one is
    // not missed.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(desktop.visibleWindows("^Vellapane Help$").size(), 1u);

    // Closed with Escape, then asked again: a new one.
    auto helpWindow = desktop.waitForWindow("^Vellapane Help$");
    ASSERT_TRUE(helpWindow);
    desktop.key(*helpWindow, "Escape");
    // The result of the wait is not checked; the EXPECT below reports a window that stayed open.
    vp::e2e::waitUntil([&] { return !desktop.hasWindow("^Vellapane Help$"); }, 5s);
    EXPECT_FALSE(desktop.hasWindow("^Vellapane Help$"));
    choose(window, menus::kHelp, help);
    EXPECT_TRUE(desktop.waitForWindow("^Vellapane Help$", 10s));

    // The diagnostics log is created with its placeholder when there is none yet.
    const auto log = desktop.home() / "state" / "vellapane" / "incidents.log";
    // The log must not exist yet, so the placeholder text waited for below comes from the menu
    // item and not from an earlier run.
    ASSERT_FALSE(std::filesystem::exists(log));
    choose(window, menus::kHelp, diagnosticsLog);
    EXPECT_TRUE(vp::e2e::waitForFile(
        log, "No incidents recorded yet. This file collects automatic diagnostics "
             "when Vellapane detects something wrong.\n\n"));
    quit(app);
}

TEST_F(HelpMenuE2E, CheckForUpdatesAgainstALocalServerSaysUpToDate) {
    // The server answers with the program's own version and build ("0" when either is unknown), so
    // the check finds nothing newer and reports up to date.
    vp::test::TestServer server;
    server.responseBody = "{\"version\":\"" + vp::appinfo::shortVersion().value_or("0") +
                          "\",\"build\":" + vp::appinfo::buildNumber().value_or("0") +
                          ",\"url\":\"https://example.invalid/download\",\"notes\":\"\"}";
    desktop.setVariable("VELLAPANE_SERVICE_URL", server.url());
    // Checked today already: the launch makes no check of its own.
    {
        vp::UserDefaults defaults(desktop.settingsFile());
        defaults.setDouble("lastUpdateCheckDate", vp::shell::LaunchTasks::systemNow());
    }
    App app(desktop, {(dir / "notes.md").string()});
    const std::string window = documentWindow(app);
    vp::test::runFor(500ms);
    // Within the first 500 ms, the launch must not have asked the server for /version.json on its
    // own.
    EXPECT_TRUE(server.requests.empty() || server.requests[0].path != "/version.json");
    // Requests counted before the menu item, so the request checked below can only have come from
    // the item.
    const size_t before = server.requests.size();

    choose(window, menus::kApp, 1); // Vellapane > Check for Updates...
    EXPECT_TRUE(vp::test::runUntil([&] { return desktop.hasWindow("^You're Up to Date$"); }, 20s))
        << app.log();
    ASSERT_GT(server.requests.size(), before);
    EXPECT_EQ(server.requests.back().path, "/version.json");
    quit(app);
}

TEST_F(HelpMenuE2E, AReportTypedIntoItsWindowIsSentWithCtrlReturn) {
    vp::test::TestServer server;
    // The server answers 201 with a number, as for a created report.
    server.status = 201;
    server.responseBody = "{\"number\":42}";
    desktop.setVariable("VELLAPANE_SERVICE_URL", server.url());
    desktop.setVariable("VELLAPANE_REPORT_KEY", "test-signing-key-29-chars-ok!");
    {
        vp::UserDefaults defaults(desktop.settingsFile());
        defaults.setDouble("lastUpdateCheckDate", vp::shell::LaunchTasks::systemNow());
    }
    App app(desktop, {(dir / "notes.md").string()});
    const std::string window = documentWindow(app);
    choose(window, menus::kHelp, report);
    auto reportWindow = desktop.waitForWindow("^Report a Problem$", 10s);
    ASSERT_TRUE(reportWindow) << app.log();
    std::this_thread::sleep_for(500ms);
    desktop.focusReportDetails(*reportWindow);
    desktop.type(*reportWindow, "Tables lose their last row.");
    // Counts only requests to /api/report; the wait below needs exactly one, so a report sent
    // twice fails it.
    auto reports = [&] {
        return std::count_if(server.requests.begin(), server.requests.end(),
                             [](const auto& r) { return r.path == "/api/report"; });
    };
    // The time from the key press to the server's request is printed, never asserted.
    const auto pressed = std::chrono::steady_clock::now();
    desktop.key(*reportWindow, "ctrl+Return");
    ASSERT_TRUE(vp::test::runUntil([&] { return reports() == 1; }, 20s)) << app.log();
    std::printf(
        "Ctrl+Return -> report at the server: %.0f ms\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed)
            .count());
    for (const auto& r : server.requests) {
        if (r.path == "/api/report") {
            EXPECT_NE(r.body.find("Tables lose their last row."), std::string::npos) << r.body;
        }
    }
    quit(app);
}

// Three launches share one settings file, in this order: each depends on what the one before
// wrote.
TEST_F(HelpMenuE2E, FirstLaunchShowsTheTutorialThenNothingThenWhatsNewAfterAnUpdate) {
    desktop.forgetSettings();
    {
        App first(desktop, {(dir / "notes.md").string()});
        documentWindow(first);
        EXPECT_TRUE(desktop.waitForWindow("^Vellapane Tutorial$", 10s)) << first.log();
        EXPECT_FALSE(desktop.hasWindow("^What's New in Vellapane$"));
        quit(first);
    }
    {
        // The first launch recorded that it ran and which version it was.
        vp::UserDefaults defaults(desktop.settingsFile());
        EXPECT_EQ(defaults.getBool("hasLaunched"), true);
        EXPECT_EQ(defaults.getString("lastSeenVersion"), vp::appinfo::shortVersion().value_or("0"));
    }
    {
        // No file given, so an Untitled window opens; the 3 s wait gives the launch tasks time to
        // open anything they would.
        App second(desktop, {}); // a new untitled document this time
        ASSERT_TRUE(desktop.waitForWindow("^Untitled$", 40s)) << second.log();
        std::this_thread::sleep_for(3s);
        EXPECT_FALSE(desktop.hasWindow("^Vellapane Tutorial$"));
        EXPECT_FALSE(desktop.hasWindow("^What's New in Vellapane$"));
        quit(second);
    }
    {
        vp::UserDefaults defaults(desktop.settingsFile());
        // An older last-seen version makes the next launch count as the first after an update, so
        // What's New shows and the tutorial does not.
        defaults.setString("lastSeenVersion", "0.0.1");
    }
    {
        App updated(desktop, {(dir / "notes.md").string()});
        documentWindow(updated);
        EXPECT_TRUE(desktop.waitForWindow("^What's New in Vellapane$", 10s)) << updated.log();
        EXPECT_FALSE(desktop.hasWindow("^Vellapane Tutorial$"));
        quit(updated);
    }
}
