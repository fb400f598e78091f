// The report and privacy window contents driven through their widgets, in real
// windows, against a loopback server.
#include "app/platform/UserDefaults.h"
#include "app/services/InstallBeacon.h"
#include "app/shell/PrivacyView.h"
#include "app/shell/ReportProblemView.h"
#include "services/TestServer.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

using namespace std::chrono_literals;
using vp::services::BeaconCounter;
using vp::shell::PrivacyView;
using vp::shell::ReportProblemView;

namespace {

// The process-wide standard store, which the privacy test clears and seeds directly.
vp::UserDefaults& defaults() {
    return vp::UserDefaults::standard();
}

// Checks that the button can be clicked before emitting the signal, so a disabled or hidden button
// fails with its label in the message instead of being clicked anyway.
void click(Gtk::Button& button) {
    ASSERT_TRUE(button.get_sensitive()) << button.get_label();
    ASSERT_TRUE(button.is_visible()) << button.get_label();
    // The click itself, at once: activation would first show the button pressed for a while,
    // which a loaded machine can stretch past any fixed wait.
    g_signal_emit_by_name(button.gobj(), "clicked");
    // A short main-loop run lets the handlers that the click scheduled finish before the caller
    // checks anything.
    vp::test::runFor(50ms);
}

void typeInto(Gtk::TextView& view, const std::string& text) {
    // The whole buffer is replaced at once; the short run that follows lets the view react to the
    // change.
    view.get_buffer()->set_text(text);
    vp::test::runFor(10ms);
}

// Saves a picture of the window when VP_SCREENSHOT_DIR is set, for a person to look at.
void screenshot(Gtk::Window& window, const std::string& name) {
    const char* dir = std::getenv("VP_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return;
    // Lets pending layout and drawing finish before the capture.
    vp::test::runFor(300ms);
    int width = window.get_width(), height = window.get_height();
    GdkPaintable* paintable = gtk_widget_paintable_new(GTK_WIDGET(window.gobj()));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    // ASSERT here returns from this helper only, not from the test that called it.
    ASSERT_TRUE(node);
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window.gobj()));
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    // The file is name plus .png inside the folder, for example report-filed.png.
    EXPECT_TRUE(gdk_texture_save_to_png(texture, (std::string(dir) + "/" + name + ".png").c_str()));
    g_object_unref(texture);
    gsk_render_node_unref(node);
    g_object_unref(paintable);
}

// Each test gets a loopback server, an environment pointing the view at it with a support address
// and a signing key, and a 560 by 760 window holding a ReportProblemView whose callbacks only
// count their calls.
class ReportWindow : public testing::Test {
protected:
    // Before any fixture is made: the fixture holds a window.
    static void SetUpTestSuite() { vp::test::initGui(); }
    void SetUp() override {
        // The environment is set before the view is built; the test without a key clears it
        // afterwards, which shows the key is read when sending.
        setenv("VELLAPANE_SERVICE_URL", server.url().c_str(), 1);
        setenv("VELLAPANE_SUPPORT_EMAIL", "help@vellapane.test", 1);
        setenv("VELLAPANE_REPORT_KEY", "test-signing-key-29-chars-ok!", 1);
        window.set_title("Report a Problem");
        window.set_default_size(560, 760);
        // The second callback supplies the document excerpt: it counts its calls and returns fixed
        // text, so a test can tell whether sending asked for it.
        view = Gtk::make_managed<ReportProblemView>([this] { ++dismissed; },
                                                    [this] {
                                                        ++excerptCalls;
                                                        return std::string("# Notes");
                                                    });
        // openURL is replaced so that mail links are recorded instead of being opened.
        view->model().openURL = [this](const std::string& url) { opened.push_back(url); };
        window.set_child(*view);
        window.present();
        vp::test::runFor(50ms);
    }
    // Destroying the window also frees the managed view it holds.
    void TearDown() override { window.destroy(); }

