// The real vellapane-quicklook executable: its page, exit statuses and error line, and what
// it does with hostile or awkward files.
#include "app/platform/FolderBookmarkWriter.h"
#include "quicklook/PreviewPageTemplate.h"
#include "support/TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using vp::quicklook::kPreviewPageEnd;
using vp::quicklook::previewPageTemplate;
using vp::test::previewTool;
using vp::test::runProgram;
using vp::test::TempDir;
using vp::test::ToolResult;
using vp::test::writeFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Multiplies the tighter deadlines when AddressSanitizer slows the build.
constexpr auto kSlowdown = 10;
#else
constexpr auto kSlowdown = 1;
#endif

// Taken as the source root, three levels above the fixtures folder; README.md and node_modules are
// looked up there.
const fs::path kSourceRoot = fs::path(VP_TEST_FIXTURES).parent_path().parent_path().parent_path();

// Runs the tool on one file with extra environment, giving up after the deadline.
ToolResult preview(const fs::path& file, const std::map<std::string, std::string>& env = {},
                   std::chrono::milliseconds deadline = 60s) {
    return runProgram({previewTool(), file.string()}, env, deadline);
}

// The body between the template and the closing text; empty (with a failure) otherwise.
std::string bodyOf(const std::string& page) {
    // Both ends must match. The size check keeps substr from running past the end when the page is
    // shorter than template and end together, and an empty body is returned then.
    EXPECT_TRUE(page.starts_with(previewPageTemplate));
    EXPECT_TRUE(page.ends_with(kPreviewPageEnd));
    if (page.size() < previewPageTemplate.size() + kPreviewPageEnd.size())
        return {};
    return page.substr(previewPageTemplate.size(),
                       page.size() - previewPageTemplate.size() - kPreviewPageEnd.size());
}

// markdown-it as the project pins it, under node, with the preview's options.
std::string markdownItUnderNode(const fs::path& file) {
    // node gets the root as argv[1] and the file as argv[2], and uses the same options as the
    // preview: raw HTML, linkify, typographer, line breaks, and task lists enabled without labels.
    const std::string script =
        "const root = process.argv[1];"
        "const md = require(root + '/node_modules/markdown-it')"
        "({html: true, linkify: true, typographer: true, breaks: true});"
        "md.use(require(root + '/node_modules/markdown-it-task-lists'),"
        " {enabled: true, label: false});"
        "process.stdout.write(md.render(require('fs').readFileSync(process.argv[2], 'utf8')));";
    // /usr/bin/env finds node on PATH; a missing node gives a nonzero status and fails the check
    // below.
    auto node =
        runProgram({"/usr/bin/env", "node", "-e", script, kSourceRoot.string(), file.string()});
    EXPECT_EQ(node.status, 0) << node.err;
    return node.out;
}

class PreviewToolTest : public testing::Test {
protected:
    TempDir home;
};

// For the project README and the features fixture, the body must equal node's output byte for
// byte, with nothing on standard error.
TEST_F(PreviewToolTest, BodyIsMarkdownItsOwnOutput) {
    for (const fs::path& file :
         {kSourceRoot / "README.md", fs::path(VP_TEST_FIXTURES) / "features.md"}) {
        auto result = preview(file);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::string expected = markdownItUnderNode(file);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(bodyOf(result.out), expected) << file;
    }
}

TEST_F(PreviewToolTest, BareLinksRenderAsNodeRendersThem) {
    // Texts full of links, and of link starts that are no links: markdown-it's linkify checks
    // each from its start to the end of the text, which must stay as quick here as under node
    // for these to render within the budget at all.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer slows the engine's allocations past the render's time budget; "
                    "the release build runs it";
#endif
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    // The documents are 8,000 bare domains (80,000 characters), 8,000 link starts that never
    // close, 1,000 lines of assorted links and one line of edge forms.
    const std::vector<std::string> documents = {
        repeated("www.a.com ", 8000),
        repeated("[x](http://", 8000),
        // 1,000 lines: at 2,000 the render used 2.6 of its 3.5 s on a quiet machine, and ran
        // out of it on a busy one.
        repeated("see http://example.com/a_(b)?c=1#d, //example.org/x and "
                 "https://x.example.co.uk:8080/p. Mail me@example.com or mailto:a@b.cc!\n",
                 1000),
        "http://a.b //c.d mailto:x@y.z https:// ftp://f.example.com/ ://x.org "
        "http://[x] http://localhost:80/ //localhost x@localhost\n",
    };
    for (size_t i = 0; i < documents.size(); ++i) {
        writeFile(home / "links.md", documents[i]);
        // The debug variable sends the tool's log to standard error, where a "time limit" line
        // would show that the render was cut short.
        auto result = preview(home / "links.md", {{"G_MESSAGES_DEBUG", "com.vellapane.quicklook"}});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("time limit"), std::string::npos) << "document " << i;
        EXPECT_EQ(bodyOf(result.out), markdownItUnderNode(home / "links.md")) << "document " << i;
    }
}

