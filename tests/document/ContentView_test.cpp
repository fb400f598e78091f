/*
 * Tests how ContentView wires a document page, built as the window builds it but with a
 * RecordingPage in place of the web view. Each test drives pages with page messages and button
 * clicks, then checks the messages sent back, the document's state, the banner and the file on
 * disk. View mode, appearance and scroll sync are settings shared by every page, so SetUp restores
 * them before each test. The main loop is run through runFor and runUntil so that autosaves,
 * watcher notices and image replies can land.
 */
#include "app/document/ContentView.h"
#include "app/document/Document.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/ViewModePicker.h"
#include "app/document/ViewSettingsStore.h"
#include "app/platform/SceneStorage.h"
#include "app/platform/UserDefaults.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtkmm/application.h>
#include <thread>

using namespace std::chrono_literals;
using namespace vp::document;
using vp::test::runFor;
using vp::test::runUntil;
using vp::test::TempDir;

namespace {

// Stands in for the editor page: keeps every message the application sends it.
class RecordingPage : public EditorPage {
public:
    // Only scripts that start with the prefix are parsed, and the last character is dropped as the
    // closing parenthesis. Errors are ignored and the handler is never called.
    void evaluateScript(const std::string& script, ErrorHandler) override {
        const std::string prefix = "window.__vpReceive(";
        if (script.rfind(prefix, 0) == 0)
            messages.push_back(nlohmann::json::parse(
                script.substr(prefix.size(), script.size() - prefix.size() - 1)));
    }
    // Returns copies of the recorded messages whose "type" equals the one asked for, in the order
    // they were sent.
    std::vector<nlohmann::json> of(const std::string& type) const {
        std::vector<nlohmann::json> found;
        for (auto& m : messages)
            if (m["type"] == type)
                found.push_back(m);
        return found;
    }
    std::vector<nlohmann::json> messages;
};

// One document page as the window makes it, its page recorded instead of shown.
struct Page {
    std::shared_ptr<vp::Document> doc;
    std::unique_ptr<ContentView> view;
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();

    // The steps follow the window's order: the recorder is attached before handleAppear and the
    // location, and "ready" comes last, so the init message is recorded.
    explicit Page(std::shared_ptr<vp::Document> d) : doc(std::move(d)) {
        view = std::make_unique<ContentView>(doc);
        view->editorController()->setWebView(page);
        view->handleAppear();
        view->documentURLChanged(doc->location());
        send({{"type", "ready"}});
    }
    void send(const nlohmann::json& message) { view->editorController()->handleMessage(message); }
    // A keystroke: the page reports the change as a delta.
    void type(const std::string& text) {
        // A change is [from, to, text]. An empty range at the current mirror length appends the
        // text after whatever the page already holds.
        size_t end = view->editorController()->mirrorLength();
        send({{"type", "docDelta"}, {"changes", {{end, end, text}}}});
    }
};

std::shared_ptr<vp::Document> openFile(const std::filesystem::path& path) {
    auto opened = vp::Document::open(path, vp::document::MarkdownDocument::codec());
    // std::get throws if opening failed, which fails the test.
    return std::get<std::shared_ptr<vp::Document>>(opened);
}

// What a press of the button does.
void click(Gtk::Button& button) {
    // Emitting "clicked" runs the button's handlers without needing a window on screen.
    g_signal_emit_by_name(button.gobj(), "clicked");
}

int64_t counter(const char* name) {
    // The counter is read from the standard user defaults under "beaconCounter_" + name, and is 0
    // when missing. Because it persists between runs, tests compare differences against a
    // baseline.
    return vp::UserDefaults::standard().intOr(std::string("beaconCounter_") + name, 0);
}

class ContentViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() { vp::test::initGui(); }
    void SetUp() override {
        viewsettings::setViewMode(ViewMode::split);
        viewsettings::setAppearanceMode(AppearanceMode::system);
        viewsettings::setScrollSyncEnabled(true);
    }
    TempDir dir;
};

} // namespace

TEST_F(ContentViewTest, TheViewModePickerSwitchesEveryPageAndCountsOncePerPage) {
    Page a(vp::Document::makeUntitled("a", vp::document::MarkdownDocument::codec())),
        b(vp::Document::makeUntitled("b", vp::document::MarkdownDocument::codec())),
        c(vp::Document::makeUntitled("c", vp::document::MarkdownDocument::codec()));
    ViewModePicker picker;
    // The baseline taken before the clicks.
    const int64_t before = counter("view_mode_source");

    click(picker.buttonFor(ViewMode::editorOnly));
    for (Page* p : {&a, &b, &c}) {
        auto sent = p->page->of("setViewMode");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["mode"], "editorOnly");
    }
    // Three pages, each counted once, give 3.
    EXPECT_EQ(counter("view_mode_source") - before, 3);
    EXPECT_EQ(viewsettings::viewMode(), ViewMode::editorOnly);

    // The mode already selected changes nothing.
    click(picker.buttonFor(ViewMode::editorOnly));
    EXPECT_EQ(a.page->of("setViewMode").size(), 1u);
    EXPECT_EQ(counter("view_mode_source") - before, 3);
}