    vp::test::TestServer server;
    Gtk::Window window;
    ReportProblemView* view = nullptr;
    int dismissed = 0;
    int excerptCalls = 0;
    std::vector<std::string> opened;
};

} // namespace

// However large the window, the content stays 560 wide and centred; its height follows.
TEST_F(ReportWindow, ALargerWindowKeepsTheContent560WideAndCentred) {
    // A separate, larger window holding a view given no callbacks.
    Gtk::Window large;
    large.set_default_size(900, 1000);
    auto* content = Gtk::make_managed<ReportProblemView>(nullptr, nullptr);
    large.set_child(*content);
    large.present();
    // Waits for the window to reach its default width before measuring.
    ASSERT_TRUE(vp::test::runUntil([&] { return large.get_width() >= 900; }, 5s));
    vp::test::runFor(100ms);
    EXPECT_EQ(content->get_width(), 560);
    EXPECT_GT(content->get_height(), 900) << "the height follows the window";
    double x = 0, y = 0;
    ASSERT_TRUE(content->translate_coordinates(large, 0, 0, x, y));
    // x is the content's left edge within the window; adding half of 560 gives its centre, e.g. in
    // a 900 wide window x is 170 and 170 + 280 = 450, the window's middle.
    EXPECT_NEAR(x + 280, large.get_width() / 2.0, 1.0);
    large.destroy();
}

TEST_F(ReportWindow, SendWaitsForDetailsAndAFailureOffersMail) {
    // Initial state: Send disabled, banner hidden, diagnostics on, document off.
    EXPECT_FALSE(view->sendButton().get_sensitive());
    EXPECT_EQ(view->sendButton().get_label(), "Send report");
    EXPECT_EQ(view->cancelButton().get_label(), "Cancel");
    EXPECT_FALSE(view->banner().is_visible());
    EXPECT_TRUE(view->diagnosticsSwitch().get_active());
    EXPECT_FALSE(view->documentSwitch().get_active());

    // Text made only of spaces, tabs and newlines does not count as details.
    typeInto(view->detailsView(), " \n\t \n");
    EXPECT_FALSE(view->sendButton().get_sensitive());
    typeInto(view->detailsView(), "Tables lose their last row.");
    EXPECT_TRUE(view->sendButton().get_sensitive()); // summary and email may stay empty

    // The server answers 500 with a body, and the banner reason joins the status and that body.
    server.status = 500;
    server.responseBody = "Internal error";
    click(view->sendButton());
    ASSERT_TRUE(vp::test::runUntil([&] { return view->banner().is_visible(); }, 10s));
    EXPECT_EQ(view->bannerTitle().get_text(), "That didn't send.");
    EXPECT_EQ(view->bannerReason().get_text(),
              "The server refused the report (500). Internal error");
    EXPECT_EQ(view->mailButton().get_label(), "Send as email to help@vellapane.test");
    EXPECT_TRUE(view->sendButton().get_sensitive());
    EXPECT_EQ(view->sendButton().get_label(), "Send report");
    EXPECT_EQ(excerptCalls, 0); // the document switch is off: the provider is never asked
    // The request still reached the server, so its body can be checked: the details as typed, the
    // diagnostics placeholder, and no excerpt key.
    auto sent = nlohmann::json::parse(server.requests.at(0).body);
    EXPECT_EQ(sent["details"], "Tables lose their last row.");
    EXPECT_EQ(sent["diagnostics"], "(no incidents recorded)");
    EXPECT_FALSE(sent.contains("document_excerpt"));

    // The summary goes into the mail subject and the details into its body, percent-encoded with
    // spaces as %20.
    view->summaryEntry().set_text("Tables");
    click(view->mailButton());
    ASSERT_EQ(opened.size(), 1u);
    // rfind from position 0 returning 0 means the URL starts with this prefix.
    EXPECT_EQ(opened[0].rfind(
                  "mailto:help@vellapane.test?subject=Vellapane%3A%20Tables&body=Tables%20lose", 0),
              0u)
        << opened[0];
    // The picture is named after the style in use, light or dark.
    screenshot(window, "report-failed-" +
                           std::string(adw_style_manager_get_dark(adw_style_manager_get_default())
                                           ? "dark"
                                           : "light"));
}

