/*
 * Tests the update checker. Version comparison, manifest decoding and the manifest URL are called
 * directly as pure helpers, while check runs against a local test server. The outcome of a check
 * is read from the visible Adwaita message dialogs among GTK's top-level windows. The fixture
 * starts the GUI, points the service URL at the server, clears the last-check and internal keys,
 * and replaces openURL with a recorder so no browser opens. checkAndSettle waits for the request
 * and then for a dialog, and TearDown destroys any dialog left open.
 */
#include "app/platform/AppInfo.h"
#include "app/platform/UserDefaults.h"
#include "app/services/UpdateChecker.h"
#include "services/TestServer.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

using namespace std::chrono_literals;
using vp::services::UpdateChecker;
using vp::services::VersionManifest;

namespace {

vp::UserDefaults& defaults() {
    return vp::UserDefaults::standard();
}

// Each item from the top-level list comes with a new reference, which is dropped on every turn.
// Only visible message dialogs are counted.
std::vector<AdwMessageDialog*> openDialogs() {
    std::vector<AdwMessageDialog*> found;
    GListModel* windows = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(windows, i));
        if (ADW_IS_MESSAGE_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)))
            found.push_back(ADW_MESSAGE_DIALOG(window));
        g_object_unref(window);
    }
    return found;
}

// The 20 ms of loop lets the destruction finish before the next check looks for dialogs.
void closeDialogs() {
    for (auto* dialog : openDialogs())
        gtk_window_destroy(GTK_WINDOW(dialog));
    vp::test::runFor(20ms);
}

struct Shown {
    std::string heading;
    std::string body;
};

// Returns nothing unless exactly one dialog is visible, so a leftover dialog fails the test
// instead of being read by mistake.
std::optional<Shown> shownDialog() {
    auto dialogs = openDialogs();
    if (dialogs.size() != 1)
        return std::nullopt;
    return Shown{adw_message_dialog_get_heading(dialogs[0]),
                 adw_message_dialog_get_body(dialogs[0])};
}

// The running version and build, with fallbacks, used to build a manifest that matches the running
// app.
const std::string kVersion = vp::appinfo::shortVersion().value_or("unknown");
const std::string kBuild = vp::appinfo::buildNumber().value_or("0");

class Updates : public testing::Test {
protected:
    void SetUp() override {
        vp::test::initGui();
        setenv("VELLAPANE_SERVICE_URL", server.url().c_str(), 1);
        defaults().remove(std::string(UpdateChecker::kLastCheckKey));
        defaults().remove(std::string(UpdateChecker::kInternalKey));
        checker.openURL = [this](const std::string& url) { opened.push_back(url); };
    }
    void TearDown() override { closeDialogs(); }

    // Runs one check and waits until its answer has been handled.
    void checkAndSettle(bool silent, Gtk::Window* parent = nullptr) {
        size_t before = server.requests.size();
        checker.check(silent, parent);
        ASSERT_TRUE(vp::test::runUntil([&] { return server.requests.size() > before; }, 5s));
        // A loaded machine takes a while to show the dialog; a quiet answer waits the whole time.
        vp::test::runUntil([] { return !openDialogs().empty(); }, 3s);
    }

    vp::test::TestServer server;
    UpdateChecker checker;
    std::vector<std::string> opened;
};

} // namespace