TEST_F(ContentViewTest, AppearanceReachesEveryPageAndTheWholeApplication) {
    Page a(vp::Document::makeUntitled("a", vp::document::MarkdownDocument::codec())),
        b(vp::Document::makeUntitled("b", vp::document::MarkdownDocument::codec()));
    // Appearance goes both to each page and to the application-wide libadwaita style manager. Dark
    // maps to FORCE_DARK, light to FORCE_LIGHT and system to DEFAULT.
    AdwStyleManager* style = adw_style_manager_get_default();
    viewsettings::setAppearanceMode(AppearanceMode::dark);
    EXPECT_EQ(adw_style_manager_get_color_scheme(style), ADW_COLOR_SCHEME_FORCE_DARK);
    for (Page* p : {&a, &b}) {
        auto sent = p->page->of("setAppearance");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["appearance"], "dark");
    }
    viewsettings::setAppearanceMode(AppearanceMode::light);
    EXPECT_EQ(adw_style_manager_get_color_scheme(style), ADW_COLOR_SCHEME_FORCE_LIGHT);
    viewsettings::setAppearanceMode(AppearanceMode::system);
    EXPECT_EQ(adw_style_manager_get_color_scheme(style), ADW_COLOR_SCHEME_DEFAULT);
    // After dark, light and then system, the last appearance the page received is "system".
    EXPECT_EQ(b.page->of("setAppearance").back()["appearance"], "system");
}

TEST_F(ContentViewTest, ScrollSyncToggledInOnePageReachesEveryPageIncludingItself) {
    Page a(vp::Document::makeUntitled("a", vp::document::MarkdownDocument::codec())),
        b(vp::Document::makeUntitled("b", vp::document::MarkdownDocument::codec()));
    // SetUp leaves scroll sync on, so one toggle turns it off. The page that sent the toggle gets
    // setScrollSync too.
    a.send({{"type", "scrollSyncToggled"}});
    EXPECT_FALSE(viewsettings::scrollSyncEnabled());
    for (Page* p : {&a, &b}) {
        auto sent = p->page->of("setScrollSync");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["enabled"], false);
    }
}

TEST_F(ContentViewTest, TypingIsSavedAndOurOwnSaveIsNeverTakenForAnotherProgram) {
    auto path = dir / "notes.md";
    vp::test::writeFile(path, "# Notes\n");
    Page p(openFile(path));
    ASSERT_EQ(p.page->of("init").at(0)["text"], "# Notes\n");

    // The delta updates the document, and the page must not get its own text back as setText.
    p.type("a");
    EXPECT_TRUE(p.doc->isEdited());
    EXPECT_EQ(p.doc->text(), "# Notes\na");
    EXPECT_TRUE(p.page->of("setText").empty()) << "the page's own text went back to it";

    // Keep typing while the autosaves land on disk and the watcher reports them.
    for (char c : std::string("bcdef")) {
        // Before each keystroke, wait until an autosave has replaced the original "# Notes\n".
        // Then every save's watcher notice arrives while typing goes on, which is the case where
        // our own save could be mistaken for another program's.
        ASSERT_TRUE(runUntil([&] { return vp::test::readFile(path).back() != '\n'; }, 5s));
        p.type(std::string(1, c));
        runFor(300ms);
    }
    ASSERT_TRUE(runUntil([&] { return vp::test::readFile(path) == "# Notes\nabcdef"; }, 5s));
    runFor(500ms);
    // After the last save plus 500 ms for the watcher, none of our own writes raised the banner or
    // patched the page.
    EXPECT_FALSE(p.view->banner().isShown());
    EXPECT_TRUE(p.page->of("patchText").empty());
    EXPECT_FALSE(p.doc->isEdited());
}

