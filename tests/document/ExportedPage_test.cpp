/*
 * Tests the export of Markdown to a standalone HTML page. renderHTML turns Markdown into body
 * HTML, inlining local images as data URIs resolved against the document's folder and escaping raw
 * HTML. pageHTML wraps that body with the highlighter script, the light and dark stylesheets and
 * the preview style, which loadBundleText and previewStyleSheet supply. One test compares the
 * whole page for an empty document, and others check names, images and escaping. A parametrised
 * test opens the page in a WebKit view in light and dark scheme, and the last uses a stub
 * markdown-it script to check what happens when rendering fails.
 */
#include "app/document/ExportedPage.h"
#include "app/platform/Resources.h"
#include "app/render/MarkdownItBridge.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <set>
#include <webkit/webkit.h>

namespace ep = vp::document::exportedpage;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads the named file directly from the resources folder, so the bundle loader's output can be
// compared with the raw bytes on disk.
std::string resource(const char* name) {
    return vp::test::readFile(vp::resources::folder() / name);
}

} // namespace

// The expected text pins the template exactly. Each argument appears once, the light and dark
// styles are gated by prefers-color-scheme media queries, and the preview style is followed by a
// rule that clears the highlighter's code background. The highlight call is guarded so the page
// still loads if the script defines no hljs, and empty Markdown leaves the content div empty.
TEST(ExportedPage, EmptyDocumentByteForByte) {
    const std::string page =
        ep::pageHTML(ep::renderHTML("", std::nullopt), "JS", "LIGHT", "DARK", "PREVIEW");
    EXPECT_EQ(page,
              "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"UTF-8\">\n    <meta "
              "name=\"viewport\" "
              "content=\"width=device-width, initial-scale=1.0\">\n    <style "
              "media=\"(prefers-color-scheme: "
              "light)\">LIGHT</style>\n    <style media=\"(prefers-color-scheme: "
              "dark)\">DARK</style>\n    "
              "<script>JS</script>\n    <style>\n    PREVIEW\n\n    pre code.hljs { background: "
              "transparent; "
              "padding: 0; }\n    </style>\n</head>\n<body>\n    <div class=\"content\">\n    \n   "
              " </div>\n    "
              "<script>\n        if (typeof hljs !== 'undefined') { hljs.highlightAll(); }\n    "
              "</script>\n</body>\n</html>");
}

TEST(ExportedPage, ResourcesAreThePinnedHighlightFiles) {
    // The script must match the file byte for byte, while the stylesheets only need to contain
    // .hljs rules. An unknown resource name yields an empty string, not an error.
    EXPECT_EQ(ep::loadBundleText("highlight.min", "js"), resource("highlight.min.js"));
    EXPECT_NE(ep::loadBundleText("github.min", "css").find(".hljs"), std::string::npos);
    EXPECT_NE(ep::loadBundleText("github-dark.min", "css").find(".hljs"), std::string::npos);
    EXPECT_FALSE(ep::previewStyleSheet().empty());
    EXPECT_EQ(ep::loadBundleText("no-such-resource", "css"), "");
}

// baseName drops only the last extension, so "archive.tar.md" keeps "archive.tar". A name with no
// extension stays as it is, a leading-dot name counts as having none, and no path gives
// "Untitled".
TEST(ExportedPage, ProposedNames) {
    struct Case {
        std::optional<fs::path> url;
        const char* name;
    } cases[] = {{std::nullopt, "Untitled"},
                 {fs::path("/docs/Notes.md"), "Notes"},
                 {fs::path("/docs/README"), "README"},
                 {fs::path("/docs/archive.tar.md"), "archive.tar"},
                 {fs::path("/docs/.hidden"), ".hidden"}};
    // Both sides append ".html", so each case checks the file name the export would propose.
    for (const auto& c : cases)
        EXPECT_EQ(ep::baseName(c.url) + ".html", std::string(c.name) + ".html");
}

