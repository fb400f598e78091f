// Keys pressed in the report window act on its own fields, never on the document behind
// it, and Ctrl+Return does nothing there while sending is not possible. What the fields
// hold is read from the report that reaches a local server.
#include "app/platform/UserDefaults.h"
#include "app/shell/LaunchTasks.h"
#include "AppSession.h"
#include "services/TestServer.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace std::chrono_literals;
using vp::e2e::App;
using vp::e2e::Desktop;

namespace {

class ReportWindowKeysE2E : public testing::Test {
protected:
    void SetUp() override {
        desktop.setVariable("VELLAPANE_SERVICE_URL", server.url());
        desktop.setVariable("VELLAPANE_REPORT_KEY", "test-signing-key-29-chars-ok!");
        // Checked today already: the only requests are the reports.
        vp::UserDefaults defaults(desktop.settingsFile());
        defaults.setDouble("lastUpdateCheckDate", vp::shell::LaunchTasks::systemNow());
        vp::test::writeFile(path, "# Notes\n");
    }

    // The document window with "typed" at the end of its saved text, then the report window.
    std::string openReportWindowOverAnEditedDocument(App& app) {
        auto window = desktop.openWindow(app, "notes.md");
        if (window.empty())
            return {};
        desktop.caretToEnd(window);
        desktop.type(window, "typed");
        EXPECT_TRUE(vp::e2e::waitForFile(path, kEdited)) << vp::test::readFile(path);
        EXPECT_TRUE(desktop.chooseFromMenu(window, vp::e2e::menus::kHelp, vp::e2e::help::report));
        auto report = desktop.waitForWindow("^Report a Problem$", 10s);
        EXPECT_TRUE(report) << app.log();
        std::this_thread::sleep_for(500ms);
        return report.value_or("");
    }

    std::vector<nlohmann::json> reports() {
        vp::test::runFor(100ms);
        std::vector<nlohmann::json> bodies;
        for (const auto& r : server.requests)
            if (r.path == "/api/report")
                bodies.push_back(nlohmann::json::parse(r.body));
        return bodies;
    }
    bool waitForReports(size_t count) {
        return vp::test::runUntil([&] { return reports().size() >= count; }, 20s);
    }

    const std::string kEdited = "# Notes\ntyped";
    Desktop desktop;
    vp::test::TempDir dir;
    std::filesystem::path path = dir / "notes.md";
    vp::test::TestServer server;
};

} // namespace

TEST_F(ReportWindowKeysE2E, UndoRedoAndFormatKeysActOnTheReportFieldsNotTheDocument) {
    App app(desktop, {path.string()});
    auto report = openReportWindowOverAnEditedDocument(app);
    ASSERT_FALSE(report.empty());

    desktop.focusReportDetails(report);
    desktop.type(report, "Details");
    // The format and find keys: nothing in this window uses them, no document takes them.
    desktop.key(report, "ctrl+b ctrl+i ctrl+k ctrl+f");
    desktop.key(report, "Tab"); // One-line summary
    desktop.type(report, "alpha");
    std::this_thread::sleep_for(300ms);
    desktop.key(report, "ctrl+z"); // the field's own typing goes
    desktop.type(report, "beta");
    desktop.key(report, "Tab"); // Your email
    desktop.type(report, "me@example.com");
    std::this_thread::sleep_for(300ms);
    desktop.key(report, "ctrl+z shift+ctrl+z"); // gone and back
    std::this_thread::sleep_for(2s);            // an autosave of a document undo would come now
    EXPECT_EQ(vp::test::readFile(path), kEdited) << "a key reached the document";

    desktop.key(report, "ctrl+Return");
    ASSERT_TRUE(waitForReports(1)) << app.log();
    const auto body = reports().front();
    EXPECT_EQ(body.value("details", ""), "Details");
    EXPECT_EQ(body.value("summary", ""), "beta");
    EXPECT_EQ(body.value("email", ""), "me@example.com");
    EXPECT_EQ(vp::test::readFile(path), kEdited);
    EXPECT_TRUE(desktop.hasWindow("^notes.md$")) << "the document shows no edit of its own";
}

TEST_F(ReportWindowKeysE2E, CtrlReturnDoesNothingWhileSendIsDisabled) {
    server.mode = vp::test::TestServer::Mode::hold;
    server.status = 500; // a failure, so sending is possible again afterwards
    App app(desktop, {path.string()});
    auto report = openReportWindowOverAnEditedDocument(app);
    ASSERT_FALSE(report.empty());

    desktop.focusReportDetails(report);
    desktop.key(report, "ctrl+Return"); // blank details: no send, no line break
    desktop.type(report, "x");
    desktop.key(report, "ctrl+Return");
    ASSERT_TRUE(waitForReports(1)) << app.log();
    desktop.key(report, "ctrl+Return"); // while sending
    vp::test::runFor(500ms);
    EXPECT_EQ(reports().size(), 1u);
    server.mode = vp::test::TestServer::Mode::answer;
    server.release();
    vp::test::runFor(1s); // the failure banner; sending is possible again

    desktop.key(report, "ctrl+Return");
    ASSERT_TRUE(waitForReports(2)) << app.log();
    const auto bodies = reports();
    EXPECT_EQ(bodies[0].value("details", ""), "x");
    EXPECT_EQ(bodies[1].value("details", ""), "x") << "a line break went into the details";
}

// The other windows of the program and the print preview: the document's keys do nothing there.
TEST_F(ReportWindowKeysE2E, DocumentKeysInOtherWindowsLeaveTheDocumentAlone) {
    App app(desktop, {path.string()});
    auto window = desktop.openWindow(app, "notes.md");
    ASSERT_FALSE(window.empty());
    desktop.caretToEnd(window);
    desktop.type(window, "typed");
    ASSERT_TRUE(vp::e2e::waitForFile(path, kEdited)) << vp::test::readFile(path);

    const std::pair<int, const char*> others[] = {
        {0, "^Vellapane Tutorial$"}, {1, "^Vellapane Help$"}, {3, "^Privacy & Data$"}};
    for (const auto& [item, title] : others) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(desktop.chooseFromMenu(window, vp::e2e::menus::kHelp, item));
        auto other = desktop.waitForWindow(title, 10s);
        ASSERT_TRUE(other) << app.log();
        // Each key on its own: a redo after an undo would hide both.
        for (const char* keys : {"ctrl+z", "ctrl+b", "ctrl+k"}) {
            desktop.key(*other, keys);
            std::this_thread::sleep_for(2s);
            EXPECT_EQ(vp::test::readFile(path), kEdited) << keys << " reached the document";
        }
        desktop.key(*other, "ctrl+p");
        EXPECT_FALSE(desktop.waitForWindow("^Print$", 3s)) << "Ctrl+P printed the document behind";
    }

    desktop.key(window, "ctrl+p");
    auto preview = desktop.waitForWindow("^Print$", 30s);
    ASSERT_TRUE(preview) << app.log();
    std::this_thread::sleep_for(1s);
    for (const char* keys : {"ctrl+z", "ctrl+b", "ctrl+k"}) {
        desktop.key(*preview, keys);
        std::this_thread::sleep_for(2s);
        EXPECT_EQ(vp::test::readFile(path), kEdited) << keys << " reached the document";
    }
}
