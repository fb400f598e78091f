// The real editor page, the application's copy and the file on disk stay in step when
// the page's text gets a lone UTF-16 surrogate, which no message of the bridge can carry
// as it is: all three end with U+FFFD in its place at once, with hardly a log line.
#include "app/document/ContentView.h"
#include "app/document/Document.h"
#include "app/document/EditorController.h"
#include "app/document/EditorWebView.h"
#include "app/document/MarkdownDocument.h"
#include "app/platform/WebView.h"
#include "common/Log.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace std::chrono_literals;
using nlohmann::json;
using vp::test::runUntil;

namespace {

// Each test opens a real document from a temporary file and shows it in a content view inside a
// presented window. Setup then waits until the editor page is ready and shows the same text as the
// document.
class PageHeal : public testing::Test {
protected:
    static void SetUpTestSuite() { vp::test::initGui(); }

    void SetUp() override {
        // Every log message is kept so a case can count and search its own lines. TearDown clears
        // the sink because this lambda captures the fixture.
        vp::log::setSink([this](const vp::log::Record& r) { logs.push_back(r.message); });
        path = dir / "heal.md";
        // The CRLF and the emoji give the cases untouched text whose line ending and multi-byte
        // form must survive each heal. The third case then cuts the emoji.
        vp::test::writeFile(path, "one\r\ntwo \xF0\x9F\x98\x80\n");
        auto opened = vp::Document::open(path, vp::document::MarkdownDocument::codec());
        doc = std::get<std::shared_ptr<vp::Document>>(opened);
        view = std::make_unique<vp::document::ContentView>(doc);
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 900, 600);
        gtk_window_set_child(window, view->widget().gobj());
        gtk_window_present(window);
        view->handleAppear();
        view->documentURLChanged(doc->location());
        // Readiness comes first: before the page loads, eval of __vpDebug yields null and the text
        // check below could not pass.
        ASSERT_TRUE(runUntil([&] { return view->editorController()->isReady(); }, 20s));
        ASSERT_TRUE(runUntil([&] { return eval("window.__vpDebug.text()") == doc->text(); }, 10s));
    }

    void TearDown() override {
        view.reset();
        gtk_window_destroy(window);
        vp::log::setSink({});
    }

    // Evaluates a script in the page and spins the main loop until its callback runs. A ten-second
    // time-out or a result without a value gives JSON null, which never equals expected text.
    json eval(const std::string& script) {
        std::optional<vp::WebView::ScriptResult> result;
        view->editorWebView().webView().evaluate(
            script, [&](const vp::WebView::ScriptResult& r) { result = r; });
        if (!runUntil([&] { return result.has_value(); }, 10s) || !result->value)
            return nullptr;
        return *result->value;
    }

    // Page, application and disk hold `expected` within two seconds.
    void expectAgreementWithin2s(const std::string& expected) {
        // Timed from here so the bound below covers both the three-way wait and the page query.
        auto start = std::chrono::steady_clock::now();
        bool agreed = runUntil(
            [&] {
                // All three copies are checked on every turn. exists comes first so readFile is
                // never given a missing path.
                return view->editorController()->mirrorText() == expected &&
                       doc->text() == expected && std::filesystem::exists(path) &&
                       vp::test::readFile(path) == expected;
            },
            2s);
        EXPECT_TRUE(agreed) << "mirror: " << view->editorController()->mirrorText()
                            << "\ndisk: " << vp::test::readFile(path);
        EXPECT_EQ(eval("window.__vpDebug.text()"), expected);
        // The page query above can itself take up to ten seconds, so the two-second bound is
        // checked again over the whole span.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        // And they stay so: the page's next checksums agree.
        vp::test::runFor(600ms);
        // After 600 ms more of the loop, the application's mirror must not have drifted away from
        // the healed text.
        EXPECT_EQ(view->editorController()->mirrorText(), expected);
    }

    vp::test::TempDir dir;
    std::filesystem::path path;
    std::shared_ptr<vp::Document> doc;
    std::unique_ptr<vp::document::ContentView> view;
    GtkWindow* window = nullptr;
    std::vector<std::string> logs;
};

// The cases run in order on one document, so each expected text carries the earlier cases'
// changes. For example, from 3 lies just after "one", so "a" and the surrogate land before the
// CRLF, and the surrogate alone becomes fffd.
TEST_F(PageHeal, ALoneSurrogateEndsAsTheReplacementCharacterEverywhere) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        const char* how;
        const char* script;
        std::string expected;
    } cases[] = {
        {"inserted into the source pane",
         "window.__vpDebug.view.dispatch({changes: {from: 3, insert: 'a\\ud800'}, userEvent: "
         "'input.type'}); 0",
         "onea" + fffd + "\r\ntwo \xF0\x9F\x98\x80\n"},
        {"typed into the rendered pane",
         "(() => { const r = document.getElementById('rendered'); r.focus();"
         " window.__vpDebug.rendered.placeCaret(0); document.execCommand('insertText', false, "
         "'\\udc00b'); return 0; })()",
         fffd + "bonea" + fffd + "\r\ntwo \xF0\x9F\x98\x80\n"},
        {"half an emoji deleted",
         "(() => { const v = window.__vpDebug.view; const at = v.state.doc.length - 2;"
         " v.dispatch({changes: {from: at, to: at + 1}, userEvent: 'delete.forward'}); return 0; "
         "})()",
         fffd + "bonea" + fffd + "\r\ntwo \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // Cleared per case, so the limit of three lines and the "mismatch" search apply only to
        // this case's heal.
        logs.clear();
        eval(c.script);
        expectAgreementWithin2s(c.expected);
        EXPECT_LE(logs.size(), 3u);
        for (const auto& line : logs)
            EXPECT_EQ(line.find("mismatch"), std::string::npos) << line;
    }
}

} // namespace
