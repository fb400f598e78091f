// The tool's page in a real WebKit view: hostile markup from the document runs nothing and
// loads nothing from outside, while the page's own styles and inline images still work.
#include "app/render/SharedImageCache.h"
#include "support/MainLoop.h"
#include "support/PageHost.h"
#include "support/TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <stdexcept>

// After <stdexcept>, which the server's header uses without including it.
// clang-format off
#include "../services/TestServer.h"
// clang-format on

using vp::test::PageHost;
using vp::test::TempDir;
using vp::test::writeFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Builds a document that tries every way markup can run code or fetch from the test server:
// scripts, event handlers, javascript: links, frames, object and embed, media, stylesheets, fonts,
// srcset and CSS URLs. Each handler writes a different word into document.title, so a non-empty
// title shows which one ran. It ends with three images: one remote, one local file and one that is
// cached.
std::string hostileDocument(const std::string& server) {
    return "# Hostile\n\n"
           "<script>document.title = 'script'; window.ran = true;</script>\n\n"
           "<script src=\"" +
           server +
           "/script.js\"></script>\n\n"
           "<img src=\"x\" onerror=\"document.title = 'onerror'\">\n\n"
           "<svg onload=\"document.title = 'svg'\"><image href=\"" +
           server +
           "/svg.png\"/></svg>\n\n"
           "<body onload=\"document.title = 'body'\">\n\n"
           "<details open ontoggle=\"document.title = "
           "'toggle'\"><summary>s</summary>d</details>\n\n"
           "<input autofocus onfocus=\"document.title = 'focus'\">\n\n"
           "<a id=\"js\" href=\"javascript:document.title = 'link'\">raw link</a>\n\n"
           "[markdown link](javascript:document.title='md')\n\n"
           "<iframe src=\"" +
           server +
           "/frame\"></iframe>\n\n"
           "<iframe srcdoc=\"<script>parent.document.title = 'srcdoc'</script>\"></iframe>\n\n"
           "<object data=\"" +
           server + "/object\"></object><embed src=\"" + server +
           "/embed\">\n\n"
           "<video src=\"" +
           server +
           "/video.mp4\" autoplay></video>\n\n"
           "<link rel=\"stylesheet\" href=\"" +
           server +
           "/style.css\">\n\n"
           "<style>@import url(\"" +
           server +
           "/import.css\");\n"
           "@font-face { font-family: remote; src: url(\"" +
           server +
           "/font.woff\"); }\n"
           "p { font-family: remote; }\n"
           ".bg { background-image: url(\"" +
           server +
           "/bg.png\"); }</style>\n\n"
           "<div class=\"bg\" style=\"border-image: url(" +
           server +
           "/inline.png)\">styled</div>\n\n"
           "<img srcset=\"" +
           server +
           "/srcset.png 2x\">\n\n"
           "![remote](" +
           server +
           "/remote.png) ![local](secret.png) ![cached](pixel.png)\n\n"
           "[[Note#Section]]\n";
}

// The tool renders the document in its own process, and its page is loaded into WebKit with the
// document's folder as the base. Scripts, loads and the page's own styling are then read back.
TEST(PreviewPageInWebKit, RunsNoScriptAndLoadsNothingFromOutside) {
    TempDir home;
    vp::test::TestServer server;
    writeFile(home / "pixel.png", vp::test::readFile(fs::path(VP_TEST_FIXTURES) / "pixel.png"));
    // secret.png holds the same bytes as pixel.png but is never stored, so only the cached image
    // can become a data: URI.
    writeFile(home / "secret.png", vp::test::readFile(fs::path(VP_TEST_FIXTURES) / "pixel.png"));
    {
        // The editor has seen pixel.png (and only it) for a document in this folder.
        vp::render::SharedImageCache writer;
        // The inner scope destroys the writer once waitUntilIdle has returned, so the entry is on
        // disk before the tool starts.
        writer.store((home / "pixel.png").string(), vp::test::readFile(home / "pixel.png"),
                     "image/png", {});
        writer.waitUntilIdle();
    }
    writeFile(home / "doc.md", hostileDocument(server.url()));
    // The tool's standard output is the whole page; a nonzero status fails here and prints its
    // error text.
    auto tool = vp::test::runProgram({vp::test::previewTool(), (home / "doc.md").string()});
    ASSERT_EQ(tool.status, 0) << tool.err;

    PageHost host;
    bool finished = false;
    // The unary plus turns the captureless lambda into a plain function pointer that G_CALLBACK
    // can cast. The flag is set only at WEBKIT_LOAD_FINISHED.
    g_signal_connect(host.view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &finished);
    // Served from the document's folder, as a file manager would: relative sources resolve
    // to real files there, and the page still takes none of them.
    const std::string base = "file://" + home.path().string() + "/";
    webkit_web_view_load_html(host.view(), tool.out.c_str(), base.c_str());
    // Runs the main loop until the load finishes, for at most 20 seconds.
    ASSERT_TRUE(vp::test::runUntil([&] { return finished; }, 20s));
    // Tries the handlers that need an event: it clicks the javascript: link, closes the details
    // element and focuses the input. The trailing 0 makes the script end with a plain value.
    host.eval("document.getElementById('js').click(); document.querySelector('details').open = "
              "false; document.querySelector('input').focus(); 0");
    // Gives any triggered handler or pending load a second to happen before the state is read.
    vp::test::runFor(1s);

    // Collects the title, the flag and the script count, which show whether code ran. It also
    // collects the wiki label, the widths of the two local images and two computed styles, which
    // show the page's own styles were applied.
    auto state = host.eval(R"js(({
        title: document.title,
        ran: window.ran === true,
        scripts: document.scripts.length,
        label: document.querySelector('a.internal-link').textContent,
        cachedWidth: document.querySelector('img[alt=cached]').naturalWidth,
        localWidth: document.querySelector('img[alt=local]').naturalWidth,
        maxWidth: getComputedStyle(document.body).maxWidth,
        linkColor: getComputedStyle(document.querySelector('a.internal-link')).color
    }))js");
    EXPECT_EQ(state["title"], "") << state;
    EXPECT_EQ(state["ran"], false);
    // The inline and the src script elements stay in the document; the srcdoc frame's script is
    // not counted among this document's scripts.
    EXPECT_EQ(state["scripts"], 2); // in the page, not run
    EXPECT_EQ(state["label"], "Note > Section");
    // naturalWidth is 1 for the decoded one-pixel data: image and 0 for the file that was never
    // loaded.
    EXPECT_EQ(state["cachedWidth"], 1); // data: images show
    EXPECT_EQ(state["localWidth"], 0);  // files beside the document do not
    EXPECT_EQ(state["maxWidth"], "680px");
    EXPECT_EQ(state["linkColor"], "rgb(85, 60, 154)");

    // Any request the server recorded means the page fetched something from outside; the list must
    // be empty.
    std::vector<std::string> paths;
    for (const auto& request : server.requests)
        paths.push_back(request.path);
    EXPECT_TRUE(paths.empty()) << testing::PrintToString(paths);
}

} // namespace
