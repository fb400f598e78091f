/*
 * Tests the markdown-it bridge: the exact init script text for both variants, how the shared
 * bridge renders with the application options, and how a bridge on a given script folder behaves
 * when the script is absent, not UTF-8, defines no markdownit, or throws while rendering. Log
 * lines are read through LogCapture, which swaps in its own sink for its lifetime. Script folders
 * are built inside a TempDir from copies of the real resources. A bridge takes a function giving
 * its script folder, so each test decides which scripts it finds.
 */
#include "app/platform/Resources.h"
#include "app/render/MarkdownItBridge.h"
#include "common/Log.h"
#include "common/MarkdownItInitScript.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <mutex>

using vp::MarkdownItVariant;
using vp::render::MarkdownItBridge;
namespace fs = std::filesystem;

namespace {

// Captures the bridge's log lines.
class LogCapture {
public:
    // Installs a sink that keeps only the bridge's messages; setSink hands back the sink it
    // replaces so the destructor can put it back.
    LogCapture() {
        previous_ = vp::log::setSink([this](const vp::log::Record& r) {
            // The sink may be called from another thread, so appends take the same mutex that
            // lines() takes.
            std::lock_guard lock(mutex_);
            if (r.category == "MarkdownItBridge")
                lines_.push_back(r.message);
        });
    }
    // Restores the earlier sink; otherwise later tests would log into a destroyed capture.
    ~LogCapture() { vp::log::setSink(previous_); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, so callers can compare it while logging goes on.
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    vp::log::Sink previous_;
};

// A resource folder with copies of the chosen scripts.
fs::path scriptFolder(const vp::test::TempDir& dir, bool markdownIt, bool taskLists) {
    // std::filesystem::copy_file throws when the target already exists, so each script can be
    // copied into a TempDir only once.
    auto folder = vp::resources::folder();
    if (markdownIt)
        fs::copy_file(folder / "markdown-it.min.js", dir / "markdown-it.min.js");
    if (taskLists)
        fs::copy_file(folder / "markdown-it-task-lists.min.js",
                      dir / "markdown-it-task-lists.min.js");
    return dir.path();
}

} // namespace

TEST(MarkdownItInitScript, BothVariantsByteForByte) {
    const std::string application =
        "var __md = markdownit({\n    html: false,\n    linkify: true,\n    typographer: "
        "false,\n    breaks: true\n});\nif (typeof markdownitTaskLists !== 'undefined') "
        "{\n    __md.use(markdownitTaskLists, { enabled: true, label: false });\n}";
    const std::string quickLook =
        "var __md = markdownit({\n    html: true,\n    linkify: true,\n    typographer: "
        "true,\n    breaks: true\n});\nif (typeof markdownitTaskLists !== 'undefined') "
        "{\n    __md.use(markdownitTaskLists, { enabled: true, label: false });\n}";
    EXPECT_EQ(vp::markdownItInitScript(MarkdownItVariant::application), application);
    EXPECT_EQ(vp::markdownItInitScript(MarkdownItVariant::quickLook), quickLook);
    // The two scripts differ only in html and typographer, each false in one and true in the
    // other; "false" is one byte longer than "true", so 224 − 2 = 222.
    EXPECT_EQ(application.size(), 224u);
    EXPECT_EQ(quickLook.size(), 222u);
}

TEST(MarkdownItBridge, ApplicationOptions) {
    MarkdownItBridge& bridge = MarkdownItBridge::shared();
    struct Case {
        const char* markdown;
        const char* html;
    } cases[] = {
        {"<b>bold</b>", "<p>&lt;b&gt;bold&lt;/b&gt;</p>\n"},
        {"a -- \"quoted\"", "<p>a -- &quot;quoted&quot;</p>\n"},
        {"see https://example.com now",
         "<p>see <a href=\"https://example.com\">https://example.com</a> now</p>\n"},
        {"one\ntwo", "<p>one<br>\ntwo</p>\n"},
        {"", ""},
    };
    // Each case shows one option: html false escapes tags, typographer false keeps -- and straight
    // quotes, linkify turns the URL into a link, breaks turns the newline into <br>, and empty
    // input gives empty output. value_or keeps a failed render from ever matching.
    for (const auto& c : cases)
        EXPECT_EQ(bridge.render(c.markdown).value_or("<none>"), c.html) << c.markdown;
    // enabled: true in the init script leaves the checkboxes without the disabled attribute, and
    // label: false puts no <label> around them.
    auto tasks = bridge.render("- [ ] open\n- [x] done\n").value_or("");
    EXPECT_NE(tasks.find("class=\"task-list-item-checkbox\""), std::string::npos) << tasks;
    EXPECT_EQ(tasks.find("disabled"), std::string::npos) << tasks;
    EXPECT_EQ(tasks.find("<label"), std::string::npos) << tasks;
}

TEST(MarkdownItBridge, TextWithNulPassesWhole) {
    // The length argument keeps the NUL inside the string instead of ending it after "a".
    std::string markdown("a\0b", 3);
    auto html = MarkdownItBridge::shared().render(markdown).value_or("");
    EXPECT_EQ(html.substr(0, 3), "<p>");
    EXPECT_GT(html.size(), 8u);
}

TEST(MarkdownItBridge, EveryCallRetriesAMissingScriptAndLogsAgain) {
    vp::test::TempDir dir;
    LogCapture log;
    MarkdownItBridge bridge([&] { return dir.path(); });
    // No script is in the folder, so each call fails and logs again; the failure is not remembered
    // between calls.
    EXPECT_FALSE(bridge.render("# Title"));
    EXPECT_FALSE(bridge.render("# Title"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[MarkdownItBridge] markdown-it.min.js missing from bundle",
                               "[MarkdownItBridge] markdown-it.min.js missing from bundle"}));
    // Once the script is there, the next call loads it.
    scriptFolder(dir, true, false);
    // The same bridge now renders; the folder has no task-list plugin, which the init script's
    // typeof check passes over.
    EXPECT_EQ(bridge.render("# Title").value_or(""), "<h1>Title</h1>\n");
}