TEST_F(ContentViewTest, AnEditThatLeavesTheTextAsItWasDoesNotMakeTheDocumentEdited) {
    auto path = dir / "same.md";
    vp::test::writeFile(path, "# Same\n");
    Page p(openFile(path));
    // An empty change list, "Same" replaced by "Same" at 2..6, and a full text equal to the file
    // all leave the text as on disk. So none of them marks the document edited.
    p.send({{"type", "docDelta"}, {"changes", nlohmann::json::array()}});
    p.send({{"type", "docDelta"}, {"changes", {{2, 6, "Same"}}}});
    p.send({{"type", "docFull"}, {"text", "# Same\n"}});
    EXPECT_FALSE(p.doc->isEdited());
    p.send({{"type", "docDelta"}, {"changes", {{2, 6, "Else"}}}});
    EXPECT_TRUE(p.doc->isEdited());
    EXPECT_EQ(p.doc->text(), "# Else\n");
}

TEST_F(ContentViewTest, AnotherProgramsChangeIsTakenSilentlyWithoutEdits) {
    auto path = dir / "doc.md";
    vp::test::writeFile(path, "one\n");
    Page p(openFile(path));
    // With no edits, the outside write is taken silently: patchText carries the new text and no
    // banner is shown.
    vp::test::writeFile(path, "two\n");
    ASSERT_TRUE(runUntil([&] { return !p.page->of("patchText").empty(); }, 5s));
    EXPECT_EQ(p.page->of("patchText")[0]["text"], "two\n");
    EXPECT_EQ(p.doc->text(), "two\n");
    EXPECT_FALSE(p.doc->isEdited());
    EXPECT_FALSE(p.view->banner().isShown());
}

TEST_F(ContentViewTest, WithEditsTheBannerAsksAndItsButtonsDoWhatTheySay) {
    auto path = dir / "doc.md";
    vp::test::writeFile(path, "base\n");
    {
        Page p(openFile(path));
        p.type("mine");
        vp::test::writeFile(path, "theirs\n");
        ASSERT_TRUE(runUntil([&] { return p.view->banner().isShown(); }, 5s));
        // Waits 1.5 s so an autosave has time to run; the file must still hold the other program's
        // text while the banner asks.
        runFor(1500ms);
        EXPECT_EQ(vp::test::readFile(path), "theirs\n")
            << "saved over the other version while the banner asked";

        // Keep Mine hides the banner at once, keeps the editor's text and lets a save write over
        // the other version.
        click(p.view->banner().keepMineButton());
        EXPECT_FALSE(p.view->banner().isShown());
        EXPECT_EQ(p.doc->text(), "base\nmine");
        ASSERT_TRUE(runUntil([&] { return vp::test::readFile(path) == "base\nmine"; }, 5s));
    }
    {
        Page p(openFile(path));
        p.type("!");
        vp::test::writeFile(path, "theirs again\n");
        ASSERT_TRUE(runUntil([&] { return p.view->banner().isShown(); }, 5s));
        // Another write lands after the banner appears. Reload takes the newest disk text, not the
        // text the banner was raised for. 1.3 s later, no autosave has written anything else.
        vp::test::writeFile(path, "theirs, newest\n");
        click(p.view->banner().reloadButton());
        EXPECT_FALSE(p.view->banner().isShown());
        EXPECT_EQ(p.page->of("patchText").back()["text"], "theirs, newest\n");
        EXPECT_EQ(p.doc->text(), "theirs, newest\n");
        EXPECT_FALSE(p.doc->isEdited());
        runFor(1300ms);
        EXPECT_EQ(vp::test::readFile(path), "theirs, newest\n");
    }
}

TEST_F(ContentViewTest, EveryImageRequestGetsOneAnswerAndAClosedPageNone) {
    Page p(vp::Document::makeUntitled("![x](x.png)", vp::document::MarkdownDocument::codec()));
    // Three requests for an image relative to an untitled document each get exactly one
    // resolveImage, with an empty dataURL. The extra 200 ms checks that no duplicate arrives.
    for (int id = 1; id <= 3; ++id)
        p.send({{"type", "requestImage"}, {"id", id}, {"src", "x.png"}});
    ASSERT_TRUE(runUntil([&] { return p.page->of("resolveImage").size() == 3; }, 5s));
    runFor(200ms);
    auto answers = p.page->of("resolveImage");
    ASSERT_EQ(answers.size(), 3u);
    for (auto& a : answers)
        EXPECT_EQ(a["dataURL"], "");

    auto closing = std::make_unique<Page>(
        vp::Document::makeUntitled("x", vp::document::MarkdownDocument::codec()));
    // The recorder is kept alive past its Page so it can be read after the view is destroyed. No
    // answer may reach it once the page is closed.
    auto recorder = closing->page;
    closing->send({{"type", "requestImage"}, {"id", 9}, {"src", "gone.png"}});
    closing.reset();
    runFor(300ms);
    EXPECT_TRUE(recorder->of("resolveImage").empty());
}