// A build given no signing key sends nothing: the banner says so and offers the mail.
TEST_F(ReportWindow, WithoutASigningKeyNothingIsSentAndMailIsOffered) {
    // The key is emptied after the view was built; the send below must still see that.
    setenv("VELLAPANE_REPORT_KEY", "", 1);
    typeInto(view->detailsView(), "Tables lose their last row.");
    click(view->sendButton());
    ASSERT_TRUE(vp::test::runUntil([&] { return view->banner().is_visible(); }, 10s));
    EXPECT_EQ(view->bannerTitle().get_text(), "That didn't send.");
    EXPECT_EQ(view->bannerReason().get_text(), "Problem reports are not set up in this build.");
    EXPECT_TRUE(view->mailButton().is_visible());
    EXPECT_EQ(view->mailButton().get_label(), "Send as email to help@vellapane.test");
    EXPECT_TRUE(view->sendButton().get_sensitive());
    // Gives a request time to arrive, had one gone out, before checking that the server saw none.
    vp::test::runFor(300ms);
    EXPECT_TRUE(server.requests.empty()) << "an unsigned report went out";
    click(view->mailButton());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(ReportWindow, SendingThenFiledIsFinal) {
    typeInto(view->detailsView(), "Crash when printing.");
    view->documentSwitch().set_active(true);
    // hold keeps the server from answering until release(), so the state while sending can be
    // read.
    server.mode = vp::test::TestServer::Mode::hold;
    server.status = 201;
    server.responseBody = R"({"number": 1234567})";
    click(view->sendButton());
    ASSERT_TRUE(vp::test::runUntil([&] { return server.requests.size() == 1; }, 5s));
    EXPECT_EQ(view->sendButton().get_label(), "Sending\u2026");
    EXPECT_FALSE(view->sendButton().get_sensitive());
    // While sending, the details and Cancel stay usable; only Send is disabled.
    EXPECT_TRUE(view->detailsView().get_sensitive());
    EXPECT_TRUE(view->cancelButton().get_sensitive());
    // With the document switch on, the provider is asked exactly once and its text goes out as
    // document_excerpt.
    EXPECT_EQ(excerptCalls, 1);
    EXPECT_EQ(nlohmann::json::parse(server.requests[0].body)["document_excerpt"], "# Notes");

    server.release();
    ASSERT_TRUE(vp::test::runUntil([&] { return view->banner().is_visible(); }, 5s));
    // The report number in the title comes from the number field of the 201 response.
    EXPECT_EQ(view->bannerTitle().get_text(), "Sent. Thank you. Your report number is 1234567.");
    EXPECT_FALSE(view->mailButton().is_visible());
    EXPECT_EQ(view->sendButton().get_label(), "Sent \u2713");
    EXPECT_EQ(view->cancelButton().get_label(), "Done");
    // New text after a filed report does not enable sending again.
    typeInto(view->detailsView(), "Something else.");
    EXPECT_FALSE(view->sendButton().get_sensitive());
    screenshot(window, "report-filed");

    // After filing, Cancel reads Done and still calls the dismiss callback, once.
    click(view->cancelButton());
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ReportWindow, PreviewShowsExactlyWhatWouldBeAttached) {
    click(view->previewButton());
    // The preview opens a modal window transient for the report window, and the view keeps a
    // pointer to it until it closes.
    auto* sheet = view->diagnosticsPreviewWindow();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->get_modal());
    EXPECT_EQ(sheet->get_transient_for(), &window);
    vp::test::runFor(100ms);
    // The text shown is the text that sending attaches.
    std::vector<std::string> labels;
    // Walks the whole widget tree and collects the text of every label.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w))
            labels.push_back(l->get_text());
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
            walk(*c);
    };
    walk(*sheet);
    // With no incidents recorded, the sheet must show the same placeholder that the failed send
    // put in its request.
    EXPECT_NE(std::find(labels.begin(), labels.end(), "(no incidents recorded)"), labels.end());
    screenshot(*sheet, "report-diagnostics-sheet");
    sheet->close();
    // Closing the sheet must clear the view's pointer to it, checked with a wait.
    EXPECT_TRUE(
        vp::test::runUntil([&] { return view->diagnosticsPreviewWindow() == nullptr; }, 2s));
}