// Version pieces are split on points and read as signed 64-bit whole numbers. Empty pieces, and
// pieces that are not numbers or do not fit, are left out. The lists are compared with missing
// places counted as 0, and only equal lists fall back to the builds. For example, "1.3" build 99
// against "1.3.1" build 1 is not newer, because 0 < 1 comes before the builds.
TEST(UpdateVersions, IsNewerFollowsTheNumbersThenTheBuild) {
    struct Case {
        const char* offered;
        int64_t offeredBuild;
        const char* running;
        int64_t runningBuild;
        bool newer;
    } cases[] = {
        {"1.10", 1, "1.9", 50, true},
        {"1.9", 50, "1.10", 1, false},
        {"1.2", 28, "1.2.0", 27, true},
        {"1.2", 27, "1.2.0", 27, false},
        {"1.2.0", 27, "1.2", 28, false},
        {"1.3", 99, "1.3.1", 1, false},
        {"1.3.1", 1, "1.3", 99, true},
        {"2", 0, "1.99.99", 0, true},
        {"1.2b", 0, "1", 5, false}, // "2b" is no number: [1] against [1], builds decide
        {"1.2b", 6, "1", 5, true},
        {"1..2", 0, "1.1", 0, true},   // empty pieces are dropped: [1, 2]
        {".1.2.", 0, "1.2", 0, false}, // so are leading and trailing points
        {"1.-1", 0, "1", 0, false},    // [1, -1] against [1, 0]
        {"1.+1", 0, "1", 0, true},     // a plus sign is allowed
        {"1.-1", 0, "1.-2", 0, true},
        {"1.+-1", 0, "1", 0, false}, // two signs: not a number
        {"1.0x1", 0, "1", 0, false},
        {"", 2, "", 1, true}, // no numbers at all: builds decide
        {"beta", 1, "alpha", 1, false},
        {"0.1", 0, "0", 0, true}, // a running program without a version compares as "0"
        {"1.99999999999999999999", 0, "1", 0, false}, // beyond 64 bits: not a number
    };
    // The message names both versions and builds, so a failing case can be picked out.
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::isNewer(c.offered, c.offeredBuild, c.running, c.runningBuild),
                  c.newer)
            << c.offered << " (" << c.offeredBuild << ") vs " << c.running << " (" << c.runningBuild
            << ")";
}