TEST_F(ContentViewTest, TheSplitFractionComesBackWithTheDocument) {
    auto path = dir / "split.md";
    vp::test::writeFile(path, "x");
    {
        Page p(openFile(path));
        // A file with no stored fraction starts at 0.5.
        EXPECT_EQ(p.page->of("init").at(0)["splitFraction"], 0.5);
        p.send({{"type", "splitFractionChanged"}, {"fraction", 0.3}});
        // flush writes the scene storage, so a fresh instance read from standardPath sees 0.3
        // under the file's absolute path.
        vp::SceneStorage::standard().flush();
    }
    vp::SceneStorage reread(vp::SceneStorage::standardPath());
    EXPECT_EQ(reread.getDouble(std::filesystem::absolute(path), ContentView::kSplitFractionKey),
              0.3);
    Page again(openFile(path));
    EXPECT_EQ(again.page->of("init").at(0)["splitFraction"], 0.3);
    // A reloaded page gets the current value.
    again.send({{"type", "splitFractionChanged"}, {"fraction", 0.7}});
    // A second "ready" sends init again, as index 1, carrying the fraction changed since opening.
    again.send({{"type", "ready"}});
    EXPECT_EQ(again.page->of("init").at(1)["splitFraction"], 0.7);
}

TEST_F(ContentViewTest, RevertSendsTheSavedTextToThePage) {
    auto path = dir / "revert.md";
    vp::test::writeFile(path, "saved");
    Page p(openFile(path));
    p.type(" edit");
    // Writing the same bytes gives the file a new modification time but the same text. revert
    // returns no error and sends the disk text to the page exactly once as patchText.
    vp::test::writeFile(path, "saved"); // same bytes; the document stays edited
    ASSERT_FALSE(p.doc->revert().has_value());
    ASSERT_EQ(p.page->of("patchText").size(), 1u);
    EXPECT_EQ(p.page->of("patchText")[0]["text"], "saved");
}

TEST_F(ContentViewTest, ActionsReachThePageAndTheExcerptKeepsWholeCharacters) {
    std::string text;
    // 3000 two-byte é followed by 2000 'x' makes 5000 characters. The excerpt keeps 4000
    // characters, which is 3000*2 + 1000 = 7000 bytes, so the limit counts characters, not bytes.
    for (int i = 0; i < 3000; ++i)
        text += "\xc3\xa9"; // é
    text += std::string(2000, 'x');
    Page p(vp::Document::makeUntitled(text, vp::document::MarkdownDocument::codec()));
    auto actions = p.view->makeActions();
    actions.format(FormattingAction::bold);
    actions.performUndo();
    actions.performRedo();
    ASSERT_EQ(p.page->of("format").size(), 1u);
    EXPECT_EQ(p.page->of("format")[0]["action"], "bold");
    EXPECT_EQ(p.page->of("undo").size(), 1u);
    EXPECT_EQ(p.page->of("redo").size(), 1u);
    std::string excerpt = actions.documentExcerpt();
    EXPECT_EQ(excerpt.size(), 3000u * 2 + 1000u);
    // Closures outliving their page do nothing.
    p.view.reset();
    actions.format(FormattingAction::italic);
    EXPECT_EQ(actions.documentExcerpt(), "");
}

TEST_F(ContentViewTest, TheExcerptCountsCharactersAsAPersonSeesThem) {
    // Each string is one visible character of two code points: "e" plus a combining acute, and a
    // thumb plus a skin-tone modifier.
    const std::string eAcute = "e\u0301", thumb = "\U0001F44D\U0001F3FD";
    const std::string lead(3999, 'x');
    // With 3999 'x' in front, the 4000th character is either kept whole as a cluster, or, in the
    // last case, "a" is kept and "b" is dropped.
    struct Case {
        std::string text, expected;
    } cases[] = {
        {lead + eAcute + "tail", lead + eAcute},
        {lead + thumb + thumb, lead + thumb},
        {lead + "ab", lead + "a"},
    };
    for (const auto& c : cases) {
        Page p(vp::Document::makeUntitled(c.text, vp::document::MarkdownDocument::codec()));
        EXPECT_EQ(p.view->makeActions().documentExcerpt(), c.expected);
    }
    // 4,000 accented letters of two code points each, and not one more.
    std::string accented;
    for (int i = 0; i < 4100; ++i)
        accented += eAcute;
    Page p(vp::Document::makeUntitled(accented, vp::document::MarkdownDocument::codec()));
    // 4100 clusters of two code points each. The excerpt keeps 4000 clusters, which is 8000 code
    // points, so the limit is in clusters.
    EXPECT_EQ(p.view->makeActions().documentExcerpt(), accented.substr(0, 4000 * eAcute.size()));
}
