// The bridge against a real WebKitGTK page: a small test page under fixtures/
// speaks the protocol and lets the test edit its text.
#include "app/document/EditorController.h"
#include "app/document/EditorWebView.h"
#include "app/platform/WebView.h"
#include "common/Log.h"
#include "common/Utf16.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/widget.h>
#include <random>
#include <webkit/webkit.h>

using nlohmann::json;
using vp::document::EditorController;
using vp::document::EditorWebView;
using vp::test::runUntil;

namespace {

class EditorWebViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("VELLAPANE_RESOURCES", VP_TEST_FIXTURES "/bridge-page", 1);
        vp::test::initGui();
    }

    void SetUp() override {
        controller = std::make_shared<EditorController>();
        controller->onIncident = [](const std::string&, const json&) {};
        controller->initProvider = [this] {
            return json{{"text", documentText}, {"viewMode", "split"}, {"appearance", "light"},
                        {"splitFraction", 0.5}, {"scrollSync", true},  {"lineNumbers", false}};
        };
        // As the root view does: the document takes the page's text.
        controller->onDocChange = [this](const vp::document::MirrorText& text, bool) {
            documentText = text.utf8();
        };
        vp::log::setSink([this](const vp::log::Record& r) { logs.push_back(r.message); });
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 400, 300);
    }

    void TearDown() override {
        view.reset();
        gtk_window_destroy(window);
        vp::log::setSink({});
    }

    void open() {
        view = std::make_unique<EditorWebView>(controller);
        gtk_window_set_child(window, view->widget().gobj());
        gtk_window_present(window);
    }

    // Evaluates in the page and waits for the value.
    json eval(const std::string& script) {
        std::optional<vp::WebView::ScriptResult> result;
        view->webView().evaluate(script, [&](const vp::WebView::ScriptResult& r) { result = r; });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); })) << script;
        if (!result || !result->value) {
            ADD_FAILURE() << script << ": " << (result ? result->error : "no result");
            return nullptr;
        }
        return *result->value;
    }

    std::string pageText() { return eval("pageText()").get<std::string>(); }
    std::vector<std::string> receivedTypes() {
        return eval("receivedTypes()").get<std::vector<std::string>>();
    }
    int countLogs(const std::string& line) {
        return static_cast<int>(std::count(logs.begin(), logs.end(), line));
    }
    // Waits until the application's copy, the document and the page agree on `expected`.
    void expectInStep(const std::string& expected) {
        EXPECT_TRUE(runUntil([&] { return controller->mirrorText() == expected; }))
            << "mirror: " << controller->mirrorText() << "\nexpected: " << expected;
        EXPECT_EQ(documentText, expected);
        EXPECT_EQ(pageText(), expected);
    }

    std::shared_ptr<EditorController> controller;
    std::unique_ptr<EditorWebView> view;
    GtkWindow* window = nullptr;
    std::string documentText = "Hello\r\nworld \xF0\x9F\x98\x80!";
    std::vector<std::string> logs;
};

TEST_F(EditorWebViewTest, ReadyBringsInitThenTheQueueAndEditsKeepTheMirror) {
    controller->post({{"type", "retryImages"}});
    controller->setSelection(1, 2);
    open();
    ASSERT_TRUE(view->pageFile().has_value());
    ASSERT_TRUE(runUntil([&] { return controller->isReady(); }));
    ASSERT_TRUE(runUntil([&] { return receivedTypes().size() == 3; }));
    EXPECT_EQ(receivedTypes(), (std::vector<std::string>{"init", "retryImages", "setSelection"}));
    json received = eval("received");
    EXPECT_EQ(received[0]["text"], documentText);
    EXPECT_EQ(received[0]["viewMode"], "split");
    EXPECT_EQ(received[2], (json{{"type", "setSelection"}, {"from", 1}, {"to", 3}}));
    EXPECT_EQ(controller->mirrorText(), documentText);

    // "Hello\r\nworld 😀!": replace the CRLF, drop the emoji, insert at both ends.
    eval(R"(edit([[0, 0, "¡"], [5, 7, "\n"], [13, 15, "🎉🎉"], [16, 16, " ok"]]))");
    expectInStep("\xC2\xA1Hello\nworld \xF0\x9F\x8E\x89\xF0\x9F\x8E\x89! ok");
    eval(R"(edit([[0, 1, ""]]); edit([]); edit([[3, 3, "p"]]))");
    expectInStep("Helplo\nworld \xF0\x9F\x8E\x89\xF0\x9F\x8E\x89! ok");
    auto types = receivedTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), "requestFullText"), 0)
        << "no checksum mismatched";

    // Drift: the page's text changes without a delta; its checksum gives it away.
    eval(R"(drift("something else entirely"))");
    expectInStep("something else entirely");
    EXPECT_EQ(countLogs("Doc checksum mismatch (len 21 vs 23) \u2014 self-healing via full text"),
              1);

    // A malformed delta heals the same way and changes nothing.
    eval(R"(postRaw({type: "docDelta", changes: [[9, 2, "x"]]}); 0)");
    ASSERT_TRUE(
        runUntil([&] { return countLogs("Malformed delta \u2014 requesting full text") == 1; }));
    expectInStep("something else entirely");
}