TEST_F(PreviewToolTest, InlineCommentsAndInstructionsRenderAsNodeRendersThem) {
    // An opened comment or instruction that never closes: markdown-it's inline HTML pattern
    // looks for its end from every "<" to the end of the text.
    auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    // The documents are 8,000 unclosed comment openers, 8,000 unclosed instruction openers, the
    // same openers closed once at the very end, a mix closed by "?>", and a line of odd comment
    // and instruction forms.
    const std::vector<std::string> documents = {
        "x " + repeated("<!--", 8000),
        "x " + repeated("<?", 8000),
        "x " + repeated("<!--", 8000) + " -->",
        "x " + repeated("<? <!-- ", 4000) + "?>",
        "a <!--> b <!---> c <!-- d -- e --> f <!-- g --- h --> <?\?> <?x?> <!-- i\n\nj -->\n"
        "k <?y\n\nl ?> m <!--",
    };
    for (size_t i = 0; i < documents.size(); ++i) {
        writeFile(home / "html.md", documents[i]);
        auto result = preview(home / "html.md", {{"G_MESSAGES_DEBUG", "com.vellapane.quicklook"}});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("time limit"), std::string::npos) << "document " << i;
        EXPECT_EQ(bodyOf(result.out), markdownItUnderNode(home / "html.md")) << "document " << i;
    }
}

TEST_F(PreviewToolTest, EmptyFileIsTheTemplateAndTheEnd) {
    writeFile(home / "empty.md", "");
    auto result = preview(home / "empty.md");
    ASSERT_EQ(result.status, 0);
    // For an empty file, the whole page is pinned exactly.
    EXPECT_EQ(result.out, std::string(previewPageTemplate) + "\n</body>\n</html>");
}

TEST_F(PreviewToolTest, OtherEncodingsGiveTheSamePage) {
    writeFile(home / "utf8.md", "# Caf\xC3\xA9\n\n\xE2\x80\x9Cok\xE2\x80\x9D");
    writeFile(home / "bom.md", "\xEF\xBB\xBF# Caf\xC3\xA9\n\n\xE2\x80\x9Cok\xE2\x80\x9D");
    using namespace std::string_literals;
    // The "s" suffix makes a std::string that keeps the embedded NUL bytes; a plain literal would
    // stop at the first one. After the FF FE mark each character is two little-endian bytes: E9 00
    // is é and 1C 20 is the opening curly quote.
    writeFile(home / "utf16.md", "\xFF\xFE#\0 \0C\0a\0f\0\xE9\0\n\0\n\0\x1C\x20o\0k\0\x1D\x20"s);
    // The plain UTF-8 page is the reference; the BOM and UTF-16 files must give it exactly.
    const std::string expected = preview(home / "utf8.md").out;
    ASSERT_NE(bodyOf(expected), "");
    EXPECT_EQ(preview(home / "bom.md").out, expected);
    EXPECT_EQ(preview(home / "utf16.md").out, expected);
    // Not UTF-8 and no mark: one character per byte.
    writeFile(home / "latin1.md", "# Caf\xE9");
    // Byte E9 alone is not valid UTF-8 and has no mark, so it becomes U+00E9, which prints as é in
    // UTF-8.
    EXPECT_EQ(bodyOf(preview(home / "latin1.md").out), "<h1>Café</h1>\n");
}

// No argument, an empty argument and two arguments all give status 2, an empty standard output and
// the same single usage line.
TEST_F(PreviewToolTest, UsageErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {previewTool()}, {previewTool(), ""}, {previewTool(), "a.md", "b.md"}}) {
        auto result = runProgram(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vellapane-quicklook: usage: vellapane-quicklook FILE\n");
    }
}

