// The preview's markdown-it bridge with scripts that fail in each way it must survive.
#include "LogLines.h"
#include "quicklook/ImageInlinerQL.h"
#include "quicklook/MarkdownItBridgeQL.h"
#include "quicklook/ScriptFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using vp::quicklook::ImageInlinerQL;
using vp::quicklook::MarkdownItBridgeQL;
using vp::test::TempDir;
using vp::test::writeFile;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Holds a tag, an ampersand, a quote and a wiki link, so the unrendered fallback visibly escapes
// all of them and leaves [[Note]] as written.
const std::string kMarkdown = "# A <b>\n\n[[Note]] & \"x\"";
// What a page shows when nothing rendered the text: escaped, preformatted, wiki links as
// written.
const std::string kUnrendered = "<pre># A &lt;b&gt;\n\n[[Note]] &amp; &quot;x&quot;</pre>";

// The LogLines member is live for the whole test, so it captures every "markdownit-bridge" line
// the bridges log.
class MarkdownItBridgeQLTest : public testing::Test {
protected:
    // Builds a bridge whose script folder is the given path, with no document path and no failure
    // hook. It renders twice and requires the same output both times, so a broken script gives the
    // same fallback again rather than failing differently later. The two expected log lines below
    // show that each render logs anew.
    std::string render(const fs::path& scripts) {
        MarkdownItBridgeQL bridge(images, [scripts] { return scripts; });
        std::string first = bridge.renderHTML(kMarkdown, std::nullopt, {});
        EXPECT_EQ(bridge.renderHTML(kMarkdown, std::nullopt, {}), first);
        return first;
    }

    TempDir scripts;
    ImageInlinerQL images;
    vp::test::LogLines log;
};

// With the real scripts: raw HTML passes through, the typographer turns quotes and "--" into curly
// quotes and an en dash, and [[A#B]] becomes the label "A &gt; B". Task lists are enabled, and
// nothing is logged.
TEST_F(MarkdownItBridgeQLTest, RendersWithRawHtmlAndTypography) {
    MarkdownItBridgeQL bridge(images, vp::quicklook::scriptFolder);
    EXPECT_EQ(
        bridge.renderHTML("\"Hi\" -- <b>x</b> [[A#B]]\n- [x] done", std::nullopt, {}),
        "<p>“Hi” – <b>x</b> <a class=\"internal-link\">A &gt; B</a></p>\n"
        "<ul class=\"contains-task-list\">\n<li class=\"task-list-item enabled\"><input "
        "class=\"task-list-item-checkbox\" checked=\"\"type=\"checkbox\"> done</li>\n</ul>\n");
    EXPECT_EQ(log.take("markdownit-bridge"), Lines{});
}

TEST_F(MarkdownItBridgeQLTest, AURLOfHundredsOfKilobytesIsOneLink) {
    // JavaScriptCore's regular-expression interpreter gave up on a link path this long and the
    // URL stayed text, where node makes it one link; with a scheme and without one.
    std::string url = "https://x.org/";
    for (int i = 0; i < 16000; ++i)
        url += "https://x.org/";
    std::string fuzzy = "x.org/";
    for (int i = 0; i < 30000; ++i)
        fuzzy += "hub.io/";
    MarkdownItBridgeQL bridge(images, vp::quicklook::scriptFolder);
    EXPECT_EQ(bridge.renderHTML(url, std::nullopt, {}),
              "<p><a href=\"" + url + "\">" + url + "</a></p>\n");
    EXPECT_EQ(bridge.renderHTML("see " + fuzzy, std::nullopt, {}),
              "<p>see <a href=\"http://" + fuzzy + "\">" + fuzzy + "</a></p>\n");
}

TEST_F(MarkdownItBridgeQLTest, MissingScriptIsLoggedOnEveryRender) {
    // The scripts folder is an empty temporary folder, so the script file is missing.
    EXPECT_EQ(render(scripts.path()), kUnrendered);
    EXPECT_EQ(log.take("markdownit-bridge"),
              (Lines{"error: markdown-it.min.js missing from QL bundle",
                     "error: markdown-it.min.js missing from QL bundle"}));
}

TEST_F(MarkdownItBridgeQLTest, ScriptWithoutAnInstance) {
    // A markdownit function that returns undefined loads without error but yields no instance.
    writeFile(scripts / "markdown-it.min.js", "function markdownit() { return undefined; }");
    EXPECT_EQ(render(scripts.path()), kUnrendered);
    EXPECT_EQ(log.take("markdownit-bridge"),
              (Lines{"error: markdown-it failed to initialize in QL bridge",
                     "error: markdown-it failed to initialize in QL bridge"}));
}

TEST_F(MarkdownItBridgeQLTest, RenderThatThrows) {
    // The exception's name and message, "Error: boom", appear in the logged line.
    writeFile(scripts / "markdown-it.min.js",
              "function markdownit() { return { render() { throw new Error('boom'); } }; }");
    EXPECT_EQ(render(scripts.path()), kUnrendered);
    EXPECT_EQ(log.take("markdownit-bridge"),
              (Lines{"error: JS exception: Error: boom", "error: JS exception: Error: boom"}));
}

// A render that returns a number falls back to the escaped text the same way. Only the page is
// checked here, not the log.
TEST_F(MarkdownItBridgeQLTest, RenderThatGivesNoString) {
    writeFile(scripts / "markdown-it.min.js",
              "function markdownit() { return { render() { return 42; } }; }");
    EXPECT_EQ(render(scripts.path()), kUnrendered);
}

} // namespace