// A manifest must be a JSON object with version, build, url and notes, of types string, integer,
// string and string. Extra keys are ignored, key names are case-sensitive, and a null or mistyped
// value rejects it.
TEST(UpdateVersions, ManifestNeedsAllFourKeysWithTheirTypes) {
    struct Case {
        const char* body;
        bool decodes;
    } cases[] = {
        {R"({"version":"1.5","build":30,"url":"https://x.test/d","notes":"n"})", true},
        {R"({"version":"1.5","build":30,"url":"https://x.test/d","notes":"n","extra":[1]})", true},
        {R"({"version":"1.5","build":30,"url":"https://x.test/d"})", false},
        {R"({"version":"1.5","build":"30","url":"https://x.test/d","notes":"n"})", false},
        {R"({"version":1.5,"build":30,"url":"https://x.test/d","notes":"n"})", false},
        {R"({"version":"1.5","build":true,"url":"https://x.test/d","notes":"n"})", false},
        {R"({"version":"1.5","build":30.5,"url":"https://x.test/d","notes":"n"})", false},
        {R"({"version":"1.5","build":30,"url":null,"notes":"n"})", false},
        {R"({"Version":"1.5","build":30,"url":"https://x.test/d","notes":"n"})", false},
        {R"([{"version":"1.5","build":30,"url":"https://x.test/d","notes":"n"}])", false},
        {"", false},
        {"<html>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdateChecker::decodeManifest(c.body).has_value(), c.decodes) << c.body;
}

// A check time is recorded whenever the manifest decodes, whatever the status or the silent flag,
// and never otherwise. A silent check shows a dialog only for an available update.
TEST_F(Updates, EachAnswerShowsItsDialogAndOnlyDecodedManifestsAreRecorded) {
    const std::string newer =
        R"({"version":"99.0","build":7,"url":"https://x.test/d","notes":"Faster."})";
    const std::string same = "{\"version\":\"" + kVersion + "\",\"build\":" + kBuild +
                             ",\"url\":\"https://x.test/d\",\"notes\":\"\"}";
    const std::string unexpected =
        "Unable to check for updates.\n\nThe update server returned an unexpected response.";
    const std::string available = "Vellapane 99.0 (7) is available \u2014 you have " + kVersion +
                                  " (" + kBuild + ").\n\nFaster.";
    struct Case {
        unsigned status;
        std::string body;
        bool silent;
        std::optional<std::string> heading;
        std::string text;
        bool recorded;
    } cases[] = {
        {200, newer, false, "Update Available", available, true},
        {200, newer, true, "Update Available", available, true},
        {404, newer, false, "Update Available", available, true}, // the status is not looked at
        {200, same, false, "You're Up to Date",
         "Vellapane " + kVersion + " (" + kBuild + ") is the latest version.", true},
        {200, same, true, std::nullopt, "", true},
        {200, R"({"version":"99.0","build":"7","url":"https://x.test/d","notes":""})", false,
         "Unable to Check for Updates", unexpected, false},
        {200, R"({"version":"99.0","build":"7","url":"https://x.test/d","notes":""})", true,
         std::nullopt, "", false},
        {500, "", false, "Unable to Check for Updates", unexpected, false},
        {200, "[]", false, "Unable to Check for Updates", unexpected, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body + (c.silent ? " silent" : ""));
        // Cleared on each case so that recording is judged for that case alone.
        defaults().remove(std::string(UpdateChecker::kLastCheckKey));
        server.status = c.status;
        server.responseBody = c.body;
        // Seconds since the Unix epoch as a double, the unit the stored check time is compared in.
        auto wallNow = [] {
            return std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
        const double checkStarted = wallNow();
        checkAndSettle(c.silent);
        const double checkSettled = wallNow();
        EXPECT_EQ(server.requests.back().method, "GET");
        EXPECT_EQ(server.requests.back().path, "/version.json");
        auto shown = shownDialog();
        if (c.heading) {
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->heading, *c.heading);
            EXPECT_EQ(shown->body, c.text);
        } else {
            // When no dialog is expected, an extra 100 ms gives a late dialog time to appear
            // before the check.
            vp::test::runFor(100ms);
            EXPECT_TRUE(openDialogs().empty());
        }
        auto date = defaults().getDouble(std::string(UpdateChecker::kLastCheckKey));
        EXPECT_EQ(date.has_value(), c.recorded);
        if (date) {
            // The moment of the answer, however long a loaded machine took around it.
            EXPECT_GE(*date, checkStarted - 1);
            EXPECT_LE(*date, checkSettled + 1);
        }
        closeDialogs();
    }
}

// A manifest padded past a megabyte, or an answer that never ends, is not read to its end.
TEST_F(Updates, AnAnswerPastAMegabyteIsAnUnexpectedResponse) {
    // The first manifest is valid JSON, but its 1 MiB of notes puts it past the limit. It is
    // treated as unexpected, and no check time is recorded.
    const std::string unexpected =
        "Unable to check for updates.\n\nThe update server returned an unexpected response.";
    const std::string manifest =
        R"({"version":"99.0","build":7,"url":"https://x.test/d","notes":")";
    server.responseBody = manifest + std::string(1024 * 1024, 'n') + "\"}";
    checkAndSettle(false);
    auto shown = shownDialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, unexpected);
    EXPECT_FALSE(defaults().has(std::string(UpdateChecker::kLastCheckKey)));
    closeDialogs();

    server.mode = vp::test::TestServer::Mode::endless;
    checkAndSettle(false);
    shown = shownDialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->body, unexpected);
    closeDialogs();

    // Just under the limit it is read.
    server.mode = vp::test::TestServer::Mode::answer;
    // The body is exactly 1,048,576 bytes: the prefix, 1 MiB minus the prefix and the two closing
    // bytes, then those two bytes. At that size it is still read.
    server.responseBody = manifest + std::string(1024 * 1024 - manifest.size() - 2, 'n') + "\"}";
    checkAndSettle(false);
    shown = shownDialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->heading, "Update Available");
}

// The redirect points at a second server on another port. The checker must refuse it without
// contacting that server and must record no check time.
TEST_F(Updates, ARedirectToAnotherAddressIsNotFollowed) {
    vp::test::TestServer elsewhere;
    elsewhere.responseBody = R"({"version":"99.0","build":7,"url":"https://x.test/d","notes":""})";
    server.redirects["/version.json"] = elsewhere.url() + "/version.json";
    checkAndSettle(false);
    auto shown = shownDialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->heading, "Unable to Check for Updates");
    EXPECT_EQ(shown->body,
              "Unable to check for updates.\n\nA redirect to another address was refused.");
    EXPECT_TRUE(elsewhere.requests.empty());
    EXPECT_FALSE(defaults().has(std::string(UpdateChecker::kLastCheckKey)));
}

// A silent check against a closed port shows nothing, while a check that is not silent shows the
// fixed lead-in followed by a non-empty error. A timeout set on the checker gives a fixed message.
// Neither failure records a check time.
TEST_F(Updates, TransportFailuresSpeakOnlyWhenAsked) {
    setenv("VELLAPANE_SERVICE_URL",
           ("http://127.0.0.1:" + std::to_string(vp::test::closedPort())).c_str(), 1);
    checker.check(true);
    vp::test::runFor(500ms);
    EXPECT_TRUE(openDialogs().empty());

    checker.check(false);
    ASSERT_TRUE(vp::test::runUntil([] { return !openDialogs().empty(); }, 5s));
    auto shown = shownDialog();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->heading, "Unable to Check for Updates");
    EXPECT_EQ(shown->body.rfind("Unable to check for updates.\n\n", 0), 0u) << shown->body;
    EXPECT_GT(shown->body.size(), std::string("Unable to check for updates.\n\n").size());
    closeDialogs();

    setenv("VELLAPANE_SERVICE_URL", server.url().c_str(), 1);
    server.mode = vp::test::TestServer::Mode::never;
    checker.timeout = 300ms;
    checker.check(false);
    ASSERT_TRUE(vp::test::runUntil([] { return !openDialogs().empty(); }, 5s));
    EXPECT_EQ(shownDialog()->body, "Unable to check for updates.\n\nThe request timed out.");
    EXPECT_FALSE(defaults().has(std::string(UpdateChecker::kLastCheckKey)));
}

TEST_F(Updates, DialogBelongsToTheGivenWindow) {
    // Owned by the test and deleted by hand later, to stand for a window closed while a request
    // waits.
    auto* parent = new Gtk::Window;
    parent->present();
    server.responseBody = R"({"version":"99.0","build":7,"url":"https://x.test/d","notes":""})";
    checkAndSettle(false, parent);
    auto dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialogs[0])), parent->gobj());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialogs[0])));
    closeDialogs();

    // A window closed before the answer arrives is not used.
    server.mode = vp::test::TestServer::Mode::hold;
    checker.check(false, parent);
    ASSERT_TRUE(vp::test::runUntil([&] { return server.requests.size() == 2; }, 5s));
    delete parent;
    server.release();
    ASSERT_TRUE(vp::test::runUntil([] { return !openDialogs().empty(); }, 5s));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(openDialogs()[0])), nullptr);
}