TEST_F(EditorWebViewTest, AReloadAfterTheWebProcessEndsGetsAFreshInit) {
    open();
    ASSERT_TRUE(runUntil([&] { return controller->isReady(); }));
    eval(R"(edit([[0, 5, "Goodbye"]]))");
    expectInStep("Goodbye\r\nworld \xF0\x9F\x98\x80!");
    eval("window.before = true");

    view->webView().terminateWebProcess();
    // The reloaded page has no marker and holds the current text from a fresh "init".
    ASSERT_TRUE(runUntil(
        [&] {
            auto state =
                eval("[window.before === undefined, window.received ? window.received.length : 0]");
            return state.is_array() && state[0] == true && state[1] == 1;
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(controller->isReady());
    json init = eval("received[0]");
    EXPECT_EQ(init["type"], "init");
    EXPECT_EQ(init["text"], "Goodbye\r\nworld \xF0\x9F\x98\x80!");

    eval(R"(edit([[7, 9, " "]]))");
    expectInStep("Goodbye world \xF0\x9F\x98\x80!");
}

TEST_F(EditorWebViewTest, TheViewNeverLeavesTheEditorPage) {
    open();
    ASSERT_TRUE(runUntil([&] { return controller->isReady(); }));
    eval("window.marker = 1");
    std::string pageUri = webkit_web_view_get_uri(view->webView().gobj());

    // Links, scripted navigation, other local files and new windows are all refused.
    eval("document.getElementById('away').click()");
    eval("location.href = 'http://127.0.0.1:9/elsewhere'");
    eval("location.href = 'other.html'");
    eval("window.open('http://127.0.0.1:9/popup')");
    vp::test::runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(eval("window.marker"), 1);
    EXPECT_EQ(webkit_web_view_get_uri(view->webView().gobj()), pageUri);

    // Jumps inside the page are allowed, and so is a reload, which brings a new "init".
    eval("location.hash = 'section'");
    EXPECT_TRUE(runUntil([&] { return eval("location.hash") == "#section"; }));
    eval("location.reload()");
    ASSERT_TRUE(runUntil([&] {
        auto state =
            eval("[window.marker === undefined, window.received ? window.received.length : 0]");
        return state.is_array() && state[0] == true && state[1] == 1;
    }));
    EXPECT_EQ(eval("received[0].type"), "init");
}

TEST_F(EditorWebViewTest, NothingReachesTheControllerAfterTheViewGoes) {
    int escapes = 0;
    controller->onEscape = [&] { ++escapes; };
    open();
    ASSERT_TRUE(runUntil([&] { return controller->isReady(); }));
    eval("chatter()");
    ASSERT_TRUE(runUntil([&] { return escapes > 3; }));

    // The widget stays in the window (and its page keeps posting) after the view is gone.
    GtkWidget* widget = GTK_WIDGET(g_object_ref(view->webView().gobj()));
    view.reset();
    int seen = escapes;
    vp::test::runFor(std::chrono::milliseconds(300));
    EXPECT_EQ(escapes, seen);
    controller->post({{"type", "undo"}}); // the page is gone: dropped
    EXPECT_TRUE(logs.empty() || logs.back().find("evaluateJavaScript") == std::string::npos);
    g_object_unref(widget);
}

TEST_F(EditorWebViewTest, PostsThatAreNotMessagesAreIgnored) {
    open();
    ASSERT_TRUE(runUntil([&] { return controller->isReady(); }));
    int escapes = 0;
    controller->onEscape = [&] { ++escapes; };
    logs.clear();
    // A string, a number, a list and a cyclic object (no JSON form), then one real
    // message to know the others have been through.
    eval(R"(postRaw("escapePressed"); postRaw(5); postRaw(["escapePressed"]);
            const o = {type: "escapePressed"}; o.self = o; postRaw(o);
            postRaw({type: "escapePressed"}); 0)");
    ASSERT_TRUE(runUntil([&] { return escapes == 1; }));
    vp::test::runFor(std::chrono::milliseconds(100));
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(logs.empty());
    expectInStep(documentText);
}

// A page that leaves lone surrogates in its text (the editor page replaces them itself):
// they arrive as U+FFFD, so later edits still land where they belong, and the heal that
// cannot converge backs off instead of looping.
TEST_F(EditorWebViewTest, LoneSurrogatesArriveAsReplacementCharactersAndTheHealBacksOff) {
    open();
    ASSERT_TRUE(runUntil([&] { return controller->isReady(); }));
    logs.clear();
    eval(
        R"(edit([[0, 0, "\ud800"]]); edit([[8, 8, "\udc00\ud83d\ude00"]]); edit([[1, 1, "x"]]); 0)");
    // "Hello\r\nworld 😀!" with U+FFFD at 0 and 8, "x" at 1.
    const std::string expected =
        "\xEF\xBF\xBDxHello\r\n\xEF\xBF\xBD\xF0\x9F\x98\x80world \xF0\x9F\x98\x80!";
    ASSERT_TRUE(runUntil([&] { return controller->mirrorText() == expected; }))
        << controller->mirrorText();
    EXPECT_EQ(documentText, expected);
    // The page keeps its lone surrogates and reports a checksum every few milliseconds.
    eval("setInterval(() => postRaw({type: 'docChecksum', length: pageText().length, hash: 1}), "
         "2); 0");
    vp::test::runFor(std::chrono::milliseconds(2500));
    auto types = receivedTypes();
    auto requests = std::count(types.begin(), types.end(), "requestFullText");
    EXPECT_GE(requests, 2);
    EXPECT_LE(requests, 4) << "0, 0.5, 1.5 s";
    EXPECT_LE(logs.size(), 2u);
    EXPECT_EQ(controller->mirrorText(), expected);
}

TEST_F(EditorWebViewTest, MissingPageLoadsNothing) {
    setenv("VELLAPANE_RESOURCES", VP_TEST_FIXTURES "/no-such-folder", 1);
    open();
    setenv("VELLAPANE_RESOURCES", VP_TEST_FIXTURES "/bridge-page", 1);
    EXPECT_FALSE(view->pageFile().has_value());
    controller->setText("waits");
    vp::test::runFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(controller->isReady());
    EXPECT_EQ(controller->pendingCount(), 1u);
    EXPECT_EQ(webkit_web_view_get_uri(view->webView().gobj()), nullptr);
}

// Random edits between the page and the controller; after every batch the
// checksum has passed and the three copies agree.
TEST_F(EditorWebViewTest, RandomEditsStayInStep) {
    open();
    ASSERT_TRUE(runUntil([&] { return controller->isReady(); }));
    const unsigned seed = 20261214;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const std::vector<std::u16string> pieces = {
        u"a", u"Z", u" ", u"\n", u"\r\n", u"\u00e9", u"\U0001F600", u"\u4e2d\u6587", u"", u"word "};
    std::u16string reference = vp::utf16::fromUtf8(documentText);
    // Offsets on code point boundaries: the page never splits a pair it did not receive split.
    auto boundary = [&](size_t at) {
        if (at > 0 && at < reference.size() && reference[at] >= 0xDC00 && reference[at] <= 0xDFFF)
            --at;
        return at;
    };
    int malformed = 0;
    for (int batch = 0; batch < 30; ++batch) {
        std::string script;
        for (int e = 0; e < 10; ++e) {
            int count = 1 + static_cast<int>(random() % 3);
            std::vector<size_t> cuts;
            for (int k = 0; k < 2 * count; ++k)
                cuts.push_back(boundary(random() % (reference.size() + 1)));
            std::sort(cuts.begin(), cuts.end());
            json changes = json::array();
            std::u16string next = reference;
            std::vector<std::tuple<size_t, size_t, std::u16string>> edits;
            for (int k = 0; k < count; ++k) {
                std::u16string insert;
                for (int n = static_cast<int>(random() % 4); n > 0; --n)
                    insert += pieces[random() % pieces.size()];
                edits.emplace_back(cuts[2 * k], cuts[2 * k + 1], insert);
                changes.push_back({cuts[2 * k], cuts[2 * k + 1], vp::utf16::toUtf8(insert)});
            }
            for (auto it = edits.rbegin(); it != edits.rend(); ++it)
                next.replace(std::get<0>(*it), std::get<1>(*it) - std::get<0>(*it),
                             std::get<2>(*it));
            reference = std::move(next);
            script += "edit(" + changes.dump() + ");";
        }
        if (batch % 5 == 4) { // a malformed delta among them heals without changing anything
            script += R"(postRaw({type: "docDelta", changes: [[0, 1, "x"], [1, 999999, ""]]});)";
            ++malformed;
        }
        eval(script + "0"); // postMessage gives a promise, which has no JSON value
        SCOPED_TRACE("batch " + std::to_string(batch));
        expectInStep(vp::utf16::toUtf8(reference));
    }
    ASSERT_TRUE(runUntil(
        [&] { return countLogs("Malformed delta \u2014 requesting full text") == malformed; }));
    auto types = receivedTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), "requestFullText"), malformed)
        << "only the malformed deltas asked for the full text";
}

} // namespace