TEST(PrivacyWindow, SwitchingOffStoresItAndClearsTheCounters) {
    vp::test::initGui();
    // No stored choice and two counters set, so switching off can be seen to clear them.
    defaults().remove("beaconEnabled");
    defaults().setInt(vp::services::defaultsKey(BeaconCounter::docs_opened), 4);
    defaults().setInt(vp::services::defaultsKey(BeaconCounter::exports), 2);
    int dismissed = 0;
    Gtk::Window window;
    window.set_title("Privacy & Data");
    auto* view = Gtk::make_managed<PrivacyView>([&] { ++dismissed; },
                                                vp::services::InstallBeacon::isEnabled());
    window.set_child(*view);
    window.present();
    vp::test::runFor(50ms);

    EXPECT_TRUE(view->beaconSwitch().get_active());
    EXPECT_EQ(view->stateLabel().get_text(), "On. One small note a day.");
    EXPECT_FALSE(defaults().has("beaconEnabled")); // nothing written until flipped
    screenshot(window, std::string("privacy-") +
                           (adw_style_manager_get_dark(adw_style_manager_get_default()) ? "dark"
                                                                                        : "light"));

    // Flipping the switch updates the label and writes to disk at once.
    view->beaconSwitch().set_active(false);
    EXPECT_EQ(view->stateLabel().get_text(), "Off. Nothing is sent.");
    // What is on disk, read by a store of its own.
    vp::UserDefaults onDisk(vp::UserDefaults::standardPath());
    EXPECT_EQ(onDisk.getBool("beaconEnabled"), false);
    // Every counter key must be gone, not only the two set above.
    for (auto counter : vp::services::allBeaconCounters)
        EXPECT_FALSE(onDisk.has(vp::services::defaultsKey(counter)));

    view->beaconSwitch().set_active(true);
    // The separate store must reload to see the second write.
    onDisk.reload();
    EXPECT_EQ(onDisk.getBool("beaconEnabled"), true);
    // Turning the switch back on does not bring back the cleared counters.
    EXPECT_FALSE(onDisk.has(vp::services::defaultsKey(BeaconCounter::docs_opened)));
    EXPECT_EQ(view->stateLabel().get_text(), "On. One small note a day.");

    click(view->doneButton());
    EXPECT_EQ(dismissed, 1);
    window.destroy();
}

// The same windows in the dark palette, for the pictures.
TEST(DarkWindows, Screenshots) {
    // Only whether the variable exists is checked here; screenshot() itself returns early when it
    // is empty.
    if (!std::getenv("VP_SCREENSHOT_DIR"))
        GTEST_SKIP() << "VP_SCREENSHOT_DIR not set";
    vp::test::initGui();
    // Dark is forced for both windows and reset to the default at the end, so later tests run with
    // the usual scheme.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                       ADW_COLOR_SCHEME_FORCE_DARK);
    vp::test::runFor(100ms);
    {
        Gtk::Window window;
        window.set_default_size(560, 760);
        auto* view = Gtk::make_managed<ReportProblemView>([] {}, [] { return std::string(); });
        // Details are filled in so that the picture shows Send enabled.
        view->detailsView().get_buffer()->set_text("Tables lose their last row.");
        window.set_child(*view);
        window.present();
        screenshot(window, "report-dark");
        window.destroy();
    }
    {
        Gtk::Window window;
        // The privacy view is shown with its switch on.
        window.set_child(*Gtk::make_managed<PrivacyView>([] {}, true));
        window.present();
        screenshot(window, "privacy-dark");
        window.destroy();
    }
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}