// Each unreadable case gives status 1, no page and one line naming the path and the reason. The
// timeout check shows that opening the FIFO does not leave the tool waiting.
TEST_F(PreviewToolTest, UnreadableFilesGiveOneLineAndStatusOne) {
    fs::create_directories(home / "folder.md");
    ASSERT_EQ(::mkfifo((home / "fifo.md").c_str(), 0600), 0);
    writeFile(home / "secret.md", "x");
    ::chmod((home / "secret.md").c_str(), 0);
    struct Case {
        fs::path file;
        std::string reason;
    };
    std::vector<Case> cases = {
        {home / "missing.md", "no such file or directory"},
        {home / "folder.md", "it is a folder"},
        {home / "fifo.md", "it is not a regular file"},
        {home / "line\nbreak.md", "no such file or directory"},
    };
    // The permission case is added only when not running as root, since root could read the file
    // despite mode 0.
    if (::geteuid() != 0) // root reads anything
        cases.push_back({home / "secret.md", "permission denied"});
    for (const auto& c : cases) {
        // Error lines of the log stay off standard error: the bookmark list is missing too.
        auto result = preview(c.file, {}, 10s * kSlowdown);
        EXPECT_FALSE(result.timedOut) << c.file;
        EXPECT_EQ(result.status, 1) << c.file;
        EXPECT_EQ(result.out, "");
        std::string shown = c.file.string();
        // A newline in the path shows as '?', so the error stays one line.
        for (char& ch : shown)
            if (ch == '\n')
                ch = '?';
        EXPECT_EQ(result.err, "vellapane-quicklook: cannot read " + shown + ": " + c.reason + "\n");
    }
}

// Without the debug variable, standard error stays empty; with it the page is identical. Log lines
// then appear as "domain[category] message", here including both lines of an image miss.
TEST_F(PreviewToolTest, LogGoesToStandardErrorOnlyWhenAsked) {
    writeFile(home / "doc.md", "![p](p.png)");
    auto quiet = preview(home / "doc.md");
    EXPECT_EQ(quiet.err, "");
    auto logged = preview(home / "doc.md", {{"G_MESSAGES_DEBUG", "com.vellapane.quicklook"}});
    EXPECT_EQ(logged.out, quiet.out);
    const std::string path = (home / "doc.md").string();
    EXPECT_NE(
        logged.err.find("com.vellapane.quicklook[preview] providePreview fileURL=" + path + "\n"),
        std::string::npos)
        << logged.err;
    EXPECT_NE(logged.err.find("[imageinliner] cache miss: " + (home / "p.png").string() + "\n"),
              std::string::npos);
    EXPECT_NE(logged.err.find("[preview] image read FAILED: " + (home / "p.png").string() + "\n"),
              std::string::npos);
}

// The editor's writer records the bookmark for docs. With all debug output on, the tool logs that
// it resolved the folder, started access and found the bookmark not stale.
TEST_F(PreviewToolTest, FindsTheBookmarkTheEditorWrote) {
    fs::create_directories(home / "docs");
    writeFile(home / "docs" / "doc.md", "# x");
    ASSERT_TRUE(vp::FolderBookmarkWriter().writeEntryForFolderOf(home / "docs" / "doc.md"));
    auto result = preview(home / "docs" / "doc.md", {{"G_MESSAGES_DEBUG", "all"}});
    EXPECT_EQ(result.status, 0);
    const std::string folder = (home / "docs").string();
    EXPECT_NE(
        result.err.find("[folderaccess] resolved " + folder + ", startAccess=true, stale=false\n"),
        std::string::npos)
        << result.err;
}

TEST_F(PreviewToolTest, WithoutMarkdownItTheTextShowsEscaped) {
    fs::create_directories(home / "no-scripts");
    writeFile(home / "doc.md", "# Title\n<script>x()</script> & [[Note]]");
    // VELLAPANE_RESOURCES points at an empty folder, so markdown-it is missing and the text comes
    // out escaped in a pre element, with the wiki link as written.
    auto result = preview(home / "doc.md", {{"VELLAPANE_RESOURCES", (home / "no-scripts").string()},
                                            {"G_MESSAGES_DEBUG", "all"}});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(bodyOf(result.out),
              "<pre># Title\n&lt;script&gt;x()&lt;/script&gt; &amp; [[Note]]</pre>");
    EXPECT_NE(result.err.find("[markdownit-bridge] markdown-it.min.js missing from QL bundle\n"),
              std::string::npos);
}