// The query is added only while the internal key is true; setting it back to false gives the plain
// URL again.
TEST_F(Updates, InternalInstallationsAskWithTheQuery) {
    EXPECT_EQ(UpdateChecker::manifestURL(), server.url() + "/version.json");
    defaults().setBool(std::string(UpdateChecker::kInternalKey), true);
    EXPECT_EQ(UpdateChecker::manifestURL(), server.url() + "/version.json?internal=1");
    defaults().setBool(std::string(UpdateChecker::kInternalKey), false);
    EXPECT_EQ(UpdateChecker::manifestURL(), server.url() + "/version.json");
}

// Only an https scheme, in any letter case, is opened, and only on the download response. Other
// schemes, text that is not a URL, or not-now record nothing in opened.
TEST_F(Updates, DownloadOpensOnlyHttpsAddresses) {
    struct Case {
        const char* url;
        const char* response;
        bool opens;
    } cases[] = {
        {"https://vellapane.test/get", "download", true},
        {"HTTPS://vellapane.test/get", "download", true},
        {"http://vellapane.test/get", "download", false},
        {"ftp://vellapane.test/get", "download", false},
        {"file:///etc/passwd", "download", false},
        {"not a url", "download", false},
        {"https://vellapane.test/get", "not-now", false},
    };
    for (const auto& c : cases) {
        opened.clear();
        // Called directly with no parent, so no request or server is involved.
        checker.showUpdateAvailable(VersionManifest{"9.0", 1, c.url, "n"}, nullptr);
        auto dialogs = openDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        // Acts as if the user chose this response in the dialog.
        adw_message_dialog_response(dialogs[0], c.response);
        EXPECT_EQ(opened, c.opens ? std::vector<std::string>{c.url} : std::vector<std::string>{})
            << c.url << " " << c.response;
        closeDialogs();
    }
}