TEST(MarkdownItBridge, NotUTF8CountsAsMissing) {
    vp::test::TempDir dir;
    // The script file holds bytes that are not valid UTF-8, and the bridge logs exactly what it
    // logs for an absent file.
    vp::test::writeFile(dir / "markdown-it.min.js", "var x = '\xff\xfe';");
    LogCapture log;
    MarkdownItBridge bridge([&] { return dir.path(); });
    EXPECT_FALSE(bridge.render("x"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "[MarkdownItBridge] markdown-it.min.js missing from bundle"});
}

TEST(MarkdownItBridge, WithoutTaskListPluginTheBracketsStayText) {
    vp::test::TempDir dir;
    // Only markdown-it is in the folder, so the typeof check skips the plugin and the brackets
    // render as plain list text.
    MarkdownItBridge bridge([&] { return scriptFolder(dir, true, false); });
    EXPECT_EQ(bridge.render("- [ ] open").value_or(""), "<ul>\n<li>[ ] open</li>\n</ul>\n");
}

TEST(MarkdownItBridge, ScriptWithoutMarkdownItFailsToInitialize) {
    vp::test::TempDir dir;
    // The script runs but defines no markdownit, so the init script's call to it throws.
    vp::test::writeFile(dir / "markdown-it.min.js", "var somethingElse = 1;");
    LogCapture log;
    MarkdownItBridge bridge([&] { return dir.path(); });
    EXPECT_FALSE(bridge.render("x"));
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // rfind at position 0 is a starts-with check: the first line is the JS exception, the second
    // the initialization failure.
    EXPECT_EQ(lines[0].rfind("[MarkdownItBridge] JS exception: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("markdownit"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "[MarkdownItBridge] markdown-it failed to initialize");
}

TEST(MarkdownItBridge, AThrowingRenderGivesTheInputBackAndOneLogLine) {
    vp::test::TempDir dir;
    // This script's markdownit returns an object whose render throws on "boom" and otherwise
    // returns a number, and whose use does nothing.
    vp::test::writeFile(
        dir / "markdown-it.min.js",
        "function markdownit() { return { render: function (t) { if (t === 'boom') throw new "
        "Error('render failed'); return t.length; }, use: function () {} }; }");
    LogCapture log;
    MarkdownItBridge bridge([&] { return dir.path(); });
    // A throw inside render still yields a value, the input text itself, and the exception is
    // logged once.
    EXPECT_EQ(bridge.render("boom").value_or(""), "boom");
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"[MarkdownItBridge] JS exception: Error: render failed"});
    // A value that is not a string gives the input back as well, without a line.
    EXPECT_EQ(bridge.render("1234").value_or(""), "1234");
    // The count stays at one: the non-string result adds no line.
    EXPECT_EQ(log.lines().size(), 1u);
}