TEST_F(PreviewToolTest, MarkdownItsOwnWorstCaseGivesTheTextWithinItsBudget) {
    // markdown-it needs most of a minute for this (its quote and list rules rescan the lines
    // above again and again); the tool stops it after a few seconds and shows the text.
    std::string text;
    // 24,000 lines in all: 8,000 repeats of an indented list item, a quote and a nested quote.
    for (int i = 0; i < 8000; ++i)
        text += "    - c\n> q\n> >\n";
    writeFile(home / "worst.md", text);
    auto result = preview(home / "worst.md", {{"G_MESSAGES_DEBUG", "com.vellapane.quicklook"}});
    EXPECT_FALSE(result.timedOut);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string escaped;
    for (int i = 0; i < 8000; ++i)
        escaped += "    - c\n&gt; q\n&gt; &gt;\n";
    EXPECT_EQ(bodyOf(result.out), "<pre>" + escaped + "</pre>");
    // One line says why, and no exception line comes with it.
    const std::string prefix = "com.vellapane.quicklook[markdownit-bridge] ";
    // Searching again from one past the first bridge line must find nothing, so exactly one line
    // comes from the bridge.
    const auto at = result.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(prefix, at + 1), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(prefix + "render stopped at its time limit of 3.2 s: the document "
                                       "is too complex to render, its text is shown unformatted\n"),
              std::string::npos)
        << result.err;
}

// Raw HTML stays as markdown-it gives it; only the javascript: link is left as text, since it does
// not become a link.
TEST_F(PreviewToolTest, HostileMarkupPassesThroughAsMarkdownItGivesIt) {
    // Raw HTML is on: the page keeps it, and its policy stops it (see the WebKit test).
    writeFile(home / "doc.md", "<script>alert(1)</script>\n\n<img src=x onerror=\"alert(1)\">\n\n"
                               "[a](javascript:alert(1))");
    auto result = preview(home / "doc.md");
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(bodyOf(result.out), "<script>alert(1)</script>\n<img src=x onerror=\"alert(1)\">\n"
                                  "<p>[a](javascript:alert(1))</p>\n");
}

TEST_F(PreviewToolTest, DeeplyNestedDocumentsReturnQuickly) {
    const std::string n(10000, '>');
    std::string quotes, spacedQuotes, bullets, ordered, mixed, brackets, emphasis;
    // Each document is nested 10,000 deep: quotes, spaced quotes, bullets, ordered items,
    // alternating quotes and bullets, brackets, emphasis marks and brackets around a wiki link.
    for (int i = 0; i < 10000; ++i) {
        spacedQuotes += "> ";
        bullets += "- ";
        ordered += "1. ";
        mixed += i % 2 ? "- " : "> ";
        brackets += "[";
        emphasis += "*";
    }
    const std::vector<std::string> documents = {n + " x",
                                                spacedQuotes + "x",
                                                bullets + "x",
                                                ordered + "x",
                                                mixed + "x",
                                                brackets + "x" + std::string(10000, ']'),
                                                emphasis + "x" + emphasis,
                                                std::string(5000, '[') + "[[x]]" +
                                                    std::string(5000, ']')};
    for (size_t i = 0; i < documents.size(); ++i) {
        writeFile(home / "deep.md", documents[i]);
        // Each must finish within 2 seconds (times kSlowdown) with a complete page; the body
        // itself is not checked.
        auto result = preview(home / "deep.md", {}, 2s * kSlowdown);
        EXPECT_FALSE(result.timedOut) << "document " << i;
        EXPECT_EQ(result.status, 0) << "document " << i;
        EXPECT_TRUE(result.out.ends_with(kPreviewPageEnd));
    }
}

TEST_F(PreviewToolTest, HundredMegabyteFileGivesAPage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "minutes under the sanitizer; the release build runs it";
#endif
    writeFile(home / "big.md", std::string(100 * 1024 * 1024, 'a'));
    auto result = preview(home / "big.md", {}, 120s);
    EXPECT_FALSE(result.timedOut);
    ASSERT_EQ(result.status, 0) << result.err;
    // One paragraph of 104,857,600 'a' characters: the 3 is "<p>" and the 5 is "</p>\n", between
    // the template and the end.
    EXPECT_EQ(result.out.size(),
              previewPageTemplate.size() + 3 + 100 * 1024 * 1024 + 5 + kPreviewPageEnd.size());
}

} // namespace