TEST(ExportedPage, RenderInlinesLocalImagesAndKeepsHTMLEscaped) {
    vp::test::TempDir dir;
    // The pixel fixture is copied next to doc.md because renderHTML resolves "pic.png" against the
    // document's folder; doc.md itself is never written.
    vp::test::writeFile(dir / "pic.png",
                        vp::test::readFile(fs::path(VP_TEST_FIXTURES) / ".." / ".." / "render" /
                                           "fixtures" / "pixel.png"));
    // The raw script tag must come back escaped, so HTML in the Markdown is never passed through
    // as markup.
    const auto html =
        ep::renderHTML("# T\n\n![p](pic.png)\n\n<script>x</script>\n", dir / "doc.md");
    EXPECT_NE(html.find("<h1>T</h1>"), std::string::npos);
    EXPECT_NE(html.find("<img src=\"data:image/png;base64,"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos);
}

// The export's and printing's render path puts an image only where markdown-it left the
// reference as text outside code.
TEST(ExportedPage, ImageReferencesInTitlesAndCodeStayText) {
    vp::test::TempDir dir;
    vp::test::writeFile(dir / "pic.png",
                        vp::test::readFile(fs::path(VP_TEST_FIXTURES) / ".." / ".." / "render" /
                                           "fixtures" / "pixel.png"));
    // An image reference inside a link title or an indented code block, including the ![[...]]
    // form, must stay literal text. The exact expected HTML proves that no data URI was put there.
    struct Case {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"[t](x \"![p](pic.png)\")", "<p><a href=\"x\" title=\"![p](pic.png)\">t</a></p>\n"},
        {"    ![p](pic.png)\n", "<pre><code>![p](pic.png)\n</code></pre>\n"},
        {"    ![[pic.png]]\n", "<pre><code>![[pic.png]]\n</code></pre>\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ep::renderHTML(c.markdown, dir / "doc.md"), c.html) << c.markdown;
    // An image inside a link's text is still inlined, so the rule covers titles and code, not
    // links in general.
    EXPECT_NE(ep::renderHTML("[![p](pic.png)](x)", dir / "doc.md")
                  .find("<a href=\"x\"><img src=\"data:image/png;base64,"),
              std::string::npos);
}

// The exported page as a person opens it: highlighted code, the theme of the colour scheme,
// and no request but the web image the Markdown names.
class ExportedPageInWebKit : public testing::TestWithParam<bool> {
protected:
    // The GUI is initialised once for the suite, before any window or WebKit view is created.
    static void SetUpTestSuite() { vp::test::initGui(); }
};

TEST_P(ExportedPageInWebKit, HighlightsWithTheSchemesThemeAndRequestsNothingElse) {
    const bool dark = GetParam();
    // The test relies on WebKit following this GTK setting for prefers-color-scheme, which decides
    // which of the two style elements applies.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    vp::test::TempDir dir;
    // The page holds one fenced cpp block to highlight and one remote image. That image must stay
    // a web reference and is the only outside request the page may make.
    const auto html = ep::renderHTML("# Code\n\n```cpp\nint main() { return 0; "
                                     "}\n```\n\n![web](http://127.0.0.1:9/remote.png)\n",
                                     dir / "doc.md");
    const auto page = ep::pageHTML(
        html, ep::loadBundleText("highlight.min", "js"), ep::loadBundleText("github.min", "css"),
        ep::loadBundleText("github-dark.min", "css"), ep::previewStyleSheet());
    // The page is written to disk and loaded by file URI, so every request, including the page
    // itself, is reported through resource-load-started.
    vp::test::writeFile(dir / "doc.html", page);

    GtkWidget* window = gtk_window_new();
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));
    std::set<std::string> requests;
    // Unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK. The
    // requests set is passed as user data and must outlive the view.
    g_signal_connect(view, "resource-load-started",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request,
                                    gpointer data) {
                         static_cast<std::set<std::string>*>(data)->insert(
                             webkit_uri_request_get_uri(request));
                     }),
                     &requests);
    bool loaded = false;
    // loaded becomes true only on WEBKIT_LOAD_FINISHED; earlier load events are ignored.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
                         if (e == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    gchar* uri = g_filename_to_uri((dir / "doc.html").c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(view, uri);
    // runUntil spins the main loop until the flag is set or 30 seconds pass, and ASSERT ends the
    // test on timeout.
    ASSERT_TRUE(vp::test::runUntil([&] { return loaded; }, 30s));

    std::optional<std::string> answer;
    // The script counts spans with hljs- classes inside highlighted code, which shows highlight.js
    // ran. It also reads the computed text colour of that code, and returns both as one JSON
    // string.
    const char* script =
        "JSON.stringify({spans: document.querySelectorAll('pre code.hljs "
        "span[class^=hljs-]').length,"
        " color: getComputedStyle(document.querySelector('pre code.hljs')).color})";
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* r, gpointer data) {
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(v), r, nullptr);
            // A missing result or string leaves an empty answer. That still ends the wait below,
            // and parsing the empty text then throws, failing the test.
            char* text = value ? jsc_value_to_string(value) : nullptr;
            *static_cast<std::optional<std::string>*>(data) = text ? text : "";
            g_free(text);
            if (value)
                g_object_unref(value);
        },
        &answer);
    ASSERT_TRUE(vp::test::runUntil([&] { return answer.has_value(); }, 10s));
    auto result = nlohmann::json::parse(*answer);
    EXPECT_GT(result["spans"].get<int>(), 0) << *answer;
    // github.min.css writes code in #24292e, github-dark.min.css in #c9d1d9.
    EXPECT_EQ(result["color"], dark ? "rgb(201, 209, 217)" : "rgb(36, 41, 46)") << *answer;

    // Allowed requests are the page's own URI, data: URIs and the named remote image; rfind at
    // position 0 is a prefix test.
    for (const auto& r : requests)
        EXPECT_TRUE(r == uri || r.rfind("data:", 0) == 0 || r == "http://127.0.0.1:9/remote.png")
            << r;
    g_free(uri);
    gtk_window_destroy(GTK_WINDOW(window));
    // The dark preference is switched off again so later tests do not inherit the dark setting.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", FALSE, nullptr);
}

// Runs the WebKit test twice, once with false for light and once with true for dark.
INSTANTIATE_TEST_SUITE_P(LightAndDark, ExportedPageInWebKit, testing::Values(false, true));

TEST(ExportedPage, TextMarkdownItCouldNotRenderGoesInEscapedInsidePre) {
    vp::test::TempDir scripts;
    // The stub's render throws for text containing 'boom', returns a number for 'number', and
    // otherwise wraps the text in p. The empty folder below gives a bridge that finds no script at
    // all.
    vp::test::writeFile(scripts / "markdown-it.min.js",
                        "function markdownit() { return { render: function (t) {"
                        " if (t.indexOf('boom') >= 0) throw new Error('render failed');"
                        " if (t === 'number') return 5;"
                        " return '<p>' + t + '</p>'; }, use: function () {} }; }");
    // The bridge asks a function for its script folder, so each bridge here reads its own
    // temporary folder.
    vp::render::MarkdownItBridge bridge([&] { return scripts.path(); });
    vp::test::TempDir empty;
    vp::render::MarkdownItBridge missing([&] { return empty.path(); });
    struct Case {
        const char* what;
        vp::render::MarkdownItBridge& bridge;
        std::string markdown, html;
    } cases[] = {
        {"rendered", bridge, "fine", "<p>fine</p>"},
        {"a script exception", bridge, "<script>boom()</script> & \"x\"",
         "<pre>&lt;script&gt;boom()&lt;/script&gt; &amp; &quot;x&quot;</pre>"},
        {"no string back", bridge, "number", "<pre>number</pre>"},
        {"no markdown-it", missing, "<b>bold</b>", "<pre>&lt;b&gt;bold&lt;/b&gt;</pre>"},
    };
    // In every failing case the whole Markdown is HTML-escaped, including &, <, > and double
    // quotes, and wrapped in pre. No document path is passed.
    for (const auto& c : cases)
        EXPECT_EQ(ep::renderHTML(c.markdown, std::nullopt, c.bridge), c.html) << c.what;
}
